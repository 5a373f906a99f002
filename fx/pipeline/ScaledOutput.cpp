/*
 * Lets a pass draw into a smaller shared target, then stretches the result over the bound
 * framebuffer. Prepare must have returned true before Blit, which reads the target's entry without
 * testing it.
 */
#include "fx/pipeline/ScaledOutput.h"

#include "fx/pipeline/PassUtil.h"

namespace fx {

bool ScaledOutput::EnsureProgram()
{
    bool built = false;
    if (!BuildOnFirstNeed(blit, WithPrelude(kBlitFS), blitFailed, built))
        return false;
    // The sampler is located only when this call built the program; on later calls blitSrc still
    // holds.
    if (built)
        blitSrc = blit.Require("src");
    return true;
}

void ScaledOutput::BuildProgram() { EnsureProgram(); }

bool ScaledOutput::Prepare(int renderWidth, int renderHeight)
{
    if (EnsureProgram() && AcquireSharedTarget(target, renderWidth, renderHeight)) {
        width = renderWidth;
        height = renderHeight;
        return true;
    }
    width = height = 0;
    return false;
}

void ScaledOutput::Blit(const ffglex::ScreenQuad& quad)
{
    PassBinding pass(blit, {{blitSrc, target.entry->target.Texture()}});
    quad.Draw();
}

void ScaledOutput::Release()
{
    ReleaseSharedTarget(target);
    blit.Release();
    width = height = 0;
    blitFailed = false;
}

}  // namespace fx
