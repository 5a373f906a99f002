// The main program drawn by screen cells gives the full program's pixels: the
// taps variant (or, above 4,000,000 pixels, the variant that reads the
// inertia low-pass field) over the cells the marking pass marks, its still
// twin (no inertia block) over the others, both into the scissor rectangles
// of their cells, on a spring field with a displaced body in part of the
// frame, and values just under the still threshold, far out-of-range and not
// finite elsewhere. With the studio look and the taps, each of the two also
// without the look's outline tube over the cells the tube's marks leave, on a
// mask field whose contour crosses some cells.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <tuple>
#include <limits>
#include <string>

#include "GLTestSupport.h"
#include "effect_program_support.h"
#include "effects/ShardwaltzShader.h"
#include "fx/pipeline/InertiaTiles.h"
#include "fx/pipeline/MainVariants.h"
#include "fx/pipeline/PassUtil.h"
#include "fx/pipeline/Physics.h"
#include "fx/pipeline/QuadShaders.h"
#include "support/FXHarness.h"

using namespace qelhost;

namespace {

using effecttest::kPluginParams;
using effecttest::PluginSwitches;
using effecttest::QuickstartHeader;

constexpr int kW = 320, kH = 180;            // 5 x 3 cells, the last row and column partial
constexpr int kFieldW = 240, kFieldH = 135;  // 1.33 pixels a texel, as fine as the plugin's at this size

// A picture with detail at every pixel, so that any displacement shows;
// transparent in its right quarter, where the studio look's shadows show.
PictureF Detail(int w, int h)
{
    PictureF p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float r = 0.5f + 0.5f * std::sin(1.3f * x + 0.2f * y), g = 0.5f + 0.5f * std::cos(0.9f * y - 0.4f * x);
            p.At(x, y) = x < w * 3 / 4 ? ColourF{r, g, (x ^ y) % 7 / 7.0f, 1.0f} : ColourF{};
        }
    return p;
}

// The spring field: at rest except where `spots` put a displacement.
struct Spot {
    int x, y;
    float dx, dy;
};

class InertiaCells : public effecttest::ShaderGL {
protected:
    void TearDown() override
    {
        tiles.Release();
        for (ffglex::ShaderProgram& p : cellPrograms)
            p.Release();
        lowPassProgram.Release();
        lowPass.Release();
        ShaderGL::TearDown();
    }

    // The mask field: a body whose wide blur (b) falls from 1 to 0 between
    // 15 and 45 texels from the texel (100, 60), where the studio look's
    // tube shows; `full` 1 everywhere ("Full Frame"); `odd` one texel far
    // from the body (in cell (4, 2)), written into b.
    void Bind(const std::vector<Spot>& spots, float rest, bool full = false, float odd = 0.0f)
    {
        bindings.clear();
        textures.clear();
        Texture("inputTexture", 0, Detail(kW / 2, kH / 2), GL_LINEAR);
        PictureF mask(kFieldW, kFieldH);
        for (int y = 0; y < kFieldH; ++y)
            for (int x = 0; x < kFieldW; ++x) {
                const float m =
                    full ? 1.0f : std::clamp(1.5f - std::hypot(x - 100.0f, y - 60.0f) / 30.0f, 0.0f, 1.0f);
                mask.At(x, y) = ColourF{m, m * 0.9f, m, 0.3f + 0.002f * x};
            }
        mask.At(220, 120).b = odd;
        Texture("maskField", 1, mask, GL_LINEAR);
        maskTexture = textures.back()->Handle();
        Texture("motionField", 3, effecttest::Solid(12, 8, ColourF{0.5f, 0.0f, 0.5f, 1.0f}), GL_NEAREST);
        PictureF phys(kFieldW, kFieldH);
        for (int y = 0; y < kFieldH; ++y)
            for (int x = 0; x < kFieldW; ++x)  // below the threshold, both signs
                phys.At(x, y) = ColourF{0.3f, -0.2f, (x + y) % 2 ? rest : -rest, (x % 3 ? rest : -rest) * 0.35f};
        for (const Spot& s : spots)
            phys.At(s.x, s.y) = ColourF{0.3f, -0.2f, s.dx, s.dy};
        Texture("physField", 5, phys, GL_LINEAR);
        physTexture = textures.back()->Handle();
        if (source == fx::InertiaSource::Field)
            MakeLowPass();
    }

