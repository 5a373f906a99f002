#include "fx/pipeline/MaskField.h"

#include "fx/pipeline/QuadShaders.h"

namespace fx {

bool MaskField::BuildMaskAndBlur()
{
    return mask.Build(kQuadVS, kMaskFS) && blur.Build(kQuadVS, kBlurFS);
}

bool MaskField::BuildSmoothing()
{
    return smooth.Build(kQuadVS, kSmoothFS);
}

bool MaskField::MakeTextures(int width, int height)
{
    return MakeTarget(freshMask, width, height, GL_RGBA16F) && MakeTarget(blurScratch, width, height, GL_RGBA16F) &&
           smoothed.Make(width, height, GL_RGBA16F);
}

void MaskField::Run(const ffglex::ScreenQuad& quad, const FieldFrame& f, float maskMode, float lumaKey, float amin)
{
    {
        PassBinding pass(mask, {{"inputTexture", f.input}});
        mask.SetUniform("maxUV", f.maxU, f.maxV);
        mask.SetUniform("fieldTexel", f.texelX, f.texelY);
        mask.SetUniform("maskMode", maskMode);
        mask.SetUniform("lumaKey", lumaKey);
        DrawPass(quad, freshMask);
    }
    // Horizontal, then vertical: r into g and b, then g and b again.
    const struct {
        const ffglex::FramebufferTexture& from;
        const ffglex::FramebufferTexture& to;
        float dirX, dirY;
    } blurPasses[2] = {{freshMask, blurScratch, 1.0f / 480.0f, 0.0f},
                       {blurScratch, freshMask, 0.0f, 1.0f / static_cast<float>(freshMask.Height())}};
    for (int i = 0; i < 2; ++i) {
        PassBinding pass(blur, {{"src", blurPasses[i].from.Texture()}});
        blur.SetUniform("dir", blurPasses[i].dirX, blurPasses[i].dirY);
        blur.SetUniform("passIndex", static_cast<float>(i));
        DrawPass(quad, blurPasses[i].to);
    }
    smoothed.Run(quad, smooth, {{"curTex", freshMask.Texture()}}, "prevTex",
                 [&](ffglex::ShaderProgram& p) { p.SetUniform("amin", amin); });
}

void MaskField::Release()
{
    freshMask.Release();
    blurScratch.Release();
    smoothed.Release();
    mask.Release();
    blur.Release();
    smooth.Release();
}

}  // namespace fx
