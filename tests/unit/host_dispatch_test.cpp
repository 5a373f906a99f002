// Instance codes of plugMain on instances made by the factory without GL:
// parameters, display texts, events, host state. The test registers its own
// small effect as the library's plugin.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "host/FFGLPluginInfo.h"
#include "host/LiveInstances.h"
#include "quickstart/Effect.h"
#include "support/HostRecords.h"

// Declared by hand because the tests go through the same exported entry point a host uses, and not
// through the dispatcher's inner functions.
extern "C" FFMixed plugMain(uint32_t functionCode, FFMixed inputValue, FFInstanceID instanceID);

using namespace hostrec;
using ffglqs::ParamOption;
using ffglqs::ParamRange;

namespace {

// Read by the TestEffect constructor. It is shared by the whole process, so a test that sets it
// must clear it again or later tests could not make an instance.
bool throwOnConstruction = false;

// Three parameters, so the valid numbers are 0 to 2: a range reaching above 1, an option with two
// elements that starts on the second, and one whose display name differs from its internal name.
// The tests count on these numbers and defaults.
class TestEffect : public ffglqs::Effect {
public:
    TestEffect()
    {
        if (throwOnConstruction)
            throw std::bad_alloc();
        AddParam(ParamRange::Create("Amount", 2.0f, {0.0f, 2.0f}));
        AddParam(ParamOption::Create("Mode", {"One", "Two"}, 1));
        AddParam(ParamRange::Create("Long_Name", 0.5f, {0.0f, 1.0f}));
        // Passing false sets the names without notification, so a fresh instance has no pending
        // events; the event test starts from that.
        for (uint32_t i = 0; i < 3; ++i)
            SetParamDisplayName(i, i == 2 ? "Long Name" : GetParams()[i]->GetName(), false);
    }
};

// Nothing refers to this object by name. Constructing it before main registers TestEffect as the
// plugin that plugMain serves.
CFFGLPluginInfo testInfo(ffglqs::CreateInstance<TestEffect>, "TST1", "Test Effect", 2, 1, 1, 0, FF_EFFECT, "", "");

// Carries every input through the pointer member of the union and reads the answer back the same
// way, so numbers and addresses share one path. Without an instance the question goes to the
// library, which answers from its prototype.
Mixed Call(uint32_t code, Mixed input = 0, void* instance = nullptr)
{
    FFMixed in;
    in.PointerValue = AsPtr(input);
    return Ptr(plugMain(code, in, instance).PointerValue);
}

class InstanceCodes : public ::testing::Test {
protected:
    // The instance comes from the factory and no GL call is made, so the listing that
    // instantiation would do has to be done by hand here.
    void SetUp() override
    {
        CFFGLPlugin* made = nullptr;
        ASSERT_EQ(ffglqs::CreateInstance<TestEffect>(&made), FF_SUCCESS);
        instance = static_cast<TestEffect*>(made);
        AddLiveInstance(instance);  // as FF_INSTANTIATE_GL lists it
    }
    void TearDown() override
    {
        // Unlisted before it is deleted, so the list does not keep a pointer to freed memory.
        RemoveLiveInstance(instance);
        delete instance;
    }
    Mixed Inst(uint32_t code, Mixed input = 0) { return Call(code, input, instance); }
    // The record lives on this stack frame, so its address is good only for the duration of the
    // call.
    Mixed SetFloat(uint32_t n, float v)
    {
        ParamAssign a = ParamAssign::Float(n, v);
        return Inst(8, Ptr(&a));
    }
    TestEffect* instance = nullptr;
};

// The range 0 to 2 is only reported, not enforced: 3.0 and -7.0 are stored and read back bit for
// bit. An unknown number is refused on setting, but reading it gives 0.0 and not the failure code.
TEST_F(InstanceCodes, RangedParameterTakesItsValueUnclampedAndReportsItsOwnRange)
{
    EXPECT_EQ(Call(6, Num(0)), FloatBits(2.0f)) << "unclamped default";
    RangeQuery r{0, 0, 0};
    Call(41, Ptr(&r));
    EXPECT_EQ(r.min, 0.0f);
    EXPECT_EQ(r.max, 2.0f);
    for (float v : {1.5f, 3.0f, -7.0f}) {
        EXPECT_EQ(SetFloat(0, v), 0u);
        EXPECT_EQ(Inst(9, Num(0)), FloatBits(v));
    }
    EXPECT_EQ(SetFloat(3, 0.5f), kFail) << "number equal to the count";
    EXPECT_EQ(SetFloat(0xFFFFFFFFu, 0.5f), kFail);
    EXPECT_EQ(Inst(9, Num(3)), FloatBits(0.0f));
}

// The value is cut toward zero to find its option, but stored as given. So 1.7 names option 1 and
// stays 1.7, and -0.5 names option 0 and stays -0.5, while 2.0 and -1.0 name none and are replaced
// by 0.
TEST_F(InstanceCodes, OptionValuesThatNameNoOptionSelectTheFirst)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float in, stored;
    } cases[] = {{1.0f, 1.0f}, {1.7f, 1.7f}, {2.0f, 0.0f},  {-0.5f, -0.5f}, {-3.0f, 0.0f},
                 {-1.0f, 0.0f}, {1e30f, 0.0f}, {inf, 0.0f},   {-inf, 0.0f}};
    for (const Case& c : cases) {
        // Back to 1 first, so that a stored 0 can only come from the call under test.
        SetFloat(1, 1.0f);
        EXPECT_EQ(SetFloat(1, c.in), 0u);
        EXPECT_EQ(AsFloat(Inst(9, Num(1))), c.stored) << "value " << c.in;
    }
    SetFloat(1, 1.0f);
    SetFloat(1, std::nanf(""));
    EXPECT_EQ(AsFloat(Inst(9, Num(1))), 0.0f) << "NaN";
}

