// The parameters a frame reads: each missing or non-finite one takes the
// fallback of the pass that uses it, and those differ between passes.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "fx/pipeline/FrameParams.h"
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
        {2.0f, 0.35f, true},   {1.0f, 0.0011f, true}, {1.5f, 1.0f, true},  // rounds to 2
        {0.0f, 1.0f, false},   {0.49f, 1.0f, false},  // rounds to "None"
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

}  // namespace
