// The reference host's one conversion of a double into a 32-bit field of the host's records,
// with NaN and overflow defined here. It is written apart from the effect's helper on purpose:
// a mistake the host shared with the effect would pass every test.
#pragma once

#include <cmath>

#include "hostapi/ae_base.h"

namespace refhost {

// Truncated toward zero; beyond the 32-bit range it saturates (infinities too), NaN gives 0.
inline A_long SaturateToLong(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return 2147483647;
  if (value <= -2147483648.0) return -2147483647 - 1;
  return A_long(value);
}

// Rounded to the nearest whole number, halves up (also below zero), then saturated.
inline A_long RoundSaturated(double value) { return SaturateToLong(std::floor(value + 0.5)); }

}  // namespace refhost
