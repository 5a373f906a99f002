/*
 * Fills the studio and volume textures from the mask field in one draw, or leaves that to the
 * physics gradients pass. EnsureTextures has to succeed before Targets offers the pair or Run
 * draws into it. A true WrittenByGradients makes the next Run skip its draw.
 */
#include "fx/pipeline/Relief.h"

#include "fx/pipeline/QuadShaders.h"

namespace fx {

bool Relief::Build()
{
    if (!program.Build(kQuadVS, WithPrelude(kReliefFS)))
        return false;
    maskFieldU = program.Require("maskField");
    fieldTexelU = program.Require("fieldTexel");
    gradScaleU = program.Require("gradScale");
    gradOffsetU = program.Require("gradOffset");
    return true;
}

bool Relief::EnsureTextures(int width, int height)
{
    const int w = width + 2 * kMargin, h = height + 2 * kMargin;
    // A changed field size fails this test too, so both textures are remade and attached again.
    if (HasTextures() && together != 0 && studio.Width() == w && studio.Height() == h)
        return true;
    if (!MakeTarget(studio, w, h, GL_RGBA32F) || !MakeTarget(volume, w, h, GL_RGBA32F)) {
        ReleaseTextures();
        return false;
    }
    const bool complete = AttachColourTargets(together, {studio.Texture(), volume.Texture()});
    // Nothing half made: the next frame that needs them tries again.
    if (!complete)
        ReleaseTextures();
    return complete;
}

ReliefTargets Relief::Targets() const
{
    if (!writeWithGradients || !HasTextures())
        return {};
    return {&studio, &volume};
}

bool Relief::Run(const ffglex::ScreenQuad& quad, GLuint maskField, float texelX, float texelY)
{
    // The flag counts for one Run only; left set, it would keep later frames from drawing.
    lastWrittenByGradients = writtenByGradients;
    writtenByGradients = false;
    if (lastWrittenByGradients)
        return true;
    if (!program.IsReady() || !HasTextures() || together == 0 || maskField == 0)
        return false;
    PassBinding pass(program, {{maskFieldU, maskField}});
    // The physics gradients pass's mapping from target texels to the field.
    const float w = static_cast<float>(studio.Width()), h = static_cast<float>(studio.Height());
    // A field 100 texels wide has a 108 texel target: scale 1.08, offset 0.04.
    const float fieldW = w - 2.0f * kMargin, fieldH = h - 2.0f * kMargin;
    fieldTexelU.Set(texelX, texelY);
    gradScaleU.Set(w / fieldW, h / fieldH);
    gradOffsetU.Set(static_cast<float>(kMargin) / fieldW, static_cast<float>(kMargin) / fieldH);
    DrawPass(quad, together, studio.Width(), studio.Height());
    return true;
}

void Relief::ReleaseTextures()
{
    // Contents go with the textures, so a flag left set would make Run skip filling new ones.
    writtenByGradients = false;
    studio.Release();
    volume.Release();
}

void Relief::Release()
{
    if (together != 0)
        glDeleteFramebuffers(1, &together);
    together = 0;
    ReleaseTextures();
    program.Release();
}

}  // namespace fx
