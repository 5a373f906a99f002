#include "fx/pipeline/FeedbackPass.h"

#include "fx/pipeline/PassUtil.h"

namespace fx {

bool FeedbackPass::Make(int width, int height, GLenum internalFormat)
{
    warmUp = 2;
    if (!MakeTarget(tex[0], width, height, internalFormat) || !MakeTarget(tex[1], width, height, internalFormat)) {
        Release();
        return false;
    }
    // The warm-up runs may still read the previous texture (history that
    // only decays, colour under transparent pixels): it starts at zero.
    ClearTarget(tex[0]);
    ClearTarget(tex[1]);
    return true;
}

void FeedbackPass::Release()
{
    tex[0].Release();
    tex[1].Release();
}

void FeedbackPass::Advance()
{
    index ^= 1;
    if (warmUp > 0)
        --warmUp;
}

}  // namespace fx
