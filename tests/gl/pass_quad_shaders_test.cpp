// Every pipeline program links with the quad vertex stage and exposes the
// uniforms the orchestration sets; the plain copy copies.
#include "pass_test_support.h"

#include "fx/pipeline/MaskField.h"
#include "fx/pipeline/MotionField.h"
#include "fx/pipeline/Physics.h"
#include "fx/pipeline/QuadShaders.h"
#include "fx/pipeline/Reveal.h"
#include "fx/pipeline/ScaledOutput.h"
#include "fx/pipeline/Stabilisation.h"

namespace {

using passtest::Image;
using passtest::Noise;
using passtest::Px;

// Builds the pipeline's fragment shaders one by one and looks up the uniforms listed for each,
// then draws the plain copy once and compares pixels. The first test is a table of name, source
// and uniform names, walked by a single loop. It draws nothing, so it covers building and uniform
// lookup but not what the shaders compute.
class PipelinePrograms : public passtest::PassTest {};

TEST_F(PipelinePrograms, EveryPassLinksWithItsUniforms)
{
    // The table holds plain pointers, so the strings built below must be named locals that outlive
    // the loop. Calling c_str() on a temporary inside the table would leave a dangling pointer.
    struct Case {
        const char* name;
        const char* source;
        std::vector<const char*> uniforms;
    };
    // As the passes build them: the prelude after the version line.
    const std::string gradients = fx::PhysFromGradientsFS();
    const std::string fullFrameBlur = fx::BlurFullFrameFS();
    const std::string blit = fx::WithPrelude(fx::kBlitFS);
    const std::string mask = fx::WithPrelude(fx::kMaskFS);
    const std::string blur = fx::WithPrelude(fx::kBlurFS);
    const std::string smooth = fx::WithPrelude(fx::kSmoothFS);
    const std::string motion = fx::WithPrelude(fx::kMotionFS);
    const std::string maskWithMotion = fx::MaskWithMotionFS();
    const std::string reveal = fx::WithPrelude(fx::kRevealFS);
    const std::string stab = fx::WithPrelude(fx::kStabFS);
    const std::string phys = fx::WithPrelude(fx::kPhysFS);
    const std::string inertia = fx::WithPrelude(fx::kInertiaFS);
    const std::string physGrad = fx::WithPrelude(fx::kPhysGradFS);
    // The copy shader goes in as it stands, without the prelude. When a pass gains a uniform, its
    // row here needs the name as well, because only listed names are checked.
    const Case cases[] = {
        {"blit", blit.c_str(), {"src"}},
        {"copy", fx::kCopyFS, {"inputTexture", "maxUV"}},
        {"mask", mask.c_str(), {"inputTexture", "maxUV", "fieldTexel", "maskMode", "lumaKey"}},
        {"blur", blur.c_str(), {"src", "dir", "passIndex"}},
        {"blur, full frame", fullFrameBlur.c_str(), {"src"}},
        {"smooth", smooth.c_str(), {"curTex", "prevTex", "amin", "warm"}},
        {"motion", motion.c_str(), {"inputTexture", "prevTex", "maxUV", "fieldTexel", "sens", "decay", "warm"}},
        {"mask with motion", maskWithMotion.c_str(),
         {"inputTexture", "maxUV", "fieldTexel", "maskMode", "lumaKey", "prevTex", "sens", "decay", "warm"}},
        {"reveal", reveal.c_str(), {"curTex", "prevTex", "histTex", "texel", "thr", "decay", "warm"}},
        {"stab", stab.c_str(), {"inputTexture", "prevTex", "amin", "warm"}},
        {"physics", phys.c_str(), {"fieldTex", "physTex", "physVTex", "fieldTexel", "dt", "warm", "inertia", "stage"}},
        {"inertia", inertia.c_str(), {"physTex", "aspYX"}},
        {"physics gradients", physGrad.c_str(), {"fieldTex", "physVTex", "fieldTexel", "dt", "gradScale", "gradOffset"}},
        {"physics from gradients", gradients.c_str(),
         {"fieldTex", "physTex", "physVTex", "gradTex", "gradMap", "fieldTexel", "dt", "warm", "inertia", "stage"}},
    };
    for (const Case& c : cases) {
        ffglex::ShaderProgram* program = Program(c.source);
        // A program that fails to build ends the whole test here, so the rows after it go
        // unchecked. A missing uniform only records a failure and the loop goes on.
        ASSERT_NE(program, nullptr) << c.name;
        for (const char* uniform : c.uniforms)
            EXPECT_GE(program->UniformLocation(uniform), 0) << c.name << ": " << uniform;
    }
}

TEST_F(PipelinePrograms, CopyTakesOnlyTheVisiblePartOfAPaddedInput)
{
    ffglex::ShaderProgram* copy = Program(fx::kCopyFS);
    ASSERT_NE(copy, nullptr);
    // 6 x 4 picture in an 8 x 4 texture; the padding is opaque white.
    Image hardware(8, 4, Px{1.0f, 1.0f, 1.0f, 1.0f});
    Image visible(6, 4);
    // Both images get the same pixel, while columns 6 and 7 of the texture keep the white padding.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            hardware.At(x, y) = visible.At(x, y) = {Noise(x, y, 0) * 0.5f, Noise(x, y, 1) * 0.5f, 0.25f, 0.5f};
    const GLuint texture = Upload(hardware);

    // With maxUV.x = 0.75 the last output column samples at 5.5 / 6 * 0.75 = 5.5 / 8, the centre
    // of texel 5. Each output pixel meets a texel centre this way, so filtering blends nothing and
    // the tolerance can be tiny. Without the scale that column would read at 7.33 texels, inside
    // the padding.
    const Image got = Run(*copy, 6, 4, {{"inputTexture", texture}},
                          [](ffglex::ShaderProgram& p) { p.SetUniform("maxUV", 6.0f / 8.0f, 1.0f); });
    EXPECT_TRUE(passtest::ImagesNear(got, visible, 1e-6f, 0.0f));
}

}  // namespace