    // The plugin's inertia low-pass of the spring field, half floats as there.
    void MakeLowPass()
    {
        lowPassProgram.Release();
        ASSERT_TRUE(lowPassProgram.Build(fx::kQuadVS, fx::WithPrelude(fx::kInertiaFS)));
        ASSERT_TRUE(fx::MakeTarget(lowPass, kFieldW, kFieldH, GL_RGBA16F));
        glUseProgram(lowPassProgram.ProgramId());
        lowPassProgram.SetUniform("physTex", 0);
        lowPassProgram.SetUniform("aspYX", kLowPassAspect);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, physTexture);
        fx::DrawPass(quad, lowPass);
        glBindTexture(GL_TEXTURE_2D, 0);
        glUseProgram(0);
        bindings.push_back({"inertiaField", 6, lowPass.Texture()});
    }

    void Uniforms(ffglex::ShaderProgram& p, float inertia, float studio)
    {
        const std::pair<const char*, float> values[] = {
            {"Block", 0.05f}, {"Mosh", 0.8f},    {"Magenta", 0.9f},  {"Cyan", 0.5f},     {"Gray", 1.0f},
            {"Volume_3D", 0.0f}, {"Mix", 0.9f}, {"Studio_3D", studio}, {"Inertia", inertia}, {"Scope", 1.0f},
            {"time", 1.37f}};
        for (const auto& [name, value] : values)
            p.SetUniform(name, value);
        p.SetUniform("fxInertiaPre", source == fx::InertiaSource::Field ? 1.0f : 0.0f);
    }

    // The full program over the whole target.
    PictureF Full(float inertia, float studio = 0.0f)
    {
        EXPECT_TRUE(Build(QuickstartHeader(kPluginParams) + fx::AssembleEffectSource(effects::kShardwaltzFS, PluginSwitches())));
        return Draw(kW, kH, [&](ffglex::ShaderProgram& p) {
            p.SetUniform("fieldTexel", 1.0f / kFieldW, 1.0f / kFieldH);
            Uniforms(p, inertia, studio);
        });
    }

    // The marks, then the two cell programs (four with the studio look and
    // the taps, the tube's marks made); the target starts at -7, so a pixel
    // no program draws shows.
    PictureF ByCells(float inertia, float studio = 0.0f, bool splitTube = true)
    {
        const std::string header = QuickstartHeader(kPluginParams);
        const bool field = source == fx::InertiaSource::Field;
        fx::ProgramVariant v = fx::ChooseVariant(PluginSwitches(), true, studio, 0.0f, field);
        EXPECT_EQ(v.inertia, source);
        fx::ProgramVariant twin = v;
        twin.inertia = fx::InertiaSource::Still;
        const bool tube = v.studio3D && splitTube && !field;
        fx::ProgramVariant tapsPlain = v, stillPlain = twin;
        tapsPlain.rimTube = stillPlain.rimTube = false;
        EXPECT_TRUE(fx::InertiaTiles::Supported());
        EXPECT_TRUE(tiles.Build());
        const fx::ProgramVariant variants[4] = {v, twin, tapsPlain, stillPlain};
        for (int i = 0; i < (tube ? 4 : 2); ++i)
            EXPECT_TRUE(fx::InertiaTiles::BuildCellProgram(
                cellPrograms[i], header + fx::AssembleEffectSource(effects::kShardwaltzFS, PluginSwitches(), variants[i]),
                cellUniforms[i]));
        EXPECT_TRUE(tiles.Prepare(kW, kH, maxCells));
        tiles.Mark(quad, physTexture, kFieldW, kFieldH, static_cast<float>(kW), static_cast<float>(kH), inertia,
                   field ? kLowPassAspect : -1.0f, tube ? maskTexture : 0, kFieldW, kFieldH);
        EXPECT_EQ(tiles.TubeMarked(), tube);

        target.Release();
        EXPECT_TRUE(target.Initialise(kW, kH, GL_RGBA32F));
        glBindFramebuffer(GL_FRAMEBUFFER, target.FramebufferId());
        glViewport(0, 0, kW, kH);
        glClearColor(-7.0f, -7.0f, -7.0f, -7.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        struct CellDraw {
            int program;
            bool marked;
            int tube;
        };
        const std::vector<CellDraw> draws = tube ? std::vector<CellDraw>{{0, true, 1}, {1, false, 1}, {2, true, 0}, {3, false, 0}}
                                                 : std::vector<CellDraw>{{0, true, -1}, {1, false, -1}};
        for (const CellDraw& d : draws) {
            ffglex::ShaderProgram* cellProgram = &cellPrograms[d.program];
            glUseProgram(cellProgram->ProgramId());
            cellProgram->SetUniform("resolution", static_cast<float>(kW), static_cast<float>(kH));
            cellProgram->SetUniform("maxUV", 1.0f, 1.0f);
            cellProgram->SetUniform("fieldTexel", 1.0f / kFieldW, 1.0f / kFieldH);
            Uniforms(*cellProgram, inertia, studio);
            for (const Binding& b : bindings) {
                cellProgram->SetUniform(b.sampler, b.unit);
                glActiveTexture(GL_TEXTURE0 + b.unit);
                glBindTexture(GL_TEXTURE_2D, b.texture);
            }
            tiles.Draw(cellUniforms[d.program], quad, d.marked, d.tube);
        }
        EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST)) << "the scissor test is left as it was";
        glUseProgram(0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return ReadPixelsF(target.FramebufferId(), 0, 0, kW, kH);
    }

    // Pixels whose bits differ.
    static int Differing(const PictureF& a, const PictureF& b)
    {
        int n = 0;
        for (size_t i = 0; i < a.pixels.size(); ++i)
            n += std::memcmp(&a.pixels[i], &b.pixels[i], sizeof(ColourF)) != 0;
        return n;
    }

    // The low-pass takes its taps with the viewport's aspect; a hair wider
    // than the main program's here, as a viewport can differ from it.
    static constexpr float kLowPassAspect = 0.5625f * 1.01f;
    fx::InertiaSource source = fx::InertiaSource::Taps;
    int maxCells = fx::InertiaTiles::kMaxCells;
    fx::InertiaTiles tiles;
    // The inertia variant, its still twin, and both without the studio look's tube.
    ffglex::ShaderProgram cellPrograms[4];
    fx::CellUniforms cellUniforms[4];
    ffglex::ShaderProgram lowPassProgram;
    ffglex::FramebufferTexture lowPass;
    GLuint physTexture = 0, maskTexture = 0;
};

