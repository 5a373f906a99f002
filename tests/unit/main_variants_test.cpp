// The main program's variants: which ones an effect composes, and which one a
// frame's values choose.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "effects/Shardwaltz.h"
#include "effects/ShardwaltzShader.h"
#include "fx/FXBase.h"
#include "fx/ShaderAssembly.h"
#include "fx/pipeline/BlockValues.h"
#include "fx/pipeline/MainVariants.h"

namespace {

using fx::InertiaSource;
using fx::ProgramVariant;

ProgramVariant Variant(bool studio, bool volume, InertiaSource inertia, bool blocks = false, bool tube = true)
{
    ProgramVariant v;
    v.studio3D = studio;
    v.volume3D = volume;
    v.inertia = inertia;
    v.blocks = blocks;
    v.rimTube = tube;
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
        {"studio on", plugin, true, 0.5f, 0.0f, true, Variant(true, false, InertiaSource::Field)},
        {"studio and volume on", plugin, true, 0.5f, 0.5f, false, Variant(true, true, InertiaSource::Taps)},
        // The wrapper draws the look above 0.001; vol3D shades above 0.001.
        {"studio at the threshold", plugin, true, 0.001f, 0.0f, false, Variant(false, false, InertiaSource::Taps)},
        {"studio just above", plugin, true, 0.0011f, 0.0f, false, Variant(true, false, InertiaSource::Taps)},
        {"volume at the threshold", plugin, true, 0.0f, 0.001f, false, Variant(false, false, InertiaSource::Taps)},
        {"volume just above", plugin, true, 0.0f, 0.0011f, false, Variant(false, true, InertiaSource::Taps)},
        // Not a number: the wrapper's "above" test fails, vol3D's "at most" test fails too.
        {"studio NaN", plugin, true, nan, 0.0f, false, Variant(false, false, InertiaSource::Taps)},
        {"volume NaN", plugin, true, 0.0f, nan, false, Variant(false, true, InertiaSource::Taps)},
        {"studio infinite", plugin, true, inf, 0.0f, false, Variant(true, false, InertiaSource::Taps)},
        {"volume minus infinity", plugin, true, 0.0f, -inf, false, Variant(false, false, InertiaSource::Taps)},
        // Features the effect does not have leave their blocks as they are.
        {"no studio switch", Switches(true, false), true, 1.0f, 0.0f, false,
         Variant(false, false, InertiaSource::Taps)},
        {"no volume variants", plugin, false, 0.0f, 0.0f, false, Variant(false, true, InertiaSource::Taps)},
        {"no generic inertia", Switches(false, true), true, 0.0f, 0.0f, true,
         Variant(false, false, InertiaSource::Uniform)},
        // The only choice the full program's own text meets.
        {"no generic inertia, no volume variants, studio on", Switches(false, true), false, 1.0f, 0.0f, true, full},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fx::ChooseVariant(c.sw, c.volumeVariants, c.studio, c.volume, c.big), c.expected) << c.what;

    // Block variants: chosen only when the frame's block values are ready.
    EXPECT_EQ(fx::ChooseVariant(plugin, true, 0.0f, 0.0f, true, true, true),
              Variant(false, false, InertiaSource::Field, true));
    EXPECT_EQ(fx::ChooseVariant(plugin, true, 0.0f, 0.0f, true, true, false), full);
    EXPECT_EQ(fx::ChooseVariant(plugin, true, 0.5f, 0.0f, true, true, true),
              Variant(true, false, InertiaSource::Field, true));
    EXPECT_EQ(fx::ChooseVariant(plugin, true, 0.5f, 0.0f, true, true, false), full);
}

TEST(MainVariants, ThePluginComposesItsSixteenBlockVariantsWithAndWithoutTheStudioLook)
{
    effects::ORVA_Shardwaltz effect;
    EXPECT_EQ(effect.volumeParam, "Volume_3D");
    const auto& variants = effect.MainProgramVariants().Variants();
    // The Still twins draw the screen cells the taps leave unmoved; the
    // studio look's cell programs also come without its tube.
    const ProgramVariant expected[] = {
        Variant(false, true, InertiaSource::Taps, true),  Variant(false, false, InertiaSource::Taps, true),
        Variant(false, true, InertiaSource::Field, true), Variant(false, false, InertiaSource::Field, true),
        Variant(false, true, InertiaSource::Still, true), Variant(false, false, InertiaSource::Still, true),
        Variant(true, true, InertiaSource::Taps, true),   Variant(true, false, InertiaSource::Taps, true),
        Variant(true, true, InertiaSource::Taps, true, false), Variant(true, false, InertiaSource::Taps, true, false),
        Variant(true, true, InertiaSource::Field, true),  Variant(true, false, InertiaSource::Field, true),
        Variant(true, true, InertiaSource::Still, true),  Variant(true, false, InertiaSource::Still, true),
        Variant(true, true, InertiaSource::Still, true, false), Variant(true, false, InertiaSource::Still, true, false)};
    const std::string blockText = fx::BlockEffectText(effects::kShardwaltzFS, effects::kShardwaltzBlocksFS);
    // The plugin's looks read the relief pass's gradients.
    fx::ShaderSwitches switches = Switches(true, true);
    switches.reliefFields = true;
    ASSERT_EQ(variants.size(), 16u);
    for (size_t i = 0; i < variants.size(); ++i) {
        EXPECT_EQ(variants[i].variant, expected[i]) << i;
        EXPECT_EQ(variants[i].text, fx::AssembleEffectSource(blockText, switches, expected[i])) << i;
        EXPECT_NE(variants[i].text, effect.GetFragmentShader()) << i;
    }
    // The full program keeps the effect's own text.
    EXPECT_EQ(effect.GetFragmentShader(), fx::AssembleEffectSource(effects::kShardwaltzFS, switches));
    // Every frame's choice is one of them (the full program only while the
    // block values are not ready).
    for (float studio : {0.0f, 1.0f})
        for (float volume : {0.0f, 1.0f})
            for (bool big : {false, true}) {
                const ProgramVariant v = effect.MainProgramVariants().Choose(studio, volume, big, true);
                bool found = false;
                for (const auto& entry : variants)
                    found = found || entry.variant == v;
                EXPECT_TRUE(found) << studio << " " << volume << " " << big;
            }
}