TEST_F(InstanceCodes, DisplayTextIsTheValueWithSixDecimalsCutAtSixteen)
{
    struct Case {
        uint32_t n;
        float value;
        // The float nearest to 1234567890 is 1234567936; with six decimals that is 17 characters,
        // and the cut drops the last zero. For -1e30 the cut falls among the whole digits, so the
        // text no longer shows the magnitude.
        const char* text;
    } cases[] = {{0, 0.5f, "0.500000"}, {1, 1.0f, "1.000000"}, {0, 1234567890.0f, "1234567936.00000"},
                 {0, -1e30f, "-100000001504746"}};
    for (const Case& c : cases) {
        SetFloat(c.n, c.value);
        Mixed text = Inst(7, Num(c.n));
        ASSERT_NE(text, 0u);
        const char* s = static_cast<const char*>(AsPtr(text));
        EXPECT_STREQ(s, c.text);
        EXPECT_EQ(s[16], '\0') << "seventeenth byte stays zero";
    }
    EXPECT_EQ(Inst(7, Num(3)), kFail);
}

TEST_F(InstanceCodes, DisplayNameCopiesAtMostTheCapacityWithoutTerminator)
{
    char buf[16];
    std::memset(buf, 'x', sizeof buf);
    StringQuery q{2, 0, buf, 4, 0};
    // Four characters of "Long Name" arrive and the fifth byte is still 'x': a caller must end the
    // string itself.
    EXPECT_EQ(Inst(51, Ptr(&q)), 0u);
    EXPECT_EQ(std::string(buf, 6), "Longxx");

    // Zeroed beforehand so that the comparison finds an end of string without relying on the call
    // to write one.
    std::memset(buf, 0, sizeof buf);
    q.capacity = 16;
    EXPECT_EQ(Inst(51, Ptr(&q)), 0u);
    EXPECT_STREQ(buf, "Long Name");

    std::memset(buf, 'x', sizeof buf);
    StringQuery unknown{9, 0, buf, 16, 0};
    // An unknown number is reported as success with the buffer untouched, whereas a capacity of 0
    // fails even for a known parameter.
    EXPECT_EQ(Inst(51, Ptr(&unknown)), 0u);
    EXPECT_EQ(buf[0], 'x') << "unknown number copies nothing";

    q.capacity = 0;
    EXPECT_EQ(Inst(51, Ptr(&q)), kFail);
}

