#include "fx/pipeline/PassMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace {

struct FieldCase {
    uint32_t w, h;
    int expected;
};

TEST(PassMathFieldHeight, FollowsViewportAspect)
{
    const FieldCase cases[] = {
        {1920, 1080, 270},
        {1080, 1920, 853},
        {4000, 100, 16},    // minimum height
        {1280, 720, 270},
        {960, 33, 17},      // 16.5 rounds up
        {960, 37, 19},      // 18.5 rounds away from zero, not to even
        {0, 0, 480},        // both sides count as at least 1
        {480, 0, 16},
    };
    for (const FieldCase& c : cases) {
        EXPECT_EQ(fx::FieldHeight(c.w, c.h), c.expected) << c.w << "x" << c.h;
    }
}

// The stand-in side keeps the power-of-two-ness of the side and of the side
// with its margins, so that a draw over stand-ins meets the renderer states
// of the full-size textures.
TEST(PassMathStandInSide, SmallestSideWithTheSamePowersOfTwo)
{
    struct Case {
        int side, margin, expected;
    };
    const Case cases[] = {
        {480, 4, 3},    // the field's width: neither 480 nor 488 is a power of two
        {270, 4, 3},    // 1080p rows
        {256, 4, 4},    // a power of two whose margined side is not
        {248, 4, 24},   // 248 + 8 = 256: only the margined side is one, and 24 + 8 = 32
        {256, 0, 4},
        {1024, 0, 4},
        {6, 1, 6},      // 6 + 2 = 8 and no smaller side matches: the side itself
        {2, 0, 2},      // below the smallest stand-in: the side itself
        {0, 0, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fx::StandInSide(c.side, c.margin), c.expected) << c.side << " + 2 * " << c.margin;
    }
}

TEST(PassMathRenderSize, RoundsHalfAwayWithMinimum)
{
    struct Case {
        int vp;
        float s;
        int expected;
    };
    const Case cases[] = {
        {20, 0.5f, 16},  // 50% on a tiny viewport stops at the minimum
        {1920, 0.5f, 960},
        {1080, 0.75f, 810},
        {37, 0.5f, 19},  // 18.5
        {3840, 1.0f, 3840},
        {0, 1.0f, 16},
        {100, std::numeric_limits<float>::quiet_NaN(), 16},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fx::RenderSize(c.vp, c.s), c.expected) << c.vp << " * " << c.s;
    }
}

TEST(PassMathRenderScale, AutoKeepsAreaNearUhd)
{
    struct Case {
        uint32_t w, h;
        float expected;
    };
    const Case cases[] = {
        {3840, 2160, 1.0f},
        {4096, 2160, 1.0f},
        {4000, 2500, 0.9107360f},
        {5120, 2880, 0.75f},
        {7680, 4320, 0.5f},
        {1, 1, 1.0f},
        {0, 0, 1.0f},
        {1, 9799621, 1.0f},     // just below the 0.92 margin
        {1, 9799622, 0.92f},    // just above it: the factor itself, not 1.0
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(fx::RenderScaleFactor(0.0f, true, c.w, c.h), c.expected, 1e-5f) << c.w << "x" << c.h;
        EXPECT_EQ(fx::RenderScaleFactor(0.0f, false, c.w, c.h), fx::RenderScaleFactor(0.0f, true, c.w, c.h));
    }
}

TEST(PassMathRenderScale, TheOptionIsTheOneTheValueNames)
{
    // At 4000 x 2500 Auto gives about 0.9107, distinct from every fixed option.
    const float autoFactor = fx::RenderScaleFactor(0.0f, false, 4000, 2500);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float option;
        bool present;
        float expected;
    };
    const Case cases[] = {
        {1.0f, true, 1.0f},  {2.0f, true, 0.75f},        {3.0f, true, 0.5f},
        {1.5f, true, 1.0f},  {1.99f, true, 1.0f},        {2.6f, true, 0.75f},
        {3.5f, true, 0.5f},  {0.5f, true, autoFactor},   {0.99f, true, autoFactor},
        {0.0f, true, autoFactor}, {0.49f, true, autoFactor}, {4.0f, true, autoFactor},
        {-1.0f, true, autoFactor}, {nan, true, autoFactor},  {3.0f, false, autoFactor},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fx::RenderScaleFactor(c.option, c.present, 4000, 2500), c.expected)
            << "option " << c.option << " present " << c.present;
    }
}

