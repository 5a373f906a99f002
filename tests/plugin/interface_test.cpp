// The plugin as a host sees it: the built library loaded with dlopen and
// driven through its exported plugMain with the interface's 64-bit records.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "support/HostRecords.h"
#include "tools/hostlib/PluginLoader.h"

using namespace hostrec;

namespace {

using PlugMain = Mixed (*)(uint32_t, Mixed, void*);

// Opens the library before a test and closes it afterwards. Calls go through the exported function
// alone, with numeric codes, so the tests depend on the binary interface and not on the plugin's
// headers.
class PluginInterface : public ::testing::Test {
protected:
    void SetUp() override
    {
        lib = dlopen(QEL_PLUGIN_PATH, qelhost::detail::OpenFlags());
        ASSERT_NE(lib, nullptr) << dlerror();
        // Looked up by its plain name, so the plugin has to export it with C linkage.
        plug = reinterpret_cast<PlugMain>(dlsym(lib, "plugMain"));
        ASSERT_NE(plug, nullptr);
    }
    void TearDown() override
    {
        // TearDown also runs when SetUp stopped at a failed assertion, and then there may be no
        // library to close.
        if (lib)
            dlclose(lib);
    }
    // The default instance is null, which is how a host asks something of the plugin as a whole.
    Mixed Call(uint32_t code, Mixed input = 0, void* instance = nullptr) { return plug(code, input, instance); }
    // A zero answer becomes "<null>", so an unexpected null shows up as a failed comparison
    // instead of a string built from a null pointer.
    std::string Text(Mixed m) { return m ? static_cast<const char*>(AsPtr(m)) : std::string("<null>"); }

    void* lib = nullptr;
    PlugMain plug = nullptr;
};

TEST_F(PluginInterface, ExportsExactlyTheTwoEntryPoints)
{
    // Lists the dynamic symbols that the library itself defines, leaving out those it imports.
    std::string cmd = std::string("nm -D --defined-only '") + QEL_PLUGIN_PATH + "'";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::set<std::string> exported;
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
        // Each width in the format is one less than its buffer, which leaves room for the
        // terminating zero. Lines that do not yield three fields are skipped.
        char addr[64], kind[8], name[400];
        if (std::sscanf(line, "%63s %7s %399s", addr, kind, name) == 3)
            exported.insert(name);
    }
    // The status of the command itself. Without this check a missing nm would look like a library
    // without exports.
    ASSERT_EQ(pclose(p), 0);
    EXPECT_EQ(exported, (std::set<std::string>{"plugMain", "SetLogCallback"}));
}

TEST_F(PluginInterface, InformationRecordIsByteExact)
{
    Mixed info = Call(0);
    ASSERT_NE(info, 0u);
    // Read through fixed byte offsets and memcpy, so a change of field order, size or padding
    // fails here even if the plugin's own struct still compiles.
    const unsigned char* b = static_cast<const unsigned char*>(AsPtr(info));
    uint32_t u;
    std::memcpy(&u, b + 0, 4);
    EXPECT_EQ(u, 2u);
    std::memcpy(&u, b + 4, 4);
    EXPECT_EQ(u, 1u);
    // Four characters without a terminating zero, so the bytes are compared and not strings.
    EXPECT_EQ(std::memcmp(b + 8, "QW7K", 4), 0);
    // Fourteen characters and two zeros fill the 16-byte field. It starts at offset 12, which puts
    // the next field at 28 and the end of the standard part at 32.
    const unsigned char name[16] = {'Q', 'e', 'l', ' ', 'S', 'h', 'a', 'r', 'd', 'w', 'a', 'l', 't', 'z', 0, 0};
    EXPECT_EQ(std::memcmp(b + 12, name, 16), 0);
    std::memcpy(&u, b + 28, 4);
    EXPECT_EQ(u, 0u);  // FF_EFFECT

    Mixed ext = Call(13);
    ASSERT_EQ(ext, info + 32) << "the extended part follows the standard part at offset 32";
    const unsigned char* e = static_cast<const unsigned char*>(AsPtr(ext));
    std::memcpy(&u, e + 0, 4);
    EXPECT_EQ(u, 1u);
    std::memcpy(&u, e + 4, 4);
    EXPECT_EQ(u, 0u);
    const char* description;
    const char* about;
    void* block;
    std::memcpy(&description, e + 8, 8);
    std::memcpy(&about, e + 16, 8);
    // This 4-byte value ends at offset 28, but the pointer after it starts at 32, as an 8-byte
    // pointer is aligned to 8 bytes.
    std::memcpy(&u, e + 24, 4);
    std::memcpy(&block, e + 32, 8);
    ASSERT_NE(description, nullptr);
    ASSERT_NE(about, nullptr);
    EXPECT_STREQ(description, "");
    EXPECT_STREQ(about, "");
    EXPECT_EQ(u, 0u);
    EXPECT_EQ(block, nullptr);
}

