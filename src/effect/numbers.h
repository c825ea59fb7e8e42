// Numbers every part of the effect shares: π, and the one conversion of a double to a 32-bit
// integer, where NaN and values beyond the range are given a defined result.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>

namespace metronova {

inline constexpr double kPi = std::numbers::pi;
inline constexpr double kTwoPi = 2 * std::numbers::pi;
static_assert(kPi == 3.141592653589793 && kTwoPi == 6.283185307179586);

// A double as a signed 32-bit number, truncated toward zero. Values beyond the range saturate
// (infinities included) and NaN gives 0, so that no conversion of a wild time, tempo or size is
// undefined and every platform gets the same number.
inline int32_t SaturateToInt32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(value);  // in range: truncation toward zero is defined
}

}  // namespace metronova
