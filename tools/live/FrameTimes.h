#pragma once
// The frame times of the last seconds, for the panel's graph and its median
// and worst.
#include <cstddef>
#include <deque>
#include <vector>

namespace qellive {

class FrameTimes {
public:
    // A frame that took `ms` milliseconds and ended at `now` seconds.
    void Add(double now, double ms);
    // Over the frames that ended in the last `window` seconds (0 when none).
    double Median(double window) const;
    double Worst(double window) const;
    // The newest `count` times, oldest first (fewer when there are fewer).
    std::vector<float> Newest(size_t count) const;

    static constexpr double kKeptSeconds = 10;

private:
    std::vector<double> Since(double window) const;
    struct Sample {
        double at, ms;
    };
    std::deque<Sample> samples;
};

}  // namespace qellive