TEST_F(InertiaCells, TheTwoCellProgramsDrawTheFullProgramsPixels)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        std::vector<Spot> spots;
        float rest, inertia;
        bool someMarked, someStill;
        float studio = 0.0f;
        bool fullFrame = false;  // the mask 1 everywhere
        float odd = 0.0f;        // the mask's b at one texel far from the body
        bool someTube = false, someWithout = false;
    };
    // The body's texel (100, 52) lies near the corner of cell (2, 1); its
    // reach crosses into the neighbouring cells, so a reach taken too short
    // leaves moved pixels to the still program.
    const Case cases[] = {
        {"a body in the middle", {{100, 52, 0.08f, -0.06f}}, 0.0014f, 1.0f, true, true},
        {"the same at twice the gain", {{100, 52, 0.08f, -0.06f}}, 0.0014f, 2.0f, true, true},
        {"a body at the corner", {{0, 0, -0.03f, 0.05f}}, 0.0f, 1.0f, true, true},
        {"just above the threshold", {{200, 100, 0.0016f, 0.0f}}, 0.0f, 1.0f, true, true},
        {"not a number", {{200, 15, nan, 0.0f}}, 0.0f, 1.0f, true, true},
        {"infinity", {{25, 110, 0.0f, -inf}}, 0.0f, 1.0f, true, true},
        {"the gain at 0", {{100, 52, 0.08f, -0.06f}}, 0.001f, 0.0f, false, true},
        {"at rest", {}, 0.0014f, 1.0f, false, true},
        // The studio look: the tube's cells around the body's contour; a
        // mask texel inside the window, or not finite, far from the body
        // marks its cell too, and so does a faint one below the window that
        // the shadows see (their samples are taken off the pixel, so the
        // pixel's own b does not give them there); "Full Frame" leaves no
        // cell to the tube.
        {"studio, a body in the middle", {{100, 52, 0.08f, -0.06f}}, 0.0014f, 1.0f, true, true, 0.5f, false, 0.0f,
         true, true},
        {"studio at 1, at rest", {}, 0.0f, 1.0f, false, true, 1.0f, false, 0.0f, true, true},
        {"studio, a mask texel in the window", {}, 0.0f, 1.0f, false, true, 1.0f, false, 0.57f, true, true},
        {"studio, a mask texel not a number", {}, 0.0f, 1.0f, false, true, 0.5f, false, nan, true, true},
        {"studio, a faint mask texel", {}, 0.0f, 1.0f, false, true, 0.5f, false, 0.2f, true, true},
        {"studio, Full Frame", {{100, 52, 0.08f, -0.06f}}, 0.0f, 1.0f, true, true, 0.5f, true, 1.0f, false, true},
    };
    for (fx::InertiaSource inertiaSource : {fx::InertiaSource::Taps, fx::InertiaSource::Field})
        for (const Case& c : cases) {
            source = inertiaSource;
            const char* by = source == fx::InertiaSource::Field ? " (low-pass field)" : " (taps)";
            if (c.studio > 0.0f && source == fx::InertiaSource::Field)
                continue;  // the tube is split by cells with the taps only
            Bind(c.spots, c.rest, c.fullFrame, c.odd);
            // The studio cases against the two programs with the tube: the
            // Still twin with the studio look differs from the full program by
            // a unit in the last place at some pixels of the tube (the
            // compiler shares the effect's and the look's sample position
            // there), which the split must neither mend nor add to.
            const PictureF full = c.studio > 0.0f ? ByCells(c.inertia, c.studio, false) : Full(c.inertia, c.studio);
            const PictureF cells = ByCells(c.inertia, c.studio);
            const float marked = tiles.MarkedFraction();
            EXPECT_EQ(marked > 0.0f, c.someMarked) << c.what << by << ": " << marked;
            EXPECT_EQ(marked < 1.0f, c.someStill) << c.what << by << ": " << marked;
            if (c.studio > 0.0f) {
                EXPECT_EQ(tiles.CellPixels(0, 1) + tiles.CellPixels(1, 1) > 0, c.someTube) << c.what;
                EXPECT_EQ(tiles.CellPixels(0, 0) + tiles.CellPixels(1, 0) > 0, c.someWithout) << c.what;
            }
            EXPECT_EQ(Differing(full, cells), 0) << c.what << by;
        }
    EXPECT_EQ(GLErrorText(), "");
}

