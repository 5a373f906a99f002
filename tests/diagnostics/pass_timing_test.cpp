// Pass timing with scripted queries and clock: the mode from "FX_PASS_TIMES",
// the spans between marks, the report on every 30th frame.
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
    // Pass k's query (name k + 1) measures (k + 1) ms; "hist" and "pre"
    // run only in every other frame.
    for (int k = 0; k < fx::kPassCount; ++k)
        probe.results[static_cast<unsigned int>(k + 1)] = static_cast<uint64_t>(k + 1) * 1000000;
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
    EXPECT_EQ(std::count(probe.calls.begin(), probe.calls.end(), std::string("gen 8")), 1)
        << "the queries are made once";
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
