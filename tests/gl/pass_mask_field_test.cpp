// Mask pass, separable blur and temporal smoothing against CPU references.
#include "pass_test_support.h"

#include <cmath>

#include "fx/pipeline/MaskField.h"

namespace {

using passtest::Image;
using passtest::Lum;
using passtest::Noise;
using passtest::Px;
using passtest::Smoothstep;

// Field targets are GL_RGBA16F as in the pipeline: half floats round to 11
// significant bits (relative error <= 2^-11), so comparisons allow 1e-3
// relative plus a small absolute term for values near zero.
constexpr float kHalfRel = 1e-3f;
constexpr float kHalfAbs = 1e-4f;

class MaskFieldShaders : public passtest::PassTest {};

// --- mask pass -------------------------------------------------------------

// Field 24 x 16 over a 48 x 32 picture held in a 64 x 32 texture: every
// sub-sample of a field texel lands on the centre of its own input texel.
constexpr int kFieldW = 24;
constexpr int kFieldH = 16;
constexpr int kPicW = 48;
constexpr int kPicH = 32;
constexpr int kHardW = 64;

Image MaskInput()
{
    // Opaque white padding: any read outside the visible picture shows.
    Image input(kHardW, kPicH, Px{1.0f, 1.0f, 1.0f, 1.0f});
    const float alphas[] = {0.0f, 5e-5f, 0.3f, 1.0f, 0.75f, 0.05f};
    for (int y = 0; y < kPicH; ++y) {
        for (int x = 0; x < kPicW; ++x) {
            const float a = (x + 3 * y) % 7 == 6 ? Noise(x, y, 3) : alphas[(x * 5 + y * 3) % 6];
            // Unpremultiplied greys and colours around the 0.12 luma key.
            const float s[3] = {Noise(x, y, 0) * 0.3f, Noise(x, y, 1) * 0.3f, Noise(x, y, 2) * 0.3f};
            input.At(x, y) = {s[0] * a, s[1] * a, s[2] * a, a};
        }
    }
    return input;
}

Image MaskReference(const Image& input, int mode, float lumaKey)
{
    Image want(kFieldW, kFieldH);
    for (int fy = 0; fy < kFieldH; ++fy) {
        for (int fx = 0; fx < kFieldW; ++fx) {
            float m = 0.0f;
            float l = 0.0f;
            for (int k = 0; k < 4; ++k) {
                const Px& c = input.At(2 * fx + (k & 1), 2 * fy + (k >> 1));
                const float y = c.a > 1e-4f ? Lum(c.r / c.a, c.g / c.a, c.b / c.a) : 0.0f;
                float mm = c.a;
                if (mode == 1)
                    mm = Smoothstep(lumaKey - 0.04f, lumaKey + 0.04f, y) * (c.a >= 1e-4f ? 1.0f : 0.0f);
                else if (mode == 2)
                    mm = 1.0f;
                m += mm;
                l += y * c.a;
            }
            want.At(fx, fy) = {m * 0.25f, 0.0f, 0.0f, l * 0.25f};
        }
    }
    return want;
}

TEST_F(MaskFieldShaders, MaskAveragesFourSubSamplesInEachMode)
{
    ffglex::ShaderProgram* mask = Program(fx::WithPrelude(fx::kMaskFS));
    ASSERT_NE(mask, nullptr);
    const Image input = MaskInput();
    const GLuint texture = Upload(input);

    struct Case {
        float maskMode;
        int mode;
        float lumaKey;
    };
    const Case cases[] = {
        {0.0f, 0, 0.12f}, {1.0f, 1, 0.12f}, {2.0f, 2, 0.12f},
        {0.6f, 1, 0.12f}, {1.49f, 1, 0.12f}, {1.6f, 2, 0.12f},
        // A key below 0.04 lifts luma 0 off zero: only the alpha step keeps
        // transparent texels out.
        {1.0f, 1, 0.02f},
    };
    for (const Case& c : cases) {
        const Image got = Run(*mask, kFieldW, kFieldH, {{"inputTexture", texture}},
                              [&](ffglex::ShaderProgram& p) {
                                  p.SetUniform("maxUV", float(kPicW) / kHardW, 1.0f);
                                  p.SetUniform("fieldTexel", 1.0f / kFieldW, 1.0f / kFieldH);
                                  p.SetUniform("maskMode", c.maskMode);
                                  p.SetUniform("lumaKey", c.lumaKey);
                              },
                              GL_RGBA16F);
        EXPECT_TRUE(passtest::ImagesNear(got, MaskReference(input, c.mode, c.lumaKey), kHalfAbs, kHalfRel))
            << "maskMode " << c.maskMode << " lumaKey " << c.lumaKey;
    }
}

TEST_F(MaskFieldShaders, LumaKeyIgnoresColourOfTransparentTexels)
{
    ffglex::ShaderProgram* mask = Program(fx::WithPrelude(fx::kMaskFS));
    ASSERT_NE(mask, nullptr);
    // Bright colour with alpha at the 1e-4 limit (premultiplied values that
    // would unpremultiply to white) in the left half, opaque black-to-grey
    // steps around the key in the right half.
    Image input(8, 2);
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 2; ++y)
            input.At(x, y) = {1e-4f, 1e-4f, 1e-4f, 1e-4f};
    const float greys[] = {0.08f, 0.12f, 0.16f, 0.5f};
    for (int x = 4; x < 8; ++x)
        for (int y = 0; y < 2; ++y)
            input.At(x, y) = {greys[x - 4], greys[x - 4], greys[x - 4], 1.0f};
    const GLuint texture = Upload(input);

