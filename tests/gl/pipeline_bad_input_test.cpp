// The pipeline fed with what a careless host sends: float pictures with
// non-finite texels, degenerate viewports and input records that claim a
// much larger texture than they hand over.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "GLTestSupport.h"
#include "support/FXHarness.h"

using namespace qelhost;
using testfx::FXHarness;

namespace {

class BadInput : public qeltest::GLTest {
protected:
    void TearDown() override
    {
        fx.Stop();
        qeltest::GLTest::TearDown();
    }
    FXHarness fx;
};

// Texels of a texture that are not finite numbers, with the first one's place.
std::string NonFinite(const ffglex::FramebufferTexture& texture)
{
    const PictureF p = ReadTextureF(texture.Texture(), texture.Width(), texture.Height());
    int count = 0;
    std::string first;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const ColourF c = p.At(x, y);
            if (std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b) && std::isfinite(c.a))
                continue;
            if (count++ == 0)
                first = " first at " + std::to_string(x) + "," + std::to_string(y);
        }
    return count ? std::to_string(count) + " texels" + first : "";
}

TEST_F(BadInput, NonFiniteInputTexelsNeverEnterTheCarriedFields)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    PictureF picture = ToFloat(GradientPicture(64, 36, Colour8{200, 40, 20, 255}, Colour8{30, 90, 220, 255}));
    picture.At(10, 10) = ColourF{nan, nan, nan, nan};
    picture.At(40, 20) = ColourF{inf, 0.5f, 0.5f, 1.0f};
    picture.At(41, 20) = ColourF{0.5f, -inf, 0.5f, 1.0f};
    picture.At(20, 30) = ColourF{0.5f, 0.5f, 0.5f, nan};
    InputTexture input;
    ASSERT_TRUE(input.Create(picture, GL_RGBA32F));
    RenderTarget out;
    ASSERT_TRUE(out.Create(64, 36));
    ASSERT_TRUE(fx.Start(64, 36));
    // Person scope with edge smoothing: every pass that reads the input.
    fx.Set("Scope", 1.0f);
    fx.Set("Edge_Smooth", 0.8f);
    for (int frame = 0; frame < 4; ++frame)
        ASSERT_EQ(fx.Frame(input.TextureInfo(), out), FF_SUCCESS);

    const fx::FXBase& base = *fx.fx;
    const struct {
        const char* name;
        const fx::FeedbackPass& pair;
    } carried[] = {{"mask field", base.MaskStage().Smoothed()},
                   {"motion field", base.MotionStage().Field()},
                   {"body physics", base.PhysicsStage().Body()},
                   {"spring physics", base.PhysicsStage().Spring()},
                   {"stabilised input", base.StabilisationStage().Output()}};
    for (const auto& c : carried) {
        ASSERT_TRUE(c.pair.Exists()) << c.name;
        for (int slot = 0; slot < 2; ++slot)
            EXPECT_EQ(NonFinite(c.pair.Slot(slot)), "") << c.name << " slot " << slot;
    }
}

TEST_F(BadInput, DegenerateViewportsGiveBoundedFields)
{
    InputTexture input;
    ASSERT_TRUE(input.Create(SolidPicture(64, 36, Colour8{90, 90, 90, 255})));
    const struct {
        uint32_t width, height;  // the viewport the instance is made with
        int glWidth, glHeight;   // the host's GL viewport at the frame
        int fieldHeight;
    } cases[] = {
        {0, 48, 64, 36, 270},      // an unknown side: the GL viewport stands in
        {64, 0, 64, 36, 270},      //
        {0, 0, 36, 64, 853},       //
        {1, 16384, 64, 36, 1920},  // a one-pixel column: squeezed, not 16384 rows
        {64, 36, 64, 36, 270},     // the usual case
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "viewport " << c.width << "x" << c.height);
        RenderTarget out;
        ASSERT_TRUE(out.Create(c.glWidth, c.glHeight));
        ASSERT_TRUE(fx.Start(c.width, c.height));
        EXPECT_EQ(fx.Frame(input.TextureInfo(), out), FF_SUCCESS);
        EXPECT_EQ(fx.fx->FieldHeight(), c.fieldHeight);
        fx.Stop();
    }
}

TEST_F(BadInput, AClaimedHardwareSizeBeyondTheTextureSizesNothing)
{
    // A 64 x 36 picture in a 64 x 36 texture, in a record claiming 16384 x 16384.
    InputTexture input;
    ASSERT_TRUE(input.Create(GradientPicture(64, 36, Colour8{0, 0, 0, 255}, Colour8{255, 255, 255, 255})));
    FFGLTextureStruct record = input.TextureInfo();
    record.HardwareWidth = 16384;
    record.HardwareHeight = 16384;
    RenderTarget out;
    ASSERT_TRUE(out.Create(64, 36));
    ASSERT_TRUE(fx.Start(64, 36));
    fx.Set("Scope", 1.0f);
    fx.Set("Edge_Smooth", 0.8f);
    ASSERT_EQ(fx.Frame(record, out), FF_SUCCESS);
    const fx::FeedbackPass& stabilised = fx.fx->StabilisationStage().Output();
    ASSERT_TRUE(stabilised.Exists());
    EXPECT_EQ(stabilised.Newest().Width(), 64);
    EXPECT_EQ(stabilised.Newest().Height(), 36);
    // The texture's own size is the extent: the picture is drawn whole, dark
    // on the left, light on the right.
    const Picture8 drawn = out.Read8();
    EXPECT_GT(drawn.At(60, 18).r, drawn.At(3, 18).r + 100);
}

}  // namespace
