#pragma once
// The mask field: where the person is, at field resolution. A mask pass
// (coverage and premultiplied luma from four sub-samples of the input), a
// separable two-kernel blur (soft mask into g, wide mask into b) and the
// temporal smoothing into the maskField pair.
#include <string>

#include "fx/pipeline/FeedbackPass.h"
#include "fx/pipeline/MotionField.h"
#include "fx/pipeline/PassUtil.h"
#include "gl/FramebufferTexture.h"
#include "gl/ScreenQuad.h"
#include "gl/ShaderProgram.h"

namespace fx {

// mask.glsl. Uniforms: inputTexture, maxUV, fieldTexel, maskMode (0 alpha,
// 1 luma key, 2 full frame), lumaKey. Writes (coverage, 0, 0, premultiplied luma).
extern const char kMaskFS[];

// blur.glsl. Uniforms: src, dir (one texel step along the blur axis),
// passIndex (0 horizontal: blurs r into g and b; 1 vertical: blurs g and b again).
extern const char kBlurFS[];

// kBlurFS with FX_FULL_FRAME defined, for frames whose maskMode is 2: the
// coverage is 1 everywhere, so g and b are 1 without the taps; r and a pass
// through from the same read.
std::string BlurFullFrameFS();

// smooth.glsl. Uniforms: curTex, prevTex, amin (per-frame blend weight), warm
// (0 passes curTex through). With FX_NEIGHBOURS (uniform bodyTex) a second
// output: the physics's neighbour inputs (the result's g, the body's rg).
extern const char kSmoothFS[];

class MaskField {
public:
    bool BuildMaskAndBlur();
    // Whether another instance of this context holds (and so drew) its programs.
    bool ProgramsShared() const
    {
        return SharedWithAnotherInstance({&mask, &blur, &blurFullFrame, &smooth, &smoothWithNeighbours});
    }
    bool BuildSmoothing();
    // Makes freshMask, blurScratch and the maskField pair at the field size;
    // false when one cannot be made.
    bool MakeTextures(int width, int height);
    bool HasTextures() const { return freshMask.FramebufferId() != 0 && blurScratch.FramebufferId() != 0; }
    // The four passes of a frame; `amin` is the smoothing's per-frame weight.
    // With `motion`, the motion field too: written by the mask pass from the
    // same input samples where it can, else drawn after the smoothing. With
    // `neighbours`, the smoothing also writes the physics's neighbour inputs
    // where it can; true when it did.
    bool Run(const ffglex::ScreenQuad& quad, const FieldFrame& f, float maskMode, float lumaKey, float amin,
             const MotionStep* motion = nullptr, const NeighbourCopy* neighbours = nullptr);
    // Programs and textures.
    void Release();

    // The smoothed field; its newest texture is bound as maskField.
    const FeedbackPass& Smoothed() const { return smoothed; }
    // This frame's unsmoothed field.
    const ffglex::FramebufferTexture& Fresh() const { return freshMask; }
    // The horizontal blur's output.
    const ffglex::FramebufferTexture& Scratch() const { return blurScratch; }
    const ffglex::ShaderProgram& MaskProgram() const { return mask; }
    // Switch for tests: the blurs' taps also where their input is constant.
    void SkipConstantBlurs(bool on) { skipConstantBlurs = on; }

private:
    // Attaches the smoothing's next target and the neighbours' to
    // smoothTogether; false when they cannot go together.
    bool AttachNeighbours(const ffglex::FramebufferTexture& target);

    struct MaskUniforms {
        ffglex::Uniform inputTexture, maxUV, fieldTexel, maskMode, lumaKey;
    };
    struct BlurUniforms {
        ffglex::Uniform src, dir, passIndex;
    };
    struct SmoothUniforms {
        FeedbackPass::Uniforms feedback;
        ffglex::Uniform curTex, amin;
    };

    ffglex::ShaderProgram mask, blur, blurFullFrame, smooth, smoothWithNeighbours;
    MaskUniforms maskU;
    BlurUniforms blurU, blurFullFrameU;
    SmoothUniforms smoothU, smoothWithNeighboursU;
    ffglex::Uniform bodyTex;
    GLuint smoothTogether = 0;  // the smoothing's target and the neighbours' attached
    ffglex::FramebufferTexture freshMask, blurScratch;
    FeedbackPass smoothed;
    bool skipConstantBlurs = true;
};

}  // namespace fx
