// The Windows build as a Windows host meets it: the DLL loaded with
// LoadLibrary and driven through plugMain inside WGL contexts, plus the
// Windows platform layer itself. Run under Wine by scripts/windows.sh.
#include "platform/WindowsInclude.h"

#include <gtest/gtest.h>
#include <io.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "tools/hostlib/GLContext.h"
#include "tools/hostlib/HostGL.h"
#include "tools/hostlib/Pictures.h"
#include "tools/hostlib/PluginLoader.h"

using namespace qelhost;

namespace {

// The DLL sits beside this program.
std::string PluginPath()
{
    // On failure the length is 0 and `self` is empty, so the result is the bare plugin file name,
    // which LoadLibrary then looks up by its own search order.
    char buffer[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    const std::string self(buffer, length);
    // Either separator may end the folder part. For "C:\t\host.exe" the last one is at index 4,
    // and substr(0, 5) keeps "C:\t\" with its separator, so the file name can be appended
    // directly.
    const size_t slash = self.find_last_of("\\/");
    return (slash == std::string::npos ? std::string() : self.substr(0, slash + 1)) + QEL_PLUGIN_FILE;
}

// Loads the DLL afresh for each test and unloads it afterwards, so no plugin state is carried from
// one test to the next. Tests reach plugMain through `lib`, either directly or through the two
// helpers, which keep only the low 32 bits of the answer.
class WindowsPlugin : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(lib.Load(PluginPath())) << lib.Error(); }
    void TearDown() override
    {
        // TearDown also runs when SetUp failed, so the library may not be loaded here. The plugin
        // is deinitialised while its code is still mapped, hence before Unload.
        if (lib.IsLoaded())
            lib.Call(FF_DEINITIALISE);
        lib.Unload();
    }

    // For calls whose input and answer are both plain numbers. Low32 drops the upper half of the
    // answer, so a test that cares about those bits has to use Raw64 on the full answer.
    uint32_t Number(uint32_t code, uint32_t input = 0, FFInstanceID instance = nullptr) const
    {
        return Low32(lib.Call(code, FFNumber(input), instance));
    }
    // For calls that take a struct by address. The plugin may write into the record in spite of
    // the const, as FF_GET_RANGE does, so such a record must be a non-const object of the caller.
    uint32_t WithRecord(uint32_t code, const void* record, FFInstanceID instance = nullptr) const
    {
        return Low32(lib.Call(code, FFPointer(record), instance));
    }

    PluginLibrary lib;
};

TEST_F(WindowsPlugin, ReportsItsInformation)
{
    ASSERT_NE(lib.SetLogCallback(), nullptr) << "SetLogCallback is not exported";
    // A lambda without captures converts to a plain function pointer, which is what the export
    // takes. The null that follows checks that the callback can be removed again.
    lib.SetLogCallback()([](const char*) {});
    lib.SetLogCallback()(nullptr);

    const auto* info = static_cast<const PluginInfoStruct*>(lib.Call(FF_GET_INFO).PointerValue);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->APIMajorVersion, 2u);
    EXPECT_EQ(info->APIMinorVersion, 1u);
    // The ID is read with an explicit length because a field of four characters leaves no room for
    // a terminator.
    EXPECT_EQ(std::string(info->PluginUniqueID, 4), "QW7K");
    // The name has 14 characters, so two zero bytes fill it to 16. Giving the length on both sides
    // compares the padding too; without it the strings would end at the first zero.
    EXPECT_EQ(std::string(info->PluginName, 16), std::string("Qel Shardwaltz\0\0", 16));
    EXPECT_EQ(info->PluginType, static_cast<uint32_t>(FF_EFFECT));

    const auto* extended = static_cast<const PluginExtendedInfoStruct*>(lib.Call(FF_GET_EXTENDED_INFO).PointerValue);
    ASSERT_NE(extended, nullptr);
    EXPECT_EQ(extended->PluginMajorVersion, 1u);
    EXPECT_EQ(extended->PluginMinorVersion, 0u);

    EXPECT_EQ(Number(FF_INITIALISE_V2), static_cast<uint32_t>(FF_SUCCESS));
}

