#pragma once
// GLSL of the mask-field passes, all drawn at field resolution:
// mask (coverage and premultiplied luma from four sub-samples of the input),
// separable two-kernel blur (soft mask into g, wide mask into b) and the
// temporal smoothing into the maskField pair.

namespace fx {

// Uniforms: inputTexture, maxUV, fieldTexel, maskMode (0 alpha, 1 luma key,
// 2 full frame), lumaKey. Writes (coverage, 0, 0, premultiplied luma).
extern const char* const kMaskFS;

// Uniforms: src, dir (one texel step along the blur axis), passIndex
// (0 horizontal: blurs r into g and b; 1 vertical: blurs g and b again).
extern const char* const kBlurFS;

// Uniforms: curTex, prevTex, amin (per-frame blend weight), warm (0 passes
// curTex through).
extern const char* const kSmoothFS;

}  // namespace fx
