// The benchmarks' reading of their options and of their samples: an integer option by name,
// and the median of the samples taken.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace bench {

// The value after the first `name` among the arguments, or `fallback` when it is not given.
inline int intArgument(int argc, char** argv, const char* name, int fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return std::atoi(argv[i + 1]);
    return fallback;
}

// The middle sample (the upper of the two middle ones for an even count); 0 for none.
inline double median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples.empty() ? 0 : samples[samples.size() / 2];
}

}  // namespace bench
