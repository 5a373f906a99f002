// The faster paths of the pipeline give the frames of the paths they replace:
// the real effect class, two instances on the same moving picture and
// parameters, one on the fast path and one on the old one. Run with
// FX_DEMO_CLOCK set, so that both instances' shader time is the host's and
// their glitch tiles agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "fx/pipeline/MainVariants.h"
#include "gl/GLTestSupport.h"
#include "gl/effect_program_support.h"
#include "support/FXHarness.h"

using namespace qelhost;

namespace {

using effecttest::PluginSwitches;

class SameFrames : public qeltest::GLTest {
protected:
    static constexpr int kW = 128, kH = 72;

    void SetUp() override
    {
        qeltest::GLTest::SetUp();
        ASSERT_TRUE(fast.Start(kW, kH));
        if (oldLooksReadTheField)
            ASSERT_TRUE(old.StartPrepared(kW, kH, [](fx::FXBase& e) { e.LooksReadTheMaskField(); }));
        else
            ASSERT_TRUE(old.Start(kW, kH));
        for (testfx::FXHarness* h : {&fast, &old}) {
            h->Set("Scope", 1.0f);  // the person's matte gives the mask field structure
            h->Set("Block", 0.05f);
        }
        ASSERT_TRUE(input.Create(Picture(0)));
        ASSERT_TRUE(outFast.Create(kW, kH));
        ASSERT_TRUE(outOld.Create(kW, kH));
    }
    void TearDown() override
    {
        fast.Stop();
        old.Stop();
        qeltest::GLTest::TearDown();
    }

    // A figure that walks and grows over a gradient, with a transparent strip
    // at the bottom and a patch that keeps its own colour.
    static Picture8 Picture(int frame)
    {
        Picture8 picture = GradientPicture(kW, kH, Colour8{20, 40, 90, 255}, Colour8{90, 60, 30, 255});
        MakeTransparent(picture, 0, 0, kW, kH / 6);
        picture.Fill(10 + frame * 9, 12, 24 + frame * 2, 40, Colour8{230, 200, 170, 255});
        picture.Fill(16 + frame * 9, 30, 8, 8, Colour8{40, 160, 60, 255});
        return picture;
    }

    // The next frame through both instances; true when no channel of their
    // outputs differs by more than `tolerance`.
    ::testing::AssertionResult Frame(int frame, int tolerance)
    {
        Picture8 picture = Picture(frame);
        if (fading) {
            // A patch that fades out slowly: the mask field changes there by
            // less than the smoothing takes at once.
            const uint8_t a = static_cast<uint8_t>(std::max(0, 250 - 12 * frame));
            picture.Fill(kW - 40, 30, 30, 30, Colour8{a, a, a, a});
        }
        if (mipmapped) {
            // A one-pixel checker: every mipmap level above 0 differs from it.
            for (int y = 0; y < kH; ++y)
                for (int x = (y & 1); x < kW; x += 2)
                    picture.At(x, y) = Colour8{255, 255, 255, 255};
        }
        EXPECT_TRUE(input.Update(picture));
        if (mipmapped) {
            glBindTexture(GL_TEXTURE_2D, input.TextureInfo().Handle);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
            glGenerateMipmap(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, 0);
        }
        EXPECT_EQ(fast.Frame(input.TextureInfo(), outFast), FF_SUCCESS);
        EXPECT_EQ(old.Frame(input.TextureInfo(), outOld), FF_SUCCESS);
        const PictureDifference d = Compare(outFast.Read8(), outOld.Read8(), tolerance);
        if (d.maxDifference <= tolerance)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "frame " << frame << ": " << d.differingPixels
                                             << " pixels differ by up to " << d.maxDifference << ", the first at "
                                             << d.firstX << "," << d.firstY;
    }

