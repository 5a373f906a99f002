// Frame-rate independence of the whole pipeline: the same moving picture,
// fed at 30, 60 and 120 frames per second of host time, gives fields and
// output that agree at equal host times. Runs with FX_DEMO_CLOCK set, so
// the effect's own clock is the host's too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "support/FXHarness.h"
#include "tools/hostlib/GLContext.h"
#include "tools/hostlib/HostGL.h"

using namespace qelhost;

namespace {

constexpr int kW = 320, kH = 40;

// A light square moving right at 120 pixels (0.375 picture widths) a second over a dark ground,
// with partial coverage at its moving edges, so that its position is
// continuous in time rather than stepping by whole pixels.
Picture8 Scene(double t)
{
    Picture8 p(kW, kH, Colour8{40, 40, 40, 255});
    const double x0 = 30.0 + 120.0 * t, x1 = x0 + 24.0;
    for (int x = 0; x < kW; ++x) {
        const double cover = std::clamp(std::min(x + 1.0, x1) - std::max(double(x), x0), 0.0, 1.0);
        const uint8_t v = static_cast<uint8_t>(std::lround(40.0 + cover * (230.0 - 40.0)));
        for (int y = 10; y < 30; ++y)
            p.At(x, y) = Colour8{v, v, v, 255};
    }
    return p;
}

struct Snapshot {
    PictureF motion, phys, mask, output;
};

// The share of texels (or pixel channels) whose value differs from the
// reference by more than `tolerance`.
double ShareOver(const PictureF& got, const PictureF& want, int channel, float tolerance)
{
    if (got.width != want.width || got.height != want.height)
        return 1.0;
    size_t over = 0;
    for (size_t i = 0; i < got.pixels.size(); ++i) {
        const float d = (&got.pixels[i].r)[channel] - (&want.pixels[i].r)[channel];
        over += !(std::fabs(d) <= tolerance);  // NaN counts as over
    }
    return static_cast<double>(over) / static_cast<double>(got.pixels.size());
}

class FrameRate : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(gl.Create()) << gl.Error(); }

    // Runs the effect at `fps` from host time 0 to the last sample time and
    // keeps the fields and the output at each sample time.
    std::vector<Snapshot> Run(int fps, const std::vector<double>& samples)
    {
        testfx::FXHarness h;
        InputTexture input;
        RenderTarget out;
        EXPECT_TRUE(h.Start(kW, kH));
        EXPECT_TRUE(input.Create(Scene(0.0)));
        EXPECT_TRUE(out.Create(kW, kH, GL_RGBA32F));
        h.Set("Block", 0.08f);  // blocks of 3.2 pixels
        std::vector<Snapshot> shots;
        const int last = static_cast<int>(std::lround(samples.back() * fps));
        for (int k = 0; k <= last; ++k) {
            const double t = static_cast<double>(k) / fps;
            EXPECT_TRUE(input.Update(Scene(t)));
            EXPECT_EQ(h.FrameAt(t, input.TextureInfo(), out), FF_SUCCESS);
            for (double s : samples)
                if (std::lround(s * fps) == k) {
                    const auto read = [](const ffglex::FramebufferTexture& tex) {
                        return ReadTextureF(tex.Texture(), tex.Width(), tex.Height());
                    };
                    shots.push_back({read(h.fx->MotionStage().Field().Newest()),
                                     read(h.fx->PhysicsStage().Body().Newest()),
                                     read(h.fx->MaskStage().Smoothed().Newest()), out.ReadF()});
                }
        }
        return shots;
    }

    GLContext gl;
};

// The tolerance. Host time is continuous but each frame rate samples it at
// its own instants, so the fields cannot agree texel for texel where things
// happen between two frames: at 30 fps the square moves 4 pixels (6 field
// texels) per frame, and the newest frame's raw motion, the mask's jump
// detection and the flow all see that step whole, where 120 fps sees four
// quarter steps. Such texels lie along the square's moving edges; everywhere
// else the fields agree. So the check is the share of texels that differ by
// more than a per-quantity tolerance:
//
// - motion history (0..1): 0.1, on at most 3 % of the field (measured at
//   sample times from 0.25 to 0.75 s: up to 1.3 % at 30 fps, 0.5 % at
//   120 fps). A history that decayed by the frame instead of by host time
//   (emulated by squaring "Motion_Decay" at 120 fps) puts 10 % of the field
//   over it.
// - mask luma: 0.05, on at most 3 % (measured up to 1.3 %).
// - spring displacement (uv): 0.01, on at most 15 % (measured 8.5 %), and
//   body velocity (uv per second, the square moves at 0.375): 0.1, on at most
//   25 % (measured 13 % at 120 fps). These bounds are loose on purpose: the
//   flow's trust blend and neighbour spread are fixed weights per frame, not
//   per second, so at 120 fps the velocity reaches further beyond the square
//   than at 60. They hold the velocity and the spring to the same region and
//   scale, not texel for texel.
// - output colour: 0.1 per channel, on at most 5 % of the pixel channels
//   (measured up to 3.7 %): blocks whose motion history sits near the glitch
//   threshold at the sample time may switch a frame earlier or later.
TEST_F(FrameRate, FieldsAndOutputAgreeAt30_60And120FramesPerSecond)
{
    const std::vector<double> samples = {0.5, 0.75};
    const std::vector<Snapshot> ref = Run(60, samples);
    struct Quantity {
        const char* name;
        PictureF Snapshot::*picture;
        int channel;
        float tolerance;
        double maxShare;
    } quantities[] = {
        {"motion history", &Snapshot::motion, 0, 0.1f, 0.03},
        {"mask luma", &Snapshot::mask, 3, 0.05f, 0.03},
        {"body velocity x", &Snapshot::phys, 0, 0.1f, 0.25},
        {"body velocity y", &Snapshot::phys, 1, 0.1f, 0.25},
        {"displacement x", &Snapshot::phys, 2, 0.01f, 0.15},
        {"displacement y", &Snapshot::phys, 3, 0.01f, 0.15},
        {"output red", &Snapshot::output, 0, 0.1f, 0.05},
        {"output green", &Snapshot::output, 1, 0.1f, 0.05},
        {"output blue", &Snapshot::output, 2, 0.1f, 0.05},
        {"output alpha", &Snapshot::output, 3, 0.1f, 0.05},
    };
    for (int fps : {30, 120}) {
        const std::vector<Snapshot> got = Run(fps, samples);
        ASSERT_EQ(got.size(), ref.size());
        for (size_t i = 0; i < ref.size(); ++i)
            for (const Quantity& q : quantities)
                EXPECT_LE(ShareOver(got[i].*q.picture, ref[i].*q.picture, q.channel, q.tolerance), q.maxShare)
                    << q.name << " at " << fps << " fps, " << samples[i] << " s";
    }
}

}  // namespace
