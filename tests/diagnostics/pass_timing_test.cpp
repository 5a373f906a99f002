// Pass timing with scripted queries and clock: the mode from "FX_PASS_TIMES",
// the spans between marks, each frame's own queries, frames the host times
// itself, the report on every 30th frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fx/diagnostics/PassTiming.h"
#include "support/ScriptedProbe.h"

namespace {

class PassTimingTest : public ::testing::Test {
protected:
    void TearDown() override { fx::SetPassTimingMode(fx::PassTimingMode::Off); }
    testdiag::ScriptedProbe probe;
};

TEST(PassTimingMode, TheVariableSwitchesOnAndOnlyTheWordWallChoosesTheClock)
{
    struct Case {
        const char* value;
        fx::PassTimingMode mode;
    } cases[] = {{nullptr, fx::PassTimingMode::Off},    {"", fx::PassTimingMode::Queries},
                 {"1", fx::PassTimingMode::Queries},    {"0", fx::PassTimingMode::Queries},
                 {"wall", fx::PassTimingMode::Wall},    {"WALL", fx::PassTimingMode::Queries},
                 {"wall ", fx::PassTimingMode::Queries}, {"\xff\xfe", fx::PassTimingMode::Queries}};
    for (const Case& c : cases)
        EXPECT_EQ(fx::PassTimingModeFor(c.value), c.mode) << (c.value ? c.value : "(unset)");
}

TEST_F(PassTimingTest, OffAMarkTouchesNothing)
{
    fx::SetPassTimingMode(fx::PassTimingMode::Off);
    testing::internal::CaptureStderr();
    for (int f = 0; f < 60; ++f) {
        for (int k = 0; k < fx::kPassCount; ++k)
            fx::PassMark(k);
        fx::PassReport();
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(probe.calls.empty());
}

TEST_F(PassTimingTest, QueriesSpanFromMarkToMarkAndReportEveryThirtiethFrame)
{
    fx::SetPassTimingMode(fx::PassTimingMode::Queries);
    // Each frame makes eight names, so pass k of frame f has the name
    // 8f + k + 1; it measures (k + 1) ms. "hist" and "pre" run only in every
    // other frame.
    for (unsigned int name = 1; name <= 60 * fx::kPassCount; ++name)
        probe.results[name] = ((name - 1) % fx::kPassCount + 1) * 1000000ull;
    testing::internal::CaptureStderr();
    for (int f = 0; f < 29; ++f) {
        for (int k = 0; k < fx::kPassCount; ++k)
            if ((k != fx::kPassHist && k != fx::kPassPre) || f % 2 == 0)
                fx::PassMark(k);
        fx::PassReport();
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "nothing before the 30th frame";
    EXPECT_EQ(probe.calls.front(), "gen 8");
    const std::vector<std::string> firstFrame(probe.calls.begin() + 1, probe.calls.begin() + 17);
    EXPECT_EQ(firstFrame, (std::vector<std::string>{"begin 1", "end", "begin 2", "end", "begin 3", "end", "begin 4",
                                                    "end", "begin 5", "end", "begin 6", "end", "begin 7", "end",
                                                    "begin 8", "end"}))
        << "each mark ends the running query; the report ends the last";

    testing::internal::CaptureStderr();
    for (int k = 0; k < fx::kPassCount; ++k)
        fx::PassMark(k);
    fx::PassReport();
    // 30 frames: stab 30 x 1 ms / 30; hist 16 x 3 ms / 30 = 1.6; pre 16 x 4 / 30.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "passes ms: stab 1.000 fields 2.000 hist 1.600 pre 2.133 state 5.000 main 6.000 blit 7.000 "
              "debris 8.000\n");
    EXPECT_EQ(probe.waits, 8 * 30 - 2 * 14) << "the report waits for each result of the frame";

    testing::internal::CaptureStderr();
    for (int f = 0; f < 30; ++f) {
        fx::PassMark(fx::kPassMain);
        fx::PassReport();
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "passes ms: stab 0.000 fields 0.000 hist 0.000 pre 0.000 state 0.000 main 6.000 blit 0.000 "
              "debris 0.000\n")
        << "the sums start again after a report";
    EXPECT_EQ(std::count(probe.calls.begin(), probe.calls.end(), std::string("gen 8")), 60)
        << "each frame makes its own queries";
    std::vector<unsigned int> everyName(60 * fx::kPassCount);
    for (size_t i = 0; i < everyName.size(); ++i)
        everyName[i] = static_cast<unsigned int>(i + 1);
    EXPECT_EQ(probe.deleted, everyName) << "and deletes them once its report has read them";
}

// Whether every query begun from call `from` on was made from `from` on.
bool BeginsOnlyNamesMadeSince(const testdiag::ScriptedProbe& probe, size_t from, unsigned int firstName)
{
    for (size_t i = from; i < probe.calls.size(); ++i)
        if (probe.calls[i].rfind("begin ", 0) == 0 && std::stoul(probe.calls[i].substr(6)) < firstName)
            return false;
    return true;
}

TEST_F(PassTimingTest, EveryFrameTimesWithNamesMadeInItsOwnContext)
{
    fx::SetPassTimingMode(fx::PassTimingMode::Queries);
    int contextA = 0, contextB = 0;  // their addresses stand for context handles
    auto frame = [this] {
        for (int k = 0; k < fx::kPassCount; ++k)
            fx::PassMark(k);
        fx::PassReport();
    };
    probe.context = &contextA;
    frame();
    // The host ends its instance and destroys the context; the new context
    // has the same handle, and none of the old context's names.
    size_t from = probe.calls.size();
    unsigned int firstName = probe.nextName;
    frame();
    EXPECT_TRUE(BeginsOnlyNamesMadeSince(probe, from, firstName)) << "a context made again with the same handle";
    EXPECT_EQ(probe.deleted.size(), 16u) << "both frames' names deleted in their context";

    // A frame that ends without its report in A (its query still running
    // there), and the next frame in B: A's names stay with A, unended.
    fx::PassMark(fx::kPassStab);
    fx::PassMark(fx::kPassFields);
    probe.context = &contextB;
    probe.active = 0;  // nothing runs in B
    from = probe.calls.size();
    firstName = probe.nextName;
    frame();
    EXPECT_TRUE(BeginsOnlyNamesMadeSince(probe, from, firstName));
    EXPECT_EQ(probe.calls[from], "gen 8");
    EXPECT_EQ(std::count(probe.calls.begin() + static_cast<long>(from), probe.calls.end(), std::string("end")), 8)
        << "B's own eight spans ended, no query of A";
    EXPECT_EQ(probe.deleted.size(), 24u) << "B's names deleted; A's cannot be from B";
}

TEST_F(PassTimingTest, AFrameInsideTheHostsElapsedQueryIsNeitherTimedNorCounted)
{
    fx::SetPassTimingMode(fx::PassTimingMode::Queries);
    testing::internal::CaptureStderr();
    probe.active = 77;  // the host times its call
    for (int f = 0; f < 30; ++f) {
        for (int k = 0; k < fx::kPassCount; ++k)
            fx::PassMark(k);
        fx::PassReport();
    }
    EXPECT_TRUE(probe.calls.empty()) << "no query made, begun or ended";
    EXPECT_EQ(probe.active, 77u) << "the host's query runs on";
    probe.active = 0;
    for (int f = 0; f < 29; ++f) {
        fx::PassMark(fx::kPassMain);
        fx::PassReport();
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "59 frames, 29 of them timed";
    testing::internal::CaptureStderr();
    fx::PassMark(fx::kPassMain);
    fx::PassReport();
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("passes ms: ", 0), 0u) << "the 30th timed frame reports";
}

TEST_F(PassTimingTest, WallModeFinishesTheGLWorkAndReadsTheClockAtEveryMark)
{
    fx::SetPassTimingMode(fx::PassTimingMode::Wall);
    testing::internal::CaptureStderr();
    for (int f = 0; f < 30; ++f) {
        probe.now = 10.0 + f;
        for (int k = 0; k < fx::kPassCount; ++k) {
            fx::PassMark(k);
            probe.now += 0.001 * (k + 1);  // pass k takes k + 1 ms
        }
        if (f == 5)
            probe.now -= 1.0;  // a clock going back adds nothing
        fx::PassReport();
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "passes ms: stab 1.000 fields 2.000 hist 3.000 pre 4.000 state 5.000 main 6.000 blit 7.000 "
              "debris 7.733\n");
    std::vector<std::string> expected;
    for (int k = 0; k <= fx::kPassCount; ++k) {
        expected.push_back("finish");
        expected.push_back("clock");
    }
    EXPECT_EQ(std::vector<std::string>(probe.calls.begin(), probe.calls.begin() + 18), expected);
    EXPECT_EQ(probe.calls.size(), 30u * 18u) << "no query in wall mode";
}

TEST_F(PassTimingTest, MarksOutOfRangeAreIgnored)
{
    fx::SetPassTimingMode(fx::PassTimingMode::Queries);
    fx::PassMark(-1);
    fx::PassMark(fx::kPassCount);
    fx::PassReport();
    EXPECT_TRUE(probe.calls.empty());
}

}  // namespace
