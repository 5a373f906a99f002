// The diagnostics in a real frame: the pipeline's marks in order, the
// performance log with real timestamp queries that Clean deletes, the pass
// report from real queries and the wall clock, and the built library driven
// through plugMain with "FX_PERF" and with "FX_PASS_TIMES", also by hosts
// that replace their context or time the call with a query of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fx/diagnostics/PassTiming.h"
#include "fx/diagnostics/PerfLog.h"
#include "tests/gl/GLTestSupport.h"
#include "support/FXHarness.h"
#include "support/ScriptedProbe.h"
#include "tools/hostlib/PluginHost.h"

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool IsNumberChar(char c) { return (c >= '0' && c <= '9') || c == '.' || c == '-'; }

// Whether `text` has the shape of `pattern`: '#' stands for one or more
// characters of numbers and dates (digits, '.', '-'), '~' for any number of
// spaces, every other character for itself.
bool Shaped(const char* text, const char* pattern)
{
    if (*pattern == '\0')
        return *text == '\0';
    if (*pattern == '~' || *pattern == '#') {
        const bool number = *pattern == '#';
        if (number && !IsNumberChar(*text))
            return false;
        for (const char* t = number ? text + 1 : text;; ++t) {
            if (Shaped(t, pattern + 1))
                return true;
            if (number ? !IsNumberChar(*t) : *t != ' ')
                return false;
        }
    }
    return *text == *pattern && Shaped(text + 1, pattern + 1);
}

// A home folder of its own with Documents/QelFX made, no switch set.
class DiagnosticsGL : public qeltest::GLTest {
protected:
    void SetUp() override
    {
        qeltest::GLTest::SetUp();
        char pattern[] = "/tmp/qeldiagXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home = pattern;
        folder = home + "/Documents/QelFX/";
        ASSERT_TRUE(std::filesystem::create_directories(folder));
        setenv("HOME", home.c_str(), 1);
        for (const char* v : {"FX_PERF", "XDG_CONFIG_HOME", "OneDrive", "USERPROFILE", "PUBLIC"})
            unsetenv(v);
        fx::ResetPerfScan();
        ASSERT_TRUE(input.Create(qelhost::GradientPicture(64, 36, {200, 40, 20, 255}, {30, 90, 220, 255})));
        ASSERT_TRUE(output.Create(64, 36));
    }
    void TearDown() override
    {
        harness.Stop();
        fx::SetPassTimingMode(fx::PassTimingMode::Off);
        unsetenv("FX_PERF");
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
        qeltest::GLTest::TearDown();
    }

    // Loads a copy of the built library from the test's own folder with
    // "FX_PASS_TIMES" set to `value` while it loads (and unset afterwards:
    // the library reads it once). The copy's own path makes the load run the
    // library's static initialisation, also where an earlier load of the
    // built library in this process stays mapped.
    bool LoadWithPassTimes(qelhost::PluginLibrary& lib, const char* value)
    {
        const std::string copy = home + "/timed-plugin.so";
        std::error_code error;
        std::filesystem::copy_file(QEL_PLUGIN_PATH, copy, std::filesystem::copy_options::overwrite_existing, error);
        EXPECT_FALSE(error) << error.message();
        setenv("FX_PASS_TIMES", value, 1);
        const bool loaded = lib.Load(copy);
        unsetenv("FX_PASS_TIMES");
        EXPECT_TRUE(loaded) << lib.Error();
        return loaded && !error;
    }

    std::string home, folder;
    qelhost::InputTexture input;
    qelhost::RenderTarget output;
    testfx::FXHarness harness;
};

// The real GL queries with a clock the test moves.
class SteppedClock : public fx::DiagnosticsProbe {
public:
    SteppedClock() { fx::SetProbe(this); }
    ~SteppedClock() override { fx::SetProbe(nullptr); }
    double Now() override { return now; }
    double now = 100.0;
};

TEST_F(DiagnosticsGL, AFrameMarksTheEightPassesInOrderAndReadsTheClockOnce)
{
    testdiag::ScriptedProbe probe;
    fx::SetPassTimingMode(fx::PassTimingMode::Queries);
    ASSERT_TRUE(harness.Start(64, 36));
    ASSERT_EQ(harness.Frame(input.TextureInfo(), output), FF_SUCCESS);
    probe.calls.clear();
    ASSERT_EQ(harness.Frame(input.TextureInfo(), output), FF_SUCCESS);
    EXPECT_EQ(probe.calls, (std::vector<std::string>{"clock", "gen 8", "begin 9", "end", "begin 10", "end",
                                                     "begin 11", "end", "begin 12", "end", "begin 13", "end",
                                                     "begin 14", "end", "begin 15", "end", "begin 16", "end"}))
        << "the log off: one clock read; then the frame's queries for stab, fields, hist, pre, state, main, blit, "
           "debris";
    EXPECT_EQ(probe.deleted.size(), 16u) << "each frame's queries are deleted after its report";
}

