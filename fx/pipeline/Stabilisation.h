#pragma once
// GLSL of the input stabilisation pass: low-passes the input's alpha over
// time at input resolution and keeps the colour of the current frame.

namespace fx {

// Uniforms: inputTexture, prevTex (previous stabilised frame), amin (per-frame
// blend weight of alpha), warm (0 takes the current alpha unchanged).
// Writes premultiplied colour with the stabilised alpha.
extern const char* const kStabFS;

}  // namespace fx
