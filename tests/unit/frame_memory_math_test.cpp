// Sizes, spacing and slot order of the frame memory, without GL.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "fx/pipeline/FrameMemory.h"
#include "fx/pipeline/FrameParams.h"
#include "quickstart/Effect.h"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

TEST(FrameMemorySize, RingAndMemoryPairScaleTheViewportUpToTheCap)
{
    struct Case {
        int vpW, vpH;
        float scale;
        int w, h;
    } cases[] = {
        {3840, 2160, 0.5f, 1920, 1080},  // exactly the cap: not reduced
        {3840, 2160, 1.0f, 1920, 1080},  // reduced by the cap
        {2560, 1440, 1.0f, 1920, 1080},
        {640, 360, 0.5f, 320, 180},
        {33, 33, 0.5f, 17, 17},         // 16.5 rounds away from zero
        {10, 2000, 0.5f, 8, 1000},      // 8 pixels at least
        {640, 360, kNaN, 8, 8},         // a scale that is no number
        {640, 360, -1.0f, 8, 8},
        {16384, 16384, 1e9f, 1440, 1440},  // absurd scales meet the cap
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.vpW << "x" << c.vpH << " at " << c.scale);
        const fx::TextureSize s = fx::MemorySize(c.vpW, c.vpH, c.scale);
        EXPECT_EQ(s.width, c.w);
        EXPECT_EQ(s.height, c.h);
        EXPECT_LE(static_cast<double>(s.width) * s.height, fx::kMemoryMaxPixels);
    }
}

TEST(FrameMemorySize, PreTextureKeeps720LinesWithinItsBudget)
{
    struct Case {
        int renderW, renderH;
        float scale;
        double budget;
        int fixedW, fixedH;
        int w, h;
        GLenum format;
    } cases[] = {
        {1920, 1080, 0.5f, 1036800.0, 0, 0, 1280, 720, GL_RGBA16F},  // raised to 720 lines
        {3840, 2160, 0.5f, 1036800.0, 0, 0, 1357, 763, GL_RGBA16F},  // 1920 x 1080 over the budget
        {640, 360, 0.5f, 1036800.0, 0, 0, 640, 360, GL_RGBA16F},     // small outputs at full size
        {640, 360, 2.0f, 1036800.0, 0, 0, 1280, 720, GL_RGBA16F},    // a scale above 1 stays
        {1920, 1080, 0.25f, 1036800.0, 0, 0, 1280, 720, GL_RGBA16F},
        {640, 360, 0.5f, 0.0, 0, 0, 85, 48, GL_RGBA16F},             // the budget is 4096 at least
        {640, 360, 0.5f, static_cast<double>(kNaN), 0, 0, 85, 48, GL_RGBA16F},
        {3840, 2160, 0.5f, 1036800.0, 96, 1, 96, 1, GL_RGBA32F},     // a fixed size wins
        {16, 16, 0.5f, 1036800.0, 96, 1, 96, 1, GL_RGBA32F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.renderW << "x" << c.renderH << " at " << c.scale << ", budget "
                                        << c.budget << ", fixed " << c.fixedW << "x" << c.fixedH);
        const fx::TextureSize s = fx::PreSize(c.renderW, c.renderH, c.scale, c.budget, c.fixedW, c.fixedH);
        EXPECT_EQ(s.width, c.w);
        EXPECT_EQ(s.height, c.h);
        EXPECT_EQ(fx::PreFormat(c.fixedW), c.format);
    }
}

TEST(FrameMemoryRing, SlotsAreNewestFirstAndRepeatTheOldest)
{
    struct Case {
        int count, write;
        int slots[4];
    } cases[] = {
        {3, 1, {0, 2, 1, 1}},
        {3, 0, {2, 1, 0, 0}},
        {4, 0, {3, 2, 1, 0}},
        {4, 2, {1, 0, 3, 2}},
        {2, 1, {0, 1, 1, 1}},
        {1, 0, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "echoCount " << c.count << ", echoWrite " << c.write);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(fx::EchoSlot(c.write, i, c.count), c.slots[i]) << "echoTex" << i;
    }
}

// An effect with exactly the parameters given, at the values given.
class Params : public ffglqs::Effect {
public:
    explicit Params(const std::vector<std::pair<std::string, float>>& values)
    {
        for (const auto& [name, value] : values)
            AddParam(ffglqs::ParamRange::Create(name, value, {-1e9f, 1e9f}));
    }
};

TEST(FrameMemoryRing, DelayParameterSpacesCapturesAtLeast20msApart)
{
    struct Case {
        std::vector<std::pair<std::string, float>> values;
        float echoDelay;
        double spacing;
    } cases[] = {
        {{}, 0.1f, 0.1},                  // no "Delay": the effect's own spacing
        {{}, -1.0f, 0.0},                 // which is never negative
        {{{"Delay", 0.5f}}, 0.1f, 0.5},
        {{{"Delay", 0.0f}}, 0.1f, 0.02},
        {{{"Delay", -3.0f}}, 0.1f, 0.02},
        {{{"Delay", kNaN}}, 0.1f, 0.1},   // no number: as if missing
        {{{"Delay", kInf}}, 0.25f, 0.25},
        {{{"delay", 0.5f}}, 0.1f, 0.1},   // names are exact
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values.empty() ? std::string("none") : c.values[0].first + " " + std::to_string(c.values[0].second));
        const fx::FrameParams p = fx::FrameParams::Read(Params(c.values));
        EXPECT_NEAR(fx::CaptureDelay(p.hasDelay, p.delay, c.echoDelay), c.spacing, 1e-7);
    }
}

}  // namespace