// One row of the parameter table: what the plugin must answer for the parameter whose number is
// the row's position.
struct ExpectedParameter {
    const char* name;
    uint32_t type;
    float defaultValue, minimum, maximum;
    uint32_t elements;  // options of an option parameter, else 1
};

// The order matters, since the row index is the parameter number sent to the plugin: Block is 0
// and Material is 13. Inserting or moving a row renumbers those after it, and the bad-call test
// below names parameter 13 directly. Option parameters report the range 0 to 1 whatever their
// number of options.
const ExpectedParameter kParameters[] = {
    {"Block", FF_TYPE_STANDARD, 0.022f, 0.006f, 0.08f, 1},
    {"Mosh", FF_TYPE_STANDARD, 0.8f, 0, 1, 1},
    {"Magenta", FF_TYPE_STANDARD, 0.9f, 0, 1, 1},
    {"Cyan", FF_TYPE_STANDARD, 0.5f, 0, 1, 1},
    {"Gray", FF_TYPE_STANDARD, 1.0f, 0, 1, 1},
    {"Motion_Sens", FF_TYPE_STANDARD, 0.6f, 0, 1, 1},
    {"Motion_Decay", FF_TYPE_STANDARD, 0.9f, 0, 0.99f, 1},
    {"Volume_3D", FF_TYPE_STANDARD, 0.0f, 0, 1, 1},
    {"Mix", FF_TYPE_STANDARD, 1.0f, 0, 1, 1},
    {"Studio_3D", FF_TYPE_STANDARD, 0.0f, 0, 1, 1},
    {"Debris", FF_TYPE_STANDARD, 0.35f, 0, 1, 1},
    {"Collide", FF_TYPE_STANDARD, 1.0f, 0, 1, 1},
    {"Ground", FF_TYPE_STANDARD, 1.0f, 0, 1, 1},
    {"Material", FF_TYPE_OPTION, 0.0f, 0, 1, 12},
    {"Edge_Smooth", FF_TYPE_STANDARD, 0.8f, 0, 1, 1},
    {"Inertia", FF_TYPE_STANDARD, 1.0f, 0, 2, 1},
    {"Scope", FF_TYPE_OPTION, 0.0f, 0, 1, 2},
    {"Mask_Source", FF_TYPE_OPTION, 0.0f, 0, 1, 2},
    {"Luma_Key", FF_TYPE_STANDARD, 0.12f, 0, 1, 1},
    {"Render_Scale", FF_TYPE_OPTION, 0.0f, 0, 1, 4},
};

// Names come back as pointers, defaults as float bits in the low half and
// ranges through a record: each crosses the 64-bit Windows calling convention.
TEST_F(WindowsPlugin, ParametersWithTypesDefaultsAndRanges)
{
    const uint32_t count = sizeof kParameters / sizeof kParameters[0];
    // Fatal on a mismatch, because the loop would otherwise compare rows with the wrong parameters
    // or ask for numbers past the list.
    ASSERT_EQ(Number(FF_GET_NUM_PARAMETERS), count);
    for (uint32_t i = 0; i < count; ++i) {
        const ExpectedParameter& p = kParameters[i];
        SCOPED_TRACE(p.name);
        const char* name = static_cast<const char*>(lib.Call(FF_GET_PARAMETER_NAME, FFNumber(i)).PointerValue);
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name, p.name);
        EXPECT_EQ(Number(FF_GET_PARAMETER_TYPE, i), p.type);
        const FFMixed defaultValue = lib.Call(FF_GET_PARAMETER_DEFAULT, FFNumber(i));
        // Exact comparison is intended: the default travels as the float's own bits, with no
        // arithmetic that could round it.
        EXPECT_EQ(AsFloat(defaultValue), p.defaultValue);
        EXPECT_EQ(Raw64(defaultValue) >> 32, 0u) << "the upper half of a number answer is zero";
        // The range starts at -9, a value no row of the table has, so a call that reports success
        // without filling in the record is noticed.
        GetRangeStruct range{i, {-9.0f, -9.0f}};
        EXPECT_EQ(WithRecord(FF_GET_RANGE, &range), static_cast<uint32_t>(FF_SUCCESS));
        EXPECT_EQ(range.range.min, p.minimum);
        EXPECT_EQ(range.range.max, p.maximum);
        EXPECT_EQ(Number(FF_GET_NUM_PARAMETER_ELEMENTS, i), p.elements);
    }
}

