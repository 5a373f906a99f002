// The main program's variants give the full program's frames: the real
// effect class, one instance choosing variants and one drawing with the full
// program only, on the same moving picture and parameters, while the frames
// switch variants. Run with FX_DEMO_CLOCK set, so that both instances' shader
// time is the host's and their tiles agree.
#include <gtest/gtest.h>

#include "gl/effect_program_support.h"
#include "fx/pipeline/MainVariants.h"
#include "gl/GLTestSupport.h"
#include "support/FXHarness.h"

using namespace qelhost;

namespace {

using effecttest::PluginSwitches;

class VariantFrames : public qeltest::GLTest {
protected:
    void TearDown() override
    {
        a.Stop();
        b.Stop();
        qeltest::GLTest::TearDown();
    }
    testfx::FXHarness a, b;
};

TEST_F(VariantFrames, SwitchingVariantsGivesTheFullProgramsFrames)
{
    constexpr int kW = 128, kH = 72;
    ASSERT_TRUE(a.Start(kW, kH));
    ASSERT_TRUE(b.Start(kW, kH));
    b.fx->DrawWithFullProgram(true);
    for (testfx::FXHarness* h : {&a, &b}) {
        h->Set("Scope", 1.0f);  // the person's matte gives the mask field structure
        h->Set("Block", 0.05f);
    }
    // A figure on a transparent background that walks and grows.
    Picture8 picture(kW, kH, Colour8{});
    InputTexture input;
    ASSERT_TRUE(input.Create(picture));
    RenderTarget outA, outB;
    ASSERT_TRUE(outA.Create(kW, kH));
    ASSERT_TRUE(outB.Create(kW, kH));
    struct Step {
        float studio, volume, inertia;
    };
    const Step steps[] = {{0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 0.7f, 1.0f}, {0.6f, 0.0f, 2.0f},
                          {0.0f, 0.0f, 2.0f}, {0.0f, 0.4f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.9f, 0.9f, 1.0f}};
    int frame = 0;
    for (const Step& s : steps) {
        picture = GradientPicture(kW, kH, Colour8{20, 40, 90, 255}, Colour8{90, 60, 30, 255});
        MakeTransparent(picture, 0, 0, kW, kH / 6);
        picture.Fill(10 + frame * 9, 12, 24 + frame * 2, 40, Colour8{230, 200, 170, 255});
        picture.Fill(16 + frame * 9, 30, 8, 8, Colour8{40, 160, 60, 255});
        ASSERT_TRUE(input.Update(picture));
        for (testfx::FXHarness* h : {&a, &b}) {
            h->Set("Studio_3D", s.studio);
            h->Set("Volume_3D", s.volume);
            h->Set("Inertia", s.inertia);
        }
        ASSERT_EQ(a.Frame(input.TextureInfo(), outA), FF_SUCCESS);
        ASSERT_EQ(b.Frame(input.TextureInfo(), outB), FF_SUCCESS);
        const fx::ProgramVariant expected = fx::ChooseVariant(PluginSwitches(), true, s.studio, s.volume, false);
        EXPECT_EQ(a.fx->LastVariant(), expected) << "frame " << frame;
        EXPECT_EQ(b.fx->LastVariant(), fx::ProgramVariant{}) << "frame " << frame;
        const PictureDifference d = Compare(outA.Read8(), outB.Read8());
        EXPECT_EQ(d.maxDifference, 0) << "frame " << frame << ": " << d.differingPixels << " pixels differ, first at "
                                      << d.firstX << "," << d.firstY;
        ++frame;
    }
    EXPECT_EQ(GLErrorText(), "");
}

}  // namespace
