// The tests' memory effect as a plugin library of its own, loaded and driven
// through plugMain like any host would: each frame-memory service shows in
// its output.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/gl/PluginFixture.h"

using namespace qelhost;

namespace {

class MemoryProbePlugin : public qeltest::PluginFixture {
protected:
    static constexpr int kW = 64, kH = 16;
    static constexpr double kStep = 1.0 / 64.0;

    MemoryProbePlugin() : PluginFixture(QEL_MEMORY_PROBE_PATH) {}
    // Frame k at k/64 s of host time; its input is a solid colour with red k * 10.
    void Frame(int k)
    {
        ASSERT_TRUE(input.Update(SolidPicture(kW, kH, Mark(k))));
        RenderAt(k * kStep);
    }
    static Colour8 Mark(int k) { return Colour8{static_cast<uint8_t>(10 * k), 64, 128, 255}; }
    ColourF Pixel(int x, int y) { return target.ReadF().At(x, y); }
};

TEST_F(MemoryProbePlugin, IsAPluginOfItsOwn)
{
    const PluginInfoStruct* info = host.Info();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(std::string(info->PluginUniqueID, 4), "QTM4");
    EXPECT_EQ(host.Name(), "Qel Memory Probe");
    EXPECT_EQ(host.FindParameter("Show"), 0);
    EXPECT_EQ(host.FindParameter("Delay"), 2);
    EXPECT_GE(host.FindParameter("Render_Scale"), 0) << "the common block follows";
}

TEST_F(MemoryProbePlugin, PastFramesPreTextureAndMemoryShowInTheOutput)
{
    ASSERT_TRUE(input.Create(SolidPicture(kW, kH, Mark(0))));
    ASSERT_TRUE(target.Create(kW, kH, GL_RGBA32F));
    ASSERT_TRUE(host.Instantiate(kW, kH));
    ASSERT_EQ(host.SetParameter("Delay", static_cast<float>(4 * kStep)), FF_SUCCESS);

    // A past frame: echoTex1 is the frame captured before the newest one.
    ASSERT_EQ(host.SetParameter("Show", 0.0f), FF_SUCCESS);
    ASSERT_EQ(host.SetParameter("Slot", 1.0f), FF_SUCCESS);
    for (int k = 0; k <= 8; ++k)
        Frame(k);
    EXPECT_NEAR(Pixel(kW / 2, kH / 2).r * 255.0f, 40.0f, 0.01f) << "frame 4 while frame 8 is the input";

    // The pre texture: the effect's fxPre writes the position and the luma.
    ASSERT_EQ(host.SetParameter("Show", 1.0f), FF_SUCCESS);
    Frame(9);
    const ColourF left = Pixel(0, 0), right = Pixel(kW - 1, kH - 1);
    EXPECT_NEAR(left.r, 0.5f / kW, 1e-3f);
    EXPECT_NEAR(right.r, (kW - 0.5f) / kW, 1e-3f);
    EXPECT_NEAR(right.g, (kH - 0.5f) / kH, 1e-3f);
    EXPECT_NEAR(right.b, (0.299f * 90 + 0.587f * 64 + 0.114f * 128) / 255.0f, 1e-3f);

    // The memory: host seconds since it was cleared, and two passes a frame.
    ASSERT_EQ(host.SetParameter("Show", 2.0f), FF_SUCCESS);
    Frame(10);
    const ColourF before = Pixel(kW / 2, kH / 2);
    Frame(11);
    const ColourF after = Pixel(kW / 2, kH / 2);
    EXPECT_NEAR(before.r, 1.0f / 60 + 10 * kStep, 2e-3f);
    EXPECT_NEAR(after.r - before.r, kStep, 1e-3f);
    EXPECT_EQ(before.g, 22.0f) << "two memory passes in each of 11 frames";
    EXPECT_EQ(after.g, 24.0f);
}

}  // namespace
