// Motion field and motion reveal shaders against CPU references.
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

class MotionFieldShaders : public passtest::PassTest {};

// --- motion field ----------------------------------------------------------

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

float FieldLuma(const Image& input, int fx, int fy)
{
    float sum = 0.0f;
    for (int k = 0; k < 4; ++k) {
        const Px& c = input.At(2 * fx + (k & 1), 2 * fy + (k >> 1));
        sum += Lum(c.r, c.g, c.b);
    }
    return 0.25f * sum;
}

Image MotionReference(const Image& input, const Image& prev, float sens, float decay, float warm)
{
    Image want(kFieldW, kFieldH);
    const float thr = Mix(0.14f, 0.012f, sens);
    for (int y = 0; y < kFieldH; ++y) {
        for (int x = 0; x < kFieldW; ++x) {
            const float lc = FieldLuma(input, x, y);
            const Px& p = prev.At(x, y);
            const float raw = Smoothstep(thr, thr * 2.5f + 0.02f, std::fabs(lc - p.b)) * warm;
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
        ffglex::ShaderProgram* motion = Program(fx::kMotionFS);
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
constexpr float kHalfAbs = 1e-4f;

TEST_F(MotionShader, MatchesReferenceAcrossSensitivityDecayAndWarmUp)
{
    const Image input = MotionInput();
    // Previous frame: luma off by steps around every threshold, random history.
    const float deltas[] = {0.0f, 0.01f, -0.03f, 0.05f, 0.076f, -0.1f, 0.15f, 0.21f, -0.3f, 0.012f, 0.04f};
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
    const float deltas[] = {0.07f, 0.076f, 0.143f, 0.21f, 0.25f};
    Image prev(kFieldW, kFieldH);
    for (int y = 0; y < kFieldH; ++y)
        for (int x = 0; x < kFieldW; ++x)
            prev.At(x, y) = {0.0f, 0.0f, FieldLuma(input, x, y) - deltas[x % 5], 1.0f};
    const Image got = Motion(Upload(input), Upload(prev), 0.5f, 0.9f, 1.0f);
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

// --- motion reveal ---------------------------------------------------------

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
    f.cur = f.prev;
    f.cur.At(2, 2).r += 0.5f;
    f.cur.At(2, 2).g += 0.4f;
    for (int y = 2; y <= 4; ++y)
        for (int x = 6; x <= 8; ++x) {
            f.cur.At(x, y).r += 0.3f;
            f.cur.At(x, y).g += 0.3f;
            f.cur.At(x, y).b += 0.3f;
        }
    for (int y = 7; y <= 9; ++y)
        for (int x = 11; x <= 13; ++x)
            f.cur.At(x, y).a = f.prev.At(x, y).a + 0.1f;
    return f;
}

Image RevealReference(const RevealFrames& f, float thr, float decay, float warm)
{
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
            const float raw = Smoothstep(2.5f, 5.0f, n) * warm;
            const float hb = 0.5f * f.hist.At(x, y).r +
                             0.125f * (f.hist.Clamped(x + 2, y).r + f.hist.Clamped(x - 2, y).r +
                                       f.hist.Clamped(x, y + 2).r + f.hist.Clamped(x, y - 2).r);
            want.At(x, y) = {std::max(raw, hb * decay), raw, 0.0f, 1.0f};
        }
    return want;
}

TEST_F(MotionFieldShaders, RevealCountsChangedNeighbourhoods)
{
    ffglex::ShaderProgram* reveal = Program(fx::kRevealFS);
    ASSERT_NE(reveal, nullptr);
    const RevealFrames f = MakeRevealFrames();
    const GLuint cur = Upload(f.cur);
    const GLuint prev = Upload(f.prev);
    const GLuint hist = Upload(f.hist);

    struct Case {
        float thr, decay, warm;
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
        EXPECT_NEAR(got.At(7, 3).g, c.warm, 1e-6f);
        EXPECT_NEAR(got.At(12, 8).g, c.alphaBlockCounts ? 1.0f : 0.0f, 1e-6f) << "thr " << c.thr;
    }
}

}  // namespace
