// Order statistics of a set of timings.
#pragma once

#include <vector>

// The value at fraction q (0 to 1) of the sorted samples, nearest rank; 0 when empty.
double Quantile(std::vector<double> samples, double q);
