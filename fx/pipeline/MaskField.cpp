#include "fx/pipeline/MaskField.h"

#include "fx/pipeline/QuadShaders.h"

namespace fx {

std::string BlurFullFrameFS()
{
    return WithSwitch(kBlurFS, "FX_FULL_FRAME");
}

bool MaskField::BuildMaskAndBlur()
{
    return mask.Build(kQuadVS, WithFiniteTest(kMaskFS)) && blur.Build(kQuadVS, kBlurFS) &&
           blurFullFrame.Build(kQuadVS, BlurFullFrameFS().c_str());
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
    // Mode 2 as the shader reads it: the integer part of maskMode + 0.5.
    const float mode = maskMode + 0.5f;
    const bool fullFrame = skipConstantBlurs && mode >= 2.0f && mode < 3.0f;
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
    // Both passes still run in "Full Frame": the reads that pass r and a
    // through round like the full blur's.
    ffglex::ShaderProgram& program = fullFrame ? blurFullFrame : blur;
    for (int i = 0; i < 2; ++i) {
        PassBinding pass(program, {{"src", blurPasses[i].from.Texture()}});
        program.SetUniform("dir", blurPasses[i].dirX, blurPasses[i].dirY);
        program.SetUniform("passIndex", static_cast<float>(i));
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
    blurFullFrame.Release();
    smooth.Release();
}

}  // namespace fx