// One row of the expected table. An empty options list stands for a parameter without named
// choices; in the table the rows of type 11 are the ones that have options.
struct ExpectedParam {
    const char* name;
    uint32_t type;
    float def, min, max;
    std::vector<std::string> options;
};

// The position in this table is the parameter number, so inserting or reordering rows shifts the
// numbers a host addresses. "Mosh" is 1 and "Render_Scale" is 19, and other tests rely on both.
const std::vector<ExpectedParam> kParams = {
    {"Block", 10, 0.022f, 0.006f, 0.08f, {}},
    {"Mosh", 10, 0.8f, 0, 1, {}},
    {"Magenta", 10, 0.9f, 0, 1, {}},
    {"Cyan", 10, 0.5f, 0, 1, {}},
    {"Gray", 10, 1.0f, 0, 1, {}},
    {"Motion_Sens", 10, 0.6f, 0, 1, {}},
    {"Motion_Decay", 10, 0.9f, 0, 0.99f, {}},
    {"Volume_3D", 10, 0.0f, 0, 1, {}},
    {"Mix", 10, 1.0f, 0, 1, {}},
    {"Studio_3D", 10, 0.0f, 0, 1, {}},
    {"Debris", 10, 0.35f, 0, 1, {}},
    {"Collide", 10, 1.0f, 0, 1, {}},
    {"Ground", 10, 1.0f, 0, 1, {}},
    {"Material", 11, 0.0f, 0, 1,
     {"None", "Auto", "Fragment", "Solid", "Leaf Paper", "Water", "Viscous", "Gas Fire", "Light", "Sparks",
      "Sand Dust", "Digital"}},
    {"Edge_Smooth", 10, 0.8f, 0, 1, {}},
    {"Inertia", 10, 1.0f, 0, 2, {}},
    {"Scope", 11, 0.0f, 0, 1, {"Full Frame", "Person"}},
    {"Mask_Source", 11, 0.0f, 0, 1, {"Alpha (QelAlpha)", "Luma Key"}},
    {"Luma_Key", 10, 0.12f, 0, 1, {}},
    {"Render_Scale", 11, 0.0f, 0, 1, {"Auto", "Full", "75%", "50%"}},
};

TEST_F(PluginInterface, TwentyParametersInOrderWithTypesDefaultsRangesAndOptions)
{
    ASSERT_EQ(Call(34), 0u);
    ASSERT_EQ(Call(4), kParams.size());
    for (uint32_t i = 0; i < kParams.size(); ++i) {
        const ExpectedParam& p = kParams[i];
        SCOPED_TRACE(p.name);
        EXPECT_EQ(Text(Call(5, Num(i))), p.name);
        EXPECT_EQ(Call(15, Num(i)), p.type);
        EXPECT_EQ(Call(6, Num(i)), FloatBits(p.def)) << "default as float bits, upper half zero";
        EXPECT_EQ(Call(32, Num(i)), 0u);
        EXPECT_EQ(Call(45, Num(i)), 1u);
        // Starts from -9, which is no limit in the table, so the check passes only if the plugin
        // really fills in both ends.
        RangeQuery r{i, -9, -9};
        EXPECT_EQ(Call(41, Ptr(&r)), 0u);
        EXPECT_EQ(r.min, p.min);
        EXPECT_EQ(r.max, p.max);
        // A parameter without options still counts one element, with an empty name and the value
        // 0. "Material" has 12, numbered 0 to 11, although its reported range stays 0 to 1.
        uint32_t elements = p.options.empty() ? 1u : static_cast<uint32_t>(p.options.size());
        EXPECT_EQ(Call(31, Num(i)), elements);
        for (uint32_t k = 0; k < elements; ++k) {
            ElementAddress a{i, k};
            Mixed name = Call(35, Ptr(&a));
            ASSERT_NE(name, 0u);
            EXPECT_EQ(Text(name), p.options.empty() ? "" : p.options[k]);
            EXPECT_EQ(Call(36, Ptr(&a)), FloatBits(p.options.empty() ? 0.0f : static_cast<float>(k)));
        }
        // The first index behind the last element, for example {13, 12} for "Material". The name
        // query answers null, while the value query answers kFail.
        ElementAddress past{i, elements};
        EXPECT_EQ(Call(35, Ptr(&past)), 0u);
        EXPECT_EQ(Call(36, Ptr(&past)), kFail);
        EXPECT_EQ(Call(43, Num(i)), 0u);
        EXPECT_EQ(Call(47, Num(i)), 0u);
        ElementAddress sep{i, 0};
        EXPECT_EQ(Call(48, Ptr(&sep)), kFail);
        EXPECT_EQ(Call(44, Ptr(&sep)), 0u);
        char group[8] = {};
        StringQuery g{i, 0, group, 8, 0};
        EXPECT_EQ(Call(50, Ptr(&g)), 0u);
        EXPECT_STREQ(group, "");
    }
}

