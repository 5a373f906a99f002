/*
 * Counts beats from host time, while taps correct both the tempo and where the beats fall.
 */
#include "tools/live/Tempo.h"

#include <algorithm>
#include <cmath>

namespace qellive {

void Tempo::SetBpm(double value)
{
    if (std::isfinite(value))
        bpm = std::clamp(value, 20.0, 400.0);
}

void Tempo::Advance(double seconds)
{
    if (std::isfinite(seconds) && seconds > 0)
        beats += seconds * bpm / 60.0;
}

float Tempo::BarPhase() const { return static_cast<float>(std::fmod(beats, 4.0) / 4.0); }

void Tempo::Tap(double now)
{
    if (!taps.empty() && (now - taps.back() > kTapGap || now <= taps.back()))
        taps.clear();
    taps.push_back(now);
    if (taps.size() > static_cast<size_t>(kTaps))
        taps.erase(taps.begin());
    // The clearing above keeps this span positive. Four taps over 1.5 s hold three intervals: 60 *
    // 3 / 1.5 = 120 BPM.
    if (taps.size() >= 2)
        SetBpm(60.0 * static_cast<double>(taps.size() - 1) / (taps.back() - taps.front()));
    beats = std::round(beats);
}

}  // namespace qellive