// The count field works both ways: going in it is the capacity of the array, coming back it is the
// number of events. It therefore has to be set again before each query. Only events actually
// written to an array are cleared.
TEST_F(InstanceCodes, ParameterEventsAreReportedOnceAndCleared)
{
    EventQuery q{99, 0, nullptr};
    EXPECT_EQ(Inst(46, Ptr(&q)), 0u);
    EXPECT_EQ(q.count, 0u) << "no registry change was notified";

    instance->SetParamDisplayName(1, "Mode", true);  // same text: no event
    q.count = 99;
    Inst(46, Ptr(&q));
    EXPECT_EQ(q.count, 0u);

    instance->SetParamDisplayName(1, "Mode Select", true);
    instance->RaiseParamEvent(2, FF_EVENT_FLAG_VISIBILITY);
    // Counting leaves both events pending, which the queries below depend on.
    q.count = 0;
    Inst(46, Ptr(&q));
    EXPECT_EQ(q.count, 2u) << "a null array only counts";

    EventRecord rec[4];
    std::memset(rec, 0xAB, sizeof rec);
    EventQuery none{0, 0, rec};
    EXPECT_EQ(Inst(46, Ptr(&none)), 0u);
    EXPECT_EQ(none.count, 0u);
    EXPECT_EQ(rec[0].number, 0xABABABABu) << "capacity 0 writes nothing";

    // Room for one delivers parameter 1 and keeps parameter 2 pending, so a host with a small
    // array can fetch the rest with further queries.
    EventQuery one{1, 0, rec};
    Inst(46, Ptr(&one));
    ASSERT_EQ(one.count, 1u);
    EXPECT_EQ(rec[0].number, 1u);
    EXPECT_EQ(rec[0].flags, uint64_t{FF_EVENT_FLAG_DISPLAY_NAME});

    EventQuery rest{4, 0, rec};
    Inst(46, Ptr(&rest));
    ASSERT_EQ(rest.count, 1u);
    EXPECT_EQ(rec[0].number, 2u);
    EXPECT_EQ(rec[0].flags, uint64_t{FF_EVENT_FLAG_VISIBILITY});

    rest.count = 4;
    Inst(46, Ptr(&rest));
    EXPECT_EQ(rest.count, 0u) << "reported events are cleared";
}

TEST_F(InstanceCodes, HostStateIsStoredAndBadValuesChangeNothing)
{
    double t = 12.5;
    EXPECT_EQ(Inst(20, Ptr(&t)), 0u);
    EXPECT_EQ(instance->GetHostTime(), 12.5);
    double bad = std::nan("");
    // Bad times and beat values are still answered with success; only the stored state shows that
    // they were ignored.
    EXPECT_EQ(Inst(20, Ptr(&bad)), 0u);
    EXPECT_EQ(instance->GetHostTime(), 12.5) << "a time that is not a number is ignored";

    EXPECT_EQ(instance->GetBpm(), 120.0f);
    BeatInfo beat{128.0f, 0.25f};
    EXPECT_EQ(Inst(38, Ptr(&beat)), 0u);
    EXPECT_EQ(instance->GetBpm(), 128.0f);
    EXPECT_EQ(instance->GetBarPhase(), 0.25f);
    BeatInfo badBeat{std::nanf(""), std::numeric_limits<float>::infinity()};
    EXPECT_EQ(Inst(38, Ptr(&badBeat)), 0u);
    EXPECT_EQ(instance->GetBpm(), 128.0f);
    EXPECT_EQ(instance->GetBarPhase(), 0.25f);

    // A null version string is stored as empty text.
    HostInfo host{"Lantern Mixer", nullptr};
    EXPECT_EQ(Inst(39, Ptr(&host)), 0u);
    EXPECT_EQ(instance->GetHostName(), "Lantern Mixer");
    EXPECT_EQ(instance->GetHostVersion(), "");

    EXPECT_EQ(Inst(40, Num(48000)), 0u);
    EXPECT_EQ(instance->GetSampleRate(), 48000u);

    EXPECT_EQ(Inst(16, Num(0)), 1u);
    EXPECT_EQ(Inst(16, Num(1)), kFail);

    Viewport vp{0, 0, 1280, 720};
    EXPECT_EQ(Inst(23, Ptr(&vp)), 0u);
    EXPECT_EQ(instance->GetViewport().width, 1280u);
    EXPECT_EQ(instance->GetViewport().height, 720u);
}

TEST_F(InstanceCodes, ConnectAndDisconnectMarkTheInstance)
{
    EXPECT_FALSE(instance->IsConnected());
    EXPECT_EQ(Inst(21), 0u);
    EXPECT_TRUE(instance->IsConnected());
    EXPECT_EQ(Inst(22), 0u);
    EXPECT_FALSE(instance->IsConnected());
}