TEST_F(DiagnosticsGL, TheLogTakesRealGPUSamplesAndCleanDeletesItsQueries)
{
    SteppedClock clock;
    setenv("FX_PERF", "1", 1);
    ASSERT_TRUE(harness.Start(64, 36));
    for (int i = 0; i <= 5; ++i) {
        clock.now = 100.0 + i;
        ASSERT_EQ(harness.Frame(input.TextureInfo(), output), FF_SUCCESS);
        glFinish();  // as a host's buffer swap would, so the timestamps come back
    }
    const std::string text = ReadFile(folder + "perf.log");
    // No plugin record in this process: the name is 16 spaces.
    const std::string line = "# #:#:#" + std::string(23, ' ') +
                             "64x36    scale 100%    1.2 fps  gpu ~# ms (max ~#)  cpu  0.00 ms (max  0.00)\n";
    EXPECT_TRUE(Shaped(text.c_str(), line.c_str())) << text;
    EXPECT_EQ(text.find("gpu  -1.00"), std::string::npos) << "GPU samples came back";

    const fx::PerfLog& log = harness.fx->PerfLogState();
    ASSERT_TRUE(log.perfQueriesMade);
    std::vector<GLuint> queries(log.perfQueries, log.perfQueries + 8);
    for (GLuint q : queries)
        EXPECT_TRUE(glIsQuery(q)) << q;
    harness.fx->DeInitGL();
    for (GLuint q : queries)
        EXPECT_FALSE(glIsQuery(q)) << "deleted by Clean: " << q;
    EXPECT_FALSE(harness.fx->PerfLogState().perfQueriesMade);
    EXPECT_TRUE(harness.fx->PerfLogState().perfEnabled) << "logging stays on";
    harness.fx.reset();
}

TEST_F(DiagnosticsGL, PassReportsComeFromRealQueries)
{
    ASSERT_TRUE(harness.Start(64, 36));
    fx::SetPassTimingMode(fx::PassTimingMode::Queries);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(harness.Frame(input.TextureInfo(), output), FF_SUCCESS);
    const std::string text = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(Shaped(text.c_str(), "passes ms: stab # fields # hist # pre # state # main # blit # debris #\n"))
        << text;
}

// The built library as a host loads it: the log switched on by "FX_PERF"
// alone goes to Documents/QelFX under the home folder. Real time: the first
// line comes 5 s after the first frame.
TEST_F(DiagnosticsGL, TheBuiltLibraryWritesItsLineWithFX_PERF)
{
    setenv("FX_PERF", "", 1);
    qelhost::PluginLibrary lib;
    ASSERT_TRUE(lib.Load(QEL_PLUGIN_PATH)) << lib.Error();
    qelhost::PluginHost host(lib);
    ASSERT_TRUE(host.Instantiate(64, 36));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string text;
    for (int i = 0; text.empty() && std::chrono::steady_clock::now() < deadline; ++i) {
        host.SetTime(i / 60.0);
        ASSERT_EQ(host.ProcessFrame(input.TextureInfo(), output), FF_SUCCESS);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        text = ReadFile(folder + "perf.log");
    }
    EXPECT_EQ(host.Deinstantiate(), FF_SUCCESS);
    EXPECT_EQ(host.Deinitialise(), FF_SUCCESS);
    EXPECT_TRUE(Shaped(text.c_str(), "# #:#:#  Qel Shardwaltz       64x36    scale 100%  ~# fps  gpu ~# ms (max ~#)  "
                                     "cpu ~# ms (max ~#)\n"))
        << "perf.log: '" << text << "'";
}

