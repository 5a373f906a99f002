#pragma once
// Per-frame numbers of the render pipeline: field and render sizes, the
// render scale, the clamped frame interval and the frame-rate independent
// per-frame weights of the smoothing and decay passes.
#include <cstdint>
#include <optional>

namespace fx {

// Height of the 480-wide field textures for a viewport of W x H:
// max(16, round(480 * max(1, H) / max(1, W))), rounding half away from zero.
int FieldHeight(uint32_t viewportW, uint32_t viewportH);

// One side of a small stand-in for a texture side of `side` texels that also
// gets a texture `margin` texels wider at each edge: the smallest side >= 3
// for which both are powers of two exactly where `side` and `side + 2 *
// margin` are. The renderer compiles a program per power-of-two-ness of the
// textures it samples, not per size, so a draw over stand-ins of this side
// meets the states the full-size textures bring.
int StandInSide(int side, int margin = 0);

// One side of the render size: max(16, round(vp * s)) in single precision.
int RenderSize(int vp, float s);

// Scale factor of the main pass. The option is the one the value selects
// (ffglqs::OptionIndex, 1.7 is 1):
// 1 Full (1.0), 2 75% (0.75), 3 50% (0.5); anything else, NaN or a missing
// option is Auto, which brings outputs well above 4K UHD back to about
// 8,294,400 pixels and leaves smaller ones at 1.0.
float RenderScaleFactor(float renderScaleOption, bool optionPresent, uint32_t vpW, uint32_t vpH);

// Clamped frame interval: 1/60 when there was no frame since a reset (any
// host time, negative ones included, is a real time) or when host time
// stands still or steps back, else now - last clamped to [1/240, 1/15].
float FrameDt(std::optional<double> lastFrameTime, double now);

// Per-frame blend weight of the edge smoothing: 1 - (0.9 * Edge_Smooth)^(60 * frameDt).
float SmoothingAmin(float edgeSmooth, float frameDt);

// The mask-field variant: smoothing is off (1.0) at Edge_Smooth <= 0.001.
float MaskSmoothingAmin(float edgeSmooth, float frameDt);

// Per-frame history decay: d clamped to [0, 0.999], raised to 60 * frameDt.
float DecayPerFrame(float d, float frameDt);

// Change threshold of the motion reveal: 0.14 - 0.11 * Motion_Sens.
float RevealThreshold(float sens);

// aspYX of the inertia low-pass: vpH / max(1, vpW).
float InertiaAspect(uint32_t vpW, uint32_t vpH);

}  // namespace fx
