#pragma once
// Shared GLSL of the pipeline: the full-screen quad vertex stage and the two
// plain texture copies (scale-up blit and past-frame capture).

namespace fx {

// Vertex stage of every pipeline program: attribute 0 vPosition (vec4),
// attribute 1 vUV (vec2), passes vUV on as the varying uv.
extern const char* const kQuadVS;

// Writes src at uv; the texture's linear filter does any scaling.
extern const char* const kBlitFS;

// Writes the visible part of inputTexture (uv x maxUV) over the whole target.
extern const char* const kCopyFS;

}  // namespace fx
