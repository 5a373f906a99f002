// qel-live: its pieces without a window (script, presets, tempo, frame
// times), and the built tool end to end under a virtual X display, where
// the window it leaves behind is checked pixel by pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/tools/ToolTest.h"
#include "tools/live/FrameTimes.h"
#include "tools/live/ParameterSet.h"
#include "tools/live/Script.h"
#include "tools/live/Tempo.h"
#include "tools/render/ImageIO.h"
#include "tools/render/Scene.h"

namespace fs = std::filesystem;
using qelhost::Colour8;
using qelhost::ParameterInfo;
using qelhost::Picture8;
using qeltest::ReadFile;
using qeltest::ToolResult;

namespace {

// ---- script -----------------------------------------------------------------

TEST(LiveScript, ParsesStepsInFrameOrder)
{
    std::vector<qellive::ScriptStep> steps;
    std::string error;
    // Stray blanks, an empty item between two semicolons and frames out of order are all accepted.
    // Four steps must come out, sorted to frames 3, 3, 5 and 9, and an argument keeps its inner
    // spaces, as in "a b.png".
    const char* script = " 5: screenshot a b.png ;3: Mix=0; 3:pause;; 9: input video clip.mp4";
    ASSERT_TRUE(qellive::ParseScript(script, steps, error)) << error;
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps[0].frame, 3);
    // An item with no command word, only NAME=VALUE, becomes the verb "set" with the whole
    // assignment as its argument.
    EXPECT_EQ(steps[0].verb, "set");
    EXPECT_EQ(steps[0].argument, "Mix=0");
    EXPECT_EQ(steps[1].verb, "pause") << "steps of one frame keep their order";
    EXPECT_EQ(steps[2].verb, "screenshot");
    EXPECT_EQ(steps[2].argument, "a b.png");
    EXPECT_EQ(steps[3].argument, "video clip.mp4");
}

TEST(LiveScript, RejectsWhatIsNoStep)
{
    // Each script is paired with a fragment its message must contain. The first three fail on the
    // frame number: none at all, 0 (frames count from 1) and a letter. The others have a good
    // frame and fail on the command or its argument.
    const struct {
        const char* script;
        const char* said;
    } cases[] = {
        {"Mix=0", "FRAME: COMMAND"},
        {"0: pause", "FRAME: COMMAND"},
        {"x: pause", "FRAME: COMMAND"},
        {"2: jump", "is no command"},
        {"2: screenshot", "needs an argument"},
        {"2: pause now", "takes no argument"},
        {"2: record maybe", "record takes on or off"},
        {"2: key luma", "--key takes"},
    };
    for (const auto& c : cases) {
        std::vector<qellive::ScriptStep> steps;
        std::string error;
        EXPECT_FALSE(qellive::ParseScript(c.script, steps, error)) << c.script;
        EXPECT_NE(error.find(c.said), std::string::npos) << c.script << ": " << error;
    }
}

// ---- presets ------------------------------------------------------------------

// The made-up parameters with a switch and a text besides.
std::vector<ParameterInfo> PresetParameters()
{
    std::vector<ParameterInfo> list = qeltest::MadeUpParameters();
    // However long the made-up list is, four entries remain. Entries 0 and 1 stay as they come; 2
    // and 3 are rewritten below with numbers equal to their positions, which the tests rely on
    // when they ask for Value(2) and Text(3).
    list.resize(4);
    list[2].number = 2;
    list[2].name = "Freeze";
    list[2].type = FF_TYPE_BOOLEAN;
    list[3].number = 3;
    list[3].name = "Caption";
    list[3].type = FF_TYPE_TEXT;
    list[3].defaultText = "hello";
    return list;
}

