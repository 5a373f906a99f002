#pragma once
// Small figures the tools report about their measurements.
#include <algorithm>
#include <vector>

namespace qelhost {

// The middle value (the mean of the two middle values for an even count);
// 0 for no values.
inline double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

}  // namespace qelhost
