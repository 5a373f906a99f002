// Motion field shader against a CPU reference.
#include "pass_test_support.h"

#include <cmath>

#include "fx/pipeline/MotionField.h"

namespace {

using passtest::Image;
using passtest::Lum;
using passtest::Mix;
using passtest::Noise;
using passtest::Px;
using passtest::Smoothstep;

// Runs single steps of the motion shader on generated images and compares the read-back with
// values worked out on the CPU. MotionInput supplies the current frame, and each test builds a
// previous field whose blue channel is FieldLuma of that same frame plus or minus a chosen offset,
// so the luma change at each texel is known in advance. Motion draws the step. The expected result
// comes from MotionReference, or from hand-computed numbers in the two narrower tests.
class MotionFieldShaders : public passtest::PassTest {};

// Field 24 x 16 over a 48 x 32 input: each sub-sample hits one input texel.
constexpr int kFieldW = 24;
constexpr int kFieldH = 16;

Image MotionInput()
{
    Image input(2 * kFieldW, 2 * kFieldH);
    for (int y = 0; y < input.height; ++y)
        for (int x = 0; x < input.width; ++x) {
            const float a = 0.5f + 0.5f * Noise(x, y, 3, 7);
            input.At(x, y) = {Noise(x, y, 0, 7) * a, Noise(x, y, 1, 7) * a, Noise(x, y, 2, 7) * a, a};
        }
    return input;
}

// Averages the 2 x 2 input block that belongs to one field texel: bit 0 of k steps in x, bit 1 in
// y. Field texel (3, 1) reads input texels (6, 2), (7, 2), (6, 3) and (7, 3).
float FieldLuma(const Image& input, int fx, int fy)
{
    float sum = 0.0f;
    for (int k = 0; k < 4; ++k) {
        const Px& c = input.At(2 * fx + (k & 1), 2 * fy + (k >> 1));
        sum += Lum(c.r, c.g, c.b);
    }
    return 0.25f * sum;
}

// Output channels are r the trail, g this frame's raw motion, b the luma that the next step
// compares against. Only r and b of the previous field are read. Because warm scales the raw
// motion alone, a step with warm 0 still diffuses and decays the old trail.
Image MotionReference(const Image& input, const Image& prev, float sens, float decay, float warm)
{
    Image want(kFieldW, kFieldH);
    const float thr = Mix(0.14f, 0.012f, sens);
    for (int y = 0; y < kFieldH; ++y) {
        for (int x = 0; x < kFieldW; ++x) {
            const float lc = FieldLuma(input, x, y);
            const Px& p = prev.At(x, y);
            const float raw = Smoothstep(thr, thr * 2.5f + 0.02f, std::fabs(lc - p.b)) * warm;
            // The four direct neighbours leave the field at its border, hence Clamped instead of
            // At.
            const float nb = 0.25f * (prev.Clamped(x + 1, y).r + prev.Clamped(x - 1, y).r +
                                      prev.Clamped(x, y + 1).r + prev.Clamped(x, y - 1).r);
            want.At(x, y) = {std::max(raw, Mix(p.r, nb, 0.5f) * decay), raw, lc, 1.0f};
        }
    }
    return want;
}

class MotionShader : public MotionFieldShaders {
protected:
    Image Motion(GLuint input, GLuint prev, float sens, float decay, float warm)
    {
        ffglex::ShaderProgram* motion = Program(fx::WithPrelude(fx::kMotionFS));
        // ASSERT macros need a function returning void, so a missing program is recorded with
        // ADD_FAILURE and a default Image goes back to the caller.
        if (!motion) {
            ADD_FAILURE() << "motion program";
            return Image();
        }
        // GL_RGBA16F target as the motionField pair.
        return Run(*motion, kFieldW, kFieldH, {{"inputTexture", input}, {"prevTex", prev}},
                   [&](ffglex::ShaderProgram& p) {
                       p.SetUniform("maxUV", 1.0f, 1.0f);
                       p.SetUniform("fieldTexel", 1.0f / kFieldW, 1.0f / kFieldH);
                       p.SetUniform("sens", sens);
                       p.SetUniform("decay", decay);
                       p.SetUniform("warm", warm);
                   },
                   GL_RGBA16F);
    }
};

// Half-float target: 1e-3 relative, plus an absolute term for values near 0.
constexpr float kHalfRel = 1e-3f;
// Neighbouring half floats lie at most 2^-10, about 9.8e-4, apart relative to their value, so the
// relative term covers one such step.
constexpr float kHalfAbs = 1e-4f;

TEST_F(MotionShader, MatchesReferenceAcrossSensitivityDecayAndWarmUp)
{
    const Image input = MotionInput();
    // Previous frame: luma off by steps around every threshold, random history.
    const float deltas[] = {0.0f, 0.01f, -0.03f, 0.05f, 0.076f, -0.1f, 0.15f, 0.21f, -0.3f, 0.012f, 0.04f};
    // The index (x + 4 * y) % 11 puts every offset in each 24-wide row and shifts the pattern from
    // row to row. Green is random although the reference ignores it, so a shader that read it
    // would fail the comparison.
    Image prev(kFieldW, kFieldH);
    for (int y = 0; y < kFieldH; ++y)
        for (int x = 0; x < kFieldW; ++x)
            prev.At(x, y) = {Noise(x, y, 0, 9), Noise(x, y, 1, 9),
                             FieldLuma(input, x, y) + deltas[(x + 4 * y) % 11], 1.0f};
    const GLuint inputTex = Upload(input);
    const GLuint prevTex = Upload(prev);

    struct Case {
        float sens, decay, warm;
    };
    const Case cases[] = {
        {0.0f, 0.9f, 1.0f}, {0.5f, 0.9f, 1.0f}, {1.0f, 0.9f, 1.0f}, {0.5f, 0.81f, 1.0f}, {0.5f, 0.9f, 0.0f},
    };
    for (const Case& c : cases) {
        const Image got = Motion(inputTex, prevTex, c.sens, c.decay, c.warm);
        EXPECT_TRUE(passtest::ImagesNear(got, MotionReference(input, prev, c.sens, c.decay, c.warm), kHalfAbs,
                                         kHalfRel))
            << "sens " << c.sens << " decay " << c.decay << " warm " << c.warm;
    }
}

TEST_F(MotionShader, ThresholdOfMediumSensitivity)
{
    // At sens 0.5 the threshold is 0.076 and the step reaches 1 at 0.21.
    const Image input = MotionInput();
    // One offset per column, repeating every five. For 0.143 the step is at (0.143 - 0.076) /
    // (0.21 - 0.076) = 0.5, where smoothstep gives 0.5 too.
    const float deltas[] = {0.07f, 0.076f, 0.143f, 0.21f, 0.25f};
    Image prev(kFieldW, kFieldH);
    for (int y = 0; y < kFieldH; ++y)
        for (int x = 0; x < kFieldW; ++x)
            prev.At(x, y) = {0.0f, 0.0f, FieldLuma(input, x, y) - deltas[x % 5], 1.0f};
    const Image got = Motion(Upload(input), Upload(prev), 0.5f, 0.9f, 1.0f);
    // Guards the At calls below, since Motion can return a default Image.
    ASSERT_EQ(got.width, kFieldW);
    const float want[] = {0.0f, 0.0f, 0.5f, 1.0f, 1.0f};
    for (int x = 0; x < 5; ++x) {
        EXPECT_NEAR(got.At(x, 5).g, want[x], 2e-3f) << "luma change " << deltas[x];
        EXPECT_NEAR(got.At(x, 5).r, want[x], 2e-3f) << "history takes the raw motion";
    }
}

TEST_F(MotionShader, StillInputOnlyDiffusesAndDecaysTheTrail)
{
    const Image input = MotionInput();
    Image prev(kFieldW, kFieldH);
    for (int y = 0; y < kFieldH; ++y)
        for (int x = 0; x < kFieldW; ++x)
            prev.At(x, y) = {0.0f, 1.0f, FieldLuma(input, x, y), 1.0f};
    // With a single lit texel, the centre keeps half of itself and each direct neighbour receives
    // 0.5 * 0.25 = 0.125. After decay 0.9 that makes 0.45 and 0.1125, and diagonal texels stay at
    // 0.
    prev.At(10, 8).r = 1.0f;
    const float decay = 0.9f;
    const Image got = Motion(Upload(input), Upload(prev), 0.5f, decay, 1.0f);
    ASSERT_EQ(got.width, kFieldW);
    for (int y = 0; y < kFieldH; ++y) {
        for (int x = 0; x < kFieldW; ++x) {
            const int dist = std::abs(x - 10) + std::abs(y - 8);
            const float want = dist == 0 ? 0.5f * decay : dist == 1 ? 0.125f * decay : 0.0f;
            EXPECT_NEAR(got.At(x, y).r, want, 5e-4f) << x << ", " << y;
            EXPECT_NEAR(got.At(x, y).g, 0.0f, 1e-6f) << x << ", " << y;
        }
    }
}

}  // namespace