// Every one of these answers FF_FAIL, and none may crash the host.
TEST_F(WindowsPlugin, BadCallsAnswerFailWithoutAnInstance)
{
    const double time = 1.0;
    const FFGLViewportStruct viewport{0, 0, 64, 64};
    // Zeroed, so it names parameter 0, which exists. The records for the instance calls are filled
    // in properly so that the missing instance is the reason for the failure.
    SetParameterStruct assignment{};
    const SetBeatinfoStruct beat{120.0f, 0.5f};
    const SetHostinfoStruct host{"host", "1.0"};
    ProcessOpenGLStruct frame{};
    GetParamEventsStruct events{};
    char text[16] = {};
    GetStringStruct displayName{0, text, sizeof text};
    struct Case {
        const char* what;
        uint32_t code;
        FFMixed input;
    };
    const Case cases[] = {
        // records given as null pointers
        {"range of null", FF_GET_RANGE, FFPointer(nullptr)},
        {"element name of null", FF_GET_PARAMETER_ELEMENT_NAME, FFPointer(nullptr)},
        {"element default of null", FF_GET_PARAMETER_ELEMENT_DEFAULT, FFPointer(nullptr)},
        {"separator index of null", FF_GET_SEPARATORELEMENT_INDEX, FFPointer(nullptr)},
        {"thumbnail into null", FF_GET_THUMBNAIL, FFPointer(nullptr)},
        {"group into null", FF_GET_PARAMETER_GROUP, FFPointer(nullptr)},
        {"instantiate with a null viewport", FF_INSTANTIATE_GL, FFPointer(nullptr)},
        // parameter numbers past the list
        {"type of parameter 9999", FF_GET_PARAMETER_TYPE, FFNumber(9999)},
        {"default of parameter 9999", FF_GET_PARAMETER_DEFAULT, FFNumber(9999)},
        // instance calls with the zero handle and valid records
        {"set time", FF_SET_TIME, FFPointer(&time)},
        {"resize", FF_RESIZE, FFPointer(&viewport)},
        {"set parameter", FF_SET_PARAMETER, FFPointer(&assignment)},
        {"get parameter", FF_GET_PARAMETER, FFNumber(0)},
        {"process", FF_PROCESS_OPENGL, FFPointer(&frame)},
        {"deinstantiate", FF_DEINSTANTIATE_GL, FFNumber(0)},
        {"connect", FF_CONNECT, FFNumber(0)},
        {"disconnect", FF_DISCONNECT, FFNumber(0)},
        {"beat", FF_SET_BEATINFO, FFPointer(&beat)},
        {"host info", FF_SET_HOSTINFO, FFPointer(&host)},
        {"parameter events", FF_GET_PARAMETER_EVENTS, FFPointer(&events)},
        {"display name", FF_GET_PARAMETER_DISPLAY_NAME, FFPointer(&displayName)},
        // entry points of older versions, and codes the interface does not have
        {"FF_INITIALISE", FF_INITIALISE, FFNumber(0)},
        {"FF_PROCESSFRAME", FF_PROCESSFRAME, FFNumber(0)},
        {"FF_INSTANTIATE", FF_INSTANTIATE, FFNumber(0)},
        {"FF_PROCESSFRAMECOPY", FF_PROCESSFRAMECOPY, FFNumber(0)},
        {"code 24", 24, FFNumber(0)},
        {"code 52", 52, FFNumber(0)},
        {"code 0xFFFFFFFF", 0xFFFFFFFFu, FFNumber(0)},
    };
    for (const Case& c : cases) {
        // The instance is null for every case, including those that do not need one, such as the
        // range and type queries.
        const FFMixed answer = lib.Call(c.code, c.input, nullptr);
        // Compares all 64 bits, so leftover bits in the upper half fail the test as well. Number()
        // would hide them.
        EXPECT_EQ(Raw64(answer), uint64_t{FF_FAIL}) << c.what;
    }
    // Text answers fail as null.
    EXPECT_EQ(lib.Call(FF_GET_PARAMETER_NAME, FFNumber(9999)).PointerValue, nullptr);
    // Parameter 13 is Material with 12 options, numbered 0 to 11, so element 12 is the first one
    // past the end.
    GetParameterElementNameStruct pastTheOptions{13, 12};
    EXPECT_EQ(lib.Call(FF_GET_PARAMETER_ELEMENT_NAME, FFPointer(&pastTheOptions)).PointerValue, nullptr);
}

