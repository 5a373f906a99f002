/*
 * Draws two gradient textures from the mask field in a single pass with two colour outputs.
 * EnsureTextures makes or resizes them and attaches both to one framebuffer, and Run then draws
 * into it. Build and EnsureTextures have to succeed before Run draws anything.
 */
#include "fx/pipeline/Relief.h"

#include "fx/pipeline/QuadShaders.h"
#include "gl/ScopedBindings.h"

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
    // One margin texel on each side: a 480 x 270 field gets textures of 482 x 272.
    const int w = width + 2 * kMargin, h = height + 2 * kMargin;
    // Both textures are made with the same size, so checking the studio one covers the volume one.
    if (HasTextures() && together != 0 && studio.Width() == w && studio.Height() == h)
        return true;
    if (!MakeTarget(studio, w, h, GL_RGBA32F) || !MakeTarget(volume, w, h, GL_RGBA32F)) {
        ReleaseTextures();
        return false;
    }
    // The framebuffer name outlives ReleaseTextures and is reused after a resize; the new textures
    // are attached to it below.
    if (together == 0)
        glGenFramebuffers(1, &together);
    bool complete = false;
    if (together != 0) {
        ffglex::ScopedFramebufferBinding bind(together, ffglex::restorePrevious);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, studio.Texture(), 0);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, volume.Texture(), 0);
        const GLenum buffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
        glDrawBuffers(2, buffers);
        complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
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
    // The texel size is passed in by the caller and is not derived from the widened targets.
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