    const Image got = Run(*mask, 4, 1, {{"inputTexture", texture}}, [](ffglex::ShaderProgram& p) {
        p.SetUniform("maxUV", 1.0f, 1.0f);
        p.SetUniform("fieldTexel", 1.0f / 4.0f, 1.0f);
        p.SetUniform("maskMode", 1.0f);
        p.SetUniform("lumaKey", 0.12f);
    });
    // Left field texels: only 1e-4-alpha texels -> 0. Right: each field
    // texel averages two greys: (0.08, 0.12) -> (0 + 0.5) / 2, (0.16, 0.5) -> 1.
    EXPECT_NEAR(got.At(0, 0).r, 0.0f, 1e-6f);
    EXPECT_NEAR(got.At(1, 0).r, 0.0f, 1e-6f);
    EXPECT_NEAR(got.At(2, 0).r, 0.25f, 1e-5f);
    EXPECT_NEAR(got.At(3, 0).r, 1.0f, 1e-5f);
}

// --- blur ------------------------------------------------------------------

constexpr int kBlurN = 48;

float SmallWeight(int i)
{
    double sum = 0.0;
    for (int k = -4; k <= 4; ++k)
        sum += std::exp(-k * k / 8.0);
    return std::abs(i) > 4 ? 0.0f : static_cast<float>(std::exp(-i * i / 8.0) / sum);
}

float LargeWeight(int offset)
{
    if (offset % 3 != 0 || std::abs(offset) > 21)
        return 0.0f;
    const int i = offset / 3;
    double sum = 0.0;
    for (int k = -7; k <= 7; ++k)
        sum += std::exp(-k * k / 32.0);
    return static_cast<float>(std::exp(-i * i / 32.0) / sum);
}

