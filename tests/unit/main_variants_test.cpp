// The main program's variants: which ones an effect composes, and which one a
// frame's values choose.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "effects/Shardwaltz.h"
#include "effects/ShardwaltzShader.h"
#include "fx/FXBase.h"
#include "fx/ShaderAssembly.h"
#include "fx/pipeline/MainVariants.h"

namespace {

using fx::InertiaSource;
using fx::ProgramVariant;

ProgramVariant Variant(bool studio, bool volume, InertiaSource inertia)
{
    ProgramVariant v;
    v.studio3D = studio;
    v.volume3D = volume;
    v.inertia = inertia;
    return v;
}

fx::ShaderSwitches Switches(bool genericInertia, bool make3D)
{
    fx::ShaderSwitches sw;
    sw.genericInertia = genericInertia;
    sw.make3D = make3D;
    return sw;
}

TEST(ChooseVariant, FollowsTheProgramsOwnTests)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        fx::ShaderSwitches sw;
        bool volumeVariants;
        float studio, volume;
        bool big;
        ProgramVariant expected;
    };
    const fx::ShaderSwitches plugin = Switches(true, true);
    const ProgramVariant full{};
    const Case cases[] = {
        {"default frame", plugin, true, 0.0f, 0.0f, false, Variant(false, false, InertiaSource::Taps)},
        {"big output", plugin, true, 0.0f, 0.0f, true, Variant(false, false, InertiaSource::Field)},
        {"volume on", plugin, true, 0.0f, 0.5f, false, Variant(false, true, InertiaSource::Taps)},
        {"studio on: the full program", plugin, true, 0.5f, 0.0f, true, full},
        // The wrapper draws the look above 0.001; vol3D shades above 0.001.
        {"studio at the threshold", plugin, true, 0.001f, 0.0f, false, Variant(false, false, InertiaSource::Taps)},
        {"studio just above", plugin, true, 0.0011f, 0.0f, false, full},
        {"volume at the threshold", plugin, true, 0.0f, 0.001f, false, Variant(false, false, InertiaSource::Taps)},
        {"volume just above", plugin, true, 0.0f, 0.0011f, false, Variant(false, true, InertiaSource::Taps)},
        // Not a number: the wrapper's "above" test fails, vol3D's "at most" test fails too.
        {"studio NaN", plugin, true, nan, 0.0f, false, Variant(false, false, InertiaSource::Taps)},
        {"volume NaN", plugin, true, 0.0f, nan, false, Variant(false, true, InertiaSource::Taps)},
        {"studio infinite", plugin, true, inf, 0.0f, false, full},
        {"volume minus infinity", plugin, true, 0.0f, -inf, false, Variant(false, false, InertiaSource::Taps)},
        // Features the effect does not have leave their blocks as they are.
        {"no studio switch", Switches(true, false), true, 1.0f, 0.0f, false,
         Variant(false, false, InertiaSource::Taps)},
        {"no volume variants", plugin, false, 0.0f, 0.0f, false, Variant(false, true, InertiaSource::Taps)},
        {"no generic inertia", Switches(false, true), true, 0.0f, 0.0f, true,
         Variant(false, false, InertiaSource::Uniform)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fx::ChooseVariant(c.sw, c.volumeVariants, c.studio, c.volume, c.big), c.expected) << c.what;
}

TEST(MainVariants, ThePluginComposesItsFourVariantsWithoutTheStudioLook)
{
    ORVA_Shardwaltz effect;
    EXPECT_EQ(effect.volumeParam, "Volume_3D");
    const auto& variants = effect.MainProgramVariants().Variants();
    const ProgramVariant expected[] = {
        Variant(false, true, InertiaSource::Taps), Variant(false, false, InertiaSource::Taps),
        Variant(false, true, InertiaSource::Field), Variant(false, false, InertiaSource::Field)};
    ASSERT_EQ(variants.size(), 4u);
    for (size_t i = 0; i < variants.size(); ++i) {
        EXPECT_EQ(variants[i].variant, expected[i]) << i;
        EXPECT_EQ(variants[i].text, fx::AssembleEffectSource(kShardwaltzFS, Switches(true, true), expected[i])) << i;
        EXPECT_NE(variants[i].text, effect.GetFragmentShader()) << i;
    }
    // Every frame's choice is one of them, or the full program.
    for (float studio : {0.0f, 1.0f})
        for (float volume : {0.0f, 1.0f})
            for (bool big : {false, true}) {
                const ProgramVariant v = effect.MainProgramVariants().Choose(studio, volume, big);
                bool found = v == ProgramVariant{};
                for (const auto& entry : variants)
                    found = found || entry.variant == v;
                EXPECT_TRUE(found) << studio << " " << volume << " " << big;
            }
}

// Effects with fewer features compose fewer variants.
class Probe : public FXBase {
public:
    Probe(const std::string& source, bool withStudio, const std::string& volume)
    {
        volumeParam = volume;
        SetupEffect(source, withStudio, 0, 0);
    }
};

TEST(MainVariants, EffectsWithoutAFeatureComposeNoVariantsForIt)
{
    const std::string plain = "void main()\n{\n\tfragColor = srcPM(i_uv / maxUV);\n}\n";
    const std::string riding = "void main()\n{\n\tfragColor = srcPM(i_uv / maxUV + bodyVel(i_uv));\n}\n";
    {
        // No studio look, no volume: one variant per inertia source.
        Probe probe(plain, false, "");
        const auto& variants = probe.MainProgramVariants().Variants();
        ASSERT_EQ(variants.size(), 2u);
        EXPECT_EQ(variants[0].variant, Variant(false, true, InertiaSource::Taps));
        EXPECT_EQ(variants[1].variant, Variant(false, true, InertiaSource::Field));
    }
    {
        // Riding the body itself: no generic inertia, so only the studio look goes.
        Probe probe(riding, true, "");
        const auto& variants = probe.MainProgramVariants().Variants();
        ASSERT_EQ(variants.size(), 1u);
        EXPECT_EQ(variants[0].variant, Variant(false, true, InertiaSource::Uniform));
        EXPECT_NE(variants[0].text.find("#define FX_MAKE_3D 0\n"), std::string::npos);
        EXPECT_NE(probe.GetFragmentShader().find("#define FX_MAKE_3D 1\n"), std::string::npos);
    }
}

}  // namespace
