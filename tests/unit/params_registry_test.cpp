// The registry setters, the parameter objects and the generated fragment header.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/FFGLPluginManager.h"
#include "quickstart/Effect.h"
#include "quickstart/FragmentSource.h"

using ffglqs::ParamOption;
using ffglqs::ParamRange;

namespace {

// Only the standard type has its default pulled into 0..1: 2.0 is stored as 1.0 and -0.5 as 0.0.
// An option's 3.0 is an index, so clamping it would select another option.
TEST(Registry, SetParamInfoClampsOnlyStandardDefaults)
{
    struct Case {
        uint32_t type;
        float given, stored;
    } cases[] = {{FF_TYPE_STANDARD, 2.0f, 1.0f}, {FF_TYPE_STANDARD, -0.5f, 0.0f}, {FF_TYPE_STANDARD, 0.3f, 0.3f},
                 {FF_TYPE_OPTION, 3.0f, 3.0f},   {FF_TYPE_BOOLEAN, 2.0f, 2.0f}};
    CFFGLPluginManager registry;
    uint32_t n = 0;
    for (const Case& c : cases) {
        registry.SetParamInfo(n, "P" + std::to_string(n), c.type, c.given);
        const ParamEntry* e = registry.FindParam(n);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->defaultValue, c.stored) << "type " << c.type << " default " << c.given;
        // A parameter registered without options still gets one unnamed element of value 0. The
        // assertion stops here because the next lines index it.
        ASSERT_EQ(e->elements.size(), 1u);
        EXPECT_EQ(e->elements[0].name, "");
        EXPECT_EQ(e->elements[0].value, 0.0f);
        EXPECT_EQ(e->minimum, 0.0f);
        EXPECT_EQ(e->maximum, 1.0f);
        ++n;
    }
}

TEST(Registry, ElementInfoOutsideTheElementsChangesNothing)
{
    CFFGLPluginManager registry;
    registry.SetOptionParamInfo(0, "Mode", 2, 0.0f);
    registry.SetParamElementInfo(0, 1, "B", 1.0f);
    // Index 2 is one past the last of two elements, and the next call names parameter 5, which was
    // never registered. Both are dropped without adding anything.
    registry.SetParamElementInfo(0, 2, "C", 2.0f);
    registry.SetParamElementInfo(5, 0, "X", 9.0f);
    const ParamEntry* e = registry.FindParam(0);
    ASSERT_EQ(e->elements.size(), 2u);
    EXPECT_EQ(e->elements[1].name, "B");
    EXPECT_EQ(e->elements[0].name, "");
    EXPECT_EQ(registry.GetNumParams(), 1u);
}

TEST(Registry, DisplayNameRaisesAnEventOnlyWhenNotifiedAndChanged)
{
    CFFGLPluginManager registry;
    registry.SetParamInfo(0, "Edge_Smooth", FF_TYPE_STANDARD, 0.8f);
    // With false the text is stored silently. The next call depends on that: had it not been
    // stored, the notified repeat would count as a change.
    registry.SetParamDisplayName(0, "Edge Smooth", false);
    EXPECT_EQ(registry.FindParam(0)->pendingEvents, 0u);
    registry.SetParamDisplayName(0, "Edge Smooth", true);
    EXPECT_EQ(registry.FindParam(0)->pendingEvents, 0u) << "same text";
    registry.SetParamDisplayName(0, "Edge Smooth ", true);
    EXPECT_EQ(registry.FindParam(0)->pendingEvents, uint64_t{FF_EVENT_FLAG_DISPLAY_NAME}) << "longer text";
    // Cleared by hand so that the last check cannot pass on the flag left by the call before.
    registry.FindParam(0)->pendingEvents = 0;
    // Differs from the stored text in one character at equal length, 12, so comparing lengths
    // alone would miss it.
    registry.SetParamDisplayName(0, "Edge_Smooth ", true);
    EXPECT_EQ(registry.FindParam(0)->pendingEvents, uint64_t{FF_EVENT_FLAG_DISPLAY_NAME}) << "same length";
}

TEST(Registry, FindParamTakesTheFirstEntryWithTheNumber)
{
    CFFGLPluginManager registry;
    registry.SetParamInfo(3, "First", FF_TYPE_STANDARD, 0.1f);
    registry.SetParamInfo(3, "Second", FF_TYPE_STANDARD, 0.2f);
    EXPECT_EQ(registry.FindParam(3)->name, "First");
    // The argument is the registered number, not a position: an entry exists at position 0, but
    // its number is 3.
    EXPECT_EQ(registry.FindParam(0), nullptr);
}

TEST(Params, OptionStartsAtZeroWhenTheInitialIndexNamesNoOption)
{
    EXPECT_EQ(ParamOption("M", {"a", "b", "c"}, 5).GetValue(), 0.0f);
    EXPECT_EQ(ParamOption("M", {"a", "b", "c"}, -1).GetValue(), 0.0f);
    EXPECT_EQ(ParamOption("M", {"a", "b", "c"}, 2).GetValue(), 2.0f);
    // With no options even index 0 names none, and the value is still 0.
    EXPECT_EQ(ParamOption("M", {}, 0).GetValue(), 0.0f);
}

