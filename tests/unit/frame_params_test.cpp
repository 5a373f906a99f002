// The parameters a frame reads: each missing or non-finite one takes the
// fallback of the pass that uses it, and those differ between passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "effects/Shardwaltz.h"
#include "fx/debris/DebrisMaterials.h"
#include "fx/pipeline/FrameParams.h"
#include "fx/pipeline/PassMath.h"
#include "quickstart/Effect.h"

namespace {

// An effect with exactly the parameters given, at the values given.
class Params : public ffglqs::Effect {
public:
    explicit Params(const std::vector<std::pair<std::string, float>>& values)
    {
        for (const auto& [name, value] : values)
            AddParam(ffglqs::ParamRange::Create(name, value, {-1e9f, 1e9f}));
    }
};

TEST(FrameParams, MissingParametersTakeTheFallbackOfTheirPass)
{
    const fx::FrameParams p = fx::FrameParams::Read(Params({}));
    EXPECT_EQ(p.maskSource, 0.0f);
    EXPECT_FALSE(p.hasScope);
    EXPECT_EQ(p.lumaKey, 0.12f);
    EXPECT_EQ(p.edgeSmooth, 0.8f);
    EXPECT_EQ(p.inertia, 1.0f);
    EXPECT_FALSE(p.hasRenderScale);
    // The motion pass and the reveal fall back differently.
    EXPECT_EQ(p.motionSens, 0.5f);
    EXPECT_EQ(p.motionDecay, 0.9f);
    EXPECT_EQ(p.revealSens, 0.6f);
    EXPECT_EQ(p.revealDecay, 0.92f);
    EXPECT_EQ(p.motion, 1.0f);
    EXPECT_FALSE(p.RevealRequested()) << "Motion_Mode falls back to \"No Motion\"";
    EXPECT_TRUE(p.PersonScope()) << "no Scope is the person scope";
    EXPECT_EQ(p.MaskMode(), 0.0f);
    EXPECT_EQ(p.debris, 0.0f);
    EXPECT_EQ(p.material, 0.0f);
    EXPECT_EQ(p.collide, 1.0f);
    EXPECT_EQ(p.ground, 1.0f);
    EXPECT_FALSE(p.DebrisRequested());
}

TEST(FrameParams, DebrisIsRequestedByAMaterialAndAnAmount)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float material, debris;
        bool requested;
    } cases[] = {
        {2.0f, 0.35f, true},   {1.0f, 0.0011f, true}, {1.5f, 1.0f, true},  // names "Auto"
        {0.0f, 1.0f, false},   {0.6f, 1.0f, false},   // names "None"
        {2.0f, 0.001f, false}, {nan, 1.0f, false},    {2.0f, nan, false},
    };
    for (const Case& c : cases) {
        const fx::FrameParams p = fx::FrameParams::Read(Params({{"Material", c.material}, {"Debris", c.debris}}));
        EXPECT_EQ(p.DebrisRequested(), c.requested) << c.material << " " << c.debris;
    }
    const fx::FrameParams p = fx::FrameParams::Read(Params({{"Collide", 0.25f}, {"Ground", nan}}));
    EXPECT_EQ(p.collide, 0.25f);
    EXPECT_EQ(p.ground, 1.0f);
}

TEST(FrameParams, PresentValuesServeEveryPassAndNonNumbersCountAsMissing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::vector<std::pair<std::string, float>> values;
        bool personScope;
        float maskMode, sens, decay, lumaKey;
        bool revealRequested;
    } cases[] = {
        {{{"Scope", 0.0f}, {"Mask_Source", 1.0f}, {"Motion_Sens", 0.3f}, {"Motion_Decay", 0.5f}},
         false, 2.0f, 0.3f, 0.5f, 0.12f, false},
        {{{"Scope", 1.0f}, {"Mask_Source", 1.0f}, {"Luma_Key", 0.4f}, {"Motion_Mode", 1.0f}},
         true, 1.0f, -1.0f, -1.0f, 0.4f, true},
        // A Scope whose value is not a number exists but reads as "Person".
        {{{"Scope", nan}, {"Motion_Sens", inf}, {"Motion_Decay", nan}, {"Luma_Key", -inf}, {"Motion_Mode", 1.0f},
          {"Motion", 0.0f}},
         true, 0.0f, -1.0f, -1.0f, 0.12f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values.front().first + " " + std::to_string(c.values.front().second));
        const fx::FrameParams p = fx::FrameParams::Read(Params(c.values));
        EXPECT_TRUE(p.hasScope);
        EXPECT_EQ(p.PersonScope(), c.personScope);
        EXPECT_EQ(p.MaskMode(), c.maskMode);
        EXPECT_EQ(p.lumaKey, c.lumaKey);
        EXPECT_EQ(p.RevealRequested(), c.revealRequested);
        // -1: the parameter is missing or no number, so each pass keeps its own fallback.
        EXPECT_EQ(p.motionSens, c.sens < 0.0f ? 0.5f : c.sens);
        EXPECT_EQ(p.revealSens, c.sens < 0.0f ? 0.6f : c.sens);
        EXPECT_EQ(p.motionDecay, c.decay < 0.0f ? 0.9f : c.decay);
        EXPECT_EQ(p.revealDecay, c.decay < 0.0f ? 0.92f : c.decay);
    }
}

