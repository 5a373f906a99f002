/*
 * Works out field and render sizes, the render scale and the per-frame weights of the temporal
 * passes, with no state kept between calls. FrameDt turns two clock readings into a bounded time
 * step. The smoothing and decay functions raise a weight meant for 60 frames a second to the power
 * 60 * frameDt, so that fading takes the same time at other frame rates.
 */
#include "fx/pipeline/PassMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "quickstart/Params.h"

namespace fx {

namespace {

constexpr int kMinFieldHeight = 16;
constexpr int kMinRenderSize = 16;
constexpr double kAutoTargetPixels = 8294400.0;  // 3840 x 2160
constexpr double kAutoMargin = 0.92;

// Rounds half away from zero and keeps the result in [lo, hi]; NaN gives lo.
int RoundClamped(double v, int lo, int hi)
{
    // Written as a negation so that not-a-number lands here. Together with the upper test it keeps
    // the cast below within the range of int.
    if (!(v >= lo)) {
        return lo;
    }
    if (v >= hi) {
        return hi;
    }
    return std::max(lo, static_cast<int>(std::round(v)));
}

}  // namespace

int FieldHeight(uint32_t viewportW, uint32_t viewportH)
{
    const double w = std::max<uint32_t>(1, viewportW);
    const double h = std::max<uint32_t>(1, viewportH);
    // The field is 480 wide with the viewport's proportions: 1920 x 1080 gives 270 rows.
    return RoundClamped(480.0 * h / w, kMinFieldHeight, 1 << 24);
}

namespace {
bool PowerOfTwo(int64_t n) { return n > 0 && (n & (n - 1)) == 0; }
}  // namespace

// Finds the smallest side from 3 up that matches `side` in being a power of two or not, both alone
// and with the margin added at each end. Side 256 with margin 2 gives 8: 4 fails because 4 + 4 is
// a power of two and 260 is not.
int StandInSide(int side, int margin)
{
    const bool pot = PowerOfTwo(side), potWide = PowerOfTwo(int64_t{side} + 2 * int64_t{margin});
    for (int s = 3; s < side; ++s)
        if (PowerOfTwo(s) == pot && PowerOfTwo(int64_t{s} + 2 * int64_t{margin}) == potWide)
            return s;
    return std::max(side, 1);
}

int RenderSize(int vp, float s)
{
    const float scaled = std::round(static_cast<float>(vp) * s);
    return RoundClamped(scaled, kMinRenderSize, 1 << 24);
}

float RenderScaleFactor(float renderScaleOption, bool optionPresent, uint32_t vpW, uint32_t vpH)
{
    if (optionPresent && std::isfinite(renderScaleOption)) {
        const float option = ffglqs::OptionIndex(renderScaleOption);
        if (option == 1.0f) {
            return 1.0f;
        }
        if (option == 2.0f) {
            return 0.75f;
        }
        if (option == 3.0f) {
            return 0.5f;
        }
    }
    const double pixels = static_cast<double>(vpW) * static_cast<double>(vpH);
    if (pixels > 1.0) {
        // Scales both sides so that the area meets the target: 7680 x 4320 has four times the
        // pixels and gives 0.5. A result of 0.92 or more is not worth a resize, so 4096 x 2160
        // (about 0.97) stays at full size.
        const double a = std::sqrt(kAutoTargetPixels / pixels);
        if (a < kAutoMargin) {
            return static_cast<float>(a);
        }
    }
    return 1.0f;
}

float FrameDt(std::optional<double> lastFrameTime, double now)
{
    // Also taken when the clock stands still, runs backwards or is not a number.
    if (!lastFrameTime || !(*lastFrameTime < now)) {
        return 1.0f / 60.0f;
    }
    return static_cast<float>(std::clamp(now - *lastFrameTime, 1.0 / 240.0, 1.0 / 15.0));
}

float SmoothingAmin(float edgeSmooth, float frameDt)
{
    const double base = 0.9 * static_cast<double>(edgeSmooth);
    // With edgeSmooth 0.5 the base is 0.45: k is 0.45 at 1/60 s and 0.2025 at 1/30 s, the same as
    // two shorter frames. A base that is not positive gives k = 0, so the result is 1.
    const double k = base > 0.0 ? std::pow(base, 60.0 * static_cast<double>(frameDt)) : 0.0;
    // An Edge_Smooth far outside its range must not overflow the conversion.
    return 1.0f - static_cast<float>(std::min(k, static_cast<double>(std::numeric_limits<float>::max())));
}

float MaskSmoothingAmin(float edgeSmooth, float frameDt)
{
    if (!(edgeSmooth > 0.001f)) {
        return 1.0f;
    }
    return SmoothingAmin(edgeSmooth, frameDt);
}

float DecayPerFrame(float d, float frameDt)
{
    const double base = std::clamp(static_cast<double>(d), 0.0, 0.999);
    // Catches not-a-number as well, which std::clamp passes through.
    if (!(base > 0.0)) {
        return 0.0f;
    }
    return static_cast<float>(std::pow(base, 60.0 * static_cast<double>(frameDt)));
}

float RevealThreshold(float sens)
{
    return 0.14f - 0.11f * sens;
}

float InertiaAspect(uint32_t vpW, uint32_t vpH)
{
    return static_cast<float>(vpH) / static_cast<float>(std::max<uint32_t>(1, vpW));
}

}  // namespace fx