// Makes `params` public so that the header tests can fill the list directly.
class ParamsPlugin : public ffglqs::Effect {
public:
    using ffglqs::Effect::params;
};

TEST(Params, AddParamRegistersWhatTheHostSees)
{
    ParamsPlugin p;
    // Host numbers follow the order of these calls: Gain is 0, Offset 1, Mode 2.
    p.AddParam(ParamRange::Create("Gain", 2.0f, {0.0f, 2.0f}));
    p.AddParam(ParamRange::Create("Offset", -0.25f, {-1.0f, 1.0f}));
    p.AddParam(ParamOption::Create("Mode", {"One", "Two", "Three"}, 1));
    const ParamEntry* gain = p.FindParam(0);
    EXPECT_EQ(gain->defaultValue, 2.0f) << "unclamped initial value";
    EXPECT_EQ(gain->maximum, 2.0f);
    EXPECT_EQ(p.FindParam(1)->defaultValue, -0.25f);
    EXPECT_EQ(p.FindParam(1)->minimum, -1.0f);
    const ParamEntry* mode = p.FindParam(2);
    EXPECT_EQ(mode->type, uint32_t{FF_TYPE_OPTION});
    EXPECT_EQ(mode->defaultValue, 1.0f);
    ASSERT_EQ(mode->elements.size(), 3u);
    EXPECT_EQ(mode->elements[2].name, "Three");
    // An option element's value is its index, so the third name carries 2.0.
    EXPECT_EQ(mode->elements[2].value, 2.0f);
    EXPECT_EQ(mode->maximum, 1.0f) << "option ranges stay 0..1";
}

TEST(Params, GetParamMatchesTheExactName)
{
    ParamsPlugin p;
    p.AddParam(ParamRange::Create("Motion_Sens", 0.6f, {0.0f, 1.0f}));
    EXPECT_NE(p.GetParam("Motion_Sens"), nullptr);
    EXPECT_EQ(p.GetParam("motion_sens"), nullptr);
    EXPECT_EQ(p.GetParam("Motion_Sens "), nullptr);
    // The string holds 13 characters: 11 of the name, a null and an x. A comparison that stopped
    // at the null would match.
    EXPECT_EQ(p.GetParam(std::string("Motion_Sens\0x", 13)), nullptr);
}

// A parameter of any type, for the header rules.
struct TypedParam : ffglqs::Param {
    TypedParam(const char* paramName, uint32_t paramType) : ffglqs::Param(paramName, paramType, 0.0f) {}
};

// The base header makes up 185 of the 237 characters; the last 52, from the line break before `in
// vec2 i_uv`, are the input declarations. Tabs and line breaks count, so any change of layout must
// be made here and in both sizes.
const std::string kEffectHeader =
    "\n\t\t#version 410 core\n\t\tout vec4 fragColor;\n\t\tuniform vec2 resolution;\n\t\tuniform float time;\n"
    "\t\tuniform float deltaTime;\n\t\tuniform int frame;\n\t\tuniform float bpm;\n\t\tuniform float phase;\n\t"
    "\n\t\tin vec2 i_uv;\n\t\tuniform sampler2D inputTexture;\n\t";

TEST(FragmentHeader, EmptyEffectIsExactlyTheHeader)
{
    ParamsPlugin p;
    std::string source = ffglqs::GenerateFragmentSource(p, "");
    EXPECT_EQ(source.size(), 237u);
    EXPECT_EQ(source, kEffectHeader);
    EXPECT_EQ(std::string(ffglqs::kBaseHeaderFS).size(), 185u);
}

// A complete colour group becomes one vector named after its first member: types 2, 3, 4 give a
// vec3 and 200 to 203 a vec4. If the blue member is absent, the others each become a float. Type
// 12 gives no line.
TEST(FragmentHeader, UniformLinesFollowTheHeaderByType)
{
    struct Case {
        const char* label;
        std::vector<std::pair<const char*, uint32_t>> params;
        const char* lines;
    } cases[] = {
        {"range and option", {{"Block", 10}, {"Scope", 11}}, "uniform float Block;\nuniform float Scope;\n"},
        {"boolean and event", {{"On", 0}, {"Hit", 1}}, "uniform bool On;\nuniform bool Hit;\n"},
        {"buffer is skipped", {{"FFT", 12}, {"A", 10}}, "uniform float A;\n"},
        {"rgb group", {{"Tint", 2}, {"Tint_green", 3}, {"Tint_blue", 4}, {"A", 10}},
         "uniform vec3 Tint;\nuniform float A;\n"},
        {"incomplete rgb group", {{"A", 10}, {"Tint", 2}, {"Tint_green", 3}},
         "uniform float A;\nuniform float Tint;\nuniform float Tint_green;\n"},
        {"hsba group", {{"C", 200}, {"C_saturation", 201}, {"C_brightness", 202}, {"C_alpha", 203}},
         "uniform vec4 C;\n"},
    };
    for (const Case& c : cases) {
        ParamsPlugin p;
        for (const auto& [name, type] : c.params)
            p.params.push_back(std::make_shared<TypedParam>(name, type));
        // The body follows the last uniform line directly, with no separator added.
        EXPECT_EQ(ffglqs::GenerateFragmentSource(p, "BODY"), kEffectHeader + c.lines + "BODY") << c.label;
    }
}

}  // namespace