// ---- in a WGL context ---------------------------------------------------------

// What the effect makes of an opaque picture where nothing moves: the grey of
// its luma, darkened to 80 %, fully opaque.
Picture8 GreyedTo80(const Picture8& input)
{
    Picture8 out(input.width, input.height);
    for (size_t i = 0; i < input.pixels.size(); ++i) {
        const Colour8 c = input.pixels[i];
        // The weights add up to 1, so white gives 0.8 * 255 = 204 and the result fits a byte. The
        // pixel (30, 200, 90) has luma 136.63, which becomes 109.3 and rounds to 109.
        const float grey = 0.8f * (0.299f * c.r + 0.587f * c.g + 0.114f * c.b);
        const auto g = static_cast<uint8_t>(std::lround(grey));
        out.pixels[i] = {g, g, g, 255};
    }
    return out;
}

// A still test picture: four coloured quadrants and a gradient band, so that
// a wrong luma weight, a channel swap or a flipped or shifted picture shows.
Picture8 StillPicture(int width, int height)
{
    Picture8 picture = QuadrantPicture(width, height);
    // A quarter of the height, rounded down, and centred on the middle row. At height 90 the band
    // has 22 rows and covers rows 34 to 55, so it crosses the border between the upper and lower
    // quadrants.
    const Picture8 band = GradientPicture(width, height / 4, {30, 200, 90, 255}, {240, 60, 10, 255});
    for (int y = 0; y < band.height; ++y)
        for (int x = 0; x < width; ++x)
            picture.At(x, height / 2 - band.height / 2 + y) = band.At(x, y);
    return picture;
}

// Adds a GL 4.1 context to the loaded plugin. The context is a member, so it still exists while
// the inherited TearDown deinitialises and unloads the plugin; instances are locals of the test
// body and are gone by then.
class WindowsPluginGL : public WindowsPlugin {
protected:
    void SetUp() override
    {
        WindowsPlugin::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so the failure has to
        // be checked here before going on.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(gl.Create(4, 1)) << gl.Error();
    }

    // One plugin instance; ends itself with its own context current.
    class Instance {
    public:
        // Keeps references, so the library and the context must outlive the instance. In the tests
        // this follows from declaring the context first.
        Instance(const PluginLibrary& library, GLContext& current) : lib(library), context(current) {}
        ~Instance() { End(); }
        Instance(const Instance&) = delete;
        Instance& operator=(const Instance&) = delete;

        // Needs the instance's context to be current already; unlike End, it does not switch to
        // it. A second Begin without an End between them would overwrite the first handle.
        bool Begin(uint32_t width, uint32_t height)
        {
            const FFGLViewportStruct viewport{0, 0, width, height};
            handle = AnswerPointer(lib.CallPointer(FF_INSTANTIATE_GL, &viewport));
            return handle != nullptr;
        }
        // May be called more than once: the first call clears the handle, and later ones answer
        // FF_FAIL without reaching the plugin. Tests call it explicitly to check the result, which
        // the destructor discards.
        uint32_t End()
        {
            if (!handle)
                return FF_FAIL;
            // GL object names belong to a context, so the instance's own one must be current when
            // the plugin lets go of its objects. It stays current afterwards, which callers with
            // two contexts have to allow for.
            context.MakeCurrent();
            const uint32_t result = Low32(lib.Call(FF_DEINSTANTIATE_GL, FFNumber(0), handle));
            handle = nullptr;
            return result;
        }
        FFInstanceID Handle() const { return handle; }

