// FXBase construction: the common parameter block, the feature switches and
// the composed sources, for this plugin's effect and for small probe effects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "effects/Shardwaltz.h"
#include "fx/FXBase.h"
#include "fx/ShaderAssembly.h"

using ffglqs::ParamRange;

namespace {

// Names neither the physics field nor inertia, so generic inertia stays on unless a test puts such
// text in front of it.
const char* kProbeSource = "void main()\n{\n\tfragColor = srcPM(i_uv / maxUV);\n}\n";

struct ProbeConfig {
    std::vector<std::string> ownParams;
    std::string source = kProbeSource;
    bool make3D = true;
    int ownMaterial = 0;
    int scopeKind = 0;
    bool pre = false;
    bool state = false;
};

// Follows the order SetupEffect needs: feature switches first, then the effect's own parameters,
// then the call itself. SetupEffect looks at the parameters already registered to decide on the
// motion block and appends the common ones behind them, so a parameter added later would miss that
// decision and change the order.
class Probe : public fx::FXBase {
public:
    explicit Probe(const ProbeConfig& c)
    {
        if (c.pre)
            EnablePre();
        if (c.state)
            EnableState();
        for (const std::string& name : c.ownParams)
            AddParam(ParamRange::Create(name, 0.5f, {0.0f, 1.0f}));
        SetupEffect(c.source, c.make3D, c.ownMaterial, c.scopeKind);
    }
};

// Internal names in registry order, not display names; comparing whole lists therefore also fixes
// each parameter's number.
std::vector<std::string> Names(const fx::FXBase& fx)
{
    std::vector<std::string> names;
    for (const auto& p : fx.GetParams())
        names.push_back(p->GetName());
    return names;
}

// The ten parameters that end the registry of the effects here, whatever their switches. Their
// order is part of the expectation.
const std::vector<std::string> kCommonTail = {"Debris",  "Collide", "Ground",      "Material", "Edge_Smooth",
                                              "Inertia", "Scope",   "Mask_Source", "Luma_Key", "Render_Scale"};

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The match is on the whole name and on case: "motion_sens" and "Motion_Sens2" still get the
// generic block. Its position among the effect's parameters does not matter, as {"Amount",
// "Motion_Sens"} shows.
TEST(SetupEffect, MotionBlockDependsOnAnEffectParameterNamedExactlyMotionSens)
{
    const std::vector<std::string> generic = {"Motion_Mode", "Motion", "Motion_Sens", "Motion_Decay"};
    struct Case {
        std::vector<std::string> own;
        bool expectGeneric;
    } cases[] = {
        {{}, true},
        {{"Motion_Sens"}, false},
        {{"motion_sens"}, true},
        {{"Motion_Sens2"}, true},
        {{"Amount", "Motion_Sens"}, false},
    };
    for (const Case& c : cases) {
        ProbeConfig cfg;
        cfg.ownParams = c.own;
        Probe probe(cfg);
        // Expected order is own parameters, generic motion block if any, Studio_3D, common tail.
        // For {"Amount", "Motion_Sens"} that gives 2 + 0 + 1 + 10 = 13 names; for no own
        // parameters, 0 + 4 + 1 + 10 = 15.
        std::vector<std::string> expected = c.own;
        if (c.expectGeneric)
            expected = Concat(expected, generic);
        expected.push_back("Studio_3D");
        expected = Concat(expected, kCommonTail);
        EXPECT_EQ(Names(probe), expected) << (c.own.empty() ? "<none>" : c.own.back());
        EXPECT_EQ(probe.revealEnabled, c.expectGeneric);
        EXPECT_EQ(probe.motionEnabled, c.expectGeneric) << "an effect owning Motion_Sens sets it itself";
    }
}

TEST(SetupEffect, WithoutStudio3DTheCommonBlockStartsAtDebris)
{
    ProbeConfig cfg;
    cfg.ownParams = {"Motion_Sens"};
    cfg.make3D = false;
    // Turning the look off must show in two places: the Studio_3D parameter disappears and the
    // composed source carries the switch as 0.
    Probe probe(cfg);
    EXPECT_EQ(Names(probe), Concat({"Motion_Sens"}, kCommonTail));
    EXPECT_NE(probe.GetFragmentShader().find("#define FX_MAKE_3D 0\n"), std::string::npos);
}

TEST(SetupEffect, MaterialIsClampedAndScopeKindChoosesTheMaskDefaults)
{
    struct Case {
        int material, expectedMaterial, scopeKind;
        float scope, maskSource;
    } cases[] = {{-3, 0, 2, 0, 0}, {12, 9, 1, 1, 1}, {4, 4, 0, 1, 0}, {9, 9, 3, 1, 0}, {0, 0, -1, 1, 0}};
    for (const Case& c : cases) {
        ProbeConfig cfg;
        cfg.ownMaterial = c.material;
        cfg.scopeKind = c.scopeKind;
        Probe probe(cfg);
        EXPECT_EQ(probe.ownMaterial, c.expectedMaterial) << "material " << c.material;
        EXPECT_EQ(probe.GetParam("Scope")->GetValue(), c.scope) << "scope kind " << c.scopeKind;
        EXPECT_EQ(probe.GetParam("Mask_Source")->GetValue(), c.maskSource) << "scope kind " << c.scopeKind;
    }
}

// The decision is a plain text search that respects case. Lower-case "inertia" counts even inside
// a GLSL comment, while the parameter name "Inertia" does not, so rewording a comment in an
// effect's source can switch its generic inertia off.
TEST(SetupEffect, GenericInertiaIsOffWhenTheSourceMentionsThePhysicsField)
{
    struct Case {
        const char* extra;
        bool generic;
    } cases[] = {
        {"", true},
        {"// follows the inertia of the body\n", false},
        {"vec2 v = bodyVel(vec2(0.5));\n", false},
        {"float k = Inertia;\n", true},
    };
    for (const Case& c : cases) {
        ProbeConfig cfg;
        cfg.source = std::string(c.extra) + kProbeSource;
        Probe probe(cfg);
        EXPECT_EQ(probe.genericInertia, c.generic) << c.extra;
    }
}

TEST(SetupEffect, VariantSourcesExistOnlyForEnabledFeatures)
{
    ProbeConfig plain;
    Probe none(plain);
    EXPECT_TRUE(none.preSource.empty());
    EXPECT_TRUE(none.stateSource.empty());

    ProbeConfig both;
    both.pre = both.state = true;
    // Each enabled variant needs its function in the effect's text, fxPre for the pre-pass and
    // fxState for the memory. The expected texts are assembled from the same unmodified source the
    // probe was given.
    both.source = std::string("vec4 fxPre(vec2 p) { return vec4(p, 0, 1); }\n"
                              "vec4 fxState(vec2 p) { return vec4(p, 1, 1); }\n") +
                  kProbeSource;
    Probe variants(both);
    EXPECT_EQ(variants.preSource, fx::AssemblePreSource(both.source));
    EXPECT_EQ(variants.stateSource, fx::AssembleStateSource(both.source));
}

// The effect brings nine parameters of its own, then Studio_3D and the ten common ones, twenty in
// all. Owning Motion_Sens removes the generic motion block and the reveal, yet motionEnabled is
// true here because the effect sets it itself.
TEST(Shardwaltz, ConstructionGivesTheTwentyParametersAndItsSwitches)
{
    effects::ORVA_Shardwaltz fx;
    EXPECT_EQ(Names(fx), Concat({"Block", "Mosh", "Magenta", "Cyan", "Gray", "Motion_Sens", "Motion_Decay",
                                 "Volume_3D", "Mix", "Studio_3D"},
                                kCommonTail));
    const char* displays[] = {"Block",   "Mosh",      "Magenta", "Cyan",     "Gray",        "Motion Sens",
                              "Motion Decay", "Volume 3D", "Mix",  "Studio 3D", "Debris", "Collide",
                              "Ground",  "Material",  "Edge Smooth", "Inertia", "Scope",  "Mask Source",
                              "Luma Key", "Render Scale"};
    // The loop goes by parameter number, so a display name attached to the wrong number fails even
    // when all twenty texts are present.
    for (uint32_t i = 0; i < 20; ++i) {
        EXPECT_EQ(fx.FindParam(i)->displayName, displays[i]);
        EXPECT_EQ(fx.FindParam(i)->pendingEvents, 0u) << "display names are set without notification";
    }
    EXPECT_TRUE(fx.motionEnabled);
    EXPECT_TRUE(fx.genericInertia);
    EXPECT_TRUE(fx.make3D);
    EXPECT_FALSE(fx.revealEnabled);
    EXPECT_FALSE(fx.brandEnabled);
    EXPECT_FALSE(fx.preEnabled);
    EXPECT_FALSE(fx.stateEnabled);
    EXPECT_EQ(fx.echoCount, 0);
    EXPECT_EQ(fx.ownMaterial, 9);
    EXPECT_EQ(fx.GetParam("Scope")->GetValue(), 0.0f) << "Full Frame";
    EXPECT_EQ(fx.GetParam("Mask_Source")->GetValue(), 0.0f) << "Alpha (QelAlpha)";
    EXPECT_TRUE(fx.preSource.empty());
    EXPECT_TRUE(fx.stateSource.empty());
    const std::string& source = fx.GetFragmentShader();
    // rfind with position 0 can match only at the very start, so this is a prefix test: the four
    // switches must open the source, in this order, with nothing before them.
    EXPECT_EQ(source.rfind("#define FX_GENERIC_INERTIA 1\n#define FX_MAKE_3D 1\n#define FX_MOTION_REVEAL 0\n"
                           "#define FX_BRAND 0\n",
                           0),
              0u);
    EXPECT_NE(source.find("void fxMainQel()"), std::string::npos);
}

}  // namespace
