/*
 * Draws the motion field in one of two ways: alone through the feedback pair's own run, or as a
 * second output of the mask pass so that both come from a single draw. Either way the newest
 * texture of the pair is the history being read and the other one is the target. The combined draw
 * swaps the pair itself, and it reports false before anything is drawn, so a caller can fall back
 * to the separate run in the same frame.
 */
#include "fx/pipeline/MotionField.h"

#include "fx/pipeline/MaskField.h"
#include "fx/pipeline/QuadShaders.h"

namespace fx {

std::string MaskWithMotionFS()
{
    return WithPrelude(kMaskFS, "#define FX_MOTION 1\n");
}

MotionField::Uniforms MotionField::Locate(ffglex::ShaderProgram& p)
{
    return {{p.Require("warm"), p.Require("prevTex")},
            p.Require("inputTexture"),
            p.Require("maxUV"),
            p.Require("fieldTexel"),
            p.Require("sens"),
            p.Require("decay")};
}

bool MotionField::Build()
{
    if (!withMask.Build(kQuadVS, MaskWithMotionFS()) || !program.Build(kQuadVS, WithPrelude(kMotionFS)))
        return false;
    withMaskU = {Locate(withMask), withMask.Require("maskMode"), withMask.Require("lumaKey")};
    u = Locate(program);
    return true;
}

void MotionField::Run(const ffglex::ScreenQuad& quad, const FieldFrame& f, float sens, float decay)
{
    if (!program.IsReady())
        return;
    field.Run(quad, program, u.feedback, {{u.inputTexture, f.input}}, [&] {
        u.maxUV.Set(f.maxU, f.maxV);
        u.fieldTexel.Set(f.texelX, f.texelY);
        u.sens.Set(sens);
        u.decay.Set(decay);
    });
}

bool MotionField::RunWithMask(const ffglex::ScreenQuad& quad, const FieldFrame& f,
                              const ffglex::FramebufferTexture& mask, float maskMode, float lumaKey, float sens,
                              float decay)
{
    // Both attachments are drawn under one viewport, so the mask must have exactly the size of the
    // pair's textures.
    if (!drawWithMask || !withMask.IsReady() || !field.Exists() || mask.Texture() == 0 ||
        mask.Width() != field.Previous().Width() || mask.Height() != field.Previous().Height())
        return false;
    // Colour 0 takes the mask and colour 1 the motion. The history is sampled from the other
    // texture of the pair, so the draw never reads what it writes.
    if (!AttachColourTargets(together, {mask.Texture(), field.Previous().Texture()}))
        return false;
    const Uniforms& m = withMaskU.motion;
    {
        PassBinding pass(withMask, {{m.inputTexture, f.input}, {m.feedback.history, field.Newest().Texture()}});
        m.maxUV.Set(f.maxU, f.maxV);
        m.fieldTexel.Set(f.texelX, f.texelY);
        withMaskU.maskMode.Set(maskMode);
        withMaskU.lumaKey.Set(lumaKey);
        m.feedback.warm.Set(field.Warm());
        m.sens.Set(sens);
        m.decay.Set(decay);
        DrawPass(quad, together, mask.Width(), mask.Height());
    }
    // Only after the draw: advancing earlier would swap the history with the target.
    field.Advance();
    return true;
}

void MotionField::Release()
{
    if (together != 0)
        glDeleteFramebuffers(1, &together);
    together = 0;
    field.Release();
    program.Release();
    withMask.Release();
}

}  // namespace fx