    private:
        const PluginLibrary& lib;
        GLContext& context;
        FFInstanceID handle = nullptr;
    };

    // What one frame produced, gathered without any assertion so that the caller decides which
    // parts are fatal. The result starts as FF_FAIL, so an outcome never filled in does not pass
    // for success.
    struct FrameOutcome {
        uint32_t result = FF_FAIL;
        std::string stateChanges;  // "" when the plugin gave the host state back
        std::string glErrors;      // "" when no GL error is pending afterwards
        Picture8 output;
    };

    // One host frame: the time, then FF_PROCESS_OPENGL from `input` into
    // `output`, with host bindings a plugin must hand back (the read
    // framebuffer elsewhere, texture unit 3 active).
    FrameOutcome Frame(const Instance& instance, const InputTexture& input, const RenderTarget& output,
                       const RenderTarget& hostRead, double seconds)
    {
        FrameOutcome outcome;
        WithRecord(FF_SET_TIME, &seconds, instance.Handle());
        FFGLTextureStruct texture = input.TextureInfo();
        // The frame record takes an array of texture pointers, here with a single entry to match
        // the count of 1. Texture, array and record are locals and need to last only for the call.
        FFGLTextureStruct* textures[] = {&texture};
        ProcessOpenGLStruct frame{1, textures, output.FramebufferId()};
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, output.FramebufferId());
        // Reading and drawing are bound to different framebuffers, so a plugin that restores both
        // with one GL_FRAMEBUFFER bind shows up as a state change.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, hostRead.FramebufferId());
        glViewport(0, 0, output.Width(), output.Height());
        glActiveTexture(GL_TEXTURE3);
        // Taken after the host bindings are set and right before the call, so the differences
        // found afterwards come from the plugin alone.
        const HostGLState before = HostGLState::Capture();
        outcome.result = WithRecord(FF_PROCESS_OPENGL, &frame, instance.Handle());
        outcome.stateChanges = before.Differences(HostGLState::Capture());
        outcome.glErrors = GLErrorText();
        // Goes back to texture unit 0 and the default framebuffer before reading the output, so
        // the unusual bindings do not leak into the next frame or into later texture creation.
        glActiveTexture(GL_TEXTURE0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        outcome.output = output.Read8();
        return outcome;
    }

    // Several frames of a still picture at the given size; from the third on
    // (the motion field needs two to settle) the output must be the greyed
    // picture. Every frame must succeed and keep the host's GL state.
    void ExpectStillFramesGreyed(const Instance& instance, int width, int height, int frames)
    {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const Picture8 picture = StillPicture(width, height);
        const Picture8 expected = GreyedTo80(picture);
        InputTexture input;
        // Made anew on each call, in whichever context is current, so the instance's context must
        // be current when this function is entered.
        RenderTarget output, hostRead;
        ASSERT_TRUE(input.Create(picture));
        ASSERT_TRUE(output.Create(width, height));
        ASSERT_TRUE(hostRead.Create(8, 8));
        for (int n = 0; n < frames; ++n) {
            SCOPED_TRACE("frame " + std::to_string(n));
            // The clock is a fixture member and runs on across calls, so time moves forward for an
            // instance even when it is driven in several batches or alternates with another.
            hostTime += 1.0 / 60.0;
            const FrameOutcome outcome = Frame(instance, input, output, hostRead, hostTime);
            ASSERT_EQ(outcome.result, static_cast<uint32_t>(FF_SUCCESS));
            EXPECT_EQ(outcome.stateChanges, "");
            EXPECT_EQ(outcome.glErrors, "");
            // Frames 0 and 1 are checked for result, state and errors only. With `frames` = 3 one
            // picture is compared, with 4 two are, and below 3 none.
            if (n < 2)
                continue;
            const PictureDifference d = Compare(outcome.output, expected, 3);
            // The message clamps the coordinates to 0, so a negative position cannot index outside
            // the pictures.
            EXPECT_EQ(d.differingPixels, 0)
                << "largest difference " << d.maxDifference << ", first at (" << d.firstX << ", " << d.firstY
                << "): got " << ToString(outcome.output.At(std::max(d.firstX, 0), std::max(d.firstY, 0)))
                << ", expected " << ToString(expected.At(std::max(d.firstX, 0), std::max(d.firstY, 0)));
        }
    }

