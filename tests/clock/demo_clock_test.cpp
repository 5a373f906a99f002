// The host-locked shader clock: these run with FX_DEMO_CLOCK set, which is
// read once per process.
#include <gtest/gtest.h>

#include "support/TestEffects.h"
#include "tools/hostlib/GLContext.h"
#include "tools/hostlib/HostGL.h"
#include "tools/hostlib/PluginHost.h"

using namespace qelhost;

namespace {

CFFGLPluginInfo testInfo(ffglqs::CreateInstance<testfx::TestEffect>, "TCK1", "Clock Test", 2, 1, 1, 0, FF_EFFECT,
                         "", "");

class DemoClock : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gl.Create()) << gl.Error();
        testfx::NextBody() = "void main()\n{\n\tfragColor = vec4(time, deltaTime, float(frame), 1.0);\n}\n";
        ASSERT_TRUE(input.Create(SolidPicture(1, 1, Colour8{0, 0, 0, 255})));
        ASSERT_TRUE(target.Create(1, 1, GL_RGBA32F));
        ASSERT_TRUE(host.Instantiate(1, 1));
    }
    void TearDown() override { host.Deinstantiate(); }
    // Runs one frame after optionally sending a host time; returns (time, deltaTime).
    std::pair<float, float> Frame()
    {
        EXPECT_EQ(host.ProcessFrame(input.TextureInfo(), target), FF_SUCCESS);
        ColourF c = target.ReadF().At(0, 0);
        return {c.r, c.g};
    }
    std::pair<float, float> FrameAt(double hostTime)
    {
        host.SetTime(hostTime);
        return Frame();
    }
    GLContext gl;
    InputTexture input;
    RenderTarget target;
    PluginHost host{plugMain};
};

TEST_F(DemoClock, WithoutHostTimeTheClockStandsAtZero)
{
    for (int i = 0; i < 3; ++i) {
        auto [t, dt] = Frame();
        EXPECT_EQ(t, 0.0f);
        EXPECT_EQ(dt, 0.0f);
    }
}

TEST_F(DemoClock, FollowsTheHostWithClampedSteps)
{
    struct Step {
        double hostTime;
        float time, deltaTime;
    } steps[] = {
        {10.0, 10.0f, 0.25f},   // a jump from 0 is clamped to 0.25
        {11.0, 11.0f, 0.25f},   // so is a step of a whole second
        {11.1, 11.1f, 0.1f},    // a normal step passes through
        {11.1, 11.1f, 0.0f},    // standing still
        {5.0, 5.0f, 0.0f},      // jumping back
        {4095.9, 4095.9f, 0.25f},
        {4096.05, 0.05f, 0.0f},  // wraps every 4096 seconds; the wrap is a jump back
        {-1.5, -1.5f, 0.0f},     // negative host time keeps its sign
    };
    for (const Step& s : steps) {
        auto [t, dt] = FrameAt(s.hostTime);
        EXPECT_NEAR(t, s.time, 1e-3f) << "host time " << s.hostTime;
        EXPECT_NEAR(dt, s.deltaTime, 1e-4f) << "host time " << s.hostTime;
    }
}

}  // namespace