// Big targets get bigger cells, so that they take fewer draws: here, with
// fewer cells allowed, 128 and 256 pixels a side (the last column and row
// partial), the two programs still draw every pixel of the full program.
TEST_F(InertiaCells, BiggerCellsDrawTheFullProgramsPixelsToo)
{
    struct Case {
        int maxCells, side, columns, rows;
    } const sizes[] = {{14, 128, 3, 2}, {6, 128, 3, 2}, {5, 256, 2, 1}};
    struct Scene {
        const char* what;
        std::vector<Spot> spots;
        float studio;
    } const scenes[] = {
        {"a body in the middle", {{100, 52, 0.08f, -0.06f}}, 0.0f},
        {"a body at the corner", {{0, 0, -0.03f, 0.05f}}, 0.0f},
        {"studio, a body in the middle", {{100, 52, 0.08f, -0.06f}}, 0.5f},
    };
    for (const Case& size : sizes)
        for (const Scene& scene : scenes) {
            SCOPED_TRACE(std::string(scene.what) + ", at most " + std::to_string(size.maxCells) + " cells");
            maxCells = size.maxCells;
            Bind(scene.spots, 0.0014f, false, 0.0f);
            const PictureF full = scene.studio > 0.0f ? ByCells(1.0f, scene.studio, false) : Full(1.0f, 0.0f);
            const PictureF cells = ByCells(1.0f, scene.studio);
            EXPECT_EQ(tiles.CellSide(), size.side);
            EXPECT_EQ(tiles.Columns(), size.columns);
            EXPECT_EQ(tiles.Rows(), size.rows);
            const float marked = tiles.MarkedFraction();
            EXPECT_GT(marked, 0.0f);
            EXPECT_LT(marked, 1.0f);
            EXPECT_EQ(tiles.CellPixels(1, -1) + tiles.CellPixels(0, -1), static_cast<long long>(kW) * kH);
            EXPECT_EQ(Differing(full, cells), 0);
        }
    maxCells = fx::InertiaTiles::kMaxCells;
    ASSERT_TRUE(tiles.Prepare(3840, 2160));
    EXPECT_EQ(tiles.CellSide(), 128) << "3840 x 2160: 60 x 34 cells of 64 pixels";
    EXPECT_EQ(tiles.Columns() * tiles.Rows(), 30 * 17);
    ASSERT_TRUE(tiles.Prepare(2560, 1440));
    EXPECT_EQ(tiles.CellSide(), 64) << "2560 x 1440: 40 x 23 cells";
    EXPECT_EQ(GLErrorText(), "");
}

