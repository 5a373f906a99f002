#pragma once
// GLSL of the body physics at field resolution: optical flow of the mask
// signal drives a damped spring per texel (kPhysFS), and a golden-angle
// low-pass of the spring displacement for big outputs (kInertiaFS).

namespace fx {

// Uniforms: fieldTex (newest maskField), physTex, physVTex (previous state),
// fieldTexel, dt, warm, inertia, stage.
// stage 0 writes (spring velocity, soft mask, luma) for physVTex;
// stage 1 writes (body velocity, spring displacement) for physTex.
// Output location 1 always holds stage 1's result: with physVTex and physTex
// attached as colour attachments 0 and 1, one stage-0 draw writes both.
extern const char* const kPhysFS;

// Uniforms: physTex, aspYX (viewport height / width).
// Writes (low-passed displacement, 0, 1).
extern const char* const kInertiaFS;

}  // namespace fx
