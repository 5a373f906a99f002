// The real plugin, loaded from the built library, rendering frames in a
// headless GL context as a host drives it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tools/hostlib/GLContext.h"
#include "tools/hostlib/HostGL.h"
#include "tools/hostlib/PluginHost.h"

using namespace qelhost;

namespace {

float Luma(const Colour8& c) { return (0.299f * c.r + 0.587f * c.g + 0.114f * c.b) / 255.0f; }

class PluginRender : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(lib.Load(QEL_PLUGIN_PATH)) << lib.Error();
        host.SetPlugMain(lib.PlugMain());
        ASSERT_TRUE(gl.Create()) << gl.Error();
    }
    void TearDown() override
    {
        if (host.IsInstantiated()) {
            EXPECT_EQ(host.Deinstantiate(), FF_SUCCESS);
        }
        EXPECT_EQ(host.Deinitialise(), FF_SUCCESS);
        EXPECT_EQ(GLErrorText(), "");
    }
    // Sends the frame's host time (60 fps) and renders it.
    void Frame(int index)
    {
        host.SetTime(index / 60.0);
        ASSERT_EQ(host.ProcessFrame(input.TextureInfo(), target), FF_SUCCESS);
        EXPECT_EQ(host.StateChangesOfLastFrame(), "");
    }

    PluginLibrary lib;
    GLContext gl;
    PluginHost host;
    InputTexture input;
    RenderTarget target;
};

TEST_F(PluginRender, AStillPictureIsGreyedTo80PercentLuma)
{
    const int w = 320, h = 180;
    Picture8 picture = GradientPicture(w, h, Colour8{200, 40, 20, 255}, Colour8{30, 90, 220, 255});
    ASSERT_TRUE(input.Create(picture));
    ASSERT_TRUE(target.Create(w, h));
    ASSERT_TRUE(host.Instantiate(w, h));
    for (int i = 0; i < 4; ++i)
        Frame(i);
    Picture8 out = target.Read8();
    int worst = 0;
    for (int y = 0; y < h; y += 7)
        for (int x = 0; x < w; x += 7) {
            float grey = 0.8f * Luma(picture.At(x, y)) * 255.0f;
            Colour8 o = out.At(x, y);
            worst = std::max({worst, std::abs(o.r - static_cast<int>(std::lround(grey))),
                              std::abs(o.g - static_cast<int>(std::lround(grey))),
                              std::abs(o.b - static_cast<int>(std::lround(grey))), std::abs(o.a - 255)});
        }
    EXPECT_LE(worst, 2);
}

}  // namespace