    // Texels of two textures whose bits differ.
    static size_t DifferingTexels(const ffglex::FramebufferTexture& a, const ffglex::FramebufferTexture& b)
    {
        const PictureF pa = ReadTextureF(a.Texture(), a.Width(), a.Height());
        const PictureF pb = ReadTextureF(b.Texture(), b.Width(), b.Height());
        EXPECT_EQ(pa.pixels.size(), pb.pixels.size());
        size_t n = 0;
        for (size_t i = 0; i < pa.pixels.size() && i < pb.pixels.size(); ++i)
            n += std::memcmp(&pa.pixels[i], &pb.pixels[i], sizeof(pa.pixels[i])) != 0;
        return n;
    }

    // Adds the fast instance's moving and framed blocks of its last frame:
    // its block texture holds a texel a block, whose alpha is 2 for a still
    // block and below 0 for a framed one.
    void CountBlocks(int& moving, int& framed) const
    {
        const fx::BlockValues& blocks = fast.fx->BlockStage();
        const ffglex::FramebufferTexture& t = blocks.Target();
        const PictureF values = ReadTextureF(t.Texture(), t.Width(), t.Height());
        for (int y = 0; y < blocks.Grid().rows; ++y)
            for (int x = 0; x < blocks.Grid().columns; ++x) {
                const float a = values.pixels[static_cast<size_t>(y * t.Width() + x)].a;
                moving += a < 1.5f;
                framed += a < 0.0f;
            }
    }

    testfx::FXHarness fast, old;
    InputTexture input;
    bool mipmapped = false;  // the host's input samples its mipmaps
    bool fading = false;     // a patch of the picture fades out slowly
    bool oldLooksReadTheField = false;  // set before SetUp: the old instance's 3D looks read the mask field
    RenderTarget outFast, outOld;
};

class SameFramesWithLooksFromTheField : public SameFrames {
protected:
    void SetUp() override
    {
        oldLooksReadTheField = true;
        SameFrames::SetUp();
    }
};

TEST_F(SameFrames, SwitchingMainProgramVariantsGivesTheFullProgramsFrames)
{
    old.fx->DrawWithFullProgram(true);
    struct Step {
        float studio, volume, inertia;
    };
    const Step steps[] = {{0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 0.7f, 1.0f}, {0.6f, 0.0f, 2.0f},
                          {0.0f, 0.0f, 2.0f}, {0.0f, 0.4f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.9f, 0.9f, 1.0f}};
    int frame = 0;
    // The block variants read the block pass's values: glitched blocks and
    // framed ones must have been among them for the comparison to mean much.
    int glitched = 0, framed = 0;
    for (const Step& s : steps) {
        for (testfx::FXHarness* h : {&fast, &old}) {
            h->Set("Studio_3D", s.studio);
            h->Set("Volume_3D", s.volume);
            h->Set("Inertia", s.inertia);
        }
        EXPECT_TRUE(Frame(frame, 0));
        if (fast.fx->LastVariant().blocks) {
            CountBlocks(glitched, framed);
        }
        const fx::ProgramVariant expected =
            fx::ChooseVariant(PluginSwitches(), true, s.studio, s.volume, false, true, true);
        EXPECT_EQ(fast.fx->LastVariant(), expected) << "frame " << frame;
        EXPECT_EQ(old.fx->LastVariant(), fx::ProgramVariant{}) << "frame " << frame;
        ++frame;
    }
    EXPECT_GT(glitched, 0);
    EXPECT_GT(framed, 0);
    EXPECT_EQ(GLErrorText(), "");
}

// A float input whose alpha leaves 0..1 (below 0, a negative zero, above 1,
// infinite, not a number) on blocks that move, with "Mosh" on and off: the
// block pass packs the tile's alpha with the block's flags into one texel,
// and the frames must still be the full program's.
TEST_F(SameFrames, AFloatInputWithAlphaOutsideZeroToOneGivesTheFullProgramsFrames)
{
    old.fx->DrawWithFullProgram(true);
    for (testfx::FXHarness* h : {&fast, &old})
        h->Set("Scope", 0.0f);  // "Full Frame": the host's float input is the working input
    const float inf = std::numeric_limits<float>::infinity();
    const float alphas[] = {-0.5f, -0.0f, 0.0f, 0.4f, 1.7f, inf, -inf, std::numeric_limits<float>::quiet_NaN()};
    constexpr int kAlphas = static_cast<int>(sizeof(alphas) / sizeof(alphas[0]));
    int moving = 0, framed = 0;
    for (int frame = 0; frame < 6; ++frame) {
        PictureF picture(kW, kH);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const float r = 0.2f + 0.6f * x / kW, g = 0.3f + 0.4f * y / kH, b = 0.5f;
                picture.At(x, y) = ColourF{r, g, b, 1.0f};
                // A patch that walks: its columns take the alphas in turn.
                const int px = x - (8 + frame * 11);
                if (px >= 0 && px < 48 && y >= 14 && y < 54) {
                    const float a = alphas[(px / 6) % kAlphas];
                    picture.At(x, y) = ColourF{0.9f * a, 0.7f * a, 0.2f, a};
                }
            }
        InputTexture floatInput;
        ASSERT_TRUE(floatInput.Create(picture, GL_RGBA32F));
        for (testfx::FXHarness* h : {&fast, &old})
            h->Set("Mosh", frame % 3 == 2 ? 0.0f : 0.8f);  // moving blocks without the glitch too
        EXPECT_EQ(fast.Frame(floatInput.TextureInfo(), outFast), FF_SUCCESS);
        EXPECT_EQ(old.Frame(floatInput.TextureInfo(), outOld), FF_SUCCESS);
        const PictureDifference d = Compare(outFast.Read8(), outOld.Read8(), 0);
        EXPECT_EQ(d.maxDifference, 0) << "frame " << frame << ": " << d.differingPixels << " pixels differ, the first at "
                                      << d.firstX << "," << d.firstY;
        ASSERT_TRUE(fast.fx->LastVariant().blocks) << "frame " << frame;
        CountBlocks(moving, framed);
    }
    EXPECT_GT(moving, 0);
    EXPECT_GT(framed, 0);
    EXPECT_EQ(GLErrorText(), "");
}

