// qel-render end to end: the built tool drives the real plugin (or a stand-in
// library for the error cases) and the pictures it writes are checked pixel
// by pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/tools/ToolTest.h"
#include "tools/render/ImageIO.h"
#include "tools/render/Scene.h"

namespace fs = std::filesystem;
using qelhost::Colour8;
using qelhost::Picture8;

namespace {

using qeltest::ReadFile;
using qeltest::ToolResult;

// Checks neighbouring channel pairs only, so red and blue may lie up to 12 apart: (100,106,112)
// still passes. Alpha is ignored and black counts as grey, so a test that must tell a grey figure
// from a black background needs a brightness check as well.
bool IsGrey(Colour8 c) { return std::abs(c.r - c.g) <= 6 && std::abs(c.g - c.b) <= 6; }
// A glitched tile: tinted towards magenta.
bool IsMagenta(Colour8 c) { return c.r - c.g > 40 && c.b - c.g > 20; }
// The cyan frame at the border of a moving region.
bool IsCyan(Colour8 c) { return c.b - c.r > 40; }

// Weighted luma with weights that sum to 1, so white stays 255. For (200,60,30) the sum is 59.8 +
// 35.22 + 3.42 = 98.44, which rounds to 98.
int Luma8(Colour8 c) { return static_cast<int>(std::lround(0.299 * c.r + 0.587 * c.g + 0.114 * c.b)); }

// Shared base of the tests and parameterized suites below: Run starts the tool and Count tallies
// pixels of one kind. Paths handed to the tool are written with {dir}, while the checks open the
// same files through the dir member.
class RenderTool : public qeltest::ToolTest {
protected:
    ToolResult Run(const std::vector<std::string>& args, const std::string& environment = "")
    {
        // The environment text has the form NAME=value, as in the error cases that set PATH or
        // QEL_FAKE_PLUGIN for a single run.
        return RunTool(QEL_RENDER_PATH, args, environment);
    }