TEST_F(PluginInterface, QuestionsWithoutInstanceAnswerFromThePrototype)
{
    // Asked before any FF_INITIALISE_V2: the prototype is made on first need.
    EXPECT_EQ(Call(4), 20u);
    // Number 20 is the first one past the end. The refusal differs by code: null for the name,
    // kFail for several others, and plain 0 for codes 43 and 47.
    EXPECT_EQ(Call(5, Num(20)), 0u) << "name of the number equal to the count is null";
    EXPECT_EQ(Call(15, Num(20)), kFail);
    EXPECT_EQ(Call(6, Num(20)), kFail);
    EXPECT_EQ(Call(32, Num(20)), kFail);
    EXPECT_EQ(Call(31, Num(20)), kFail);
    EXPECT_EQ(Call(45, Num(20)), kFail);
    EXPECT_EQ(Call(43, Num(20)), 0u);
    EXPECT_EQ(Call(47, Num(20)), 0u);
    // For an unknown number the range query still succeeds and falls back to 0 to 1, overwriting
    // the -9 values.
    RangeQuery r{20, -9, -9};
    EXPECT_EQ(Call(41, Ptr(&r)), 0u);
    EXPECT_EQ(r.min, 0.0f);
    EXPECT_EQ(r.max, 1.0f);
    EXPECT_EQ(Call(33), 0u) << "no short name";
    // Only the low 32 bits of a number input count.
    EXPECT_EQ(Text(Call(5, (uint64_t{0xABCD} << 32) | 1u)), "Mosh");
}

