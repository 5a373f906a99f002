// The built plugin library at a full-HD output, as a host drives it: load,
// instantiate, two frames, deinstantiate, deinitialise. One frame takes a few
// seconds on a software rasteriser, so the test keeps to two.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "tests/gl/GLTestSupport.h"
#include "tools/hostlib/GLContext.h"
#include "tools/hostlib/HostGL.h"
#include "tools/hostlib/Pictures.h"
#include "tools/hostlib/PluginHost.h"
#include "tools/hostlib/PluginLoader.h"

using namespace qelhost;

namespace {

constexpr int kW = 1920, kH = 1080;

// The still look of an 8-bit premultiplied pixel: its straight colour's luma
// at 80 %, under the pixel's own alpha.
Colour8 Greyed(Colour8 c)
{
    if (c.a == 0)
        return Colour8{};
    const float a = c.a / 255.0f;
    const float luma = (0.299f * c.r + 0.587f * c.g + 0.114f * c.b) / 255.0f / a;
    const uint8_t grey = static_cast<uint8_t>(std::lround(0.8f * luma * a * 255.0f));
    return Colour8{grey, grey, grey, c.a};
}

TEST(PluginFullHD, TwoFramesShowTheStillLookAndTheHostGetsItsStateBack)
{
    PluginLibrary lib;
    ASSERT_TRUE(lib.Load(QEL_PLUGIN_PATH)) << lib.Error();
    PluginHost host(lib);
    GLContext gl;
    ASSERT_TRUE(gl.Create()) << gl.Error();

    // Four opaque quadrants, a half-covered patch and a hole.
    Picture8 picture = QuadrantPicture(kW, kH);
    picture.Fill(800, 400, 200, 150, Premultiplied(200, 120, 40, 128));
    MakeTransparent(picture, 1300, 700, 200, 150);
    InputTexture input;
    ASSERT_TRUE(input.Create(picture));
    RenderTarget output;
    ASSERT_TRUE(output.Create(kW, kH));
    output.Clear(Colour8{255, 0, 255, 255});

    // Every GL object the plugin makes must be gone after deinstantiation.
    const auto textures = qeltest::LiveTextures();
    const auto framebuffers = qeltest::LiveFramebuffers();
    const auto programs = qeltest::LivePrograms();
    const auto buffers = qeltest::LiveBuffers();
    const auto vertexArrays = qeltest::LiveVertexArrays();

    ASSERT_EQ(host.InitialiseV2(), FF_SUCCESS);
    ASSERT_TRUE(host.Instantiate(kW, kH));
    for (int frame = 0; frame < 2; ++frame) {
        host.SetTime(frame / 60.0);
        ASSERT_EQ(host.ProcessFrame(input.TextureInfo(), output), FF_SUCCESS) << "frame " << frame;
        EXPECT_EQ(host.StateChangesOfLastFrame(), "") << "frame " << frame;
        EXPECT_EQ(GLErrorText(), "") << "frame " << frame;
    }

    // The scans below see the plugin's objects.
    EXPECT_GT(qeltest::LiveTextures().size(), textures.size());
    EXPECT_GT(qeltest::LivePrograms().size(), programs.size());

    // Quadrant middles, the patch, the hole, and the four corner pixels.
    struct Probe {
        int x, y;
    };
    const Probe probes[] = {{480, 270}, {1440, 270}, {480, 810}, {1440, 810}, {900, 475},
                            {1400, 775}, {0, 0},     {kW - 1, 0}, {0, kH - 1}, {kW - 1, kH - 1}};
    for (const Probe& p : probes) {
        const Colour8 got = ReadPixels8(output.FramebufferId(), p.x, p.y, 1, 1).At(0, 0);
        const Colour8 expected = Greyed(picture.At(p.x, p.y));
        EXPECT_LE(MaxChannelDifference(got, expected), 2)
            << "at " << p.x << "," << p.y << ": " << ToString(got) << ", expected " << ToString(expected);
    }

    EXPECT_EQ(host.Deinstantiate(), FF_SUCCESS);
    EXPECT_EQ(host.Deinitialise(), FF_SUCCESS);
    EXPECT_EQ(GLErrorText(), "");
    EXPECT_EQ(qeltest::LiveTextures(), textures);
    EXPECT_EQ(qeltest::LiveFramebuffers(), framebuffers);
    EXPECT_EQ(qeltest::LivePrograms(), programs);
    EXPECT_EQ(qeltest::LiveBuffers(), buffers);
    EXPECT_EQ(qeltest::LiveVertexArrays(), vertexArrays);
}

}  // namespace