TEST(LivePresets, RoundTripByNameWithOptionTexts)
{
    qellive::ParameterSet set;
    set.Reset(PresetParameters());
    std::string error;
    ASSERT_TRUE(set.Assign("Wave Size=1.25", error)) << error;
    ASSERT_TRUE(set.Assign("Look=Ink", error)) << error;
    ASSERT_TRUE(set.Assign("Freeze=on", error)) << error;
    ASSERT_TRUE(set.Assign("Caption=bye \"now\"", error)) << error;
    const std::string text = set.PresetText("Made Up FX");
    const nlohmann::json json = nlohmann::json::parse(text);
    EXPECT_EQ(json["plugin"], "Made Up FX");
    // The value was assigned to "Wave Size" and is saved under "Wave_Size", so a blank and an
    // underscore match in a name. 1.25 has an exact binary form, so comparing for equality is
    // sound here.
    EXPECT_EQ(json["parameters"]["Wave_Size"], 1.25);
    EXPECT_EQ(json["parameters"]["Look"], "Ink");
    EXPECT_EQ(json["parameters"]["Freeze"], true);
    EXPECT_EQ(json["parameters"]["Caption"], "bye \"now\"");

    // A second set, fresh from its defaults, so the values checked below can only have come from
    // the preset text. "Ink" must turn back from its text into the option value 2.
    qellive::ParameterSet other;
    other.Reset(PresetParameters());
    qelrender::PresetContents report;
    ASSERT_TRUE(other.ApplyPresetText(text, "Made Up FX", report, error)) << error;
    EXPECT_EQ(report.values.size(), 4u);
    EXPECT_TRUE(report.unknown.empty());
    EXPECT_FLOAT_EQ(other.Value(0), 1.25f);
    EXPECT_EQ(other.Value(1), 2.0f);
    EXPECT_EQ(other.Value(2), 1.0f);
    EXPECT_EQ(other.Text(3), "bye \"now\"");
}

TEST(LivePresets, LoadTellsUnknownNamesAndKeepsWhatDoesNotFit)
{
    qellive::ParameterSet set;
    set.Reset(PresetParameters());
    qelrender::PresetContents report;
    std::string error;
    ASSERT_TRUE(set.ApplyPresetText(
        R"({"parameters": {"Wobble": 1, "wave size": 3, "Look": "Neon", "Freeze": [1], "Glow": "x"}})", "Made Up FX",
        report, error))
        << error;
    EXPECT_EQ(report.values.size(), 1u);
    // Five entries split into one applied ("Look"), two unknown and two rejected ("wave size" and
    // "Freeze"). The names are expected in the order of the text, not sorted, and rejected[0]
    // below relies on the same order.
    EXPECT_EQ(report.unknown, (std::vector<std::string>{"Wobble", "Glow"}));
    ASSERT_EQ(report.rejected.size(), 2u);
    EXPECT_NE(report.rejected[0].find("outside its range"), std::string::npos) << report.rejected[0];
    EXPECT_EQ(set.Value(0), 1.0f) << "an out-of-range value leaves the parameter as it was";
    EXPECT_EQ(set.Value(1), 1.0f);

    // Empty text, an array at the top, a "parameters" that is no object and JSON cut off in the
    // middle each fail the whole load, whereas a single entry that does not fit is only reported.
    for (const char* bad : {"", "[1, 2]", "{\"parameters\": 3}", "{\"parameters\": {\"Look\": "}) {
        EXPECT_FALSE(set.ApplyPresetText(bad, "Made Up FX", report, error)) << bad;
        EXPECT_FALSE(error.empty());
    }
}

// ---- tempo and frame times ------------------------------------------------------

