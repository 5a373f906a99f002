// The performance log with a scripted clock and scripted timer queries: the
// line byte for byte, the candidate folders and the scan, the enable checks,
// the four-slot ring and the 5-second windows.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fx/diagnostics/PerfLog.h"
#include "host/FFGLPluginInfo.h"
#include "support/ScriptedProbe.h"

namespace {

std::string MakeTempFolder()
{
    char pattern[] = "/tmp/qelperfXXXXXX";
    const char* made = mkdtemp(pattern);
    return made ? made : "";
}

void MakeFolder(const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path; }

void Touch(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fclose(f);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every switch off, the home folder a fresh empty one (so no real
// documents folder is ever written to), local time in UTC.
class PerfLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* v : {"FX_PERF", "OneDrive", "USERPROFILE", "PUBLIC", "XDG_CONFIG_HOME"})
            unsetenv(v);
        root = MakeTempFolder();
        ASSERT_FALSE(root.empty());
        setenv("HOME", root.c_str(), 1);
        setenv("TZ", "UTC0", 1);
        tzset();
        fx::ResetPerfScan();
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        startFolder = cwd;
    }
    void TearDown() override
    {
        for (const char* v : {"FX_PERF", "PUBLIC", "USERPROFILE"})
            unsetenv(v);
        fx::ResetPerfScan();
        EXPECT_EQ(chdir(startFolder.c_str()), 0);
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    // A folder named by "PUBLIC", with its candidate Documents/QelFX/ made.
    std::string PublicCandidate()
    {
        const std::string pub = root + "/public";
        MakeFolder(pub);
        MakeFolder(pub + "/Documents");
        MakeFolder(pub + "/Documents/QelFX");
        setenv("PUBLIC", pub.c_str(), 1);
        fx::ResetPerfScan();
        return pub + "/Documents/QelFX/";
    }
    // One frame: begin at `at`, end `cpuMs` later.
    void Frame(fx::PerfLog& log, double at, double cpuMs = 2.0, uint32_t w = 640, uint32_t h = 360,
               float scale = 1.0f)
    {
        probe.now = at;
        fx::PerfFrameBegin(log);
        probe.now = at + cpuMs / 1000.0;
        fx::PerfFrameEnd(log, w, h, scale);
    }

    testdiag::ScriptedProbe probe;
    std::string root;
    std::string startFolder;  // the current folder before the test
};

struct LineCase {
    const char* label;
    fx::PerfLineValues values;
    const char* expected;
};

TEST(PerfLogLine, IsFormattedByteForByte)
{
    auto values = [](const char* name, uint32_t w, uint32_t h, float scale, double fps, double gpu, double gpuMax,
                     double cpu, double cpuMax) {
        fx::PerfLineValues v;
        v.dateTime = "2024-03-09 14:05:07";
        v.name = name;
        v.width = w;
        v.height = h;
        v.scale = scale;
        v.fps = fps;
        v.gpuAverage = gpu;
        v.gpuMax = gpuMax;
        v.cpuAverage = cpu;
        v.cpuMax = cpuMax;
        return v;
    };
    const LineCase cases[] = {
        {"full HD at 75 %, no GPU sample", values("Qel Shardwaltz", 1920, 1080, 0.75f, 59.96, -1.0, 0.0, 3.456, 7.891),
         "2024-03-09 14:05:07  Qel Shardwaltz     1920x1080  scale  75%   60.0 fps  gpu  -1.00 ms (max   0.00)  "
         "cpu  3.46 ms (max  7.89)\n"},
        {"no plugin name", values("", 640, 360, 1.0f, 30.0, 12.345, 20.0, 0.5, 0.75),
         "2024-03-09 14:05:07                      640x360   scale 100%   30.0 fps  gpu  12.35 ms (max  20.00)  "
         "cpu  0.50 ms (max  0.75)\n"},
        {"values wider than their columns", values("Sixteen Byte Nam", 123456, 7, 0.5f, 1234.56, 1234.5, 99999.0,
                                                   123.456, 1000.0),
         "2024-03-09 14:05:07  Sixteen Byte Nam  123456x7     scale  50%  1234.6 fps  gpu 1234.50 ms (max 99999.00)  "
         "cpu 123.46 ms (max 1000.00)\n"},
    };
    for (const LineCase& c : cases)
        EXPECT_EQ(fx::PerfLogLine(c.values), c.expected) << c.label;
}

TEST_F(PerfLogTest, CandidateFoldersComeInTheirOrderWithSlashes)
{
    setenv("OneDrive", "/cloud", 1);
    setenv("USERPROFILE", "/profile", 1);
    setenv("PUBLIC", "/public", 1);
    EXPECT_EQ(fx::BuildPerfFolders("/home/ada/Papiers"),
              (std::vector<std::string>{"/home/ada/Papiers/QelFX/", "/cloud/Documents/QelFX/",
                                        "/profile/Documents/QelFX/", "/public/Documents/QelFX/"}));
    unsetenv("OneDrive");
    setenv("USERPROFILE", "", 1);  // names no folder
    EXPECT_EQ(fx::BuildPerfFolders(""), (std::vector<std::string>{"/public/Documents/QelFX/"}));
    unsetenv("USERPROFILE");
}

TEST_F(PerfLogTest, TheScanFindsTheFirstMarkerOrLetsTheVariableUseTheFirstFolder)
{
    std::vector<std::string> candidates;
    for (const char* name : {"docs", "cloud", "public"}) {
        MakeFolder(root + "/" + name);
        candidates.push_back(root + "/" + name + "/");
    }
    auto scan = [&] { return fx::ScanPerfFolders(candidates); };

    fx::PerfScanResult r = scan();
    EXPECT_FALSE(r.enabled) << "neither variable nor marker";
    EXPECT_EQ(r.folder, "");

    setenv("FX_PERF", "0", 1);  // present is enough, whatever the value
    r = scan();
    EXPECT_TRUE(r.enabled);
    EXPECT_EQ(r.folder, candidates[0]) << "the variable alone logs to the first candidate";
    r = fx::ScanPerfFolders({});
    EXPECT_TRUE(r.enabled);
    EXPECT_EQ(r.folder, "") << "no candidate: perf.log in the current directory";

    Touch(candidates[2] + "perf_on");
    r = scan();
    EXPECT_EQ(r.folder, candidates[2]) << "a marker wins over the variable for the folder";
    unsetenv("FX_PERF");
    r = scan();
    EXPECT_TRUE(r.enabled) << "the marker alone switches on";
    EXPECT_EQ(r.folder, candidates[2]);

    MakeFolder(candidates[0] + "perf_on");
    r = scan();
    EXPECT_EQ(r.folder, candidates[0]) << "a marker folder counts, and the earlier candidate wins";

    candidates[0] = root + "/vanished/";
    r = scan();
    EXPECT_EQ(r.folder, candidates[2]) << "a missing candidate folder is passed over";
}

// With "FX_PERF" alone, the documents folder's QelFX subfolder receives the
// line when it exists; without any candidate folder, the current folder.
TEST_F(PerfLogTest, TheLineGoesToTheFirstCandidateOrWithoutOneToTheCurrentFolder)
{
    struct Case {
        const char* label;
        const char* made;      // folders made under the home folder before the first frame
        const char* madeLate;  // made after the first frame
        const char* logPath;   // where perf.log is found, under the home folder; null: nowhere
    } cases[] = {
        {"Documents/QelFX exists", "Documents/QelFX", nullptr, "Documents/QelFX/perf.log"},
        {"Documents without QelFX", "Documents", nullptr, nullptr},
        {"no documents folder", nullptr, nullptr, "cwd/perf.log"},
        {"no documents folder when first asked", nullptr, "Documents/QelFX", "cwd/perf.log"},
    };
    setenv("FX_PERF", "1", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::error_code ignored;
        std::filesystem::remove_all(root + "/Documents", ignored);
        std::filesystem::remove_all(root + "/cwd", ignored);
        MakeFolder(root + "/cwd");
        ASSERT_EQ(chdir((root + "/cwd").c_str()), 0);
        fx::ResetPerfScan();
        if (c.made)
            std::filesystem::create_directories(root + "/" + c.made);
        fx::PerfLog log;
        Frame(log, 100.0);
        if (c.madeLate)
            std::filesystem::create_directories(root + "/" + c.madeLate);
        Frame(log, 103.0);  // a second scan: the documents folder is not asked again
        Frame(log, 105.5);
        for (const char* path : {"Documents/QelFX/perf.log", "cwd/perf.log"}) {
            const bool expected = c.logPath && std::string(c.logPath) == path;
            EXPECT_EQ(std::filesystem::exists(root + "/" + path), expected) << path;
        }
    }
}

TEST_F(PerfLogTest, EachInstanceChecksEveryThreeSecondsAndTheScanRunsAtMostEveryThree)
{
    fx::PerfLog a, b;
    setenv("FX_PERF", "1", 1);
    Frame(a, 100.0);
    EXPECT_TRUE(a.perfEnabled) << "the first frame checks at once";
    EXPECT_DOUBLE_EQ(a.perfNextCheck, 103.0);

    unsetenv("FX_PERF");
    Frame(b, 101.0);
    EXPECT_TRUE(b.perfEnabled) << "a second instance takes the scan of 1 s ago";
    Frame(a, 102.9);
    EXPECT_TRUE(a.perfEnabled) << "no check before 3 s";
    Frame(a, 103.0);
    EXPECT_FALSE(a.perfEnabled) << "checked and scanned again at 3 s";
    Frame(b, 103.5);
    EXPECT_TRUE(b.perfEnabled) << "its own check is due at 104 s";
    Frame(b, 104.0);
    EXPECT_FALSE(b.perfEnabled);

    // The clock goes back: the checks and the scan do not wait for it to
    // catch up with times set before the jump.
    setenv("FX_PERF", "1", 1);
    Frame(a, 50.0);
    EXPECT_TRUE(a.perfEnabled);
    EXPECT_DOUBLE_EQ(a.perfNextCheck, 53.0);
    EXPECT_DOUBLE_EQ(a.perfWindowStart, 50.0) << "switching on again starts a fresh window";
    EXPECT_EQ(a.cpuFrames, 1);
}

TEST_F(PerfLogTest, OffItReadsTheClockOncePerFrameAndTouchesNoGL)
{
    fx::PerfLog log;
    for (int i = 0; i < 400; ++i)
        Frame(log, 100.0 + i / 60.0);
    EXPECT_FALSE(log.perfEnabled);
    EXPECT_EQ(probe.clockReads, 400);
    EXPECT_EQ(probe.GLCalls(), 0);
}

TEST_F(PerfLogTest, TheTimestampRingNeverWaitsAndDropsPairsOutOfOrder)
{
    setenv("FX_PERF", "1", 1);
    fx::PerfLog log;
    // Four frames whose results do not come back: each slot gets a pair.
    for (int i = 0; i < 4; ++i) {
        probe.gpuNanoseconds = 1000000000ull + i * 10000000ull;
        probe.now = 100.0 + i;
        fx::PerfFrameBegin(log);
        probe.gpuNanoseconds += 1500000 + i * 1000000;  // 1.5, 2.5, 3.5, 4.5 ms
        if (i == 3)
            probe.gpuNanoseconds -= 4500000;  // end == start: dropped
        fx::PerfFrameEnd(log, 64, 36, 1.0f);
    }
    ASSERT_EQ(probe.stamped.size(), 8u);
    EXPECT_EQ(probe.stamped, (std::vector<unsigned int>{1, 2, 3, 4, 5, 6, 7, 8}))
        << "slot s stamps queries 2s and 2s + 1";
    // A fifth frame finds every slot waiting: no stamp, no GPU sample.
    Frame(log, 104.5);
    EXPECT_EQ(probe.stamped.size(), 8u);
    EXPECT_EQ(log.gpuFrames, 0);
    EXPECT_EQ(log.cpuFrames, 5) << "the CPU sample is taken all the same";

    probe.CompleteAll();
    probe.now = 104.6;
    fx::PerfFrameBegin(log);
    EXPECT_EQ(probe.waits, 0) << "only results that are available are read";
    EXPECT_EQ(log.gpuFrames, 3);
    EXPECT_NEAR(log.gpuTotal, 1.5 + 2.5 + 3.5, 1e-9);
    EXPECT_NEAR(log.gpuMax, 3.5, 1e-9);
    EXPECT_EQ(probe.stamped.back(), 1u) << "slot 0 is free again and stamps its start";
}

TEST_F(PerfLogTest, WritesALineEveryFiveSecondsAndStartsANewWindow)
{
    const std::string folder = PublicCandidate();
    Touch(folder + "perf_on");
    CFFGLPluginInfo info(nullptr, "GLMR", "Glimmer Test", 2, 1, 1, 0, FF_EFFECT, "", "");
    probe.wallSeconds = 1700000000;
    fx::PerfLog log;
    // 60 frames a second from t = 100; 2 ms CPU and 1.5 ms GPU a frame, but
    // frame 7 takes 4.25 ms on the GPU and frame 9 6.5 ms on the CPU. GPU
    // results come back by the next frame.
    for (int i = 0; i <= 300; ++i) {
        const double at = 100.0 + i / 60.0;
        probe.now = at;
        probe.CompleteAll();
        probe.gpuNanoseconds = 5000000000ull + static_cast<uint64_t>(i) * 16000000ull;
        fx::PerfFrameBegin(log);
        probe.gpuNanoseconds += i == 7 ? 4250000 : 1500000;
        probe.now = at + (i == 9 ? 0.0065 : 0.002);
        fx::PerfFrameEnd(log, 640, 360, 1.0f);
        if (i < 300) {
            ASSERT_FALSE(std::ifstream(folder + "perf.log").good()) << "no line before 5 s, frame " << i;
        }
    }
    // Window from 100 to 105.002: 301 CPU samples, 300 GPU samples.
    const std::string first =
        "2023-11-14 22:13:20  Glimmer Test        640x360   scale 100%   60.2 fps  gpu   1.51 ms (max   4.25)  "
        "cpu  2.01 ms (max  6.50)\n";
    EXPECT_EQ(ReadFile(folder + "perf.log"), first);
    EXPECT_EQ(log.cpuFrames, 0) << "a new window after the write";
    EXPECT_EQ(log.gpuFrames, 0);
    EXPECT_DOUBLE_EQ(log.perfWindowStart, 100.0 + 300 / 60.0 + 0.002);

    // The next window: one GPU sample left over from frame 300, none after,
    // at 1920 x 1080 rendered at 75 %.
    probe.wallSeconds += 5;
    probe.CompleteAll();
    for (int i = 301; i <= 601; ++i)
        Frame(log, 100.0 + i / 60.0, 2.0, 1920, 1080, 0.75f);
    EXPECT_EQ(ReadFile(folder + "perf.log"),
              first + "2023-11-14 22:13:25  Glimmer Test       1920x1080  scale  75%   60.0 fps  gpu   1.50 ms "
                      "(max   1.50)  cpu  2.00 ms (max  2.00)\n")
        << "appended, single line feeds";
}

TEST_F(PerfLogTest, AFolderThatVanishesLosesTheLineQuietly)
{
    const std::string folder = PublicCandidate();
    MakeFolder(folder + "perf_on");
    setenv("FX_PERF", "1", 1);
    fx::PerfLog log;
    Frame(log, 100.0);
    ASSERT_TRUE(log.perfEnabled);
    ASSERT_EQ(log.perfFolder, folder);
    ASSERT_EQ(rmdir((folder + "perf_on").c_str()), 0);
    ASSERT_EQ(rmdir(folder.c_str()), 0);
    Frame(log, 103.0);
    EXPECT_EQ(log.perfFolder, folder) << "the variable alone: the first candidate, gone or not";
    Frame(log, 105.0);  // due: the file cannot be opened, a new window all the same
    EXPECT_DOUBLE_EQ(log.perfWindowStart, 105.002);
    EXPECT_EQ(log.cpuFrames, 0);
    EXPECT_FALSE(std::ifstream(folder + "perf.log").good());
    unsetenv("FX_PERF");
    Frame(log, 106.0);
    EXPECT_FALSE(log.perfEnabled) << "no marker and no variable at the next check";
}

TEST_F(PerfLogTest, AClockGoingBackStartsAWindowWithoutALine)
{
    setenv("FX_PERF", "1", 1);
    const std::string cwdLog = "perf.log";  // no candidate: the current directory
    ASSERT_EQ(chdir(root.c_str()), 0);
    fx::PerfLog log;
    Frame(log, 100.0);
    Frame(log, 101.0);
    probe.now = 102.0;
    fx::PerfFrameBegin(log);
    probe.now = 90.0;  // back during the frame
    fx::PerfFrameEnd(log, 64, 36, 1.0f);
    EXPECT_DOUBLE_EQ(log.perfWindowStart, 90.0);
    EXPECT_EQ(log.cpuFrames, 0) << "no negative sample";
    EXPECT_DOUBLE_EQ(log.cpuMax, 0.0);
    Frame(log, 93.0);
    EXPECT_FALSE(std::ifstream(root + "/" + cwdLog).good());
    Frame(log, 1000.0);  // a jump forwards: the window ends at once
    EXPECT_TRUE(std::ifstream(root + "/" + cwdLog).good());
}

TEST_F(PerfLogTest, ReleasingDeletesTheQueriesWhichTheNextLoggedFrameMakesAgain)
{
    setenv("FX_PERF", "1", 1);
    fx::PerfLog log;
    Frame(log, 100.0);
    Frame(log, 100.1);
    ASSERT_TRUE(log.perfQueriesMade);
    fx::PerfReleaseQueries(log);
    EXPECT_EQ(probe.deleted, (std::vector<unsigned int>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_FALSE(log.perfQueriesMade);
    EXPECT_FALSE(log.perfPending[0] || log.perfPending[1]);
    EXPECT_TRUE(log.perfEnabled) << "logging and the window stay as they are";
    EXPECT_EQ(log.cpuFrames, 2);
    fx::PerfReleaseQueries(log);
    EXPECT_EQ(probe.deleted.size(), 8u) << "nothing to delete twice";
    Frame(log, 100.2);
    EXPECT_EQ(log.perfQueries[0], 9u) << "made again";
}

}  // namespace
