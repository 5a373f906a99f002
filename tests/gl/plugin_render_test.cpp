// The real plugin, loaded from the built library, rendering frames in a
// headless GL context as a host drives it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/gl/PluginFixture.h"

using namespace qelhost;

namespace {

float Luma(const Colour8& c) { return (0.299f * c.r + 0.587f * c.g + 0.114f * c.b) / 255.0f; }

class PluginRender : public qeltest::PluginFixture {
protected:
    PluginRender() : PluginFixture(QEL_PLUGIN_PATH) {}
    // Sends the frame's host time (60 fps) and renders it.
    void Frame(int index) { RenderAt(index / 60.0); }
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

enum class Kind { Grey, Magenta, Cyan, Other };

Kind Classify(Colour8 c)
{
    int r = c.r, g = c.g, b = c.b;
    if (std::abs(r - g) <= 6 && std::abs(g - b) <= 6)
        return Kind::Grey;
    // The cyan frame is mixed half over the tile colour: it pulls blue well above red.
    if (b - r > 40)
        return Kind::Cyan;
    if (r - g > 40 && b - g > 20)
        return Kind::Magenta;
    return Kind::Other;
}

struct Census {
    int grey = 0, magenta = 0, cyan = 0, other = 0;
    int magentaOutside = 0;  // magenta pixels outside the allowed box
};

Census Count(const Picture8& out, int x0, int y0, int x1, int y1)
{
    Census c;
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            Kind k = Classify(out.At(x, y));
            c.grey += k == Kind::Grey;
            c.cyan += k == Kind::Cyan;
            c.other += k == Kind::Other;
            if (k == Kind::Magenta) {
                ++c.magenta;
                if (x < x0 || x > x1 || y < y0 || y > y1)
                    ++c.magentaOutside;
            }
        }
    return c;
}

// A bright square moving over a still, dark background, then stopping.
class MovingSquare : public PluginRender {
protected:
    static constexpr int kW = 320, kH = 180, kSize = 40, kStep = 6, kY = 70;
    void Start()
    {
        ASSERT_TRUE(input.Create(Scene(0)));
        ASSERT_TRUE(target.Create(kW, kH));
        ASSERT_TRUE(host.Instantiate(kW, kH));
        ASSERT_EQ(host.SetParameter("Block", 0.08f), FF_SUCCESS);  // blocks of 14.4 pixels
    }
    static Picture8 Scene(int position)
    {
        return SquarePicture(kW, kH, Colour8{50, 50, 50, 255}, Colour8{255, 255, 255, 255}, 20 + position * kStep,
                             kY, kSize);
    }
    int frame = 0;
    void Move(int steps, int& position)
    {
        for (int i = 0; i < steps; ++i) {
            ++position;
            ASSERT_TRUE(input.Update(Scene(position)));
            Frame(frame++);
        }
    }
    void Hold(int frames)
    {
        for (int i = 0; i < frames; ++i)
            Frame(frame++);
    }
};

TEST_F(MovingSquare, MovingBlocksGlitchWithCyanBordersAndTheTrailFades)
{
    Start();
    int position = 0;
    Hold(3);
    Census still = Count(target.Read8(), 0, 0, -1, -1);
    EXPECT_EQ(still.magenta, 0) << "nothing moved yet";
    EXPECT_EQ(still.cyan, 0);

    Move(12, position);
    Picture8 moving = target.Read8();
    // The square's path, widened by one block on every side.
    const int pad = 15;
    Census c = Count(moving, 20 - pad, kY - pad, 20 + position * kStep + kSize + pad, kY + kSize + pad);
    EXPECT_GT(c.magenta, 800) << "blocks along the path are glitched tiles";
    EXPECT_EQ(c.magentaOutside, 0) << "no glitch far from the motion";
    EXPECT_GT(c.cyan, 40) << "cyan frames on the blocks at the border of the moving region";
    // Far from the path the picture is the still look: background grey 50 at 80 % luma.
    Colour8 corner = moving.At(5, 5);
    EXPECT_NEAR(corner.r, 40, 2);
    EXPECT_EQ(Classify(corner), Kind::Grey);

    // The square stops: the trail fades as the motion history decays.
    int previous = c.magenta;
    int gone = -1;
    for (int i = 0; i < 40 && gone < 0; ++i) {
        Hold(1);
        int now = Count(target.Read8(), 0, 0, -1, -1).magenta;
        EXPECT_LE(now, previous + 50) << "the glitched area does not grow once motion stops (frame " << i << ")";
        previous = now;
        if (now == 0)
            gone = i;
    }
    EXPECT_GT(gone, 3) << "the trail lingers for a few frames";
    EXPECT_GE(gone, 0) << "and then it is gone";
}

TEST_F(MovingSquare, ALowerDecayClearsTheTrailSooner)
{
    auto framesToClear = [&](float decay) {
        host.SetParameter("Motion_Decay", decay);
        int position = 0;
        Hold(2);
        Move(8, position);
        for (int i = 0; i < 60; ++i) {
            Hold(1);
            if (Count(target.Read8(), 0, 0, -1, -1).magenta == 0)
                return i;
        }
        return 60;
    };
    Start();
    int slow = framesToClear(0.95f);
    host.Deinstantiate();
    Start();
    int fast = framesToClear(0.5f);
    EXPECT_LT(fast, slow);
    EXPECT_LT(fast, 8);
}

}  // namespace