TEST(LiveTempo, TapsSetTheTempoAndPutTheBeatOnTheTap)
{
    qellive::Tempo tempo(120);
    tempo.Advance(0.6);  // 1.2 beats
    // 120 beats a minute are 2 a second, so 0.6 s give 1.2 beats; in a bar of four beats that is
    // 1.2 / 4 = 0.3.
    EXPECT_NEAR(tempo.BarPhase(), 0.3, 1e-6);
    tempo.Tap(10.0);
    EXPECT_EQ(tempo.Bpm(), 120) << "one tap sets no tempo";
    EXPECT_EQ(tempo.Beats(), 1.0) << "the tap lands on the nearest beat";
    tempo.Tap(10.5);
    // Taps 0.5 s apart give 60 / 0.5 = 120 beats a minute. Tap times are on a clock of their own,
    // apart from the seconds given to Advance.
    tempo.Tap(11.0);
    tempo.Tap(11.5);
    EXPECT_NEAR(tempo.Bpm(), 120, 1e-9);
    tempo.Tap(20.0);  // a long pause starts a new series
    // Only the 0.4 s between these two taps may count: 60 / 0.4 = 150. Were the 8.5 s gap before
    // them averaged in, the tempo would come out far lower.
    tempo.Tap(20.4);
    EXPECT_NEAR(tempo.Bpm(), 150, 1e-9);
    // A tempo that is no number is ignored, and the tapped 150 stays.
    tempo.SetBpm(std::nan(""));
    EXPECT_NEAR(tempo.Bpm(), 150, 1e-9);
}

TEST(LiveFrameTimes, MedianAndWorstOfTheLastSeconds)
{
    qellive::FrameTimes times;
    times.Add(0.0, 500);  // older than the window below
    // Five samples from 10.1 s to 10.5 s, of 10 to 50. A window of 1 s back from the newest holds
    // just these, so the median is 30 and the worst 50; the old 500 would show at once in the
    // worst.
    for (int i = 1; i <= 5; ++i)
        times.Add(10.0 + 0.1 * i, 10.0 * i);
    EXPECT_DOUBLE_EQ(times.Median(1.0), 30);
    EXPECT_DOUBLE_EQ(times.Worst(1.0), 50);
    // The newest samples come back oldest first. Asking for more than there are, as below, gives
    // what is there without padding.
    EXPECT_EQ(times.Newest(3), (std::vector<float>{30, 40, 50}));
    EXPECT_EQ(times.Newest(10).size(), 5u) << "the sample from 10 s before is dropped";
}

// ---- the tool --------------------------------------------------------------------

constexpr int kAreaW = 640, kAreaH = 360, kPanelW = 400;

// Integer luma: the weights add up to 1000, so the result stays within 0 to 255 and white gives
// exactly 255.
int Luma(Colour8 c) { return (299 * c.r + 587 * c.g + 114 * c.b) / 1000; }
// The spread between the largest and smallest channel: 0 for any grey, whatever its brightness.
int Chroma(Colour8 c) { return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}); }

class LiveTool : public qeltest::ToolTest {
protected:
    // Under a virtual display of its own. Its authority file is in the
    // test's folder: without one, xvfb-run makes a folder of its own and
    // exits with 5 instead of the tool's status when it cannot remove it.
    ToolResult RunOnDisplay(const std::vector<std::string>& args)
    {
        // With -a xvfb-run looks for a free display number, so runs side by side do not collide.
        // The screen must hold the window with its 400 pixel panel; the widest one here, 880 +
        // 400, fills its 1280 columns exactly.
        std::vector<std::string> all{"-a", "-f", "{dir}/Xauthority", "-s", "-screen 0 1280x720x24", QEL_LIVE_PATH};
        all.insert(all.end(), args.begin(), args.end());
        return RunTool("xvfb-run", all);
    }
    // Without any display.
    ToolResult RunWithoutDisplay(const std::vector<std::string>& args, const std::string& environment = "")
    {
        // Both variables are removed, so the tool finds neither X nor Wayland even when the tests
        // run on a desktop.
        return RunTool(QEL_LIVE_PATH, args, "-u DISPLAY -u WAYLAND_DISPLAY " + environment);
    }
};

