#pragma once
// Shaders shared across the pipeline: the full-screen quad vertex stage of
// every pipeline program, and the plain copy of the visible input.

namespace fx {

// quad_vs.glsl. Attribute 0 vPosition (vec4), attribute 1 vUV (vec2), passes
// vUV on as the varying uv.
extern const char kQuadVS[];

// copy.glsl. Writes the visible part of inputTexture (uv x maxUV) over the
// whole target. The capture of past frames binds the working input with its
// maxUV, so a ring slot holds exactly the visible picture addressed with 0..1.
extern const char kCopyFS[];

}  // namespace fx
