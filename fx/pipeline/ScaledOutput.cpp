#include "fx/pipeline/ScaledOutput.h"

#include "fx/pipeline/PassUtil.h"

namespace fx {

void ScaledOutput::BuildProgram() { BuildOnFirstNeed(blit, kBlitFS, blitFailed); }

bool ScaledOutput::Prepare(int renderWidth, int renderHeight)
{
    if (BuildOnFirstNeed(blit, kBlitFS, blitFailed) && AcquireSharedTarget(target, renderWidth, renderHeight)) {
        width = renderWidth;
        height = renderHeight;
        return true;
    }
    width = height = 0;
    return false;
}

void ScaledOutput::Blit(const ffglex::ScreenQuad& quad)
{
    PassBinding pass(blit, {{"src", target.entry->target.Texture()}});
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