// Parameter 1 has elements 0 and 1, so element 2 is refused, as is parameter 7. The same address
// is read with and without the instance to show that the two registries are separate.
TEST_F(InstanceCodes, ElementValuesChangeTheInstanceRegistryOnly)
{
    ElementAssign a{1, 1, 5.0f, 0};
    EXPECT_EQ(Inst(37, Ptr(&a)), 0u);
    ElementAddress addr{1, 1};
    EXPECT_EQ(Inst(36, Ptr(&addr)), FloatBits(5.0f));
    EXPECT_EQ(Call(36, Ptr(&addr)), FloatBits(1.0f)) << "the prototype keeps its value";
    ElementAssign past{1, 2, 5.0f, 0};
    EXPECT_EQ(Inst(37, Ptr(&past)), kFail);
    ElementAssign unknown{7, 0, 5.0f, 0};
    EXPECT_EQ(Inst(37, Ptr(&unknown)), kFail);
}

TEST_F(InstanceCodes, NullPointersFailOnALiveInstance)
{
    // Each of these codes takes a pointer to a record or text, so null must be answered with
    // failure before anything is read through it.
    for (uint32_t code : {8u, 17u, 20u, 23u, 37u, 38u, 39u, 46u, 51u})
        EXPECT_EQ(Inst(code, 0), kFail) << "code " << code;
}

TEST(EntryPoint, NoExceptionCrossesPlugMain)
{
    // An existing prototype would answer the questions below without running the constructor, and
    // the throw would never happen.
    Call(2);  // drop any prototype made earlier in this process
    throwOnConstruction = true;
    EXPECT_EQ(Call(34), kFail) << "the prototype cannot be made";
    EXPECT_EQ(Call(4), kFail);
    EXPECT_EQ(Call(5, Num(0)), 0u) << "null where a pointer is due";
    EXPECT_EQ(Call(47, Num(0)), 0u);
    RangeQuery r{0, 0, 0};
    EXPECT_EQ(Call(41, Ptr(&r)), kFail);
    hostrec::Viewport vp{0, 0, 8, 8};
    EXPECT_EQ(Call(18, Ptr(&vp)), kFail);
    throwOnConstruction = false;
    // The answer is the three parameters of TestEffect. The earlier failures are not remembered: a
    // question that finds no prototype tries to make one again.
    EXPECT_EQ(Call(4), 3u) << "a later question makes the prototype after all";
}

// Without a prototype every question asked without an instance gets its
// failure answer: null where a pointer is due, 0 separators, FF_FAIL otherwise.
TEST(EntryPoint, QuestionsWithoutAPrototypeGetTheirFailureAnswers)
{
    Call(2);
    throwOnConstruction = true;
    ElementAddress address{0, 0};
    // Both limits start at 5.0, a value no parameter's range has, so any write by the failed query
    // would show.
    RangeQuery range{0, 5.0f, 5.0f};
    char buffer[8] = {};
    StringQuery group{0, 0, buffer, sizeof buffer, 0};
    // The failure answer depends on what the code returns. A 0 in the last column reads as a null
    // pointer, or as no separators for code 33; the rest give the failure code.
    const struct {
        uint32_t code;
        Mixed input;
        Mixed answer;
    } cases[] = {
        {4, 0, kFail},           {5, Num(0), 0},           {6, Num(0), kFail},       {10, Num(5), kFail},
        {15, Num(0), kFail},     {31, Num(0), kFail},      {32, Num(0), kFail},      {33, 0, 0},
        {35, Ptr(&address), 0},  {36, Ptr(&address), kFail}, {41, Ptr(&range), kFail}, {43, Num(0), kFail},
        {44, Ptr(&address), 0},  {45, Num(0), kFail},      {47, Num(0), 0},          {48, Ptr(&address), kFail},
        {50, Ptr(&group), kFail},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Call(c.code, c.input), c.answer) << "code " << c.code;
    EXPECT_EQ(range.min, 5.0f) << "nothing written without a prototype";
    // The checks above are EXPECTs, which do not leave the test, so this reset is reached even
    // when one of them fails.
    throwOnConstruction = false;
}

}  // namespace