// An option parameter shows the option its value names when truncated
// toward zero (1.5 names "Auto"), and the frame runs that same option: the
// debris stage and its material row, the scope and mask mode, the render
// scale. The table holds values as a host might send them, fractions too.
TEST(FrameParams, TheOptionTheHostShowsIsTheOptionThatRuns)
{
    struct Case {
        const char* name;
        float value;
        const char* shown;
    } cases[] = {
        {"Material", 0.0f, "None"},         {"Material", 0.6f, "None"},       {"Material", -0.5f, "None"},
        {"Material", 1.0f, "Auto"},         {"Material", 1.5f, "Auto"},       {"Material", 1.99f, "Auto"},
        {"Material", 2.5f, "Fragment"},     {"Material", 7.7f, "Gas Fire"},   {"Material", 11.9f, "Digital"},
        {"Scope", 0.6f, "Full Frame"},      {"Scope", 1.4f, "Person"},        {"Scope", -0.9f, "Full Frame"},
        {"Mask_Source", 0.7f, "Alpha (QelAlpha)"}, {"Mask_Source", 1.5f, "Luma Key"},
        {"Render_Scale", 0.6f, "Auto"},     {"Render_Scale", 1.5f, "Full"},   {"Render_Scale", 2.7f, "75%"},
        {"Render_Scale", 3.2f, "50%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " " << c.value);
        effects::ORVA_Shardwaltz effect;
        const auto& params = effect.GetParams();
        const auto find = [&](const std::string& name) {
            const auto it = std::find_if(params.begin(), params.end(), [&](const auto& q) { return q->GetName() == name; });
            EXPECT_NE(it, params.end()) << name;
            return it;
        };
        const auto set = [&](const std::string& name, float value) {
            effect.SetFloatParameter(static_cast<uint32_t>(find(name) - params.begin()), value);
        };
        const std::string name = c.name;
        set("Debris", 1.0f);
        set("Scope", 1.0f);  // "Person", so that "Mask_Source" counts
        set(name, c.value);
        const auto& param = **find(name);
        EXPECT_EQ(param.GetValue(), c.value) << "the host gets back what it sent";
        // What the host shows: the option the value names.
        const auto& options = static_cast<const ffglqs::ParamOption&>(param).GetOptions();
        const auto shownIndex = static_cast<size_t>(std::max(0.0f, c.value));
        ASSERT_LT(shownIndex, options.size());
        ASSERT_EQ(options[shownIndex], c.shown);

        // What the frame runs, as an option text.
        const fx::FrameParams p = fx::FrameParams::Read(effect);
        std::string runs;
        if (name == "Material") {
            const int ownRow = 9;  // "Auto" is "Digital" in this effect
            const int row = fx::DebrisMaterialRow(p.material, ownRow);
            if (!p.DebrisRequested())
                runs = "None";
            else if (shownIndex == 1)
                runs = row == ownRow ? "Auto" : "another row";
            else
                runs = options[static_cast<size_t>(row) + 2];
        } else if (name == "Scope") {
            runs = p.PersonScope() ? "Person" : "Full Frame";
            EXPECT_EQ(p.MaskMode() == 2.0f, !p.PersonScope()) << "the mask pass follows the scope";
        } else if (name == "Mask_Source") {
            runs = p.MaskMode() == 0.0f ? options[0] : p.MaskMode() == 1.0f ? options[1] : "another mode";
        } else {
            const float scale = fx::RenderScaleFactor(p.renderScale, p.hasRenderScale, 4000, 2500);
            runs = scale == 1.0f ? "Full" : scale == 0.75f ? "75%" : scale == 0.5f ? "50%" : "Auto";
        }
        EXPECT_EQ(runs, c.shown);
        // The shaders get the option's index (ffglqs::Plugin::SendParams).
        EXPECT_EQ(ffglqs::OptionIndex(param.GetValue()), static_cast<float>(shownIndex));
    }
}

}  // namespace