// A host texture that samples its mipmaps would give the full program's
// per-pixel block samples a coarser level where a 2 x 2 pixel group straddles
// a block edge, while the block pass samples level 0. The passes read the
// stabilised copy of the input, which has one level, so the frames agree.
TEST_F(SameFrames, AnInputSampledThroughItsMipmapsGivesTheSameFrames)
{
    old.fx->DrawWithFullProgram(true);
    mipmapped = true;
    for (int frame = 0; frame < 6; ++frame) {
        EXPECT_TRUE(Frame(frame, 0));
        EXPECT_TRUE(fast.fx->LastVariant().blocks) << "frame " << frame;
    }
    EXPECT_EQ(GLErrorText(), "");
}

// The gradients pass changes the rounding of the flow, not its math: the
// carried fields agree to a unit in the last place of their half floats.
// The spring turns one such unit of the body velocity into about 1e-4 uv of
// displacement (its acceleration divides by the frame interval), as the
// rounding of the half-float field already does on every frame; at the
// default "Inertia" no output pixel moves by more than 1/255 over the frames
// here.
TEST_F(SameFrames, PhysicsGradientsFirstGiveTheOnePassFrames)
{
    old.fx->ComputePhysicsGradientsFirst(false);
    float moved = 0.0f;
    for (int frame = 0; frame < 12; ++frame) {
        EXPECT_TRUE(Frame(frame, 1));
        auto read = [](const ffglex::FramebufferTexture& t) {
            return ReadTextureF(t.Texture(), t.Width(), t.Height());
        };
        const PictureF bodyFast = read(fast.fx->PhysicsStage().Body().Newest());
        const PictureF bodyOld = read(old.fx->PhysicsStage().Body().Newest());
        const PictureF springFast = read(fast.fx->PhysicsStage().Spring().Newest());
        const PictureF springOld = read(old.fx->PhysicsStage().Spring().Newest());
        float worst = 0.0f;
        for (size_t i = 0; i < bodyFast.pixels.size(); ++i) {
            worst = std::max({worst, MaxChannelDifference(bodyFast.pixels[i], bodyOld.pixels[i]),
                              MaxChannelDifference(springFast.pixels[i], springOld.pixels[i])});
            moved = std::max(moved, std::fabs(bodyFast.pixels[i].b));
        }
        // Velocities stay below 2 uv per second here: a half-float unit is at most 1/1024.
        EXPECT_LE(worst, 1.0f / 1024.0f) << "frame " << frame;
    }
    EXPECT_GT(moved, 1e-3f) << "the spring moved";
    EXPECT_NE(fast.fx->PhysicsStage().Gradients().FramebufferId(), 0u);
    EXPECT_EQ(GLErrorText(), "");
}