// The scene stands still for its first 0.6 s, so all frames here show the
// same input. "Mix" 1 greys it; "Mix" 0 from frame 4 on shows it as it is.
TEST_F(LiveTool, WindowShowsThePanelAndTheEffectFollowingAScriptedChange)
{
    // Eight frames at 30 a second last under 0.27 s, well inside the still part of the scene.
    // Frame 3 is the last one before the change, and frame 8 is both "after" and the last frame
    // drawn.
    const ToolResult r = RunOnDisplay({"--size", "640x360", "--fps", "30", "--frames", "8", "--screenshot",
                                       "{dir}/window.png", "--script",
                                       "3: output {dir}/before.png; 4: Mix=0; 8: output {dir}/after.png"});
    EXPECT_RAN(r);
    const Picture8 window = Load(dir / "window.png");
    ASSERT_EQ(window.width, kAreaW + kPanelW);
    ASSERT_EQ(window.height, kAreaH);
    const Picture8 before = Load(dir / "before.png");
    ASSERT_EQ(before.width, kAreaW);
    ASSERT_EQ(before.height, kAreaH);
    // The reference is rendered here at the size of the picture area. Frame 0 can stand for every
    // frame of the run only because the scene has not yet moved.
    const Picture8 input = qelrender::Scene(kAreaW, kAreaH, false).Frame(0);

    // Before the change: the still picture greyed everywhere.
    int colourful = 0;
    for (const Colour8& c : before.pixels)
        colourful += Chroma(c) > 24;
    EXPECT_LT(colourful, static_cast<int>(before.pixels.size() / 100)) << "Mix=1 greys a still picture";

    // After it: the window's picture area is the input as it is.
    long long difference = 0;
    int inputColourful = 0;
    for (int y = 0; y < kAreaH; ++y)
        for (int x = 0; x < kAreaW; ++x) {
            const Colour8 a = window.At(x, y), b = input.At(x, y);
            difference += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
            inputColourful += Chroma(b) > 24;
        }
    // A mean over all channels, so a few stray pixels in the window do not fail it. The comparison
    // of after.png below is stricter: no pixel may be off by more than 3.
    EXPECT_LT(static_cast<double>(difference) / (3.0 * kAreaW * kAreaH), 3.0) << "Mix=0 passes the input";
    // Guards the grey check above: it would prove nothing if the scene itself had little colour.
    EXPECT_GT(inputColourful, kAreaW * kAreaH / 2);
    const Picture8 after = Load(dir / "after.png");
    // The scene is premultiplied while the written picture has straight alpha, so the reference is
    // converted before the two are compared.
    EXPECT_EQ(qelhost::Compare(after, qelrender::Unpremultiply(input), 3).differingPixels, 0);

    // The panel: dark, with light text, unlike the picture beside it.
    int light = 0, dark = 0;
    for (int y = 0; y < kAreaH; ++y)
        for (int x = kAreaW; x < kAreaW + kPanelW; ++x) {
            const int l = Luma(window.At(x, y));
            // Values from 40 to 180 count as neither, which leaves out the soft edges of letters
            // and the mid tones of the controls.
            light += l > 180;
            dark += l < 40;
        }
    EXPECT_GT(light, 1000) << "text in the panel";
    EXPECT_GT(dark, kPanelW * kAreaH / 3) << "the panel's dark background";
}