    // Counts over the full height in the columns from x0 up to but not including x1. Both ends are
    // clipped to the picture, so the huge default for x1 means up to the right edge, and an empty
    // range gives 0.
    static int Count(const Picture8& p, bool (*kind)(Colour8), int x0 = 0, int x1 = 1 << 30)
    {
        int n = 0;
        for (int y = 0; y < p.height; ++y)
            for (int x = std::max(0, x0); x < std::min(p.width, x1); ++x)
                n += kind(p.At(x, y));
        return n;
    }
};

// The scene at 5 fps: frames 0-2 (0.0-0.4 s) stand still, frames 4-7
// (0.8-1.4 s) wave the arms fast. The figure stands at x = 48 of 160.
TEST_F(RenderTool, SceneFramesAreGreyWhereStillAndGlitchedWhereTheArmsWave)
{
    // Frame n shows the time n/5 s, so the eight frames cover 0.0 to 1.4 s. Block=0.08 is the top
    // of that parameter's range, as the --list test spells out.
    const ToolResult r =
        Run({"--size", "160x90", "--fps", "5", "--frames", "8", "--param", "Block=0.08", "--png", "--out", "{dir}/out"});
    EXPECT_RAN(r);
    EXPECT_NE(r.out.find("Rendered 8 frames of 160x90"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ms per frame"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(dir / "out/frame_0007.png"));
    // Numbering starts at 0, so eight frames end at 0007. A file 0008 would mean that one frame
    // too many was written.
    EXPECT_FALSE(fs::exists(dir / "out/frame_0008.png"));
    EXPECT_FALSE(fs::exists(dir / "out/sheet.png")) << "only what was asked for";

    // Still: the input turned grey at 80 % of its luma, everywhere.
    ASSERT_TRUE(qelrender::Scene::IsStill(0.4));
    // Frame 2 lies at 2/5 = 0.4 s. The time given to IsStill above and to Frame below must stay
    // equal to this, or the comparison would use a different moment of the scene.
    const Picture8 still = Load(dir / "out/frame_0002.png");
    // Fatal checks, because the loop below reads 160x90 pixels and a smaller picture would be
    // indexed outside its bounds.
    ASSERT_EQ(still.width, 160);
    ASSERT_EQ(still.height, 90);
    const Picture8 input = qelrender::Scene(160, 90, false).Frame(0.4);
    int worst = 0;
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 160; ++x) {
            const Colour8 o = still.At(x, y);
            // Luma is rounded once in Luma8 and again after the darkening: a luma of 98 gives
            // 78.4, so 78. The limit of 3 levels below leaves room for such rounding.
            const int grey = static_cast<int>(std::lround(0.8 * Luma8(input.At(x, y))));
            // Each channel is held against the same grey, so a colour tint raises the worst value
            // just as a wrong brightness does. One bad pixel is enough to fail, which an average
            // would hide.
            worst = std::max({worst, std::abs(o.r - grey), std::abs(o.g - grey), std::abs(o.b - grey)});
        }
    EXPECT_LE(worst, 3) << "the still frame is the grey, darkened input (same orientation, same size)";

    // Waving: magenta tiles and cyan frames around the arms, and nothing but
    // the grey still look well away from the figure.
    for (const char* name : {"frame_0005.png", "frame_0006.png"}) {
        // Frames 5 and 6 show 1.0 s and 1.2 s, inside the fast waving and away from its first and
        // last frame.
        SCOPED_TRACE(name);
        const Picture8 moving = Load(dir / "out" / name);
        EXPECT_GT(Count(moving, IsMagenta), 150);
        EXPECT_GT(Count(moving, IsCyan), 10);
        // Columns 100 to 159 lie well to the right of the figure. The grey count must equal the
        // whole strip, 60 * 90 = 5400 pixels, so any odd pixel there fails even if it is neither
        // magenta nor cyan.
        EXPECT_EQ(Count(moving, IsMagenta, 100), 0);
        EXPECT_EQ(Count(moving, IsGrey, 100), 60 * 90);
    }
}

TEST_F(RenderTool, GlitchTilesFollowTheFrameTimesNotTheWallClock)
{
    // Tiles change colour ten times a second of the plugin's shader clock.
    // The scene repeats every 4 s and its walk every 8 s, so a start of 8.8 s
    // shows the same pictures as 0.8 s at another clock time.
    auto render = [&](const char* start, const char* out) {
        // The frame that is compared is the third, 0.4 s after the start: 1.2 s for the first two
        // runs and 9.2 s for the last. The 8 s between them are two scene repeats and one walk
        // repeat, so only the clock differs.
        const ToolResult r = Run({"--size", "160x90", "--fps", "5", "--start", start, "--frames", "3", "--param",
                                  "Block=0.08", "--png", "--out", out});
        EXPECT_RAN(r);
        // substr(6) drops the six characters of "{dir}/", which turns the tool's output argument
        // into a folder name below dir. The argument must therefore begin with exactly that
        // prefix.
        return Load(dir / (std::string(out).substr(6) + "/frame_0002.png"));
    };
    // Each run writes to its own folder, so no run can overwrite or be mistaken for the pictures
    // of another.
    const Picture8 a = render("0.8", "{dir}/a"), again = render("0.8", "{dir}/again"), later = render("8.8", "{dir}/later");
    // Makes sure that there are glitched tiles at all. Without them the equality check below would
    // pass on a picture that shows nothing of the clock.
    EXPECT_GT(Count(a, IsMagenta), 100);
    const qelhost::PictureDifference same = qelhost::Compare(a, again, 0);
    EXPECT_EQ(same.differingPixels, 0) << "the same command renders the same frame; first difference at "
                                       << same.firstX << "," << same.firstY;
    EXPECT_GT(qelhost::Compare(a, later, 8).differingPixels, 50) << "other clock time, other tile colours";
    // The strip from column 100 on is free of the figure, so equal counts there show that the
    // difference found above comes from the tiles.
    EXPECT_EQ(Count(later, IsGrey, 100), Count(a, IsGrey, 100)) << "while the still part is the same";
}

// One way of writing alpha: name labels the test and mode is the value passed to --alpha.
struct AlphaCase {
    const char* name;
    const char* mode;
    Colour8 background;  // what the transparent background becomes in the file
};
// GoogleTest finds this overload through the namespace of the type and prints the name in failure
// messages, where it would otherwise fall back to the raw bytes of the struct.
void PrintTo(const AlphaCase& c, std::ostream* os) { *os << c.name; }

// RenderTool already brings the GoogleTest base class, so only the parameter interface is added.
// TestWithParam would bring in a second testing::Test.
class AlphaOutput : public RenderTool, public ::testing::WithParamInterface<AlphaCase> {};

TEST_P(AlphaOutput, TheMatteSceneIsWrittenStraightOrOverBlack)
{
    const AlphaCase& c = GetParam();
    const ToolResult r = Run({"--scene-matte", "--size", "160x90", "--fps", "5", "--frames", "3", "--alpha", c.mode,
                              "--png", "--out", "{dir}/out"});
    EXPECT_RAN(r);
    const Picture8 frame = Load(dir / "out/frame_0002.png");
    // One point near each side edge and one between the figure and the right edge. The comparison
    // is exact and includes alpha, which is all that separates the two cases: both backgrounds are
    // black, one clear and one opaque.
    for (int x : {2, 100, 157})
        EXPECT_EQ(frame.At(x, 80), c.background) << "background at x " << x;
    // The figure must be opaque in both modes. The floor of 60 on red is needed because a black
    // background pixel would pass IsGrey too.
    const Colour8 torso = frame.At(48, 45);  // the figure's chest
    EXPECT_EQ(torso.a, 255);
    EXPECT_TRUE(IsGrey(torso)) << qelhost::ToString(torso);
    EXPECT_GT(torso.r, 60) << qelhost::ToString(torso);
}

// The names become part of the test names, so they must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Modes, AlphaOutput,
                         ::testing::Values(AlphaCase{"Straight", "straight", Colour8{0, 0, 0, 0}},
                                           AlphaCase{"OverBlack", "black", Colour8{0, 0, 0, 255}}),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST_F(RenderTool, AnImagesAlphaSurvivesThePlugin)
{
    // Opaque, half transparent and clear thirds; with no greying the effect
    // shows its input, so the file must come back as it went in.
    Picture8 image(48, 20);
    // Columns 0 to 15 are opaque and 16 to 31 half transparent. Columns 32 to 47 are left unfilled
    // and serve as the clear third.
    image.Fill(0, 0, 16, 20, Colour8{200, 60, 30, 255});
    image.Fill(16, 0, 16, 20, Colour8{40, 120, 220, 128});
    std::string error;
    ASSERT_TRUE(qelrender::WritePNG((dir / "in.png").string(), image, true, error)) << error;

    // No --size is given, so the output has to take its size from the image, which the 48x20 check
    // below confirms.
    const ToolResult r = Run({"--image", "{dir}/in.png", "--frames", "3", "--param", "gray=0", "--alpha",
                              "straight", "--png", "--out", "{dir}/out"});
    EXPECT_RAN(r);
    const Picture8 out = Load(dir / "out/frame_0002.png");
    ASSERT_EQ(out.width, 48) << "the image's own size";
    ASSERT_EQ(out.height, 20);
    // These are the middles of the three 16-pixel bands, far enough from their borders that
    // neighbouring bands cannot mix into the sample.
    for (int x : {8, 24, 40}) {
        SCOPED_TRACE(x);
        const Colour8 want = image.At(x, 10), got = out.At(x, 10);
        EXPECT_EQ(got.a, want.a);
        // A clear pixel loses its colour once it is premultiplied, so only its alpha can be
        // compared. At alpha 128 some precision goes as well: 220 becomes 110 when premultiplied
        // and 219 when divided back, hence the small tolerance.
        if (want.a > 0) {
            EXPECT_LE(qelhost::MaxChannelDifference(got, want), 3)
                << qelhost::ToString(got) << " for " << qelhost::ToString(want);
        }
    }
}

TEST_F(RenderTool, AnMp4ComesBackAsVideoInput)
{
    // One run writes both the clip and its frames as PNG, so the PNG files in folder a are the
    // reference for what the clip held before encoding.
    ToolResult r = Run({"--size", "160x90", "--fps", "5", "--frames", "6", "--mp4", "--png", "--out", "{dir}/a"});
    EXPECT_RAN(r);
    // Fatal, because the second run takes this file as its input.
    ASSERT_TRUE(fs::exists(dir / "a/render.mp4"));

    // Decoded again at the same rate, shown unchanged (Mix 0): the same six
    // frames, though the video holds fewer than asked for.
    r = Run({"--video", "{dir}/a/render.mp4", "--fps", "5", "--frames", "10", "--param", "Mix=0", "--png", "--out",
             "{dir}/b"});
    EXPECT_RAN(r);
    // Running out of video is reported on standard error but is not a failure: the run is still
    // expected to succeed and to leave frames 0000 to 0005 behind.
    EXPECT_NE(r.err.find("the video ended after 6 frames"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(dir / "b/frame_0005.png"));
    EXPECT_FALSE(fs::exists(dir / "b/frame_0006.png"));
    for (const char* name : {"frame_0000.png", "frame_0005.png"}) {
        SCOPED_TRACE(name);
        const Picture8 a = Load(dir / "a" / name), b = Load(dir / "b" / name);
        // The loop below indexes b with the positions of a, so the size has to be right before it
        // starts.
        ASSERT_EQ(b.width, 160);
        ASSERT_EQ(b.height, 90);
        double sum = 0;
        for (size_t i = 0; i < a.pixels.size(); ++i)
            sum += std::abs(a.pixels[i].r - b.pixels[i].r) + std::abs(a.pixels[i].g - b.pixels[i].g) +
                   std::abs(a.pixels[i].b - b.pixels[i].b);
        // The average covers three channels of 14400 pixels, 43200 values in all. A mean is used
        // because lossy coding may miss single pixels near edges by much more than 6 while the
        // picture as a whole is right.
        EXPECT_LT(sum / (3.0 * a.pixels.size()), 6.0) << "mean difference after H.264";
    }
}

TEST_F(RenderTool, AGifIsScaledToItsWidth)
{
    const ToolResult r =
        Run({"--size", "160x90", "--fps", "5", "--frames", "4", "--gif", "--gif-width", "100", "--out", "{dir}"});
    EXPECT_RAN(r);
    const std::string gif = ReadFile(dir / "render.gif");
    // The GIF signature takes 6 bytes and the screen descriptor 7, so a longer file is sure to
    // hold the bytes 6 to 9 that are read below.
    ASSERT_GT(gif.size(), 13u);
    EXPECT_EQ(gif.substr(0, 6), "GIF89a");
    // GIF stores sizes as 16 bits with the low byte first. The casts matter because plain char may
    // be signed, and a byte above 127 would otherwise spread its sign over the upper bits.
    const int width = static_cast<unsigned char>(gif[6]) | static_cast<unsigned char>(gif[7]) << 8;
    const int height = static_cast<unsigned char>(gif[8]) | static_cast<unsigned char>(gif[9]) << 8;
    EXPECT_EQ(width, 100);
    // The height follows the 160x90 shape: 90 * 100 / 160 = 56.25. One pixel either way allows for
    // different rounding.
    EXPECT_NEAR(height, 56, 1);
}

// Grid geometry (tools/render/Layout.h): 4-pixel gaps, a 12-pixel label strip
// above each picture.
double GreyShare(const Picture8& grid, int left, int top, int w, int h)
{
    // left and top count from the upper left corner of the grid, as in a layout drawing, while the
    // lookup below flips the row. In a grid 126 pixels high, row 16 from the top is read as At(x,
    // 109). The rectangle must lie inside the grid and must not be empty.
    int grey = 0;
    for (int y = top; y < top + h; ++y)
        for (int x = left; x < left + w; ++x)
            grey += IsGrey(grid.At(x, grid.height - 1 - y));
    // The cast comes before the division, since integer division would give 0 for all but a
    // completely grey area.
    return static_cast<double>(grey) / (w * h);
}

TEST_F(RenderTool, ASweepLaysOutOneRowPerValue)
{
    // Three still frames: with Mix 0 the colourful input, with Mix 1 grey.
    const ToolResult r = Run({"--sweep", "Mix=0,1", "--size", "160x90", "--fps", "5", "--frames", "3", "--thumb", "80",
                              "--out", "{dir}"});
    EXPECT_RAN(r);
    EXPECT_NE(r.out.find("Mix=0, Mix=1"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir / "frame_0000.png")) << "a sweep writes only its grid";
    const Picture8 grid = Load(dir / "sweep.png");
    // Three frames give three columns: 4 + 3 * 84 = 256. The height has two rows of label,
    // 45-pixel picture (80 * 90 / 160) and gap: 4 + 2 * 61 = 126.
    ASSERT_EQ(grid.width, 4 + 3 * (80 + 4));
    ASSERT_EQ(grid.height, 4 + 2 * (12 + 45 + 4));
    for (int column = 0; column < 3; ++column) {
        SCOPED_TRACE(column);
        const int left = 4 + column * 84;
        // The input is colourful but may hold some grey, so less than half is asked for here,
        // against nearly all in the other row.
        EXPECT_LT(GreyShare(grid, left, 4 + 12, 80, 45), 0.5) << "Mix=0 row";
        // The second row begins 12 + 45 + 4 = 61 pixels lower, so its pictures start at 4 + 61 +
        // 12 = 77. The 0.98 lets at most 72 of the 3600 pixels differ.
        EXPECT_GT(GreyShare(grid, left, 4 + 61 + 12, 80, 45), 0.98) << "Mix=1 row";
    }
}

TEST_F(RenderTool, TheSheetShowsEachFrameBesideItsInput)
{
    const ToolResult r = Run({"--sheet", "--sheet-input", "--sheet-frames", "2", "--thumb", "64", "--size", "160x90",
                              "--fps", "5", "--frames", "3", "--out", "{dir}"});
    EXPECT_RAN(r);
    const Picture8 sheet = Load(dir / "sheet.png");
    // A cell is the input and the output thumbnail with 2 pixels between them, 130 in all. With
    // the outer gaps the sheet is 4 + 2 * 134 = 272 wide and, with 64 * 90 / 160 = 36 for the
    // picture, 56 high.
    const int pairW = 64 + 2 + 64;
    ASSERT_EQ(sheet.width, 4 + 2 * (pairW + 4));
    ASSERT_EQ(sheet.height, 4 + 12 + 36 + 4);
    for (int cell = 0; cell < 2; ++cell) {
        SCOPED_TRACE(cell);
        const int left = 4 + cell * (pairW + 4);
        EXPECT_LT(GreyShare(sheet, left, 16, 64, 36), 0.5) << "input";
        // The output starts 66 pixels into the cell, past the 64 of the input and the 2 between
        // them. The three frames end at 0.4 s, while the scene still stands still, so the output
        // is grey without glitch tiles.
        EXPECT_GT(GreyShare(sheet, left + 66, 16, 64, 36), 0.98) << "output";
    }
}

TEST_F(RenderTool, ListShowsTheInformationAndEveryParameter)
{
    const ToolResult r = Run({"--list"});
    EXPECT_RAN(r);
    // The texts are matched with their exact padding, so a change of column width in the listing
    // fails here too.
    for (const char* line : {"Name        Qel Shardwaltz", "Identifier  QW7K", "FFGL API    2.1", "20 parameters"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    // One row per parameter: number, name, shown name, type, default, range or options.
    EXPECT_NE(r.out.find("0   Block          Block           standard  0.022              0.006 to 0.08"),
              std::string::npos)
        << r.out;
    // Rows are numbered from 0, so 19 is the last of the 20 parameters. This one also shows that
    // the internal and the displayed name can differ, by an underscore.
    EXPECT_NE(r.out.find("19  Render_Scale   Render Scale    option    Auto               "
                         "0 \"Auto\", 1 \"Full\", 2 \"75%\", 3 \"50%\""),
              std::string::npos)
        << r.out;
}

TEST_F(RenderTool, ParametersGoByEitherNameAndOptionsByTextOrNumber)
{
    // A size with a capital X is a size. Range ends given in decimal (0.006 is not exact as a float) are inside.
    const ToolResult r = Run({"--size", "32X18", "--frames", "1", "--out", "{dir}", "--param", "Render Scale=50%",
                              "--param", "render_scale=3", "--param", "Motion Sens=0.5", "--param", "Block=0.006",
                              "--param", "Motion_Decay=0.99", "--param", "Material=digital", "--param", "Scope=1"});
    EXPECT_RAN(r);
}

// ---- the keyer -------------------------------------------------------------

// Runs ffmpeg as a user would to make a test file; false when it fails.
bool Ffmpeg(const std::string& arguments)
{
    // The command goes through the shell, so callers have to quote their paths. -y overwrites
    // without asking, and -nostdin with the empty input keeps ffmpeg from waiting for or eating
    // terminal input.
    return std::system(("ffmpeg -v error -nostdin -y " + arguments + " </dev/null").c_str()) == 0;
}


// Smooth 0 to 1 ramp between e0 and e1. From 0.35 to 0.65, x = 0.425 gives t = 0.25 and 0.0625 *
// 2.5 = 0.156, and the middle gives 0.5.
double SmoothStep(double e0, double e1, double x)
{
    // With no width the ramp turns into a step that already counts the edge itself as 1. This also
    // keeps the division below from dividing by zero.
    if (e1 <= e0)
        return x >= e1 ? 1 : 0;
    const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// Pairs a --key argument with a separate formula for what it should keep. The formula is a plain
// function pointer, so the lambdas in the list below must not capture anything.
struct KeyCase {
    const char* name;
    const char* key;
    // How much of a straight colour (0..1) the key keeps, written out again here.
    double (*kept)(double r, double g, double b);
};
// Prints the key argument and not the name, so a failure shows what was given to the tool.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.key; }

double ChromaKept(double r, double g, double b, double kr, double kg, double kb, double tolerance, double softness)
{
    // Dividing by 3 scales the distance so that black and white lie exactly 1 apart. With a green
    // key of 0.3,0.2, black lies at sqrt(1/3) = 0.577, beyond 0.5, and is kept whole; a distance
    // of 0.4 keeps half.
    const double d = std::sqrt(((r - kr) * (r - kr) + (g - kg) * (g - kg) + (b - kb) * (b - kb)) / 3);
    return SmoothStep(tolerance, tolerance + softness, d);
}

class KeyedInput : public RenderTool, public ::testing::WithParamInterface<KeyCase> {};

// A made-up picture, as a still and as a clip: a grey ramp, a
// green-to-magenta ramp and a half transparent ramp, each dark to bright from
// left to right. Keyed, shown unchanged ("Mix" 0), and written straight:
// every pixel's alpha and premultiplied colour are the key's, computed here.
TEST_P(KeyedInput, TheKeyedAlphaAndPremultipliedColourAreTheKeys)
{
    const KeyCase& c = GetParam();
    // One column for each 8-bit value, and three bands of four rows: grey, green to magenta, and
    // half transparent.
    Picture8 image(256, 12);
    for (int x = 0; x < 256; ++x) {
        const uint8_t v = static_cast<uint8_t>(x);
        image.Fill(x, 0, 1, 4, Colour8{v, v, v, 255});
        image.Fill(x, 4, 1, 4, Colour8{v, static_cast<uint8_t>(255 - x), v, 255});
        image.Fill(x, 8, 1, 4, Colour8{v, static_cast<uint8_t>(x / 2), 40, 128});
    }
    std::string error;
    ASSERT_TRUE(qelrender::WritePNG((dir / "in.png").string(), image, true, error)) << error;
    // The same picture as a two-frame clip, lossless with its alpha.
    ASSERT_TRUE(Ffmpeg("-loop 1 -framerate 5 -i '" + (dir / "in.png").string() + "' -frames:v 2 -c:v ffv1 -pix_fmt bgra '" +
                       (dir / "clip.mkv").string() + "'"));
    int kept = 0, removed = 0;
    for (const char* input : {"--image", "--video"}) {
        SCOPED_TRACE(input);
        // Skipping the two dashes gives "image" or "video", which also names the output folder, so
        // the two runs stay apart.
        const std::string name = input + 2;
        const ToolResult r = Run({input, name == "image" ? "{dir}/in.png" : "{dir}/clip.mkv", "--key", c.key,
                                  "--frames", "2", "--param", "Mix=0", "--param", "Gray=0", "--alpha", "straight",
                                  "--png", "--out", "{dir}/" + name});
        EXPECT_RAN(r);
        // The second frame is checked, so the clip has to be keyed beyond its first picture.
        const Picture8 out = Load(dir / name / "frame_0001.png");
        ASSERT_EQ(out.width, 256);
        ASSERT_EQ(out.height, 12);
        int wrong = 0;
        std::string first;
        // Both counts start again for each input, so the checks after the loop see one input's 768
        // samples and not a sum over two.
        kept = removed = 0;
        for (int y : {1, 6, 10})
            for (int x = 0; x < 256; ++x) {
                // Rows 1, 6 and 10 fall into the three bands, one each.
                const Colour8 in = image.At(x, y), got = out.At(x, y);
                // The key sees the premultiplied 8-bit picture the plugin is given.
                const Colour8 p = qelhost::Premultiplied(in.r, in.g, in.b, in.a);
                // Dividing by the alpha undoes the premultiplying but keeps its 8-bit rounding:
                // 200 at alpha 128 becomes 100, which reads back as 0.781 and not 0.784. The
                // alphas are 255 or 128, so there is no division by zero.
                const double k = c.kept(p.r / static_cast<double>(p.a), p.g / static_cast<double>(p.a),
                                        p.b / static_cast<double>(p.a));
                // The key scales colour and alpha by the same factor. The comparison stays
                // premultiplied because a straight colour means little at low alpha and nothing at
                // 0.
                const double want[4] = {p.r * k, p.g * k, p.b * k, p.a * k};
                // The file's straight colour times its alpha.
                const double have[4] = {got.r * got.a / 255.0, got.g * got.a / 255.0, got.b * got.a / 255.0,
                                        static_cast<double>(got.a)};
                bool differs = false;
                for (int i = 0; i < 4; ++i)
                    differs |= std::fabs(want[i] - have[i]) > 3;
                // wrong counts each differing pixel, but the text is built for the first one only,
                // since the increment is evaluated only when differs is true.
                if (differs && wrong++ == 0)
                    first = "at " + std::to_string(x) + "," + std::to_string(y) + " the file has " +
                            qelhost::ToString(got) + " where the key keeps " + std::to_string(k) + " of " +
                            qelhost::ToString(in);
                kept += k > 0.99;
                removed += k < 0.01;
            }
        EXPECT_EQ(wrong, 0) << first;
    }
    // Guards the case itself: a key that kept or removed everything would hardly test the formula.
    // Pixels on the soft edge count for neither side.
    EXPECT_GT(kept, 50) << "the key keeps a part";
    EXPECT_GT(removed, 50) << "and removes a part";
}

// Softness works differently in the two keys. For luma it is the full width of a ramp centred on
// the threshold: 0.5,0.3 runs from 0.35 to 0.65, and 0.6 with the default 0.08 from 0.56 to 0.64.
// For chroma the ramp starts at the tolerance: 0.3,0.2 runs from 0.3 to 0.5. The short forms pin
// the defaults, so changing a default in the tool means changing these numbers.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyedInput,
    ::testing::Values(
        KeyCase{"LumaSoft", "luma=0.5,0.3",
                [](double r, double g, double b) {
                    return SmoothStep(0.35, 0.65, 0.299 * r + 0.587 * g + 0.114 * b);
                }},
        KeyCase{"LumaHardEdge", "luma=0.3,0",
                [](double r, double g, double b) { return 0.299 * r + 0.587 * g + 0.114 * b >= 0.3 ? 1.0 : 0.0; }},
        KeyCase{"LumaDefaultSoftness", "luma=0.6",
                [](double r, double g, double b) {
                    return SmoothStep(0.56, 0.64, 0.299 * r + 0.587 * g + 0.114 * b);
                }},
        KeyCase{"ChromaGreen", "chroma=00FF00,0.3,0.2",
                [](double r, double g, double b) { return ChromaKept(r, g, b, 0, 1, 0, 0.3, 0.2); }},
        KeyCase{"ChromaDefaults", "chroma=#202020",
                [](double r, double g, double b) {
                    return ChromaKept(r, g, b, 32 / 255.0, 32 / 255.0, 32 / 255.0, 0.25, 0.1);
                }}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// ---- stills, clips, the start and the preroll ----------------------------------

TEST_F(RenderTool, AJpegIsAStillAndAStillGivenAsVideoIsHeld)
{
    // Four flat quadrants, as JPEG.
    const Picture8 quadrants = qelhost::QuadrantPicture(64, 32);
    std::string error;
    ASSERT_TRUE(qelrender::WritePNG((dir / "q.png").string(), quadrants, false, error)) << error;
    ASSERT_TRUE(Ffmpeg("-i '" + (dir / "q.png").string() + "' -q:v 2 '" + (dir / "q.jpg").string() + "'"));

    // The same JPEG goes in through both options, and both must give four equal frames.
    for (const char* input : {"--image", "--video"}) {
        SCOPED_TRACE(input);
        const ToolResult r = Run({input, "{dir}/q.jpg", "--frames", "4", "--param", "Mix=0", "--alpha", "black",
                                  "--png", "--out", std::string("{dir}/") + (input + 2)});
        EXPECT_RAN(r);
        // A real clip that runs short reports that it ended; a single picture must be held
        // silently instead.
        EXPECT_EQ(r.err.find("ended"), std::string::npos) << r.err;
        for (int frame = 0; frame < 4; ++frame) {
            const Picture8 out = Load(dir / (input + 2) / ("frame_000" + std::to_string(frame) + ".png"));
            ASSERT_EQ(out.width, 64) << "the picture's own size";
            ASSERT_EQ(out.height, 32);
            // These are the centres of the four 32x16 quadrants, away from the borders where JPEG
            // blurs colours into each other. The limit of 8 allows for the remaining loss.
            for (auto [x, y] : {std::pair{16, 8}, {48, 8}, {16, 24}, {48, 24}})
                EXPECT_LE(qelhost::MaxChannelDifference(out.At(x, y), quadrants.At(x, y)), 8)
                    << "frame " << frame << " at " << x << "," << y << ": " << qelhost::ToString(out.At(x, y));
        }
    }
}

TEST_F(RenderTool, AJpegTooLargeToHoldIsRefusedBeforeItIsDecoded)
{
    // The width is 16 pixels over the limit of 16384, and the height of 8 keeps the test file
    // small.
    ASSERT_TRUE(Ffmpeg("-f lavfi -i color=c=red:size=16400x8 -frames:v 1 '" + (dir / "wide.jpg").string() + "'"));
    const ToolResult r = Run({"--image", "{dir}/wide.jpg", "--frames", "1", "--out", "{dir}/out"});
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find("wide.jpg is 16400x8 pixels; pictures are at most 16384 pixels a side"), std::string::npos)
        << r.err;
}

TEST_F(RenderTool, AStartPastTheClipsEndSaysHowLongTheClipIs)
{
    // Five frames at 5 fps last exactly 1.00 s, the length that the message has to name.
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=64x36:rate=5 -frames:v 5 '" + (dir / "clip.mp4").string() + "'"));
    const ToolResult r = Run({"--video", "{dir}/clip.mp4", "--start", "2.5", "--frames", "2", "--out", "{dir}/out"});
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find(qeltest::WithDir("--start 2.5 s is past the end of {dir}/clip.mp4, which is 1.00 s long", dir)),
              std::string::npos)
        << r.err;
    // The start is refused before any picture is written.
    EXPECT_FALSE(fs::exists(dir / "out/frame_0000.png"));
}

// A preroll renders the frames before the first one written: the render's
// first frame is the frame of a render that began that much earlier.
TEST_F(RenderTool, APrerollFillsTheEffectsHistoryBeforeTheFirstFrame)
{
    // Ten frames at 5 fps last 2 s, more than the 1.0 s that the latest render reaches. The
    // lossless codec adds no coding loss of its own to the comparisons.
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=160x90:rate=5 -frames:v 10 -c:v ffv1 '" + (dir / "clip.mkv").string() +
                       "'"));
    struct Input {
        const char* name;
        std::vector<std::string> args;
    };
    for (const Input& input : {Input{"scene", {"--scene", "--size", "160x90"}}, Input{"video", {"--video", "{dir}/clip.mkv"}}}) {
        SCOPED_TRACE(input.name);
        const std::string out = "{dir}/" + std::string(input.name);
        // args is taken by value because the input and the common options are appended to it.
        // Every render gets a folder of its own below the input's name.
        auto render = [&](std::vector<std::string> args, const std::string& folder) {
            args.insert(args.end(), input.args.begin(), input.args.end());
            args.insert(args.end(), {"--fps", "5", "--param", "Block=0.08", "--png", "--out", out + "/" + folder});
            const ToolResult r = Run(args);
            EXPECT_RAN(r);
            return r;
        };
        // 0.4 s of preroll at 5 fps is two frames, at 0.4 and 0.6 s, so the two written frames
        // show 0.8 and 1.0 s.
        const ToolResult prerolled = render({"--start", "0.8", "--preroll", "0.4", "--frames", "2"}, "prerolled");
        EXPECT_NE(prerolled.out.find("Rendered 2 frames"), std::string::npos) << prerolled.out;
        EXPECT_NE(prerolled.out.find("after 2 preroll frames"), std::string::npos) << prerolled.out;
        EXPECT_FALSE(fs::exists(dir / input.name / "prerolled/frame_0002.png")) << "the preroll is not written";
        render({"--start", "0.4", "--frames", "4"}, "earlier");
        // The same first moment, 0.8 s, without any preroll, for the contrast check below.
        render({"--start", "0.8", "--frames", "1"}, "cold");
        const fs::path base = dir / input.name;
        for (int i = 0; i < 2; ++i) {
            // The earlier render begins at 0.4 s, so its frames 2 and 3 show 0.8 and 1.0 s, the
            // times of the prerolled frames 0 and 1. They must match exactly.
            const qelhost::PictureDifference same =
                qelhost::Compare(Load(base / "prerolled" / ("frame_000" + std::to_string(i) + ".png")),
                                 Load(base / "earlier" / ("frame_000" + std::to_string(i + 2) + ".png")), 0);
            EXPECT_EQ(same.differingPixels, 0) << "frame " << i << " first differs at " << same.firstX << ","
                                               << same.firstY;
        }
        // Shows that history matters at this moment. If the cold frame looked the same, the
        // equality above would say nothing about the preroll.
        EXPECT_GT(qelhost::Compare(Load(base / "prerolled/frame_0000.png"), Load(base / "cold/frame_0000.png"), 8)
                      .differingPixels,
                  50)
            << "without the preroll the first frame has no history";
        // A preroll longer than the time before the start holds the first picture.
        render({"--preroll", "1", "--frames", "1"}, "from0");
        EXPECT_TRUE(fs::exists(base / "from0/frame_0000.png"));
    }
}

// In the cases below, exit code 2 goes with a wrong command line and 1 with files, plugins or
// programs that cannot be used.
struct ErrorCase {
    const char* name;
    std::vector<std::string> args;
    std::string environment;
    int code;
    std::vector<std::string> messages;  // each must appear on standard error
};
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class RenderToolErrors : public RenderTool, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(RenderToolErrors, SayWhatIsWrongAndExitNonZero)
{
    const ErrorCase& c = GetParam();
    // The text file is there for every case: some use it as a picture, a video or a plugin, and
    // one as a path component where a folder is needed. The unnamed stream closes at the end of
    // the statement, so the text is on disk before the tool starts.
    std::ofstream(dir / "notes.txt") << "not a picture\n";
    // The small defaults come first and the case's own arguments after them. The case with --out
    // under a file depends on this order, since it needs the later value to count.
    std::vector<std::string> args{"--size", "32x18", "--frames", "1", "--out", "{dir}/out"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolResult r = Run(args, c.environment);
    EXPECT_EQ(r.code, c.code) << r.err;
    for (const std::string& text : c.messages) {
        // Expected texts may hold {dir} as well, and it is replaced by the real folder before the
        // search.
        const std::string message = qeltest::WithDir(text, dir);
        EXPECT_NE(r.err.find(message), std::string::npos) << "missing: " << message << "\nstderr:\n" << r.err;
    }
}

// A test library whose behaviour is chosen by the QEL_FAKE_PLUGIN variable, as in the cases for a
// source plugin and for missing plugin information.
const std::string kFake = QEL_FAKE_PLUGIN_PATH;

// Some cases need more than their arguments: NoFfmpegForMp4 points PATH at a folder that does not
// exist so that ffmpeg cannot be found, and FailedInstance expects the shader error printed by the
// plugin to be passed on after the tool's own message.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenderToolErrors,
    ::testing::Values(
        ErrorCase{"UnknownParameter", {"--param", "Blok=0.04"}, "", 2,
                  {"no parameter \"Blok\"", "its parameters are: Block, Mosh,", "Render Scale"}},
        ErrorCase{"ValueAboveTheRange", {"--param", "Mosh=2"}, "", 2,
                  {"value 2 for \"Mosh\" is outside its range 0 to 1"}},
        ErrorCase{"ValueNotANumber", {"--param", "Block=big"}, "", 2,
                  {"\"big\" is not a number; \"Block\" takes a number from 0.006 to 0.08"}},
        ErrorCase{"UnknownOption", {"--param", "Render Scale=40%"}, "", 2,
                  {"\"Render Scale\" has no option \"40%\"", "0 \"Auto\", 1 \"Full\", 2 \"75%\", 3 \"50%\""}},
        ErrorCase{"OptionNumberOutOfRange", {"--param", "Render_Scale=4"}, "", 2, {"has no option \"4\""}},
        ErrorCase{"BadSweepValue", {"--sweep", "Mosh=0,x"}, "", 2, {"\"x\" is not a number"}},
        ErrorCase{"SweepWithOtherOutputs", {"--sweep", "Mosh=0,1", "--mp4"}, "", 2,
                  {"does not combine with --png, --mp4"}},
        ErrorCase{"UnknownCommandLineOption", {"--colour"}, "", 2, {"unknown option \"--colour\""}},
        ErrorCase{"NoFrames", {"--frames", "0"}, "", 2, {"--frames takes a whole number"}},
        ErrorCase{"MissingImage", {"--image", "{dir}/missing.png"}, "", 1,
                  {"cannot read {dir}/missing.png: No such file or directory"}},
        ErrorCase{"ImageNotAPicture", {"--image", "{dir}/notes.txt"}, "", 1,
                  {"{dir}/notes.txt is not a picture or video that ffmpeg can read"}},
        ErrorCase{"BadKey", {"--key", "luma=1.5"}, "", 2, {"--key takes luma=THRESHOLD[,SOFTNESS] or chroma=RRGGBB"}},
        ErrorCase{"BadKeyColour", {"--key", "chroma=00FF0"}, "", 2, {"not \"chroma=00FF0\""}},
        ErrorCase{"SizeWithAnotherLetter", {"--size", "32y18"}, "", 2, {"--size takes WIDTHxHEIGHT"}},
        ErrorCase{"MissingVideo", {"--video", "{dir}/missing.mp4"}, "", 1,
                  {"cannot read {dir}/missing.mp4: No such file or directory"}},
        ErrorCase{"VideoNotAVideo", {"--video", "{dir}/notes.txt"}, "", 1,
                  {"{dir}/notes.txt is not a picture or video that ffmpeg can read"}},
        ErrorCase{"MissingPlugin", {"--plugin", "{dir}/missing.so"}, "", 1,
                  {"cannot read the plugin {dir}/missing.so: No such file or directory"}},
        ErrorCase{"PluginNotALibrary", {"--plugin", "{dir}/notes.txt"}, "", 1, {"cannot load the plugin"}},
        ErrorCase{"LibraryWithoutPlugMain", {"--plugin", QEL_NO_PLUGMAIN_PATH}, "", 1,
                  {"is not an FFGL plugin: it exports no plugMain"}},
        ErrorCase{"SourceNotEffect", {"--plugin", kFake}, "QEL_FAKE_PLUGIN=source", 1,
                  {"is an FFGL source plugin, not an effect"}},
        ErrorCase{"PluginWithoutInformation", {"--list", "--plugin", kFake}, "QEL_FAKE_PLUGIN=no-info", 1,
                  {"gives no plugin information: it is not an FFGL plugin"}},
        ErrorCase{"FailedInstance", {"--plugin", kFake}, "", 1,
                  {"the plugin could not make an instance (FF_INSTANTIATE_GL failed); it printed:\n"
                   "fake: fragment shader failed to compile: 0:12(3): error: undeclared identifier"}},
        ErrorCase{"NoFfmpegForMp4", {"--mp4"}, "PATH=/nonexistent", 1,
                  {"MP4 output needs the ffmpeg command, which is not on PATH"}},
        ErrorCase{"OutputFolderUnderAFile", {"--out", "{dir}/notes.txt/out"}, "", 1,
                  {"cannot make the output folder {dir}/notes.txt/out"}}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

}  // namespace