// The comparison above proves something only where the taps move pixels near
// the edge of their reach: drawn with the still program everywhere, the body
// case differs, also outside the cell that holds the body.
TEST_F(InertiaCells, TheBodyMovesPixelsInCellsAroundIt)
{
    Bind({{100, 52, 0.08f, -0.06f}}, 0.0014f);
    const PictureF full = Full(1.0f);
    fx::ProgramVariant stillVariant = fx::ChooseVariant(PluginSwitches(), true, 0.0f, 0.0f, false);
    stillVariant.inertia = fx::InertiaSource::Still;
    ASSERT_TRUE(Build(QuickstartHeader(kPluginParams) + fx::AssembleEffectSource(effects::kShardwaltzFS, PluginSwitches(), stillVariant)));
    const PictureF plain = Draw(kW, kH, [&](ffglex::ShaderProgram& p) {
        p.SetUniform("fieldTexel", 1.0f / kFieldW, 1.0f / kFieldH);
        Uniforms(p, 1.0f, 0.0f);
    });
    // Texel 100 of 240 is at x 134 (cell column 2, six pixels in); texel 52
    // of 135 at y 70 (cell row 1). The taps reach 7 pixels each way.
    int outside = 0, inside = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const size_t i = static_cast<size_t>(y * kW + x);
            if (std::memcmp(&full.pixels[i], &plain.pixels[i], sizeof(ColourF)) == 0)
                continue;
            const bool inCell = x / 64 == 2 && y / 64 == 1;
            (inCell ? inside : outside) += 1;
        }
    EXPECT_GT(inside, 0);
    EXPECT_GT(outside, 0);
}

// The same for the studio look's tube: without it the pixels differ, so the
// comparison above covers cells where the tube shows.
TEST_F(InertiaCells, TheTubeShowsAroundTheContour)
{
    Bind({}, 0.0f);
    const PictureF full = Full(0.0f, 0.5f);
    fx::ProgramVariant plain = fx::ChooseVariant(PluginSwitches(), true, 0.5f, 0.0f, false);
    plain.inertia = fx::InertiaSource::Still;
    plain.rimTube = false;
    ASSERT_TRUE(plain.studio3D);
    ASSERT_TRUE(Build(QuickstartHeader(kPluginParams) + fx::AssembleEffectSource(effects::kShardwaltzFS, PluginSwitches(), plain)));
    const PictureF without = Draw(kW, kH, [&](ffglex::ShaderProgram& p) {
        p.SetUniform("fieldTexel", 1.0f / kFieldW, 1.0f / kFieldH);
        Uniforms(p, 0.0f, 0.5f);
    });
    EXPECT_GT(Differing(full, without), 500);
}

