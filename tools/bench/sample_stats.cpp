/*
 * Picks one sample by rank, reordering its own copy only as far as needed.
 */
#include "tools/bench/sample_stats.h"

#include <algorithm>
#include <cmath>

double Quantile(std::vector<double> samples, double q) {
    if (samples.empty()) {
        return 0;
    }
    // Ten samples at 0.99 give rank 10, index 9.
    const double rank = std::ceil(q * static_cast<double>(samples.size()));
    const std::size_t index =
        std::min(samples.size() - 1, static_cast<std::size_t>(std::max(rank, 1.0)) - 1);
    std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(index),
                     samples.end());
    return samples[index];
}
