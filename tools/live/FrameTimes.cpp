/*
 * Keeps a sliding history of frame times and answers questions about its newest part. Windows are
 * measured back from the latest sample, not from the clock, so the figures hold still while no
 * frames arrive. Samples must be added in time order, since both trimming and searching stop at
 * the first one that fails their test.
 */
#include "tools/live/FrameTimes.h"

#include <algorithm>

#include "tools/hostlib/Statistics.h"

namespace qellive {

void FrameTimes::Add(double now, double ms)
{
    samples.push_back({now, ms});
    // At now = 12 samples before 2 are dropped, and one at exactly 2 stays.
    while (!samples.empty() && samples.front().at < now - kKeptSeconds)
        samples.pop_front();
}

std::vector<double> FrameTimes::Since(double window) const
{
    std::vector<double> values;
    if (samples.empty())
        return values;
    const double from = samples.back().at - window;
    for (auto it = samples.rbegin(); it != samples.rend() && it->at >= from; ++it)
        values.push_back(it->ms);
    return values;
}

double FrameTimes::Median(double window) const { return qelhost::Median(Since(window)); }

double FrameTimes::Worst(double window) const
{
    const std::vector<double> values = Since(window);
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

std::vector<float> FrameTimes::Newest(size_t count) const
{
    std::vector<float> values;
    // The smaller of the two keeps the start index from wrapping below zero: 300 wanted with 120
    // held starts at 0.
    const size_t n = std::min(count, samples.size());
    for (size_t i = samples.size() - n; i < samples.size(); ++i)
        values.push_back(static_cast<float>(samples[i].ms));
    return values;
}

}  // namespace qellive