TEST_F(PluginInterface, Capabilities)
{
    struct Case {
        uint32_t cap;
        uint32_t answer;
    } cases[] = {{4, 0}, {5, 1}, {10, 1}, {11, 1}, {16, 0}, {0, 0}, {99, 0}, {0xFFFFFFFFu, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(Call(10, Num(c.cap)), c.answer) << "capability " << c.cap;
    // Code 49 is refused for capability 16, and the question is then repeated to see that its
    // answer is still 0.
    EXPECT_EQ(Call(49, Num(16)), kFail);
    EXPECT_EQ(Call(10, Num(16)), 0u) << "enabling changed nothing";
}

TEST_F(PluginInterface, OldAndUnknownCodesFail)
{
    for (uint32_t code : {1u, 3u, 11u, 12u, 14u, 24u, 25u, 26u, 27u, 28u, 29u, 30u, 52u, 53u, 100u, 0xFFFFFFFFu})
        EXPECT_EQ(Call(code, Num(0)), kFail) << "code " << code;
}

TEST_F(PluginInterface, ThumbnailIsAbsent)
{
    unsigned char pixels[16];
    // The sizes start at 77 and 88 to show that the plugin clears them even though it reports
    // failure, so a host does not read stale dimensions.
    ThumbnailQuery q{77, 88, pixels};
    EXPECT_EQ(Call(42, Ptr(&q)), kFail);
    EXPECT_EQ(q.width, 0u);
    EXPECT_EQ(q.height, 0u);
}

TEST_F(PluginInterface, DeinitialiseThenQueryMakesAFreshPrototype)
{
    EXPECT_EQ(Call(34), 0u);
    EXPECT_EQ(Call(2), 0u);
    // The count is asked right after deinitialising, with no new initialise call between, so the
    // answer has to come from a prototype made on demand.
    EXPECT_EQ(Call(4), 20u);
    EXPECT_EQ(Text(Call(5, Num(19))), "Render_Scale");
    EXPECT_EQ(Call(2), 0u);
    EXPECT_EQ(Call(2), 0u) << "deinitialising twice is harmless";
}

// Instance codes with a zero handle, and pointer codes with a null pointer,
// fail without touching anything.
TEST_F(PluginInterface, ZeroHandleAndNullPointersFail)
{
    double t = 1.0;
    Viewport vp{0, 0, 64, 64};
    BeatInfo beat{120, 0.5f};
    HostInfo host{"h", "1"};
    ElementAssign ea{0, 0, 1.0f, 0};
    EventQuery eq{0, 0, nullptr};
    char buf[8] = {};
    StringQuery sq{0, 0, buf, 8, 0};
    ParamAssign pa = ParamAssign::Float(0, 0.5f);
    TextureRecord tex{64, 64, 64, 64, 0};
    TextureRecord* texs[] = {&tex};
    FrameRecord frame{1, 0, texs, 0, 0};
    struct Case {
        uint32_t code;
        Mixed input;
    } zeroHandle[] = {
        {7, Num(0)},      {8, Ptr(&pa)},    {9, Num(0)},     {16, Num(0)},    {17, Ptr(&frame)}, {19, Num(0)},
        {20, Ptr(&t)},    {21, Num(0)},     {22, Num(0)},    {23, Ptr(&vp)},  {37, Ptr(&ea)},    {38, Ptr(&beat)},
        {39, Ptr(&host)}, {40, Num(44100)}, {46, Ptr(&eq)},  {51, Ptr(&sq)},
    };
    // The records passed here are filled in, so the zero handle is what these calls have in
    // common. Code 18 is absent because it creates the instance and takes no handle.
    for (const Case& c : zeroHandle)
        EXPECT_EQ(Call(c.code, c.input, nullptr), kFail) << "code " << c.code << " with a zero handle";

    // Codes such as 35, 41 and 50 are answered without an instance in the tests above, so for them
    // the null pointer alone must cause the failure.
    for (uint32_t code : {8u, 17u, 18u, 20u, 23u, 35u, 36u, 37u, 38u, 39u, 41u, 42u, 44u, 46u, 48u, 50u, 51u})
        EXPECT_EQ(Call(code, 0, nullptr), kFail) << "code " << code << " with a null pointer";
}

TEST_F(PluginInterface, StringQueriesNeedACapacity)
{
    char buf[8] = {};
    // The buffer pointer is valid and just the capacity is 0. Code 50 succeeds with a capacity of
    // 8 in the parameter test.
    StringQuery q{0, 0, buf, 0, 0};
    EXPECT_EQ(Call(50, Ptr(&q)), kFail);
    EXPECT_EQ(Call(51, Ptr(&q)), kFail);
}

TEST_F(PluginInterface, InstantiateWithoutAGLContextFailsCleanly)
{
    Viewport vp{0, 0, 320, 180};
    testing::internal::CaptureStdout();
    // The fixture makes no GL context, so creating an instance must be refused with a log line,
    // and the library must still answer questions afterwards.
    EXPECT_EQ(Call(18, Ptr(&vp)), kFail);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("no OpenGL context"), std::string::npos) << out;
    EXPECT_EQ(Call(4), 20u);
}

TEST_F(PluginInterface, LogCallbackIsStoredAndNeverCalled)
{
    using SetLog = void (*)(void (*)(const char*));
    auto setLog = reinterpret_cast<SetLog>(dlsym(lib, "SetLogCallback"));
    ASSERT_NE(setLog, nullptr);
    // Static, because the callback must be a plain function pointer: a lambda converts to one only
    // if it captures nothing, and a static variable needs no capture.
    static int calls = 0;
    setLog([](const char*) { ++calls; });
    Viewport vp{0, 0, 32, 32};
    testing::internal::CaptureStdout();
    Call(18, Ptr(&vp));  // fails with a log line, which goes to stdout only
    testing::internal::GetCapturedStdout();
    Call(34);
    Call(2);
    EXPECT_EQ(calls, 0);
    // Takes the pointer back, so that the library no longer holds the address of a function in the
    // test program when it is closed.
    setLog(nullptr);
}

}  // namespace
