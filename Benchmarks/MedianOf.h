#pragma once
// The statistic the benchmarks report their rounds by.

#include <algorithm>
#include <cstddef>
#include <vector>

// The middle of the values (the upper middle of an even count); 0 for none.
inline double MedianOf(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}
