// Motion reveal shader against a CPU reference.
#include "pass_test_support.h"

#include <cmath>

#include "fx/pipeline/Reveal.h"

namespace {

using passtest::Image;
using passtest::Lum;
using passtest::Noise;
using passtest::Px;
using passtest::Smoothstep;

// Draws the reveal shader on a fixed set of current, previous and history frames and checks it
// against RevealReference for several thresholds, decays and warm-up values. MakeRevealFrames
// plants three separate changes in otherwise equal frames, so each rule of the shader has its own
// spot to be checked. The same uploaded textures serve all cases, and only the uniforms differ.
class RevealShader : public passtest::PassTest {};

constexpr int kRevealW = 16;
constexpr int kRevealH = 12;

struct RevealFrames {
    Image cur, prev, hist;
};

// Identical random frames, changed in three places: an isolated pixel with a
// large luma change at (2, 2), a 3 x 3 block with a luma change of 0.3 around
// (7, 3), and a 3 x 3 block whose alpha alone rises by 0.1 around (12, 8).
RevealFrames MakeRevealFrames()
{
    RevealFrames f{Image(kRevealW, kRevealH), Image(kRevealW, kRevealH), Image(kRevealW, kRevealH)};
    for (int y = 0; y < kRevealH; ++y)
        for (int x = 0; x < kRevealW; ++x) {
            const float a = 0.6f + 0.3f * Noise(x, y, 3, 5);
            f.prev.At(x, y) = {Noise(x, y, 0, 5) * 0.5f * a, Noise(x, y, 1, 5) * 0.5f * a,
                               Noise(x, y, 2, 5) * 0.5f * a, a};
            f.hist.At(x, y) = {Noise(x, y, 0, 11), Noise(x, y, 1, 11), 0.0f, 1.0f};
        }
    // The copy must come before the edits below, so that every untouched pixel differs by exactly
    // 0.
    f.cur = f.prev;
    f.cur.At(2, 2).r += 0.5f;
    f.cur.At(2, 2).g += 0.4f;
    for (int y = 2; y <= 4; ++y)
        for (int x = 6; x <= 8; ++x) {
            f.cur.At(x, y).r += 0.3f;
            f.cur.At(x, y).g += 0.3f;
            f.cur.At(x, y).b += 0.3f;
        }
    // Colour stays as it was here, so the luma difference is 0 and only the alpha term, 0.1 * 0.8
    // = 0.08, can reach the threshold.
    for (int y = 7; y <= 9; ++y)
        for (int x = 11; x <= 13; ++x)
            f.cur.At(x, y).a = f.prev.At(x, y).a + 0.1f;
    return f;
}

Image RevealReference(const RevealFrames& f, float thr, float decay, float warm)
{
    // Gives a hard 0 or 1 per pixel from the larger of the luma change and the scaled alpha
    // change. A difference equal to thr counts as changed.
    auto rawAt = [&](int x, int y) {
        const Px& c = f.cur.Clamped(x, y);
        const Px& p = f.prev.Clamped(x, y);
        const float d = std::max(std::fabs(Lum(c.r, c.g, c.b) - Lum(p.r, p.g, p.b)), std::fabs(c.a - p.a) * 0.8f);
        return d >= thr ? 1.0f : 0.0f;
    };
    Image want(kRevealW, kRevealH);
    for (int y = 0; y < kRevealH; ++y)
        for (int x = 0; x < kRevealW; ++x) {
            float n = 0.0f;
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i)
                    n += rawAt(x + i, y + j);
            // n counts changed pixels in the 3 x 3 window, centre included. One or two give 0,
            // three about 0.10, four 0.648 and five or more 1. A corner pixel of a changed 3 x 3
            // block sees four, its centre all nine.
            const float raw = Smoothstep(2.5f, 5.0f, n) * warm;
            // The weights 0.5 + 4 * 0.125 add up to 1, so a flat history is changed by decay
            // alone. The taps sit two texels away and need clamping at the border.
            const float hb = 0.5f * f.hist.At(x, y).r +
                             0.125f * (f.hist.Clamped(x + 2, y).r + f.hist.Clamped(x - 2, y).r +
                                       f.hist.Clamped(x, y + 2).r + f.hist.Clamped(x, y - 2).r);
            want.At(x, y) = {std::max(raw, hb * decay), raw, 0.0f, 1.0f};
        }
    return want;
}

TEST_F(RevealShader, CountsChangedNeighbourhoods)
{
    ffglex::ShaderProgram* reveal = Program(fx::WithPrelude(fx::kRevealFS));
    ASSERT_NE(reveal, nullptr);
    const RevealFrames f = MakeRevealFrames();
    const GLuint cur = Upload(f.cur);
    const GLuint prev = Upload(f.prev);
    const GLuint hist = Upload(f.hist);

    struct Case {
        float thr, decay, warm;
        // False for two different reasons: at thr 0.09 the alpha change of 0.08 is too small, and
        // at warm 0 the raw motion is multiplied away.
        bool alphaBlockCounts;
    };
    const Case cases[] = {
        {0.074f, 0.92f, 1.0f, true},   // Motion_Sens 0.6: 0.1 x 0.8 = 0.08 counts
        {0.09f, 0.92f, 1.0f, false},
        {0.03f, 0.5f, 1.0f, true},
        {0.074f, 0.92f, 0.0f, false},  // warm-up: no raw motion at all
    };
    for (const Case& c : cases) {
        // Float target: the values are exact sums of a few products.
        const Image got = Run(*reveal, kRevealW, kRevealH, {{"curTex", cur}, {"prevTex", prev}, {"histTex", hist}},
                              [&](ffglex::ShaderProgram& p) {
                                  p.SetUniform("texel", 1.0f / kRevealW, 1.0f / kRevealH);
                                  p.SetUniform("thr", c.thr);
                                  p.SetUniform("decay", c.decay);
                                  p.SetUniform("warm", c.warm);
                              });
        ASSERT_EQ(got.width, kRevealW);
        EXPECT_TRUE(passtest::ImagesNear(got, RevealReference(f, c.thr, c.decay, c.warm), 1e-5f, 1e-5f))
            << "thr " << c.thr << " decay " << c.decay << " warm " << c.warm;

        // The isolated pixel alone never shows; the luma block's centre does.
        for (int y = 1; y <= 3; ++y)
            for (int x = 1; x <= 3; ++x)
                EXPECT_EQ(got.At(x, y).g, 0.0f) << x << ", " << y;
        // All nine pixels around the block's centre changed, so green equals warm: 1 normally and
        // 0 during warm-up.
        EXPECT_NEAR(got.At(7, 3).g, c.warm, 1e-6f);
        EXPECT_NEAR(got.At(12, 8).g, c.alphaBlockCounts ? 1.0f : 0.0f, 1e-6f) << "thr " << c.thr;
    }
}

}  // namespace