// The studio look's shadows sample the mask off the pixel, up and to the
// left: a faint mask texel just beyond a cell's own footprint marks it when
// the cell's shadow samples reach the texel, and not when the texel lies as
// far the other way. At the plugin's field for 1920 x 1080 (480 x 270, four
// pixels a texel, a cell 16 texels a side) the drop shadow's offset, 9.6 x
// 8.6 texels, is more than a block of the marks.
TEST_F(InertiaCells, AFaintMaskTexelMarksTheCellsWhoseShadowsSampleIt)
{
    constexpr int fw = 480, fh = 270, w = 1920, h = 1080;
    struct Case {
        const char* what;
        int x, y;  // the faint texel
        bool marked;
    } const cases[] = {
        // Cell (10, 8) covers texels 160 to 175 and 128 to 143; its pixels'
        // drop shadow samples x - 9.6, y + 8.6.
        {"under the drop shadow's samples", 151, 145, true},
        {"as far the other way", 184, 126, false},
        {"nowhere near", 400, 30, false},
    };
    PictureF still(fw, fh, ColourF{});
    Texture("physField", 0, still, GL_LINEAR);
    const GLuint phys = textures.back()->Handle();
    ASSERT_TRUE(tiles.Build());
    ASSERT_TRUE(tiles.Prepare(w, h));
    for (const Case& c : cases) {
        PictureF mask(fw, fh, ColourF{});
        mask.At(c.x, c.y) = ColourF{0.2f, 0.2f, 0.2f, 0.5f};
        Texture("maskField", 1, mask, GL_LINEAR);
        tiles.Mark(quad, phys, fw, fh, static_cast<float>(w), static_cast<float>(h), 1.0f, -1.0f,
                   textures.back()->Handle(), fw, fh);
        ASSERT_TRUE(tiles.TubeMarked());
        const PictureF marks = ReadPixelsF(tiles.Marks().FramebufferId(), 0, 0, tiles.Marks().Width(),
                                           tiles.Marks().Height());
        EXPECT_EQ(marks.At(10, 8).g > 0.5f, c.marked) << c.what;
        // The texel's own cell is marked in every case.
        EXPECT_GT(marks.At(c.x / 16, c.y / 16).g, 0.5f) << c.what;
    }
    EXPECT_EQ(GLErrorText(), "");
}

}  // namespace

namespace {

// A bright square crossing a gradient, as the benchmark's picture.
Picture8 Crossing(int w, int h, int frame)
{
    Picture8 p = GradientPicture(w, h, Colour8{30, 60, 110, 255}, Colour8{120, 80, 40, 255});
    const int size = h / 5;
    p.Fill((frame * w / 40) % std::max(1, w - size), h / 3, size, size, Colour8{250, 240, 220, 255});
    return p;
}

// Through the plugin: a frame with the taps draws them by cells, and a
// moving square marks some cells and leaves others; with "Inertia" at 0 no
// cell is marked.
class InertiaCellsPlugin : public qeltest::GLTest {};

TEST_F(InertiaCellsPlugin, AMovingPictureMarksSomeCells)
{
    const int w = 320, h = 180;
    testfx::FXHarness plugin;
    ASSERT_TRUE(plugin.Start(w, h));
    InputTexture input;
    RenderTarget output;
    ASSERT_TRUE(input.Create(Crossing(w, h, 0)) && output.Create(w, h));
    float least = 1.0f, most = 0.0f;
    for (int frame = 0; frame < 24; ++frame) {
        plugin.Set("Inertia", frame < 20 ? 1.0f : 0.0f);
        ASSERT_TRUE(input.Update(Crossing(w, h, frame)));
        ASSERT_EQ(plugin.Frame(input.TextureInfo(), output), FF_SUCCESS);
        ASSERT_TRUE(plugin.fx->LastFrameByCells()) << frame;
        const float marked = plugin.fx->InertiaCells().MarkedFraction();
        if (frame >= 8 && frame < 20) {
            least = std::min(least, marked);
            most = std::max(most, marked);
        }
        if (frame >= 20) {
            EXPECT_EQ(marked, 0.0f) << frame;
        }
    }
    EXPECT_GT(most, 0.0f);
    EXPECT_LT(least, 1.0f);
    plugin.Stop();
}

}  // namespace
