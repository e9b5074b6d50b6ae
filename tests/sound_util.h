// Measuring captured sound in the tests.
#pragma once
#include <vector>

// Frequency in Hz of a periodic signal from its rising crossings of its own mean.
inline double soundFrequency(const std::vector<int>& s, double rate) {
  if (s.empty()) return 0;
  double mean = 0;
  for (int v : s)
    mean += v;
  mean /= static_cast<double>(s.size());
  long first = -1, last = -1, crossings = 0;
  for (size_t i = 1; i < s.size(); ++i)
    if (s[i - 1] <= mean && s[i] > mean) {
      if (first < 0) first = static_cast<long>(i);
      last = static_cast<long>(i);
      ++crossings;
    }
  return crossings < 2 ? 0 : static_cast<double>(crossings - 1) * rate / static_cast<double>(last - first);
}