// "FX_PASS_TIMES" is read as the library loads: set before loading, the
// library prints its report after 30 frames.
TEST_F(DiagnosticsGL, TheBuiltLibraryReadsFX_PASS_TIMESWhenItLoads)
{
    qelhost::PluginLibrary lib;
    ASSERT_TRUE(LoadWithPassTimes(lib, "wall"));
    qelhost::PluginHost host(lib);
    ASSERT_TRUE(host.Instantiate(64, 36));
    testing::internal::CaptureStderr();
    for (int i = 0; i < 30; ++i) {
        host.SetTime(i / 60.0);
        ASSERT_EQ(host.ProcessFrame(input.TextureInfo(), output), FF_SUCCESS);
        EXPECT_EQ(host.StateChangesOfLastFrame(), "");
    }
    const std::string text = testing::internal::GetCapturedStderr();
    EXPECT_EQ(host.Deinstantiate(), FF_SUCCESS);
    EXPECT_EQ(host.Deinitialise(), FF_SUCCESS);
    EXPECT_EQ(text.rfind("passes ms: stab ", 0), 0u) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

// Pass timing with GPU queries under hosts that replace their context or
// time the call themselves: the host finds no GL error after any frame.

// A host that ends its instance, destroys its context and makes a new one,
// three times. (Mesa gives every new context a handle of its own; a handle
// given again, as other systems do, is the scripted pass-timing test's case.)
TEST_F(DiagnosticsGL, PassQueriesBelongToTheContextThatUsesThem)
{
    qelhost::PluginLibrary lib;
    ASSERT_TRUE(LoadWithPassTimes(lib, "1"));
    testing::internal::CaptureStderr();
    for (int round = 0; round < 3; ++round) {
        qelhost::GLContext gl;
        ASSERT_TRUE(gl.Create()) << gl.Error();
        qelhost::InputTexture in;
        qelhost::RenderTarget out;
        ASSERT_TRUE(in.Create(qelhost::GradientPicture(64, 36, {200, 40, 20, 255}, {30, 90, 220, 255})));
        ASSERT_TRUE(out.Create(64, 36));
        qelhost::PluginHost host(lib);
        ASSERT_TRUE(host.Instantiate(64, 36));
        for (int i = 0; i < 3; ++i) {
            host.SetTime(i / 60.0);
            ASSERT_EQ(host.ProcessFrame(in.TextureInfo(), out), FF_SUCCESS);
            EXPECT_EQ(qelhost::GLErrorText(), "") << "round " << round << ", frame " << i;
        }
        EXPECT_EQ(host.Deinstantiate(), FF_SUCCESS);
    }
    testing::internal::GetCapturedStderr();
    qelhost::PluginHost(lib).Deinitialise();
    ASSERT_TRUE(context.MakeCurrent());
}

// A host that times the call with an elapsed-time query of its own: its
// query runs on untouched, and such frames are neither timed nor counted.
TEST_F(DiagnosticsGL, AHostTimingTheCallKeepsItsQueryAndTheFrameIsNotTimed)
{
    qelhost::PluginLibrary lib;
    ASSERT_TRUE(LoadWithPassTimes(lib, "1"));
    qelhost::PluginHost host(lib);
    ASSERT_TRUE(host.Instantiate(64, 36));
    GLuint hostQuery = 0;
    glGenQueries(1, &hostQuery);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 30; ++i) {
        glBeginQuery(GL_TIME_ELAPSED, hostQuery);
        ASSERT_EQ(host.ProcessFrame(input.TextureInfo(), output), FF_SUCCESS);
        GLint running = 0;
        glGetQueryiv(GL_TIME_ELAPSED, GL_CURRENT_QUERY, &running);
        EXPECT_EQ(static_cast<GLuint>(running), hostQuery) << "frame " << i;
        glEndQuery(GL_TIME_ELAPSED);
        GLuint64 hostNanoseconds = 0;
        glGetQueryObjectui64v(hostQuery, GL_QUERY_RESULT, &hostNanoseconds);
        EXPECT_EQ(qelhost::GLErrorText(), "") << "frame " << i;
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "30 frames in the host's query: no report";

    testing::internal::CaptureStderr();
    for (int i = 0; i < 30; ++i) {
        ASSERT_EQ(host.ProcessFrame(input.TextureInfo(), output), FF_SUCCESS);
        EXPECT_EQ(qelhost::GLErrorText(), "") << "frame " << i;
    }
    const std::string text = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(Shaped(text.c_str(), "passes ms: stab # fields # hist # pre # state # main # blit # debris #\n"))
        << text;
    glDeleteQueries(1, &hostQuery);
    EXPECT_EQ(host.Deinstantiate(), FF_SUCCESS);
    EXPECT_EQ(host.Deinitialise(), FF_SUCCESS);
}

}  // namespace
