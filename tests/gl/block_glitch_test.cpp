// The block glitch effect program with synthetic fields: which blocks get the
// cyan frame, and where a glitched block takes its tile colour from. The
// motion field has one texel per block; the mask and body fields are flat.
#include "effect_program_support.h"
#include "effects/ShardwaltzShader.h"
#include "fx/ShaderAssembly.h"
#include "tools/hostlib/HostGL.h"
#include "tools/hostlib/Pictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using namespace effecttest;

// 140 x 100 pixels (aspect 1.4) with Block 0.2: square blocks of 20 pixels,
// a grid of 7 x 5 blocks, and block (i, j) covers pixels 20i..20i+19, 20j..20j+19.
constexpr int kW = 140, kH = 100, kBlockPx = 20, kCols = kW / kBlockPx, kRows = kH / kBlockPx;
constexpr float kBlock = 0.2f, kAspect = float(kW) / float(kH);

struct Knobs {
    float mosh = 1, magenta = 1, cyan = 0.6f, gray = 1;
};

class BlockGlitchGL : public ShaderGL {
protected:
    void SetUp() override
    {
        ShaderGL::SetUp();
        ASSERT_TRUE(Build(QuickstartHeader(kPluginParams) + fx::AssembleEffectSource(effects::kShardwaltzFS, PluginSwitches())));
    }

    // The input picture and a motion history per block (kCols x kRows texels);
    // flat mask field, resting body.
    void Bind(const PictureF& input, const PictureF& motion)
    {
        bindings.clear();
        textures.clear();
        Texture("inputTexture", 0, input, GL_LINEAR);
        Texture("maskField", 1, Solid(8, 8, {}), GL_LINEAR);
        Texture("physField", 2, Solid(8, 8, {}), GL_LINEAR);
        Texture("motionField", 3, motion, GL_NEAREST);
        Texture("inertiaField", 4, Solid(8, 8, {}), GL_LINEAR);
    }

    PictureF Run(const Knobs& k, float time)
    {
        return Draw(kW, kH, [&](ffglex::ShaderProgram& p) {
            p.SetUniform("time", time);
            p.SetUniform("Block", kBlock);
            p.SetUniform("Mosh", k.mosh);
            p.SetUniform("Magenta", k.magenta);
            p.SetUniform("Cyan", k.cyan);
            p.SetUniform("Gray", k.gray);
            p.SetUniform("Volume_3D", 0.0f);
            p.SetUniform("Mix", 1.0f);
            p.SetUniform("Studio_3D", 0.0f);
            p.SetUniform("Inertia", 1.0f);  // the wrapper runs, but the body rests
            p.SetUniform("fxInertiaPre", 0.0f);
            p.SetUniform("Scope", 0.0f);
            p.SetUniform("Luma_Key", 0.12f);
        });
    }
};

// A kCols x kRows map drawn top row first, one character per block.
std::vector<std::string> Rows(std::initializer_list<const char*> rows) { return {rows.begin(), rows.end()}; }
char At(const std::vector<std::string>& map, int col, int row) { return map[kRows - 1 - row][col]; }

