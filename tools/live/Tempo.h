#pragma once
// The host's tempo: beats counted on the host's clock, the bar phase sent
// with FF_SET_BEATINFO (four beats to a bar), and a tap button.
#include <vector>

namespace qellive {

class Tempo {
public:
    explicit Tempo(double startBpm) : bpm(startBpm) {}

    double Bpm() const { return bpm; }
    // Changes the tempo from here on; the beats counted so far stay.
    void SetBpm(double value);
    // Counts `seconds` of host time.
    void Advance(double seconds);
    // 0 at a bar's first beat, up to 1 at its end.
    float BarPhase() const;
    double Beats() const { return beats; }

    // A tap at `now` (seconds on any steady clock). From the second tap on,
    // taps less than kTapGap apart set the tempo from their mean interval
    // (of the last kTaps), and every tap puts the nearest beat on it. A longer
    // pause starts a new series.
    void Tap(double now);

    static constexpr double kTapGap = 2.0;
    static constexpr int kTaps = 8;

private:
    double bpm;
    double beats = 0;
    std::vector<double> taps;
};

}  // namespace qellive