// In "Full Frame" the mask's coverage is 1 everywhere, so both blurs give 1
// without their taps. Every texel of the field is the same, the luma that
// passes through the blur passes included, and so is every pixel.
TEST_F(SameFrames, FullFrameWithoutTheMaskBlurTapsGivesTheSameFieldAndFrames)
{
    old.fx->SkipConstantMaskBlurs(false);
    for (testfx::FXHarness* h : {&fast, &old})
        h->Set("Scope", 0.0f);
    for (int frame = 0; frame < 6; ++frame) {
        EXPECT_TRUE(Frame(frame, 0));
        const ffglex::FramebufferTexture& a = fast.fx->MaskStage().Smoothed().Newest();
        const ffglex::FramebufferTexture& b = old.fx->MaskStage().Smoothed().Newest();
        const PictureF fieldFast = ReadTextureF(a.Texture(), a.Width(), a.Height());
        const PictureF fieldOld = ReadTextureF(b.Texture(), b.Width(), b.Height());
        ASSERT_EQ(fieldFast.pixels.size(), fieldOld.pixels.size());
        size_t differing = 0;
        for (size_t i = 0; i < fieldFast.pixels.size(); ++i)
            differing += fieldFast.pixels[i] != fieldOld.pixels[i];
        EXPECT_EQ(differing, 0u) << "frame " << frame;
        EXPECT_EQ(fieldFast.pixels[fieldFast.pixels.size() / 2].g, 1.0f);
    }
    EXPECT_EQ(GLErrorText(), "");
}

// The 3D looks read their field gradients from the relief pass, filtered
// at the pixel, instead of four field samples: the same numbers up to float
// rounding, so no channel of any frame moves by more than one unit.
TEST_F(SameFramesWithLooksFromTheField, TheLooksFromTheReliefPassGiveTheFramesOfTheFieldSamplesUpToRounding)
{
    for (testfx::FXHarness* h : {&fast, &old}) {
        h->Set("Studio_3D", 0.8f);
        h->Set("Volume_3D", 0.7f);
    }
    for (int frame = 0; frame < 8; ++frame) {
        EXPECT_TRUE(Frame(frame, 1));
        EXPECT_TRUE(fast.fx->LastFrameRan(fx::Stage::Relief)) << "frame " << frame;
    }
    EXPECT_EQ(GLErrorText(), "");
}

// The mask pass writes the motion field from the same input samples, with
// the arithmetic of the motion pass: both fields, every texel, and every
// pixel are the same as with the motion field drawn in a pass of its own,
// over a picture that moves and a "Motion_Sens" that sees it.
TEST_F(SameFrames, MotionDrawnWithTheMaskGivesTheSameFieldsAndFrames)
{
    old.fx->DrawMotionWithMask(false);
    for (testfx::FXHarness* h : {&fast, &old})
        h->Set("Motion_Sens", 0.9f);
    float moving = 0.0f;
    for (int frame = 0; frame < 8; ++frame) {
        EXPECT_TRUE(Frame(frame, 0));
        EXPECT_EQ(DifferingTexels(fast.fx->MotionStage().Field().Newest(), old.fx->MotionStage().Field().Newest()), 0u)
            << "frame " << frame;
        EXPECT_EQ(DifferingTexels(fast.fx->MaskStage().Fresh(), old.fx->MaskStage().Fresh()), 0u) << "frame " << frame;
        const ffglex::FramebufferTexture& m = fast.fx->MotionStage().Field().Newest();
        for (const auto& p : ReadTextureF(m.Texture(), m.Width(), m.Height()).pixels)
            moving = std::max(moving, p.r);
    }
    EXPECT_GT(moving, 0.5f) << "the motion field saw the figure move";
    EXPECT_EQ(GLErrorText(), "");
}