// Effects with fewer features compose fewer variants.
class Probe : public fx::FXBase {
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
        ASSERT_EQ(variants.size(), 3u);
        EXPECT_EQ(variants[0].variant, Variant(false, true, InertiaSource::Taps));
        EXPECT_EQ(variants[1].variant, Variant(false, true, InertiaSource::Field));
        EXPECT_EQ(variants[2].variant, Variant(false, true, InertiaSource::Still));
    }
    {
        // Riding the body itself: no generic inertia, so only the studio look
        // goes; with it the variant would be the full program's own text.
        Probe probe(riding, true, "");
        const auto& variants = probe.MainProgramVariants().Variants();
        ASSERT_EQ(variants.size(), 1u);
        EXPECT_EQ(variants[0].variant, Variant(false, true, InertiaSource::Uniform));
        EXPECT_NE(variants[0].text.find("#define FX_MAKE_3D 0\n"), std::string::npos);
        EXPECT_NE(probe.GetFragmentShader().find("#define FX_MAKE_3D 1\n"), std::string::npos);
    }
}

// The per-block texts: the effect's text up to its main, the block texture's
// reader, the effect's block text; the block pass keeps that text's main
// under another name and draws fxBlockValues.
TEST(BlockEffectText, JoinsTheEffectsHelpersTheReaderAndTheBlockText)
{
    const std::string effect = "float helper() { return 1.0; }\nvoid main()\n{\n\tfragColor = vec4(helper());\n}\n";
    const std::string block = "vec4 fxBlockValues(vec2 bid, int k) { return vec4(bid, float(k), 1.0); }\n"
                              "void main()\n{\n\tfragColor = fxBlock(vec2(0.0), 1);\n}\n";
    const std::string text = fx::BlockEffectText(effect, block);
    EXPECT_EQ(text, std::string("float helper() { return 1.0; }\n") + fx::kBlockValuesFS + block);
    const std::string pass = fx::AssembleBlockPassSource(text);
    EXPECT_EQ(pass.rfind("#define FX_BLOCKS 1\n", 0), 0u);
    EXPECT_NE(pass.find("void fxUnusedMainQel()\n{\n\tfragColor = fxBlock("), std::string::npos);
    EXPECT_EQ(pass.find("void main()"), pass.size() - std::string(fx::kBlockMainFS).size() + 1);
    EXPECT_NE(pass.find("fxBlockValues(fxBlockOrigin + vec2(float(block), float(t.y))"), std::string::npos);

    effects::ORVA_Shardwaltz plugin;
    EXPECT_EQ(plugin.blockParam, "Block");
    EXPECT_EQ(plugin.blockTexels, 1);
    const std::string own = fx::BlockEffectText(effects::kShardwaltzFS, effects::kShardwaltzBlocksFS);
    EXPECT_EQ(own.find("void main()"), own.find("void main()", own.find(fx::kBlockValuesFS)));
    EXPECT_EQ(own.find("ORVA helpers"), std::string(effects::kShardwaltzFS).find("ORVA helpers"));
    EXPECT_EQ(plugin.BlockPassSource(), fx::AssembleBlockPassSource(own));
}

TEST(BlockGridFor, CoversEveryBlockAPixelCanFallIn)
{
    struct Case {
        const char* what;
        float width, height, block, reach;
        int texels, maxSize;
        bool ok;
        fx::BlockGrid grid;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        // 16:9, blocks of 0.25: P.x up to 1.78 + 0.18 = 1.96 -> blocks -1..8, P.y -0.1..1.1 -> -1..5.
        {"with reach", 1920, 1080, 0.25f, 0.1f, 2, 16384, true, {-2, -2, 11, 8}},
        {"without reach", 1920, 1080, 0.25f, 0.0f, 2, 16384, true, {-1, -1, 10, 7}},
        {"square, one block", 64, 64, 2.0f, 0.0f, 1, 16384, true, {-1, -1, 3, 3}},
        {"too wide for the texture", 16000, 10, 0.01f, 0.0f, 2, 16384, false, {}},
        {"too many texels", 4096, 4096, 0.001f, 0.0f, 2, 16384, false, {}},
        {"block size 0", 640, 360, 0.0f, 0.0f, 2, 16384, false, {}},
        {"block size NaN", 640, 360, nan, 0.0f, 2, 16384, false, {}},
        {"reach infinite", 640, 360, 0.02f, inf, 2, 16384, false, {}},
        {"no picture", 0, 360, 0.02f, 0.0f, 2, 16384, false, {}},
    };
    for (const Case& c : cases) {
        fx::BlockGrid grid;
        ASSERT_EQ(fx::BlockGridFor(c.width, c.height, c.block, c.reach, c.texels, c.maxSize, grid), c.ok) << c.what;
        EXPECT_EQ(grid.originX, c.grid.originX) << c.what;
        EXPECT_EQ(grid.originY, c.grid.originY) << c.what;
        EXPECT_EQ(grid.columns, c.grid.columns) << c.what;
        EXPECT_EQ(grid.rows, c.grid.rows) << c.what;
    }
}

}  // namespace
