/*
 * Narrows option values to float, then fills in what depends on the final size.
 */
#include "job_settings.h"

#include <limits>

namespace quendle {

float to_single(double value) {
  constexpr double largest = std::numeric_limits<float>::max();
  if (value > largest) return std::numeric_limits<float>::max();
  if (value < -largest) return -std::numeric_limits<float>::max();
  return static_cast<float>(value);
}

double derive_settings(JobSettings& settings) {
  // An explicit -p0 lands here too.
  if (settings.pitch == 0.0f) {
    settings.pitch = to_single(static_cast<double>(settings.size) + 2.0);
  }
  // The product of two 24-bit significands fits double's 53 bits.
  return static_cast<double>(settings.size) * static_cast<double>(settings.space);
}

}  // namespace quendle
