#pragma once
// Reduced-size rendering of the main pass: a shared target of the render
// size and the blit that scales it up into the host's framebuffer.
#include "fx/pipeline/SharedTargets.h"
#include "gl/ScreenQuad.h"
#include "gl/ShaderProgram.h"

namespace fx {

// blit.glsl. Writes src at uv; the texture's linear filter does any scaling.
extern const char kBlitFS[];

class ScaledOutput {
public:
    // Builds the blit program unless it is built or a build failed (then
    // not again until Release); the pipeline does it at initialisation.
    void BuildProgram();
    // Builds the blit program when it is missing (after one failure not
    // again until Release) and acquires a shared target of the render size;
    // false, with the size 0 x 0, when either is unavailable.
    bool Prepare(int renderWidth, int renderHeight);
    // Draws the target's texture over the bound framebuffer and viewport.
    void Blit(const ffglex::ScreenQuad& quad);
    // Program and target reference; the program may be built again.
    void Release();

    GLuint Framebuffer() const { return target.entry ? target.entry->target.FramebufferId() : 0; }
    int Width() const { return width; }
    int Height() const { return height; }
    const SharedTargetRef& Target() const { return target; }
    bool BlitReady() const { return blit.IsReady(); }
    // As after a failed build of the blit program: no program, and no
    // scaling until Release.
    void GiveUpBlit()
    {
        blit.Release();
        blitFailed = true;
    }

private:
    // Builds the blit program on first need and locates its sampler.
    bool EnsureProgram();

    ffglex::ShaderProgram blit;
    ffglex::Uniform blitSrc;
    SharedTargetRef target;
    int width = 0, height = 0;
    bool blitFailed = false;
};

}  // namespace fx