TEST_F(LiveTool, PresetsByNameRecordingAndInputSwitching)
{
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before the tool reads it.
    std::ofstream(dir / "given.json")
        << R"({"plugin": "Qel Shardwaltz", "parameters": {"Mix": 0.25, "Wobble": 1, "Material": "Water"}})";
    std::ofstream(dir / "other.json") << R"({"plugin": "Other FX", "parameters": {"Mix": 0}})";
    std::string error;
    ASSERT_TRUE(qelrender::WritePNG((dir / "still.png").string(), Picture8(64, 36, Colour8{200, 40, 40, 255}), true,
                                    error))
        << error;
    qeltest::WriteDeclaredSizePNG(dir / "huge.png", 100000, 100000);
    const ToolResult r = RunOnDisplay(
        {"--size", "320x180", "--frames", "6", "--param", "Block=0.05", "--out", "{dir}", "--script",
         "1: load {dir}/given.json; 1: load other.json; 2: save saved.json; 2: record on;"
         "3: input image {dir}/still.png; 3: input image {dir}/huge.png; 4: input camera /dev/video99;"
         "5: record off; 6: output shot.png"});
    // A preset for another plugin, a picture too large and a camera that
    // cannot be opened are messages; the run goes on with what it had, and
    // ends with status 1 for the failed steps. Files the script names without
    // a folder are in --out.
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find("is for the plugin \"Other FX\", not \"Qel Shardwaltz\""), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("huge.png is 100000x100000 pixels"), std::string::npos) << r.err;
    const Colour8 shot = Load(dir / "shot.png").At(5, 5);
    EXPECT_GT(shot.r - shot.g, 80) << "the red still stays after the failed switch";
    EXPECT_NE(r.err.find("does not have: \"Wobble\""), std::string::npos) << r.err;
    const size_t camera = r.err.find("cannot open the camera /dev/video99");
    EXPECT_NE(camera, std::string::npos) << r.err;
    // Recording covers frames 2, 3 and 4, as the step at 5 ends it: three frames. Searching from
    // the camera's message on also checks the order, since the camera fails at frame 4, before the
    // recording is closed.
    EXPECT_NE(r.err.find("qel-live-recording-001.mp4 (3 frames)", camera), std::string::npos) << r.err;
    // Parsing without exceptions: bad JSON gives a discarded value, which is no object, so the
    // next check fails and prints the text.
    const nlohmann::json saved = nlohmann::json::parse(ReadFile(dir / "saved.json"), nullptr, false);
    ASSERT_TRUE(saved.is_object()) << ReadFile(dir / "saved.json");
    EXPECT_EQ(saved["plugin"], "Qel Shardwaltz");
    // other.json sets "Mix" to 0, so 0.25 shows that a preset for another plugin changes nothing.
    EXPECT_EQ(saved["parameters"]["Mix"], 0.25);
    // The preset does not name "Block", so the command line's value survives it. A float 0.05
    // widened to double is not the double 0.05; the equality holds only if the value is saved as
    // its short decimal.
    EXPECT_EQ(saved["parameters"]["Block"], 0.05);
    EXPECT_EQ(saved["parameters"]["Material"], "Water");
    EXPECT_GT(fs::file_size(dir / "qel-live-recording-001.mp4"), 0u);
}

TEST_F(LiveTool, AScriptWithAWrongParameterIsABadScript)
{
    // The step is well formed and only its name is wrong. It ends with status 2, like a script
    // that cannot be parsed, not with the 1 of a step that fails during the run.
    const ToolResult r = RunOnDisplay({"--size", "160x90", "--frames", "3", "--script", "2: Blok=0.04"});
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find("script item \"2: Blok=0.04\": the plugin has no parameter \"Blok\""), std::string::npos) << r.err;
}

// At a laptop's 1280x720 the parameters come first and all of them show, with
// the other groups' headers below them. Rows are told apart by the panel's
// colours: a parameter's slider or box, a group's header bar.
TEST_F(LiveTool, AtSevenHundredTwentyRowsEveryParameterAndGroupShows)
{
    const ToolResult r =
        RunOnDisplay({"--size", "880x720", "--frames", "2", "--screenshot", "{dir}/window.png", "--out", "{dir}"});
    EXPECT_RAN(r);
    const Picture8 window = Load(dir / "window.png");
    ASSERT_EQ(window.width, 1280);
    ASSERT_EQ(window.height, 720);
    // The two colours below differ by 14 in blue, so with a tolerance of 3 no pixel can match
    // both.
    auto near = [](Colour8 c, Colour8 want) { return qelhost::MaxChannelDifference(c, want) <= 3; };
    const Colour8 frame{29, 47, 73, 255}, header{30, 56, 87, 255};  // the dark style's
    int parameterRows = 0, headerRows = 0;
    bool inFrame = false, inHeader = false;
    // Row 0 is the bottom of the picture, so the top of the window is row 719.
    for (int y = 719; y >= 0; --y) {  // top to bottom
        int frames = 0, headers = 0;
        for (int x = 880; x < 1280; ++x) {
            frames += near(window.At(x, y), frame);
            headers += near(window.At(x, y), header);
        }
        const bool isFrame = frames > 150, isHeader = headers > 200;
        // Only the first row of a run counts, so a slider many pixels high adds one. Two controls
        // with no gap between them would merge into one.
        parameterRows += isFrame && !inFrame;
        headerRows += isHeader && !inHeader;
        inFrame = isFrame;
        inHeader = isHeader;
    }
    EXPECT_EQ(parameterRows, 20) << "every parameter's row";
    EXPECT_EQ(headerRows, 6) << "Parameters, Presets, Input and key, Tempo, Frame times and render size, Messages";
}

