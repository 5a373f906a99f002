// Input stabilisation shader against a CPU reference.
#include "pass_test_support.h"

#include <cmath>

#include "fx/pipeline/Stabilisation.h"

namespace {

using passtest::Image;
using passtest::Mix;
using passtest::Px;
using passtest::Smoothstep;

// Runs the stabilisation shader on small float pictures and compares the pixels read back with
// values known on the CPU. One test packs hand-picked pairs of current and previous texels into
// two one-row textures, draws them under several settings and checks each channel against a
// reference function. The other feeds the same picture as both inputs, so the output must equal it
// texel for texel. Programs, textures and targets belong to the fixture, which releases them after
// each test.
class StabilisationShader : public passtest::PassTest {};

struct Texel {
    const char* what;
    Px cur, prev;  // premultiplied
};

// Entry order matters: the sweep below checks columns 2 and 3 by number as the two large jumps, so
// new entries belong at the end.
const Texel kTexels[] = {
    {"small alpha change", {0.4f, 0.2f, 0.1f, 0.8f}, {0.3f, 0.3f, 0.3f, 0.75f}},
    {"medium alpha change", {0.1f, 0.2f, 0.3f, 0.6f}, {0.2f, 0.2f, 0.2f, 0.4f}},
    {"jump of 0.5", {0.25f, 0.1f, 0.05f, 0.5f}, {0.5f, 0.5f, 0.5f, 1.0f}},
    {"jump of 0.45", {0.2f, 0.2f, 0.2f, 0.45f}, {0.3f, 0.1f, 0.0f, 0.9f}},
    {"rising alpha", {0.9f, 0.5f, 0.1f, 0.95f}, {0.1f, 0.1f, 0.1f, 0.85f}},
    {"nearly transparent now, opaque before", {0.01f, 0.0f, 0.0f, 0.01f}, {0.3f, 0.15f, 0.06f, 0.6f}},
    {"nearly transparent, small change", {0.005f, 0.005f, 0.0f, 0.015f}, {0.02f, 0.01f, 0.005f, 0.03f}},
    {"transparent now and before", {0.01f, 0.01f, 0.01f, 0.01f}, {5e-4f, 5e-4f, 0.0f, 5e-4f}},
    {"unchanged", {0.2f, 0.3f, 0.1f, 0.7f}, {0.2f, 0.3f, 0.1f, 0.7f}},
};
constexpr int kCount = sizeof kTexels / sizeof kTexels[0];

Px StabReference(const Px& c, const Px& p, float amin, float warm)
{
    // The sum can pass 1, hence the clamp. With amin 0.28, a change of 0.05 adds nothing and k
    // stays 0.28, so alpha going from 0.75 to 0.8 gives 0.764; a change of 0.5 gives 1.28, clamped
    // to 1.
    const float k = std::clamp(amin + Smoothstep(0.1f, 0.45f, std::fabs(c.a - p.a)), 0.0f, 1.0f);
    const float as = warm > 0.5f ? Mix(p.a, c.a, k) : c.a;
    Px rgb{};
    // Colour is un-premultiplied before the new alpha is applied. At alpha 0.02 or below the
    // previous colour stands in, and if that is nearly transparent too, rgb stays zero while alpha
    // is still blended.
    if (c.a > 0.02f)
        rgb = {c.r / c.a, c.g / c.a, c.b / c.a, 0.0f};
    else if (p.a > 1e-3f)
        rgb = {p.r / p.a, p.g / p.a, p.b / p.a, 0.0f};
    return {rgb.r * as, rgb.g * as, rgb.b * as, as};
}

TEST_F(StabilisationShader, LowPassesAlphaAndKeepsCurrentColour)
{
    ffglex::ShaderProgram* stab = Program(fx::WithPrelude(fx::kStabFS));
    ASSERT_NE(stab, nullptr);
    Image cur(kCount, 1), prev(kCount, 1);
    for (int x = 0; x < kCount; ++x) {
        cur.At(x, 0) = kTexels[x].cur;
        prev.At(x, 0) = kTexels[x].prev;
    }
    const GLuint curTex = Upload(cur);
    const GLuint prevTex = Upload(prev);

    struct Case {
        float amin, warm;
    };
    // An amin of 1 passes the current alpha through; 0 holds the previous alpha for changes up to
    // 0.1.
    const Case cases[] = {{0.28f, 1.0f}, {0.4816f, 1.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}, {0.28f, 0.0f}};
    for (const Case& c : cases) {
        // Half-float target: 1e-3 relative plus 1e-4 near zero.
        const Image got = Run(*stab, kCount, 1, {{"inputTexture", curTex}, {"prevTex", prevTex}},
                              [&](ffglex::ShaderProgram& p) {
                                  p.SetUniform("amin", c.amin);
                                  p.SetUniform("warm", c.warm);
                              },
                              GL_RGBA16F);
        // Run returns an empty image when it gets no target, so this must stop the test before any
        // texel is indexed.
        ASSERT_EQ(got.width, kCount);
        for (int x = 0; x < kCount; ++x) {
            const Px want = StabReference(kTexels[x].cur, kTexels[x].prev, c.amin, c.warm);
            const Px& g = got.At(x, 0);
            const float* gv = &g.r;
            const float* wv = &want.r;
            for (int ch = 0; ch < 4; ++ch)
                EXPECT_NEAR(gv[ch], wv[ch], 1e-4f + 1e-3f * std::fabs(wv[ch]))
                    << kTexels[x].what << ", channel " << "rgba"[ch] << ", amin " << c.amin << " warm " << c.warm;
        }
        // Jumps of 0.45 or more take the new alpha at once; in warm-up every
        // texel keeps the current alpha.
        EXPECT_NEAR(got.At(2, 0).a, 0.5f, 1e-3f);
        EXPECT_NEAR(got.At(3, 0).a, 0.45f, 1e-3f);
        if (c.warm < 0.5f) {
            for (int x = 0; x < kCount; ++x)
                EXPECT_NEAR(got.At(x, 0).a, kTexels[x].cur.a, 1e-3f) << kTexels[x].what;
        }
    }
}

TEST_F(StabilisationShader, CoversTheWholeInputTexture)
{
    // The pass runs at the input's hardware size and samples at uv without
    // maxUV, so padding columns come through and texels stay in place.
    ffglex::ShaderProgram* stab = Program(fx::WithPrelude(fx::kStabFS));
    ASSERT_NE(stab, nullptr);
    Image input(8, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            // Alpha runs from 0.25 to 0.95, above the 0.02 cutoff. Red varies by column and green
            // by row, so a shifted or rescaled picture would show.
            const float a = 0.25f + 0.1f * x;
            input.At(x, y) = {0.5f * a, 0.25f * a * y / 3.0f, 0.0f, a};
        }
    const Image got = Run(*stab, 8, 4, {{"inputTexture", Upload(input)}, {"prevTex", Upload(input)}},
                          [](ffglex::ShaderProgram& p) {
                              p.SetUniform("amin", 0.28f);
                              p.SetUniform("warm", 1.0f);
                          });
    EXPECT_TRUE(passtest::ImagesNear(got, input, 1e-5f, 1e-5f));
}

}  // namespace