// The smoothing writes the physics's neighbour inputs beside the field, in
// place of a copy pass: the neighbour texture, both physics pairs and every
// pixel are the same, bit for bit, as with the copy pass, over a figure that
// moves the body and a patch that fades (so that the smoothed field is not
// the fresh one).
TEST_F(SameFrames, NeighboursWrittenByTheSmoothingGiveTheSameFieldsAndFrames)
{
    old.fx->CopyPhysicsNeighboursWithSmoothing(false);
    fading = true;
    float moving = 0.0f;
    for (int frame = 0; frame < 10; ++frame) {
        EXPECT_TRUE(Frame(frame, 0));
        const fx::Physics& a = fast.fx->PhysicsStage();
        const fx::Physics& b = old.fx->PhysicsStage();
        EXPECT_EQ(DifferingTexels(a.Neighbours(), b.Neighbours()), 0u) << "frame " << frame;
        EXPECT_EQ(DifferingTexels(a.Body().Newest(), b.Body().Newest()), 0u) << "frame " << frame;
        EXPECT_EQ(DifferingTexels(a.Spring().Newest(), b.Spring().Newest()), 0u) << "frame " << frame;
        const ffglex::FramebufferTexture& n = a.Neighbours();
        for (const auto& p : ReadTextureF(n.Texture(), n.Width(), n.Height()).pixels)
            moving = std::max(moving, std::fabs(p.g) + std::fabs(p.b));
    }
    EXPECT_GT(moving, 1e-3f) << "the body moved";
    EXPECT_EQ(GLErrorText(), "");
}

// With a 3D look on, the physics gradients pass writes the looks' relief
// beside its gradients, in place of the relief pass: both relief textures
// and every pixel are the same, bit for bit, as the relief pass's, over the
// moving figure with both looks on.
TEST_F(SameFrames, ReliefWrittenByTheGradientsPassGivesTheSameTexturesAndFrames)
{
    old.fx->WriteReliefWithPhysicsGradients(false);
    for (testfx::FXHarness* h : {&fast, &old}) {
        h->Set("Studio_3D", 0.8f);
        h->Set("Volume_3D", 0.7f);
    }
    float relief = 0.0f;
    for (int frame = 0; frame < 8; ++frame) {
        EXPECT_TRUE(Frame(frame, 0));
        const fx::Relief& a = fast.fx->ReliefStage();
        const fx::Relief& b = old.fx->ReliefStage();
        EXPECT_TRUE(a.LastWrittenByGradients()) << "frame " << frame;
        EXPECT_FALSE(b.LastWrittenByGradients()) << "frame " << frame;
        EXPECT_EQ(DifferingTexels(a.Studio(), b.Studio()), 0u) << "frame " << frame;
        EXPECT_EQ(DifferingTexels(a.Volume(), b.Volume()), 0u) << "frame " << frame;
        for (const auto& p : ReadTextureF(a.Volume().Texture(), a.Volume().Width(), a.Volume().Height()).pixels)
            relief = std::max(relief, std::fabs(p.r) + std::fabs(p.g) + std::fabs(p.b) + std::fabs(p.a));
    }
    EXPECT_GT(relief, 0.1f) << "the figure's outline has relief";
    EXPECT_EQ(GLErrorText(), "");
}

}  // namespace