    GLContext gl;
    double hostTime = 10.0;
};

TEST_F(WindowsPluginGL, StillPictureComesOutGreyedAndTheHostStateIsKept)
{
    Instance instance(lib, gl);
    ASSERT_TRUE(instance.Begin(160, 90));
    ExpectStillFramesGreyed(instance, 160, 90, 4);
    // Ended here rather than by the destructor, because the instance has to be gone before
    // FF_DEINITIALISE on the next line. TearDown sends FF_DEINITIALISE once more.
    EXPECT_EQ(instance.End(), static_cast<uint32_t>(FF_SUCCESS));
    EXPECT_EQ(Number(FF_DEINITIALISE), static_cast<uint32_t>(FF_SUCCESS));
    EXPECT_EQ(GLErrorText(), "");
}

TEST_F(WindowsPluginGL, ResizeRendersAtTheNewSize)
{
    Instance instance(lib, gl);
    ASSERT_TRUE(instance.Begin(160, 90));
    ExpectStillFramesGreyed(instance, 160, 90, 3);
    // Only the width changes, from 160 to 120, and the same instance goes on, so anything still
    // sized for the old width spoils the comparison.
    const FFGLViewportStruct narrower{0, 0, 120, 90};
    ASSERT_EQ(WithRecord(FF_RESIZE, &narrower, instance.Handle()), static_cast<uint32_t>(FF_SUCCESS));
    ExpectStillFramesGreyed(instance, 120, 90, 4);
    EXPECT_EQ(instance.End(), static_cast<uint32_t>(FF_SUCCESS));
}

// The plugin tells GL contexts apart by wglGetCurrentContext: without one it
// refuses to instantiate, and that refusal does not spend its one-time loader.
TEST_F(WindowsPluginGL, InstantiateNeedsACurrentContext)
{
    ASSERT_TRUE(gl.ReleaseCurrent());
    Instance refused(lib, gl);
    // The handle stays null after the refusal, so this object's destructor does nothing and makes
    // no further plugin call.
    EXPECT_FALSE(refused.Begin(64, 64));
    ASSERT_TRUE(gl.MakeCurrent());
    Instance accepted(lib, gl);
    ASSERT_TRUE(accepted.Begin(64, 64));
    ExpectStillFramesGreyed(accepted, 64, 64, 3);
}

// Programs and targets are shared per GL context: an instance in a second,
// unshared context must build its own and draw correctly in both orders.
TEST_F(WindowsPluginGL, InstancesInTwoContextsRenderIndependently)
{
    Instance first(lib, gl);
    ASSERT_TRUE(first.Begin(96, 54));
    ExpectStillFramesGreyed(first, 96, 54, 3);

    GLContext other;
    // Creating a context also makes it current, which is why the second instance can begin without
    // a MakeCurrent.
    ASSERT_TRUE(other.Create(4, 1)) << other.Error();
    ASSERT_NE(other.Handle(), gl.Handle());
    {
        // The inner scope makes sure the second instance has ended before its context is
        // destroyed, even though End is also called explicitly.
        Instance second(lib, other);
        ASSERT_TRUE(second.Begin(96, 54));
        ExpectStillFramesGreyed(second, 96, 54, 3);
        // Each instance draws again after the other has drawn in its own context, so objects mixed
        // up between the two would show in the picture or as GL errors.
        ASSERT_TRUE(gl.MakeCurrent());
        ExpectStillFramesGreyed(first, 96, 54, 3);
        ASSERT_TRUE(other.MakeCurrent());
        ExpectStillFramesGreyed(second, 96, 54, 3);
        EXPECT_EQ(second.End(), static_cast<uint32_t>(FF_SUCCESS));
    }
    // Switches away first, so the context being destroyed is not the current one.
    ASSERT_TRUE(gl.MakeCurrent());
    other.Destroy();
    EXPECT_EQ(first.End(), static_cast<uint32_t>(FF_SUCCESS));
}