// CPU copy of one blur pass with clamp-to-edge taps.
Image BlurReference(const Image& src, bool horizontal)
{
    Image out(src.width, src.height);
    for (int y = 0; y < src.height; ++y) {
        for (int x = 0; x < src.width; ++x) {
            const int dx = horizontal ? 1 : 0;
            const int dy = horizontal ? 0 : 1;
            float g = 0.0f, gw = 0.0f, b = 0.0f, bw = 0.0f;
            for (int i = -4; i <= 4; ++i) {
                const Px& s = src.Clamped(x + dx * i, y + dy * i);
                const float w = std::exp(-i * i / 8.0f);
                g += w * (horizontal ? s.r : s.g);
                gw += w;
            }
            for (int i = -7; i <= 7; ++i) {
                const Px& s = src.Clamped(x + dx * 3 * i, y + dy * 3 * i);
                const float w = std::exp(-i * i / 32.0f);
                b += w * (horizontal ? s.r : s.b);
                bw += w;
            }
            const Px& c = src.At(x, y);
            out.At(x, y) = {c.r, g / gw, b / bw, c.a};
        }
    }
    return out;
}

class BlurShader : public MaskFieldShaders {
protected:
    // Horizontal then vertical pass into GL_RGBA16F targets, as the pipeline
    // runs them (freshMask -> blurScratch -> freshMask).
    void RunBoth(const Image& mask, Image& scratch, Image& result)
    {
        ffglex::ShaderProgram* blur = Program(fx::WithPrelude(fx::kBlurFS));
        ASSERT_NE(blur, nullptr);
        ffglex::FramebufferTexture* first = Target(mask.width, mask.height, GL_RGBA16F);
        ffglex::FramebufferTexture* second = Target(mask.width, mask.height, GL_RGBA16F);
        ASSERT_TRUE(first && second);
        Draw(*blur, *first, {{"src", Upload(mask)}}, [&](ffglex::ShaderProgram& p) {
            p.SetUniform("dir", 1.0f / mask.width, 0.0f);
            p.SetUniform("passIndex", 0.0f);
        });
        Draw(*blur, *second, {{"src", first->Texture()}}, [&](ffglex::ShaderProgram& p) {
            p.SetUniform("dir", 0.0f, 1.0f / mask.height);
            p.SetUniform("passIndex", 1.0f);
        });
        scratch = Read(*first);
        result = Read(*second);
    }
};

TEST_F(BlurShader, ImpulseResponseIsTheNormalisedGaussians)
{
    // A single mask texel; g and b hold values the horizontal pass must
    // ignore, a a constant that must pass through.
    Image mask(kBlurN, kBlurN, Px{0.0f, 0.7f, 0.3f, 0.5f});
    const int c = kBlurN / 2;
    mask.At(c, c).r = 1.0f;

    Image scratch, result;
    RunBoth(mask, scratch, result);
    ASSERT_EQ(result.width, kBlurN);

    Image wantScratch(kBlurN, kBlurN, Px{0.0f, 0.0f, 0.0f, 0.5f});
    Image want(kBlurN, kBlurN, Px{0.0f, 0.0f, 0.0f, 0.5f});
    for (int y = 0; y < kBlurN; ++y) {
        for (int x = 0; x < kBlurN; ++x) {
            if (y == c)
                wantScratch.At(x, y) = {x == c ? 1.0f : 0.0f, SmallWeight(x - c), LargeWeight(x - c), 0.5f};
            want.At(x, y) = {x == c && y == c ? 1.0f : 0.0f, SmallWeight(x - c) * SmallWeight(y - c),
                             LargeWeight(x - c) * LargeWeight(y - c), 0.5f};
        }
    }
    // Two half-float roundings on values that are all <= 1.
    EXPECT_TRUE(passtest::ImagesNear(scratch, wantScratch, 1e-6f, 2e-3f)) << "horizontal pass";
    EXPECT_TRUE(passtest::ImagesNear(result, want, 1e-6f, 2e-3f)) << "both passes";
}

