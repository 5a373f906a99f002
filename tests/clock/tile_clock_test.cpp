// The glitched tiles of the real effect redraw ten times a second of host
// time: run with FX_DEMO_CLOCK set, so that the shader's time is the host's.
//
// The effect class itself is driven here (this binary registers a test
// plugin of its own for plugMain), frame by frame as plugMain would. This
// covers the whole timing path, host time -> frame clock -> `time` uniform
// -> tile choice, which rendering the program with a hand-set `time` would
// skip. The motion field cannot be injected into the real pipeline, so a
// one-frame flash of the whole picture fills the motion history everywhere;
// with the highest decay it stays above the glitch threshold for the few
// frames measured, while the input stands still so that only the clock can
// change the tiles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "effects/Shardwaltz.h"
#include "gl/GLLoader.h"
#include "quickstart/Plugin.h"
#include "tools/hostlib/GLContext.h"
#include "tools/hostlib/HostGL.h"
#include "tools/hostlib/Pictures.h"

using namespace qelhost;

namespace {

constexpr int kW = 320, kH = 180;
constexpr double kBlock = 0.08;  // the largest block: 14.4 pixels

// Opaque cells of 4 x 4 pixels in scattered colours, none darker than luma
// 0.23: two reads a few pixels apart almost never give the same colour, and
// a flash to black is motion everywhere.
Picture8 Cells()
{
    Picture8 p(kW, kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            uint32_t h = static_cast<uint32_t>((x / 4) * 73856093u ^ (y / 4) * 19349663u);
            h ^= h >> 13;
            h *= 0x5bd1e995u;
            h ^= h >> 15;
            p.At(x, y) = Colour8{static_cast<uint8_t>(60 + h % 196), static_cast<uint8_t>(60 + (h >> 8) % 196),
                                 static_cast<uint8_t>(60 + (h >> 16) % 196), 255};
        }
    return p;
}

// Block index and inner-ness of a pixel, as the shader sees it: blocks are
// square in picture heights, and the inner part keeps clear of the cyan frame.
struct BlockOf {
    int col, row;
    bool inner;
};
BlockOf Locate(int x, int y)
{
    const double qx = (x + 0.5) / kH / kBlock, qy = (y + 0.5) / kH / kBlock;
    const double fx = std::fabs(qx - std::floor(qx) - 0.5), fy = std::fabs(qy - std::floor(qy) - 0.5);
    return {static_cast<int>(std::floor(qx)), static_cast<int>(std::floor(qy)), std::max(fx, fy) < 0.35};
}

class TileClock : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ffglqs::DemoClockEnabled()) << "these tests need FX_DEMO_CLOCK set";
        ASSERT_TRUE(gl.Create()) << gl.Error();
        ASSERT_TRUE(ffglex::InitialiseGLLoader());
        // Mosh 1: the tile alone, no grey showing through. Magenta 0: the
        // tile shows the colour it read. Inertia 0: the grid stays put.
        for (auto [name, value] : {std::pair<const char*, float>{"Block", float(kBlock)}, {"Mosh", 1.0f},
                                   {"Magenta", 0.0f}, {"Motion_Decay", 0.99f}, {"Inertia", 0.0f}})
            Set(name, value);
        const FFGLViewportStruct viewport{0, 0, kW, kH};
        ASSERT_EQ(effect.InitGL(&viewport), FF_SUCCESS);
        ASSERT_TRUE(input.Create(Cells()));
        ASSERT_TRUE(output.Create(kW, kH));
    }
    void TearDown() override
    {
        effect.DeInitGL();
        EXPECT_EQ(GLErrorText(), "");
    }

    void Set(const std::string& name, float value)
    {
        const auto& params = effect.GetParams();
        for (size_t i = 0; i < params.size(); ++i)
            if (params[i]->GetName() == name) {
                EXPECT_EQ(effect.SetFloatParameter(static_cast<uint32_t>(i), value), FF_SUCCESS) << name;
                return;
            }
        ADD_FAILURE() << "no parameter " << name;
    }

    // One host frame: the time, then the frame into the output framebuffer
    // with its viewport, as a host calls it.
    Picture8 Frame(double hostTime, const Picture8& picture)
    {
        EXPECT_TRUE(input.Update(picture));
        effect.SetTime(hostTime);
        FFGLTextureStruct texture = input.TextureInfo();
        FFGLTextureStruct* textures[] = {&texture};
        ProcessOpenGLStruct frame{1, textures, output.FramebufferId()};
        glBindFramebuffer(GL_FRAMEBUFFER, output.FramebufferId());
        glViewport(0, 0, kW, kH);
        EXPECT_EQ(effect.ProcessOpenGL(&frame), FF_SUCCESS);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        EXPECT_EQ(GLErrorText(), "") << "frame at " << hostTime;
        EXPECT_EQ(effect.GetTime(), static_cast<float>(hostTime)) << "the shader clock follows the host";
        return output.Read8();
    }

    GLContext gl;
    effects::ORVA_Shardwaltz effect;
    InputTexture input;
    RenderTarget output;
};

TEST_F(TileClock, GlitchedBlocksShowOneFlatColourThatChangesEveryTenthOfASecond)
{
    const Picture8 cells = Cells();
    // Two warm-up frames of the motion field, the flash, and back.
    for (double t : {-0.20, -0.15})
        Frame(t, cells);
    Frame(-0.10, SolidPicture(kW, kH, Colour8{0, 0, 0, 255}));
    Frame(-0.05, cells);

    // Tile colour per block, from the inner pixels, which must all agree.
    using Tiles = std::map<std::pair<int, int>, Colour8>;
    auto tilesOf = [](const Picture8& out, double t) {
        Tiles tiles;
        std::map<std::pair<int, int>, int> inner, flat;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const BlockOf b = Locate(x, y);
                if (!b.inner)
                    continue;
                const auto key = std::make_pair(b.col, b.row);
                auto [it, first] = tiles.emplace(key, out.At(x, y));
                ++inner[key];
                flat[key] += first || it->second == out.At(x, y);
            }
        // A block still showing the grey picture varies from cell to cell.
        int uneven = 0;
        std::string first;
        for (const auto& [key, count] : inner)
            if (flat[key] != count && uneven++ == 0)
                first = std::to_string(key.first) + "," + std::to_string(key.second);
        EXPECT_EQ(uneven, 0) << "t " << t << ": blocks without one flat colour, the first " << first;
        return tiles;
    };

    const Tiles t000 = tilesOf(Frame(0.00, cells), 0.00);
    const Tiles t005 = tilesOf(Frame(0.05, cells), 0.05);
    const Tiles t010 = tilesOf(Frame(0.10, cells), 0.10);
    const Tiles t021 = tilesOf(Frame(0.21, cells), 0.21);
    ASSERT_EQ(t000.size(), 23u * 13u) << "every block, the cut ones at the right and top included";

    // Blocks whose colour moved by more than the tolerance.
    auto changedBlocks = [](const Tiles& a, const Tiles& b, int tolerance) {
        int changed = 0;
        for (const auto& [key, colour] : a)
            changed += MaxChannelDifference(colour, b.at(key)) > tolerance;
        return changed;
    };
    const int blocks = static_cast<int>(t000.size());
    EXPECT_EQ(changedBlocks(t000, t005, 0), 0) << "0.00 and 0.05 are the same tenth";
    EXPECT_GE(changedBlocks(t005, t010, 4), blocks * 9 / 10) << "0.10 starts a new tenth";
    EXPECT_GE(changedBlocks(t010, t021, 4), blocks * 9 / 10) << "0.21 is two tenths on";
}

}  // namespace
