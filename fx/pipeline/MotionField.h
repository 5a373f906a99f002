#pragma once
// GLSL of the two motion detectors: the motion field (field resolution, luma
// difference against the previous frame with a fading, diffusing history) and
// the motion reveal (stabilisation resolution, 3 x 3 change count with history).

namespace fx {

// Uniforms: inputTexture, prevTex, maxUV, fieldTexel, sens, decay, warm.
// Writes (history, raw motion, input luma, 1).
extern const char* const kMotionFS;

// Uniforms: curTex, prevTex, histTex, texel, thr, decay, warm.
// Writes (history, raw motion, 0, 1).
extern const char* const kRevealFS;

}  // namespace fx