TEST_F(BlurShader, BorderRepeatsTheEdgeTexel)
{
    // A mask of 1 from x, y >= 20 up to the right and top borders, luma noise in a.
    Image mask(kBlurN, kBlurN);
    for (int y = 0; y < kBlurN; ++y)
        for (int x = 0; x < kBlurN; ++x)
            mask.At(x, y) = {x >= 20 && y >= 20 ? 1.0f : 0.0f, 0.0f, 0.0f, Noise(x, y, 3)};

    Image scratch, result;
    RunBoth(mask, scratch, result);
    ASSERT_EQ(result.width, kBlurN);

    EXPECT_TRUE(passtest::ImagesNear(result, BlurReference(BlurReference(mask, true), false), 1e-4f, 2e-3f));
    // Every tap of both kernels from (41, 41) outwards is inside the block or
    // repeats its border texels: the blurred masks stay 1 up to the border.
    for (int y = 41; y < kBlurN; ++y) {
        for (int x = 41; x < kBlurN; ++x) {
            EXPECT_NEAR(result.At(x, y).g, 1.0f, 1e-3f) << x << ", " << y;
            EXPECT_NEAR(result.At(x, y).b, 1.0f, 1e-3f) << x << ", " << y;
        }
    }
}

// --- temporal smoothing ----------------------------------------------------

TEST_F(MaskFieldShaders, SmoothingBlendsSmallChangesAndTakesJumps)
{
    ffglex::ShaderProgram* smooth = Program(fx::WithPrelude(fx::kSmoothFS));
    ASSERT_NE(smooth, nullptr);
    // Per channel a (current, previous) pair; differences from 0 past 0.35.
    const float diffs[] = {0.0f, 0.03f, 0.06f, 0.1f, 0.2f, -0.2f, 0.3f, 0.34f, 0.35f, -0.4f, 0.6f, -0.05f};
    constexpr int n = 12;
    Image cur(n, 1), prev(n, 1);
    for (int x = 0; x < n; ++x) {
        float* cc = &cur.At(x, 0).r;
        float* pc = &prev.At(x, 0).r;
        for (int ch = 0; ch < 4; ++ch) {
            const float d = diffs[(x + 5 * ch) % n];
            pc[ch] = 0.3f + 0.05f * ch;
            cc[ch] = pc[ch] + d;
        }
    }
    const GLuint curTex = Upload(cur);
    const GLuint prevTex = Upload(prev);

    struct Case {
        float amin, warm;
    };
    const Case cases[] = {{0.28f, 1.0f}, {0.4816f, 1.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}, {0.28f, 0.0f}};
    for (const Case& c : cases) {
        Image want(n, 1);
        for (int x = 0; x < n; ++x) {
            for (int ch = 0; ch < 4; ++ch) {
                const float cv = (&cur.At(x, 0).r)[ch];
                const float pv = (&prev.At(x, 0).r)[ch];
                const float a = std::clamp(c.amin + Smoothstep(0.06f, 0.35f, std::fabs(cv - pv)), 0.0f, 1.0f);
                (&want.At(x, 0).r)[ch] = c.warm > 0.5f ? passtest::Mix(pv, cv, a) : cv;
            }
        }
        const Image got = Run(*smooth, n, 1, {{"curTex", curTex}, {"prevTex", prevTex}},
                              [&](ffglex::ShaderProgram& p) {
                                  p.SetUniform("amin", c.amin);
                                  p.SetUniform("warm", c.warm);
                              },
                              GL_RGBA16F);
        EXPECT_TRUE(passtest::ImagesNear(got, want, kHalfAbs, kHalfRel)) << "amin " << c.amin << " warm " << c.warm;
        // A change of 0.35 or more is taken whole whatever amin is.
        for (int x = 0; x < n; ++x)
            for (int ch = 0; ch < 4; ++ch)
                if (std::fabs((&cur.At(x, 0).r)[ch] - (&prev.At(x, 0).r)[ch]) >= 0.35f) {
                    EXPECT_NEAR((&got.At(x, 0).r)[ch], (&cur.At(x, 0).r)[ch], 1e-3f);
                }
    }
}

}  // namespace
