// The scale-up blit of reduced-size rendering.
#include "pass_test_support.h"

#include "fx/pipeline/ScaledOutput.h"

namespace {

using passtest::Image;
using passtest::Noise;

class ScaledOutputShader : public passtest::PassTest {};

TEST_F(ScaledOutputShader, BlitScalesUpWithLinearFiltering)
{
    ffglex::ShaderProgram* blit = Program(fx::WithPrelude(fx::kBlitFS));
    ASSERT_NE(blit, nullptr);
    Image src(4, 2);
    for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < src.width; ++x)
            src.At(x, y) = {Noise(x, y, 0), Noise(x, y, 1), Noise(x, y, 2), Noise(x, y, 3)};
    const GLuint texture = Upload(src);

    // Same size: an exact copy.
    EXPECT_TRUE(passtest::ImagesNear(Run(*blit, 4, 2, {{"src", texture}}, nullptr), src, 1e-6f, 0.0f));

    // Twice the size: every output texel lies a quarter or three quarters
    // between source texels, weights that linear filtering hits exactly.
    Image want(8, 4);
    for (int y = 0; y < want.height; ++y)
        for (int x = 0; x < want.width; ++x)
            want.At(x, y) = src.Sample(want.U(x), want.V(y));
    EXPECT_TRUE(passtest::ImagesNear(Run(*blit, 8, 4, {{"src", texture}}, nullptr), want, 1e-5f, 0.0f));
}

}  // namespace