// The key from the command line, then switched off by a script step: the
// still is sent again, unkeyed.
TEST_F(LiveTool, TheKeyMakesTheInputsAlphaAndChangesWhileItRuns)
{
    Picture8 still(64, 36, Colour8{0, 255, 0, 255});
    // The left half stays green and the right half turns red. Scaled five times to 320x180, the
    // edge lies at x = 160, far from the points read at 40 and 280.
    still.Fill(32, 0, 32, 36, Colour8{200, 60, 30, 255});
    std::string error;
    ASSERT_TRUE(qelrender::WritePNG((dir / "still.png").string(), still, true, error)) << error;
    const ToolResult r = RunOnDisplay({"--size", "320x180", "--image", "{dir}/still.png", "--key", "chroma=00FF00,0.2",
                                       "--param", "Mix=0", "--param", "Gray=0", "--frames", "4", "--script",
                                       "2: output {dir}/keyed.png; 3: key off; 4: output {dir}/plain.png"});
    EXPECT_RAN(r);
    const Picture8 keyed = Load(dir / "keyed.png"), plain = Load(dir / "plain.png");
    ASSERT_EQ(keyed.width, 320);
    ASSERT_EQ(plain.width, 320);
    EXPECT_EQ(keyed.At(40, 90).a, 0) << "the green half keyed out: " << qelhost::ToString(keyed.At(40, 90));
    EXPECT_EQ(keyed.At(280, 90).a, 255) << qelhost::ToString(keyed.At(280, 90));
    EXPECT_LE(qelhost::MaxChannelDifference(plain.At(40, 90), Colour8{0, 255, 0, 255}), 3)
        << qelhost::ToString(plain.At(40, 90));
}

TEST_F(LiveTool, FailuresSayWhatIsWrongAndExitNonZero)
{
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string environment;
        int code;
        const char* said;
    } cases[] = {
        {"no display", {"--frames", "1"}, "", 1, "no display"},
        {"no FFGL plugin", {"--plugin", QEL_NO_PLUGMAIN_PATH}, "", 1, "is not an FFGL plugin"},
        {"not an effect", {"--plugin", QEL_FAKE_PLUGIN_PATH}, "QEL_FAKE_PLUGIN=source", 1, "not an effect"},
        {"missing camera", {"--camera", "/dev/video99"}, "", 1, "cannot open the camera /dev/video99"},
        {"missing image", {"--image", "{dir}/none.png"}, "", 1, "none.png"},
        {"bad script", {"--script", "2: jump"}, "", 2, "is no command"},
        {"bad option", {"--size", "12x12"}, "", 2, "--size takes"},
        {"bad key", {"--key", "chroma=green"}, "", 2, "--key takes"},
    };
    for (const auto& c : cases) {
        // Only the first case is about the display. The others must name their own fault although
        // there is no display either, so the tool has to check options, plugin and input without
        // needing a window first. Status 2 is for a wrong command line, 1 for what fails when
        // tried.
        const ToolResult r = RunWithoutDisplay(c.args, c.environment);
        EXPECT_EQ(r.code, c.code) << c.what << "\n" << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << c.what << ": " << r.err;
    }
}

}  // namespace
