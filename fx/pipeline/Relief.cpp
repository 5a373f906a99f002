#include "fx/pipeline/Relief.h"

#include "fx/pipeline/QuadShaders.h"

namespace fx {

bool Relief::Build()
{
    if (!program.Build(kQuadVS, WithPrelude(kReliefFS)))
        return false;
    maskFieldU = program.Require("maskField");
    fieldTexelU = program.Require("fieldTexel");
    return true;
}

bool Relief::EnsureTextures(int width, int height)
{
    const int w = width + 2 * kMargin, h = height + 2 * kMargin;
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

bool Relief::Run(const ffglex::ScreenQuad& quad, GLuint maskField, float texelX, float texelY)
{
    if (!program.IsReady() || !HasTextures() || together == 0 || maskField == 0)
        return false;
    PassBinding pass(program, {{maskFieldU, maskField}});
    fieldTexelU.Set(texelX, texelY);
    DrawPass(quad, together, studio.Width(), studio.Height());
    return true;
}

void Relief::ReleaseTextures()
{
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
