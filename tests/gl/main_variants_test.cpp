// The main program's variants give the full program's pixels, program by
// program on fields with structure everywhere: every variant, both inertia
// sources. (Frame by frame through the effect: tests/clock.)
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "GLTestSupport.h"
#include "effect_program_support.h"
#include "effects/ShardwaltzShader.h"
#include "fx/pipeline/MainVariants.h"

using namespace qelhost;

namespace {

using effecttest::kPluginParams;
using effecttest::PluginSwitches;
using effecttest::QuickstartHeader;

// A picture and fields that vary across the whole frame, so that the
// glitch, the cyan frames, the volume shading and both inertia sources all
// have something to do.
PictureF Ramp(int w, int h, float t, bool alphaHole)
{
    PictureF p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Coordinates are taken at texel centres, so texel 0 of a 40 wide picture has u =
            // 0.0125.
            const float u = (x + 0.5f) / w, v = (y + 0.5f) / h;
            const float r = 0.5f + 0.5f * std::sin(6.0f * u + t), g = v, b = 0.5f + 0.5f * std::cos(9.0f * v - t);
            // In the 40 x 24 input the hole covers x 18 to 29 and y 5 to 13, with alpha 0.3 there
            // and 1 elsewhere.
            const float a = alphaHole && std::fabs(u - 0.6f) < 0.15f && std::fabs(v - 0.4f) < 0.2f ? 0.3f : 1.0f;
            // Colour is stored premultiplied, so it darkens together with alpha inside the hole.
            p.At(x, y) = ColourF{r * a, g * a, b * a, a};
        }
    return p;
}

class VariantPrograms : public effecttest::ShaderGL {
protected:
    void Bind()
    {
        Texture("inputTexture", 0, Ramp(40, 24, 0.3f, true), GL_LINEAR);
        PictureF mask(12, 8);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 12; ++x) {
                // The mask is a disc: 1 up to 1.2 texels from the centre, then a linear fall to 0
                // at 4.2 texels, so full, partial and empty coverage all occur.
                const float m = std::clamp(1.4f - std::hypot(x - 5.5f, y - 3.5f) / 3.0f, 0.0f, 1.0f);
                mask.At(x, y) = ColourF{m, m * 0.9f, m * 0.8f, 0.3f + 0.05f * x};
            }
        Texture("maskField", 1, mask, GL_LINEAR);
        PictureF motion(12, 8);
        // Diagonal stripes of 0.9 on 0.1; nearest filtering keeps their steps hard.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 12; ++x)
                motion.At(x, y) = ColourF{(x + y) % 3 == 0 ? 0.9f : 0.1f, 0.0f, 0.5f, 1.0f};
        Texture("motionField", 3, motion, GL_NEAREST);
        PictureF phys(12, 8);
        // Blue runs from -0.024 to 0.02 and alpha from -0.012 to 0.009, so both signs occur within
        // the frame.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 12; ++x)
                phys.At(x, y) = ColourF{0.3f, -0.2f, 0.004f * (x - 6), 0.003f * (y - 4)};
        Texture("physField", 5, phys, GL_LINEAR);
        Texture("inertiaField", 4, effecttest::Solid(12, 8, ColourF{0.012f, -0.009f, 0.0f, 1.0f}), GL_LINEAR);
    }

    PictureF DrawWith(float studio, float volume, float inertia, float inertiaPre)
    {
        // The 48 x 30 target matches neither the 40 x 24 input nor the 12 x 8 fields, so output
        // pixels also fall between texel centres.
        return Draw(48, 30, [&](ffglex::ShaderProgram& p) {
            const std::pair<const char*, float> values[] = {
                {"Block", 0.07f}, {"Mosh", 0.8f},        {"Magenta", 0.9f}, {"Cyan", 0.5f},
                {"Gray", 1.0f},   {"Volume_3D", volume}, {"Mix", 0.9f},     {"Studio_3D", studio},
                {"Inertia", inertia}, {"Scope", 1.0f},   {"time", 1.37f}};
            for (const auto& [name, value] : values)
                p.SetUniform(name, value);
            // In the full program this uniform picks the inertia source at run time: 0 takes the
            // nine taps, 1 the inertia field.
            p.SetUniform("fxInertiaPre", inertiaPre);
        });
    }
};