// Here the handle is valid, so the null record alone must cause the failure. The earlier test with
// a null instance cannot tell the two apart.
TEST_F(WindowsPluginGL, NullRecordsToALiveInstanceFail)
{
    Instance instance(lib, gl);
    ASSERT_TRUE(instance.Begin(64, 64));
    const uint32_t codes[] = {FF_PROCESS_OPENGL,     FF_SET_TIME,         FF_RESIZE,
                              FF_SET_PARAMETER,      FF_SET_BEATINFO,     FF_SET_HOSTINFO,
                              FF_GET_PARAMETER_EVENTS, FF_GET_PARAMETER_DISPLAY_NAME, FF_SET_PARAMETER_ELEMENT_VALUE};
    for (uint32_t code : codes)
        EXPECT_EQ(Raw64(lib.Call(code, FFPointer(nullptr), instance.Handle())), uint64_t{FF_FAIL}) << "code " << code;
    // The instance is unharmed.
    ExpectStillFramesGreyed(instance, 64, 64, 3);
    EXPECT_EQ(instance.End(), static_cast<uint32_t>(FF_SUCCESS));
}

// ---- the platform layer ---------------------------------------------------------

TEST(WindowsPlatform, ClocksCountNanoseconds)
{
    const double wallSeconds = static_cast<double>(platform::WallClockNanoseconds()) / 1e9;
    // std::time drops the fraction of a second, so the clocks may differ by almost 1 s even when
    // both are right; 2 s leaves room for that.
    EXPECT_NEAR(wallSeconds, static_cast<double>(std::time(nullptr)), 2.0) << "not nanoseconds since 1970";
    const int64_t start = platform::MonotonicNanoseconds();
    Sleep(50);
    // 50 ms are 50,000,000 ns. The lower limit of 30 ms allows for a coarse timer and the upper
    // one of 10 s for a busy machine, while a clock counting microseconds would give only about
    // 50,000.
    const int64_t elapsed = platform::MonotonicNanoseconds() - start;
    // A wrong counter scale is off by orders of magnitude, not by a few ms.
    EXPECT_GT(elapsed, 30'000'000);
    EXPECT_LT(elapsed, 10'000'000'000);
}

TEST(WindowsPlatform, LogLineWritesTheTextAndANewlineToStandardOutput)
{
    char folder[MAX_PATH] = {}, file[MAX_PATH] = {};
    ASSERT_NE(GetTempPathA(MAX_PATH, folder), 0u);
    // Passing 0 makes Windows choose a unique name and create the file, so it exists from here on
    // and has to be deleted below.
    ASSERT_NE(GetTempFileNameA(folder, "qel", 0, file), 0u);
    FILE* capture = std::fopen(file, "wb");
    ASSERT_NE(capture, nullptr);
    // Text still buffered from earlier output would otherwise be written after the switch and end
    // up in the captured file.
    std::fflush(stdout);
    const int saved = _dup(_fileno(stdout));
    _dup2(_fileno(capture), _fileno(stdout));
    LogLine("shader build failed: 0:3 syntax error");
    // There is no flush before switching back, so LogLine must have flushed its line itself. Text
    // left in the buffer would go to the real output, and the comparison would fail.
    _dup2(saved, _fileno(stdout));
    _close(saved);
    std::fclose(capture);

    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // Closed before the delete, since Windows normally refuses to delete a file that is still
    // open.
    in.close();
    DeleteFileA(file);
    // Standard output may be in text mode, which writes "\r\n".
    std::string written = text.str();
    // Removes only the "\r" of a final pair: "ab\r\n" has size 4, and erasing one character at
    // index 2 leaves "ab\n". The size check keeps the subtraction from wrapping on short text.
    if (written.size() >= 2 && written.compare(written.size() - 2, 2, "\r\n") == 0)
        written.erase(written.size() - 2, 1);
    EXPECT_EQ(written, "shader build failed: 0:3 syntax error\n");
}

TEST(WindowsPlatform, PathsConvertFromUtf8OrElseFromTheAnsiCodePage)
{
    struct Case {
        const char* label;
        std::string in;
        std::wstring out;
    } cases[] = {
        {"ascii", "C:\\Users\\vj", L"C:\\Users\\vj"},
        {"utf-8", "Vid\xC3\xA9o", L"Vid\u00E9o"},
        {"empty", "", L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::Utf8ToWide(c.in), c.out) << c.label;
    // A lone 0xE9 is not UTF-8: it is read in the ANSI code page instead, and
    // whatever that gives, it is one character, not a failure.
    const std::wstring ansi = platform::Utf8ToWide("Vid\xE9o");
    // Five characters are V, i, d, the converted byte and o. The byte 0xE9 would open a longer
    // UTF-8 sequence, but the "o" after it cannot continue one.
    EXPECT_EQ(ansi.size(), 5u);
    EXPECT_EQ(ansi.substr(0, 3), L"Vid");
    // The expected character is asked of Windows rather than written down, because it depends on
    // the ANSI code page of the machine.
    wchar_t expected = 0;
    MultiByteToWideChar(CP_ACP, 0, "\xE9", 1, &expected, 1);
    EXPECT_EQ(ansi[3], expected);
    EXPECT_EQ(platform::WideToUtf8(L"Vid\u00E9o"), "Vid\xC3\xA9o");
}

TEST(WindowsPlatform, FilesAtUtf8PathsAreAppendedAndFound)
{
    wchar_t temp[MAX_PATH] = {};
    ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
    // GetTempPathW ends its answer with a backslash, so the name follows directly. The accented
    // letter makes the path depend on the UTF-8 conversion, and the process id keeps simultaneous
    // runs apart.
    const std::string folder = platform::WideToUtf8(temp) + "QelFX Vid\xC3\xA9o " + std::to_string(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(platform::Utf8ToWide(folder).c_str(), nullptr));
    const std::string file = folder + "\\perf.log";
    EXPECT_TRUE(platform::PathExists(folder));
    EXPECT_FALSE(platform::PathExists(file));
    // The file is opened and closed once per line. The first opening must create it and the second
    // must keep what is there; truncating would leave only "two\n".
    for (const char* line : {"one\n", "two\n"}) {
        FILE* f = platform::OpenForAppend(file);
        ASSERT_NE(f, nullptr);
        std::fputs(line, f);
        std::fclose(f);
    }
    EXPECT_TRUE(platform::PathExists(file));
    std::ifstream in(platform::Utf8ToWide(file).c_str(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    in.close();
    EXPECT_EQ(text.str(), "one\ntwo\n") << "binary appends: single line feeds";
    // Opening creates a missing file but not a missing folder, and reports that as null.
    EXPECT_EQ(platform::OpenForAppend(folder + "\\missing\\perf.log"), nullptr);
    // The file goes first, because RemoveDirectoryW removes only empty folders.
    DeleteFileW(platform::Utf8ToWide(file).c_str());
    RemoveDirectoryW(platform::Utf8ToWide(folder).c_str());
}

TEST(WindowsPlatform, DocumentsFolderComesFromTheShell)
{
    const std::string documents = platform::DocumentsFolder();
    // Wine gives every prefix a Documents folder; a system without one gives "".
    if (!documents.empty()) {
        EXPECT_TRUE(platform::PathExists(documents)) << documents;
    }
    // Asking again must give the same answer, also when that answer is empty.
    EXPECT_EQ(platform::DocumentsFolder(), documents);
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Kept for the exit code, so the summary line can be printed after the tests without changing
    // what the caller of this program sees.
    const int result = RUN_ALL_TESTS();
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    std::printf("windows: %d passed, %d failed", unit.successful_test_count(), unit.failed_test_count());
    if (unit.skipped_test_count() > 0)
        std::printf(", %d skipped", unit.skipped_test_count());
    std::printf("\n");
    std::fflush(stdout);
    return result;
}