// The cyan frame goes on all four sides of every moving block that has a
// still neighbour (history below 0.25) on at least one side.
TEST_F(BlockGlitchGL, CyanFrameMarksEveryBorderBlockOfAMovingRegion)
{
    struct Case {
        const char* what;
        // Motion history: '.' 0, '#' 1, 'o' exactly 0.25, '-' 0.2499.
        std::vector<std::string> motion;
        // Expected look: '.' still, 'g' glitched without frame, 'F' glitched with frame.
        std::vector<std::string> look;
    };
    const Case cases[] = {
        {"a single moving block",
         Rows({".......", ".......", "...#...", ".......", "......."}),
         Rows({".......", ".......", "...F...", ".......", "......."})},
        {"a 5 x 3 region: its inner blocks have moving neighbours all round",
         Rows({".......", ".#####.", ".#####.", ".#####.", "......."}),
         Rows({".......", ".FFFFF.", ".FgggF.", ".FFFFF.", "......."})},
        {"a strip along the left edge: outside the picture reads as the edge block",
         Rows({"###....", "###....", "###....", "###....", "###...."}),
         Rows({"ggF....", "ggF....", "ggF....", "ggF....", "ggF...."})},
        {"the whole picture moving", Rows({"#######", "#######", "#######", "#######", "#######"}),
         Rows({"ggggggg", "ggggggg", "ggggggg", "ggggggg", "ggggggg"})},
        {"neighbours at exactly 0.25 count as moving",
         Rows({".......", "...o...", "..o#o..", "...o...", "......."}),
         Rows({".......", "...F...", "..FgF..", "...F...", "......."})},
        {"neighbours at 0.2499 count as still",
         Rows({".......", "...-...", "..-#-..", "...-...", "......."}),
         Rows({".......", ".......", "...F...", ".......", "......."})},
    };

    const Knobs k;
    const float tint[3] = {1.0f, 0.1f, 0.75f}, cyan[3] = {0.2f, 0.85f, 1.0f};
    struct Input {
        const char* what;
        ColourF straight;  // flat picture: every tile shows this colour too
        float alpha;
    };
    // On a transparent input the glitched tiles stay transparent, but the
    // frame covers it with the Cyan opacity.
    for (const Input& in : {Input{"opaque", {0.4f, 0.6f, 0.2f, 1}, 1.0f}, Input{"transparent", {}, 0.0f}}) {
        const float s[3] = {in.straight.r, in.straight.g, in.straight.b};
        const float L = Luma(s[0], s[1], s[2]);
        float still[3], inner[3], framed[3];
        for (int c = 0; c < 3; ++c) {
            still[c] = Mix(s[c], L * 0.8f, k.gray);
            inner[c] = Mix(still[c], Mix(s[c], tint[c] * (0.35f + 0.9f * L), k.magenta), k.mosh);
            framed[c] = Mix(inner[c], cyan[c], k.cyan);
        }
        const PictureF input = Solid(kW, kH, {s[0] * in.alpha, s[1] * in.alpha, s[2] * in.alpha, in.alpha});

        for (const Case& c : cases) {
            PictureF motion(kCols, kRows);
            for (int j = 0; j < kRows; ++j)
                for (int i = 0; i < kCols; ++i) {
                    const char m = At(c.motion, i, j);
                    motion.At(i, j).r = m == '#' ? 1.0f : m == 'o' ? 0.25f : m == '-' ? 0.2499f : 0.0f;
                }
            Bind(input, motion);
            const PictureF out = Run(k, 0.37f);

            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    const char look = At(c.look, x / kBlockPx, y / kBlockPx);
                    // Within 0.08 of a block of a side: the two outermost pixels of 20.
                    const int bx = x % kBlockPx, by = y % kBlockPx;
                    const bool ring = bx < 2 || bx >= kBlockPx - 2 || by < 2 || by >= kBlockPx - 2;
                    const float* e = look == '.' ? still : look == 'F' && ring ? framed : inner;
                    const float alpha = look == 'F' && ring ? std::max(in.alpha, k.cyan) : in.alpha;
                    const ColourF expected{e[0] * alpha, e[1] * alpha, e[2] * alpha, alpha};
                    // No transcendental math on this path: float rounding only.
                    ASSERT_LT(qelhost::MaxChannelDifference(out.At(x, y), expected), 1e-5f)
                        << in.what << ", " << c.what << ": block " << x / kBlockPx << "," << y / kBlockPx
                        << " pixel " << bx << "," << by << " is " << qelhost::ToString(out.At(x, y));
                }
        }
    }
}

