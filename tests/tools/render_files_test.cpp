// qel-render with the files it is given and the files it writes: pictures
// too large to hold, outputs that are the input, paths that look like
// options or protocols, a full disk, a plugin named without a folder, and
// presets (the reader qel-live shares, the presets folder, --preset).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/tools/ToolTest.h"
#include "tools/render/ImageIO.h"
#include "tools/render/Preset.h"

namespace fs = std::filesystem;
using qelhost::Colour8;
using qelhost::ParameterInfo;
using qelhost::Picture8;
using qeltest::ReadFile;
using qeltest::ToolResult;

namespace {

// Runs the built qel-render either from the inherited working folder or from the test's own. The
// second matters where a name has to reach the tool relative, since an absolute path would hide
// its first characters.
class RenderFiles : public qeltest::ToolTest {
protected:
    ToolResult Run(const std::vector<std::string>& args, const std::string& environment = "")
    {
        return RunTool(QEL_RENDER_PATH, args, environment);
    }
    // qel-render run from the test's folder, so that paths can be relative.
    ToolResult RunInDir(const std::vector<std::string>& args)
    {
        // The shell takes the folder as $0 and the tool with its arguments as "$@", so names with
        // blanks or odd characters are never parsed as shell text. If cd fails the tool does not
        // start, and exec makes the tool's status the one returned.
        std::vector<std::string> all{"-c", "cd \"$0\" && exec \"$@\"", "{dir}", QEL_RENDER_PATH};
        all.insert(all.end(), args.begin(), args.end());
        return RunTool("sh", all);
    }
};

// ---- picture sizes ------------------------------------------------------------

TEST_F(RenderFiles, APictureTooLargeToHoldIsRefusedBeforeItIsAllocated)
{
    // At four bytes a pixel this size would need 40 GB, so the refusal has to rest on the declared
    // size, before any pixel is decoded.
    qeltest::WriteDeclaredSizePNG(dir / "huge.png", 100000, 100000);
    const ToolResult r = Run({"--image", "{dir}/huge.png", "--frames", "1", "--out", "{dir}/out"});
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find("huge.png is 100000x100000 pixels; pictures are at most 16384 pixels a side"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(dir / "out")) << "nothing is written";
}

TEST_F(RenderFiles, AVeryWideImageCoversTheFrame)
{
    // Scaled to cover 320x180 it would be 288000 pixels wide: only the
    // cropped frame is made.
    Picture8 wide(4000, 2);
    for (int x = 0; x < wide.width; ++x)
        wide.At(x, 0) = wide.At(x, 1) = x < 2000 ? Colour8{255, 0, 0, 255} : Colour8{0, 0, 255, 255};
    std::string error;
    ASSERT_TRUE(qelrender::WritePNG((dir / "wide.png").string(), wide, true, error)) << error;
    // Covering 180 rows with 2 scales by 90, so the frame's 320 columns show about 3.6 source
    // columns around the border at 2000. Mix=0 leaves the colours as they are.
    const ToolResult r = Run({"--image", "{dir}/wide.png", "--size", "320x180", "--frames", "1", "--param", "Mix=0",
                              "--png", "--out", "{dir}"});
    EXPECT_RAN(r);
    const Picture8 frame = Load(dir / "frame_0000.png");
    ASSERT_EQ(frame.width, 320);
    ASSERT_EQ(frame.height, 180);
    // The centre of the image: red on the left half, blue on the right.
    EXPECT_GT(frame.At(40, 90).r, 200);
    EXPECT_GT(frame.At(280, 90).b, 200);
}

TEST(ResizeToCover, MakesTheCroppedPartOfTheScaledPicture)
{
    // Against the whole scaled picture, cropped around the centre.
    const struct {
        // The pairs cover cropping at the sides, cropping at top and bottom, an exact fit (64x36
        // to 32x18), an extreme width and plain enlargement.
        int w, h, toW, toH;
    } cases[] = {{37, 11, 16, 16}, {5, 40, 30, 12}, {64, 36, 32, 18}, {4000, 2, 64, 36}, {3, 3, 50, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " to " + std::to_string(c.toW) + "x" +
                     std::to_string(c.toH));
        Picture8 picture(c.w, c.h);
        // Each step to the side changes red by 37 and each step up or down changes green by 53,
        // modulo 256, so a crop that is off by a pixel shows in the comparison.
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                picture.At(x, y) = Colour8{static_cast<uint8_t>(x * 37 % 256), static_cast<uint8_t>(y * 53 % 256),
                                           static_cast<uint8_t>((x + y) * 11 % 256), 255};
        // The larger ratio fills both sides. For 37x11 to 16x16 it is 16/11, about 1.45, and the
        // scaled picture becomes 54x16.
        const double scale = std::max(static_cast<double>(c.toW) / c.w, static_cast<double>(c.toH) / c.h);
        // Rounding must not leave the scaled picture a pixel short of the target, so the target's
        // size is the lower bound.
        const int scaledW = std::max(c.toW, static_cast<int>(std::lround(c.w * scale)));
        const int scaledH = std::max(c.toH, static_cast<int>(std::lround(c.h * scale)));
        const Picture8 scaled = qelrender::Resize(picture, scaledW, scaledH);
        Picture8 want(c.toW, c.toH);
        // A negative offset pushes the surplus out on the left and at the lower rows. In the 54x16
        // example it is -19, so column 19 of the scaled picture lands in column 0.
        qelrender::Paste(want, scaled, -(scaledW - c.toW) / 2, -(scaledH - c.toH) / 2);
        const Picture8 got = qelrender::ResizeToCover(picture, c.toW, c.toH);
        ASSERT_EQ(got.width, c.toW);
        ASSERT_EQ(got.height, c.toH);
        // No tolerance: the direct way must sample just as the full resize followed by a crop
        // does, otherwise the same picture would depend on the path taken.
        EXPECT_EQ(qelhost::Compare(got, want, 0).differingPixels, 0);
    }
}

// ---- outputs and inputs -----------------------------------------------------------

TEST_F(RenderFiles, AnOutputThatIsTheInputIsRefusedBeforeAnythingIsWritten)
{
    // A first render provides real outputs to feed back as inputs: two frames and the video, all
    // in the folder the later runs write to.
    ASSERT_EQ(Run({"--size", "64x36", "--fps", "5", "--frames", "2", "--mp4", "--png", "--out", "{dir}/d"}).code, 0);
    fs::copy_file(dir / "d/frame_0000.png", dir / "picture.png");
    // The sheet's output name now leads to picture.png. The two paths differ as text, so comparing
    // names would miss the conflict; the links have to be resolved.
    fs::create_symlink(dir / "picture.png", dir / "d/sheet.png");
    fs::copy_file(dir / "picture.png", dir / "d/sweep.png");
    const struct {
        const char* what;
        std::vector<std::string> args;
        const char* input;
    } cases[] = {
        {"a frame", {"--image", "{dir}/d/frame_0000.png", "--png"}, "d/frame_0000.png"},
        {"the video", {"--video", "{dir}/d/render.mp4", "--mp4"}, "d/render.mp4"},
        {"the sheet, through a link", {"--image", "{dir}/picture.png", "--sheet"}, "picture.png"},
        {"the sweep grid", {"--image", "{dir}/d/sweep.png", "--sweep", "Mosh=0,1"}, "d/sweep.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The status alone would not prove that the input survived, so its bytes are taken before
        // the run and compared afterwards.
        const std::string before = ReadFile(dir / c.input);
        std::vector<std::string> args{"--frames", "2", "--fps", "5", "--out", "{dir}/d"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolResult r = Run(args);
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_NE(r.err.find("writing it would destroy the input"), std::string::npos) << r.err;
        EXPECT_EQ(ReadFile(dir / c.input), before);
    }
    // A frame the render does not reach is no conflict.
    EXPECT_RAN(Run({"--image", "{dir}/d/frame_0001.png", "--frames", "1", "--png", "--out", "{dir}/d"}));
}

TEST_F(RenderFiles, PathsReachFfmpegAsPlainFiles)
{
    ASSERT_EQ(Run({"--size", "64x36", "--fps", "5", "--frames", "3", "--mp4", "--out", "{dir}/src"}).code, 0);
    // A leading dash looks like an option, and a colon after the first letters looks like a
    // protocol prefix; "concat:" is a real one in ffmpeg.
    for (const char* name : {"-clip.mp4", "v:1.mp4", "concat:x.mp4"}) {
        SCOPED_TRACE(name);
        // Without this the sizes checked below could belong to the files of the pass before. The
        // folder's name starts with a dash too, so the output paths are put to the same test.
        fs::remove_all(dir / "-out");
        fs::copy_file(dir / "src/render.mp4", dir / name);
        const ToolResult r =
            RunInDir({"--video", name, "--fps", "5", "--frames", "2", "--mp4", "--gif", "--out", "-out"});
        EXPECT_RAN(r);
        EXPECT_GT(fs::file_size(dir / "-out/render.mp4"), 0u);
        EXPECT_GT(fs::file_size(dir / "-out/render.gif"), 0u);
    }
}

TEST_F(RenderFiles, AFullDiskIsAFailedWrite)
{
    // A 16 KiB file system of its own, in a mount namespace that ends with
    // the run (needs the right to make one: root).
    fs::create_directories(dir / "small");
    // The mount is made by the shell inside the new namespace, on the folder passed as $0. The
    // command after it runs only if the mount succeeded.
    const std::string mount = "mount -t tmpfs -o size=16k tmpfs \"$0\" && exec \"$@\"";
    // A trial run with the command "true" tells whether mounting is permitted, so that a missing
    // right skips the test and is not taken for a failure of the tool.
    if (RunTool("unshare", {"-m", "sh", "-c", mount, "{dir}/small", "true"}).code != 0)
        GTEST_SKIP() << "no small file system can be mounted here";
    // Each kind of output is tried alone, since each has its own way of writing. Twenty frames of
    // 320x180 do not fit into 16 KiB in any of them.
    for (const char* output : {"--mp4", "--gif", "--png"}) {
        SCOPED_TRACE(output);
        const ToolResult r = RunTool("unshare", {"-m", "sh", "-c", mount, "{dir}/small", QEL_RENDER_PATH, "--size",
                                                 "320x180", "--fps", "15", "--frames", "20", output, "--out",
                                                 "{dir}/small"});
        EXPECT_EQ(r.code, 1) << r.err;
        // The system's own reason must reach the user, not just a general failure.
        EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    }
}

TEST_F(RenderFiles, APluginNamedWithoutAFolderIsTheFileInTheCurrentFolder)
{
    // dlopen looks for a name without a slash on the library search path, not in the current
    // folder, so the tool has to turn such a name into a path before loading.
    fs::copy_file(QEL_PLUGIN_PATH, dir / "copied-fx.so");
    const ToolResult r = RunInDir({"--plugin", "copied-fx.so", "--list"});
    EXPECT_RAN(r);
    EXPECT_NE(r.out.find("Qel Shardwaltz"), std::string::npos) << r.out;
}

// ---- presets ------------------------------------------------------------------

TEST(Presets, ReadByNameForTheirOwnPluginOnly)
{
    const struct {
        const char* text;
        bool read;
        // In the order of the keys in the text, not of the parameters: the second case names
        // "look" before "wave_size" and expects 1, then 0.75. A key given twice yields one value,
        // the later one, so "Neon" followed by "Plain" gives 0.
        std::vector<float> values;
        std::vector<std::string> unknown;
        const char* error;
    } cases[] = {
        {R"({"plugin": "Made Up FX", "parameters": {"Wave Size": 1.5, "Look": "Ink"}})", true, {1.5f, 2}, {}, ""},
        {R"({"parameters": {"look": 1, "Zoom": 1, "wave_size": 0.75, "Blur": 2}})", true, {1, 0.75f}, {"Zoom", "Blur"},
         ""},
        {R"({"plugin": "Made Up FX", "parameters": {"Look": "Neon", "Look": "Plain"}})", true, {0}, {}, ""},
        {R"({"plugin": "Other FX", "parameters": {"Look": "Neon"}})", false, {}, {},
         "it is for the plugin \"Other FX\", not \"Made Up FX\""},
        {R"({"plugin": 3, "parameters": {}})", false, {}, {}, "its \"plugin\" is not a name"},
        {R"([1, 2])", false, {}, {}, "not JSON text of an object"},
        {R"({"plugin": "Made Up FX"})", false, {}, {}, "no \"parameters\" object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Created anew for each case, so values or unknown names of one text cannot pass for those
        // of the next.
        qelrender::PresetContents contents;
        std::string error;
        ASSERT_EQ(qelrender::ReadPresetText(c.text, qeltest::MadeUpParameters(), "Made Up FX", contents, error), c.read)
            << error;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        std::vector<float> values;
        for (const auto& v : contents.values)
            values.push_back(v.value);
        // Exact comparison works because 1.5, 0.75 and the whole numbers have exact binary forms.
        EXPECT_EQ(values, c.values);
        EXPECT_EQ(contents.unknown, c.unknown);
    }
}

TEST_F(RenderFiles, AHugePresetIsRefusedUnread)
{
    // Valid JSON of 200,000 keys: larger than any preset.
    std::string text = R"({"parameters": {)";
    // Entries take up to 14 bytes each, which makes about 2.7 MB in all. The comma goes in front
    // of every key but the first, so the text stays valid and its size is the sole ground for
    // refusal.
    for (int i = 0; i < 200000; ++i)
        text += (i ? ", \"k" : "\"k") + std::to_string(i) + "\": 1";
    text += "}}";
    // Keeps the test meaningful: should the limit ever grow past this text, it stops here instead
    // of testing an ordinary read.
    ASSERT_GT(text.size(), qelrender::kMaxPresetBytes);
    std::ofstream(dir / "huge.json", std::ios::binary) << text;
    qelrender::PresetContents contents;
    std::string error;
    EXPECT_FALSE(qelrender::ReadPreset((dir / "huge.json").string(), qeltest::MadeUpParameters(), "Made Up FX", contents,
                                       error));
    EXPECT_NE(error.find("is larger than 1024 KiB"), std::string::npos) << error;
}

TEST_F(RenderFiles, PresetsOfTheFolderGoByTheirFileStem)
{
    fs::create_directories(dir / "presets");
    for (const char* name : {"Big-Blocks.json", "clay.json", "notes.txt"})
        std::ofstream(dir / "presets" / name) << "{}";
    const std::string folder = (dir / "presets").string();
    // The text file is left out, and the names keep their capitals but lose the extension.
    EXPECT_EQ(qelrender::PresetNames(folder), (std::vector<std::string>{"Big-Blocks", "clay"}));
    // A folder that does not exist gives an empty list, not an error.
    EXPECT_EQ(qelrender::PresetNames((dir / "none").string()), std::vector<std::string>{});
    // Capitals do not count, and a blank matches a hyphen. The result carries the name as it is on
    // disk, which matters where file names are case-sensitive.
    EXPECT_EQ(qelrender::FindPreset("big blocks", folder), folder + "/Big-Blocks.json");
    EXPECT_EQ(qelrender::FindPreset("clay.json", folder), folder + "/clay.json");
    EXPECT_EQ(qelrender::FindPreset("elsewhere/clay", folder), "elsewhere/clay") << "a path is taken as it is";
    // A name that matches nothing is returned unchanged; it fails later, when it is to be read.
    EXPECT_EQ(qelrender::FindPreset("stone", folder), "stone");
}

TEST_F(RenderFiles, PresetFirstThenParamOverIt)
{
    // A render with the preset is the render with its values as --param;
    // a --param after it wins over the preset's value.
    std::ofstream(dir / "clear.json") << R"({"plugin": "Qel Shardwaltz", "parameters": {"Mix": 0, "Block": 0.05}})";
    // Renders one frame into a folder of its own, so that the four results do not overwrite each
    // other. The extra arguments keep their order, which decides whether a preset or a --param has
    // the last word.
    auto render = [&](const std::vector<std::string>& extra, const char* out) {
        std::vector<std::string> args{"--size", "64x36", "--frames", "1", "--png", "--alpha", "black"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), {"--out", std::string("{dir}/") + out});
        EXPECT_RAN(Run(args));
        return Load(dir / out / "frame_0000.png");
    };
    const Picture8 preset = render({"--preset", "{dir}/clear.json"}, "a");
    const Picture8 given = render({"--param", "Mix=0", "--param", "Block=0.05"}, "b");
    const Picture8 over = render({"--preset", "{dir}/clear.json", "--param", "Mix=1"}, "c");
    // Restates the third render without the preset: Mix is 1 from the later --param, while Block
    // must still be the preset's 0.05.
    const Picture8 overGiven = render({"--param", "Block=0.05", "--param", "Mix=1"}, "d");
    EXPECT_EQ(qelhost::Compare(preset, given, 0).differingPixels, 0);
    EXPECT_EQ(qelhost::Compare(over, overGiven, 0).differingPixels, 0);
    // If Mix had no visible effect, the comparisons above would pass whichever value won. More
    // than 230 of the 2304 pixels must therefore differ by over 8.
    EXPECT_GT(qelhost::Compare(preset, over, 8).differingPixels, 64 * 36 / 10) << "Mix 0 and 1 differ";
}

TEST_F(RenderFiles, APresetThatDoesNotFitIsRefused)
{
    std::ofstream(dir / "other.json") << R"({"plugin": "Other FX", "parameters": {"Mix": 0}})";
    // Two different faults in one file, and the messages for both are expected from a single run,
    // so the reader must not stop at the first.
    std::ofstream(dir / "unknown.json") << R"({"parameters": {"Mix": 0, "Wobble": 1, "Mosh": 3}})";
    const struct {
        const char* file;
        // A preset that was read but does not fit the plugin gives 2; one that cannot be found or
        // opened gives 1.
        int code;
        std::vector<const char*> said;
    } cases[] = {
        {"{dir}/other.json", 2, {"is for the plugin \"Other FX\", not \"Qel Shardwaltz\""}},
        {"{dir}/unknown.json", 2, {"no parameter \"Wobble\"", "Mosh: value 3"}},
        {"{dir}/missing.json", 1, {"cannot read the preset"}},
        {"no-such-look", 1, {"no preset of that name in"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const ToolResult r = Run({"--preset", c.file, "--size", "32x18", "--frames", "1", "--out", "{dir}/out"});
        EXPECT_EQ(r.code, c.code) << r.err;
        for (const char* said : c.said)
            EXPECT_NE(r.err.find(said), std::string::npos) << said << "\n" << r.err;
    }
}

TEST_F(RenderFiles, EveryPresetOfThePresetsFolderFitsThePlugin)
{
    const fs::path folder = fs::path(QEL_SOURCE_DIR) / "presets";
    for (const std::string& name : qelrender::PresetNames(folder.string())) {
        SCOPED_TRACE(name);
        // The bare name is passed, not a path, so this also tests that the tool finds the presets
        // folder by itself. The frame is overwritten from one preset to the next; what counts is
        // that each run succeeds, since an unknown name or refused value ends it with status 2.
        const ToolResult r = Run({"--preset", name, "--size", "32x18", "--frames", "1", "--png", "--out", "{dir}"});
        EXPECT_RAN(r);
    }
}

}  // namespace