TEST(PassMathFrameDt, ResetsAndClamps)
{
    struct Case {
        std::optional<double> last;
        double now;
        float expected;
    };
    const Case cases[] = {
        {std::nullopt, 5.0, 1.0f / 60.0f},  // after a reset
        {std::nullopt, -5.0, 1.0f / 60.0f},
        // Host times below 0 (a host counting from a pre-roll) are times.
        {-10.0, -10.0 + 1.0 / 30.0, 1.0f / 30.0f},
        {-1.0, 5.0, 1.0f / 15.0f},
        {-0.01, 0.0, 1.0f / 100.0f},
        {-2.0, -3.0, 1.0f / 60.0f},
        {2.0, 2.0, 1.0f / 60.0f},       // host time stands still
        {3.0, 2.0, 1.0f / 60.0f},       // host time steps back
        {1.0, 1.0 + 1.0 / 30.0, 1.0f / 30.0f},
        {1.0, 6.0, 1.0f / 15.0f},       // a jump of seconds
        {1.0, 1.001, 1.0f / 240.0f},    // a 1000 fps host
        {0.0, 0.0 + 1.0 / 60.0, 1.0f / 60.0f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(fx::FrameDt(c.last, c.now), c.expected) << (c.last ? std::to_string(*c.last) : "never") << " -> " << c.now;
    }
    EXPECT_FLOAT_EQ(fx::FrameDt(1.0, std::nan("")), 1.0f / 60.0f);
}

TEST(PassMathSmoothing, EdgeSmoothToPerFrameWeight)
{
    EXPECT_NEAR(fx::SmoothingAmin(0.8f, 1.0f / 60.0f), 0.28f, 1e-6f);
    EXPECT_NEAR(fx::SmoothingAmin(0.8f, 1.0f / 30.0f), 0.4816f, 1e-6f);
    EXPECT_EQ(fx::SmoothingAmin(0.0f, 1.0f / 60.0f), 1.0f);
    // The stabilisation keeps the raw weight even at a tiny Edge_Smooth ...
    EXPECT_NEAR(fx::SmoothingAmin(0.001f, 1.0f / 60.0f), 0.9991f, 1e-6f);
    // ... while the mask field switches smoothing off there.
    EXPECT_EQ(fx::MaskSmoothingAmin(0.001f, 1.0f / 60.0f), 1.0f);
    EXPECT_EQ(fx::MaskSmoothingAmin(0.0f, 1.0f / 60.0f), 1.0f);
    EXPECT_NEAR(fx::MaskSmoothingAmin(0.8f, 1.0f / 30.0f), 0.4816f, 1e-6f);
    EXPECT_EQ(fx::SmoothingAmin(-0.5f, 1.0f / 60.0f), 1.0f);
}

TEST(PassMathDecay, PerFrameDecayIsFrameRateIndependent)
{
    struct Case {
        float d, dt, expected;
    };
    const Case cases[] = {
        {0.9f, 1.0f / 60.0f, 0.9f},
        {0.9f, 1.0f / 30.0f, 0.81f},
        {1.0f, 1.0f / 60.0f, 0.999f},     // never held forever
        {1.0f, 1.0f / 30.0f, 0.998001f},
        {0.0f, 1.0f / 60.0f, 0.0f},
        {-0.3f, 1.0f / 60.0f, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(fx::DecayPerFrame(c.d, c.dt), c.expected, 1e-6f) << c.d << " at dt " << c.dt;
    }
}

TEST(PassMathReveal, ThresholdFromSensitivity)
{
    EXPECT_NEAR(fx::RevealThreshold(0.6f), 0.074f, 1e-6f);
    EXPECT_NEAR(fx::RevealThreshold(1.0f), 0.03f, 1e-6f);
    EXPECT_NEAR(fx::RevealThreshold(0.0f), 0.14f, 1e-6f);
}

TEST(PassMathInertia, AspectOfViewport)
{
    EXPECT_FLOAT_EQ(fx::InertiaAspect(1920, 1080), 0.5625f);
    EXPECT_FLOAT_EQ(fx::InertiaAspect(0, 1080), 1080.0f);
}

}  // namespace