// A glitched block shows one colour: the input at a point up to one block
// from the block's centre in each direction, picked by hash32 of the block
// index plus the tenth of a second; the still picture shows through by
// 1 - Mosh, and the tile's alpha covers a more transparent input.
TEST_F(BlockGlitchGL, TileColourIsTheInputAtTheBlocksHashedPointAndChangesEachTenth)
{
    // Straight colour (u, v, 0.5) at every pixel centre, alpha rising from
    // 0.3 to 0.9 to the right: linear filtering gives any read position back
    // as its colour and alpha, clamped to the outer pixel centres.
    auto alphaAt = [](float u) { return 0.3f + 0.6f * u; };
    PictureF ramp(kW, kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const float u = (x + 0.5f) / kW, v = (y + 0.5f) / kH, a = alphaAt(u);
            ramp.At(x, y) = ColourF{u * a, v * a, 0.5f * a, a};
        }
    Bind(ramp, Solid(kCols, kRows, {1, 0, 0, 0}));

    struct Case {
        float time;
        float tick;  // floor(time * 10), written out: the times keep clear of the tick boundaries
        float mosh;
    };
    const Case cases[] = {{0.31f, 3, 1.0f}, {0.39f, 3, 1.0f}, {0.42f, 4, 1.0f}, {0.42f, 4, 0.5f}};
    std::vector<PictureF> outs;
    for (const Case& c : cases) {
        Knobs k;
        k.mosh = c.mosh;
        k.magenta = 0;  // the tile shows the colour it read
        outs.push_back(Run(k, c.time));
        const PictureF& out = outs.back();

        int compared = 0;
        for (int j = 0; j < kRows; ++j)
            for (int i = 0; i < kCols; ++i) {
                float h[3];
                Hash32(i + c.tick, j + c.tick, h);
                // Hashes are within 8e-3 of the reference; one near the wrap has none.
                const bool ambiguous = NearWrap(h[0]) || NearWrap(h[1]);
                const float px = (i + 0.5f) * kBlock + (h[0] - 0.5f) * kBlock * 2.0f * c.mosh;
                const float py = (j + 0.5f) * kBlock + (h[1] - 0.5f) * kBlock * 2.0f * c.mosh;
                const float tile[3] = {std::clamp(px / kAspect, 0.5f / kW, 1.0f - 0.5f / kW),
                                       std::clamp(py, 0.5f / kH, 1.0f - 0.5f / kH), 0.5f};
                const float tileAlpha = alphaAt(tile[0]);
                compared += !ambiguous;
                const ColourF first = out.At(i * kBlockPx, j * kBlockPx);
                for (int y = j * kBlockPx; y < (j + 1) * kBlockPx; ++y)
                    for (int x = i * kBlockPx; x < (i + 1) * kBlockPx; ++x) {
                        const ColourF got = out.At(x, y);
                        if (c.mosh == 1.0f) {
                            // Every pixel of the block computes the same read;
                            // only the alpha follows the input where it is higher.
                            for (float d : {got.r / got.a - first.r / first.a, got.g / got.a - first.g / first.a,
                                            got.b / got.a - first.b / first.a}) {
                                ASSERT_LT(std::fabs(d), 1e-5f) << "t " << c.time << ": block " << i << "," << j
                                                               << " is not flat at " << x << "," << y;
                            }
                        }
                        if (ambiguous)
                            continue;
                        const ColourF in = ramp.At(x, y);
                        const float grey = Luma(in.r, in.g, in.b) / in.a * 0.8f;
                        const float alpha = std::max(in.a, c.mosh * tileAlpha);
                        const ColourF expected{Mix(grey, tile[0], c.mosh) * alpha, Mix(grey, tile[1], c.mosh) * alpha,
                                               Mix(grey, tile[2], c.mosh) * alpha, alpha};
                        // A hash off by 8e-3 moves the read by 8e-3 * 0.4 in P:
                        // at most 3.2e-3 in uv, so in colour, and 2e-3 in alpha.
                        ASSERT_LT(qelhost::MaxChannelDifference(got, expected), 5e-3f)
                            << "t " << c.time << ", Mosh " << c.mosh << ": block " << i << "," << j << " at " << x
                            << "," << y << " is " << qelhost::ToString(got) << ", expected "
                            << qelhost::ToString(expected);
                    }
            }
        EXPECT_GT(compared, kCols * kRows * 3 / 4) << "too few blocks with a well-defined reference";
    }

    // Within one tenth of a second the tiles stay exactly as they were; the
    // next tenth moves nearly every block's read point.
    int same = 0, changed = 0;
    for (int j = 0; j < kRows; ++j)
        for (int i = 0; i < kCols; ++i) {
            const int x = i * kBlockPx + kBlockPx / 2, y = j * kBlockPx + kBlockPx / 2;
            same += outs[0].At(x, y) == outs[1].At(x, y);
            changed += qelhost::MaxChannelDifference(outs[1].At(x, y), outs[2].At(x, y)) > 0.01f;
        }
    EXPECT_EQ(same, kCols * kRows);
    EXPECT_GE(changed, kCols * kRows * 9 / 10);
}

}  // namespace
