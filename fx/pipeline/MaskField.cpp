/*
 * Turns the input into a small mask field that carries over from frame to frame. A frame's mask is
 * drawn into freshMask, blurred into blurScratch and back, then combined by the smoothing program
 * with the field of the frame before, held in smoothed. A motion step can share the mask's draw
 * and a neighbour copy the smoothing's; where sharing fails, Run falls back to the separate draw
 * or leaves the copy out. Programs and textures have to be built before Run.
 */
#include "fx/pipeline/MaskField.h"

#include <utility>

#include "fx/pipeline/QuadShaders.h"

namespace fx {

std::string BlurFullFrameFS()
{
    return WithPrelude(kBlurFS, "#define FX_FULL_FRAME 1\n");
}

// Uniforms are located only once all three programs have built. A failure leaves the earlier ones
// in place until Release.
bool MaskField::BuildMaskAndBlur()
{
    if (!mask.Build(kQuadVS, WithPrelude(kMaskFS)) || !blur.Build(kQuadVS, WithPrelude(kBlurFS)) ||
        !blurFullFrame.Build(kQuadVS, BlurFullFrameFS()))
        return false;
    maskU = {mask.Require("inputTexture"), mask.Require("maxUV"), mask.Require("fieldTexel"),
             mask.Require("maskMode"), mask.Require("lumaKey")};
    blurU = {blur.Require("src"), blur.Require("dir"), blur.Require("passIndex")};
    // The full-frame text reads neither the direction nor the pass index.
    blurFullFrameU = {blurFullFrame.Require("src"), blurFullFrame.Find("dir"), blurFullFrame.Find("passIndex")};
    return true;
}

bool MaskField::BuildSmoothing()
{
    if (!smooth.Build(kQuadVS, WithPrelude(kSmoothFS)) ||
        !smoothWithNeighbours.Build(kQuadVS, WithPrelude(kSmoothFS, "#define FX_NEIGHBOURS 1\n")))
        return false;
    // Both programs fill the same uniform struct; bodyTex stands apart because only the
    // FX_NEIGHBOURS program has it.
    for (auto [p, u] : {std::pair{&smooth, &smoothU}, std::pair{&smoothWithNeighbours, &smoothWithNeighboursU}})
        *u = {{p->Require("warm"), p->Require("prevTex")}, p->Require("curTex"), p->Require("amin")};
    bodyTex = smoothWithNeighbours.Require("bodyTex");
    return true;
}

// Pairs the field texture with the neighbour target in one framebuffer, so that one draw writes
// both. Previous() is read ahead of smoothed.Run, so Run repeats this each time instead of keeping
// an old attachment.
bool MaskField::AttachNeighbours(const ffglex::FramebufferTexture& target)
{
    const ffglex::FramebufferTexture& field = smoothed.Previous();
    if (!smoothWithNeighbours.IsReady() || target.Texture() == 0 || target.Width() != field.Width() ||
        target.Height() != field.Height())
        return false;
    return AttachColourTargets(smoothTogether, {field.Texture(), target.Texture()});
}

bool MaskField::MakeTextures(int width, int height)
{
    return MakeTarget(freshMask, width, height, GL_RGBA16F) && MakeTarget(blurScratch, width, height, GL_RGBA16F) &&
           smoothed.Make(width, height, GL_RGBA16F);
}

bool MaskField::Run(const ffglex::ScreenQuad& quad, const FieldFrame& f, float maskMode, float lumaKey, float amin,
                    const MotionStep* motion, const NeighbourCopy* neighbours)
{
    // Mode 2 as the shader reads it: the integer part of maskMode + 0.5.
    const float mode = maskMode + 0.5f;
    // The range is half open: a maskMode of 1.5 gives 2.0 and counts as mode 2, while 2.5 gives
    // 3.0 and does not.
    const bool fullFrame = skipConstantBlurs && mode >= 2.0f && mode < 3.0f;
    // True when the motion step has also filled freshMask; otherwise the mask is drawn below and
    // the motion after the smoothing.
    const bool motionDrawn =
        motion && motion->field.RunWithMask(quad, f, freshMask, maskMode, lumaKey, motion->sens, motion->decay);
    if (!motionDrawn) {
        PassBinding pass(mask, {{maskU.inputTexture, f.input}});
        maskU.maxUV.Set(f.maxU, f.maxV);
        maskU.fieldTexel.Set(f.texelX, f.texelY);
        maskU.maskMode.Set(maskMode);
        maskU.lumaKey.Set(lumaKey);
        DrawPass(quad, freshMask);
    }
    // Horizontal, then vertical: r into g and b, then g and b again.
    const struct {
        const ffglex::FramebufferTexture& from;
        const ffglex::FramebufferTexture& to;
        // The horizontal step is a fixed 1/480 whatever the width; the vertical one follows the
        // field's height, 1/270 for 270 rows.
        float dirX, dirY;
    } blurPasses[2] = {{freshMask, blurScratch, 1.0f / 480.0f, 0.0f},
                       {blurScratch, freshMask, 0.0f, 1.0f / static_cast<float>(freshMask.Height())}};
    // Both passes still run in "Full Frame": the reads that pass r and a
    // through round like the full blur's.
    ffglex::ShaderProgram& program = fullFrame ? blurFullFrame : blur;
    const BlurUniforms& u = fullFrame ? blurFullFrameU : blurU;
    for (int i = 0; i < 2; ++i) {
        PassBinding pass(program, {{u.src, blurPasses[i].from.Texture()}});
        u.dir.Set(blurPasses[i].dirX, blurPasses[i].dirY);
        u.passIndex.Set(static_cast<float>(i));
        DrawPass(quad, blurPasses[i].to);
    }
    const bool withNeighbours = neighbours && neighbours->body != 0 && neighbours->target &&
                                AttachNeighbours(*neighbours->target);
    if (withNeighbours) {
        smoothed.Run(
            quad, smoothWithNeighbours, smoothWithNeighboursU.feedback,
            {{smoothWithNeighboursU.curTex, freshMask.Texture()}, {bodyTex, neighbours->body}},
            [&] { smoothWithNeighboursU.amin.Set(amin); }, true, smoothTogether);
    } else {
        smoothed.Run(quad, smooth, smoothU.feedback, {{smoothU.curTex, freshMask.Texture()}},
                     [&] { smoothU.amin.Set(amin); });
    }
    if (motion && !motionDrawn)
        motion->field.Run(quad, f, motion->sens, motion->decay);
    // Tells the caller whether the neighbour target was written in this run.
    return withNeighbours;
}

void MaskField::Release()
{
    if (smoothTogether != 0)
        glDeleteFramebuffers(1, &smoothTogether);
    // Zeroed so that a later attach cannot reuse the deleted name.
    smoothTogether = 0;
    freshMask.Release();
    blurScratch.Release();
    smoothed.Release();
    mask.Release();
    blur.Release();
    blurFullFrame.Release();
    smooth.Release();
    smoothWithNeighbours.Release();
}

}  // namespace fx