TEST_F(VariantPrograms, EveryVariantDrawsTheFullProgramsPixels)
{
    Bind();
    const std::string header = QuickstartHeader(kPluginParams);
    struct Case {
        float studio, volume, inertia;
        bool big;
    };
    // Amounts of 0.0005, 0.001 and 0.0011 sit just above zero: a variant that dropped a block
    // still visible at such an amount would differ from the full program.
    const Case cases[] = {
        {0.0f, 0.0f, 1.0f, false},    {0.0f, 0.0f, 1.0f, true},   {0.0f, 0.6f, 1.0f, false},
        {0.0f, 0.6f, 2.0f, true},     {0.001f, 0.001f, 1.0f, true}, {0.0f, 0.0f, 0.0f, false},
        {0.0f, 0.0005f, 0.0f, true}, {0.5f, 0.0f, 1.0f, false},  {0.5f, 0.0f, 1.0f, true},
        {0.8f, 0.6f, 2.0f, false},    {0.0011f, 0.6f, 0.0f, true},
    };
    for (const Case& c : cases) {
        // Inertia is not part of the choice, so a variant has to match at strengths 0, 1 and 2
        // alike.
        const fx::ProgramVariant v = fx::ChooseVariant(PluginSwitches(), true, c.studio, c.volume, c.big);
        ASSERT_FALSE(v == fx::ProgramVariant{});
        const std::string what = "studio " + std::to_string(c.studio) + " volume " + std::to_string(c.volume) +
                                 " inertia " + std::to_string(c.inertia) + (c.big ? " big" : " small");
        ASSERT_TRUE(Build(header + fx::AssembleEffectSource(effects::kShardwaltzFS, PluginSwitches()))) << what;
        // Draw uses the program built last, so the full picture must be taken before the variant
        // is built.
        const PictureF full = DrawWith(c.studio, c.volume, c.inertia, c.big ? 1.0f : 0.0f);
        ASSERT_TRUE(Build(header + fx::AssembleEffectSource(effects::kShardwaltzFS, PluginSwitches(), v))) << what;
        const PictureF variant = DrawWith(c.studio, c.volume, c.inertia, 0.5f);  // the constant wins
        ASSERT_EQ(full.pixels.size(), variant.pixels.size());
        float worst = 0.0f;
        for (size_t i = 0; i < full.pixels.size(); ++i)
            worst = std::max(worst, MaxChannelDifference(full.pixels[i], variant.pixels[i]));
        // No tolerance: even a rounding difference in one channel fails the case, and the
        // remaining cases still run.
        EXPECT_EQ(worst, 0.0f) << what;
    }
}

TEST_F(VariantPrograms, TheCasesAboveReachEveryBlock)
{
    // The comparison proves something only where the blocks change pixels:
    // the studio look, the volume shading and each inertia source.
    Bind();
    const std::string header = QuickstartHeader(kPluginParams);
    ASSERT_TRUE(Build(header + fx::AssembleEffectSource(effects::kShardwaltzFS, PluginSwitches())));
    const PictureF plain = DrawWith(0.0f, 0.0f, 0.0f, 0.0f);
    // One channel of one pixel moving by more than 0.02, about five steps of 255, is enough to
    // count.
    auto differs = [&](const PictureF& other) {
        float worst = 0.0f;
        for (size_t i = 0; i < plain.pixels.size(); ++i)
            worst = std::max(worst, MaxChannelDifference(plain.pixels[i], other.pixels[i]));
        return worst > 0.02f;
    };
    // Each draw reuses the one full program and is compared with the plain picture, where studio,
    // volume and inertia are all 0.
    EXPECT_TRUE(differs(DrawWith(0.8f, 0.0f, 0.0f, 0.0f))) << "studio look";
    EXPECT_TRUE(differs(DrawWith(0.0f, 0.8f, 0.0f, 0.0f))) << "volume shading";
    EXPECT_TRUE(differs(DrawWith(0.0f, 0.0f, 1.0f, 0.0f))) << "nine taps";
    EXPECT_TRUE(differs(DrawWith(0.0f, 0.0f, 1.0f, 1.0f))) << "inertia field";
}

}  // namespace
