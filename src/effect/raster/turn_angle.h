// The angle of a point about the dial's center, clockwise from 12 o'clock: atan2(dx, −dy) brought
// into [0, 2π), worked out here rather than by the C library's atan2, which costs about as much as
// the rest of a dial pixel together. Within a few units in the last place of the library's value.
#pragma once

#include <cmath>

#include "effect/numbers.h"

namespace metronova {

namespace turn_angle_detail {

inline constexpr double kHalfPi = kPi / 2;
inline constexpr double kQuarterPi = kPi / 4;
// The part of π/2 that kHalfPi misses (and doubled, of π; four times, of 2π).
inline constexpr double kHalfPiLow = 6.123233995736765886130e-17;

// atan(z) for |z| <= 0.66, a rational approximation with a relative error near 1e-16 (the one of
// the Cephes library).
inline double SmallArcTangent(double z) {
  const double z2 = z * z;
  const double p =
      (((-8.750608600031904122785e-1 * z2 - 1.615753718733365076637e1) * z2 -
        7.500855792314704667340e1) * z2 - 1.228866684490136173410e2) * z2 -
      6.485021904942025371773e1;
  const double q =
      ((((z2 + 2.485846490142306297962e1) * z2 + 1.650270098316988542046e2) * z2 +
        4.328810604912902668951e2) * z2 + 4.853903996359136964868e2) * z2 +
      1.945506571482613964425e2;
  return z + z * (z2 * p / q);
}

}  // namespace turn_angle_detail

// The angle of offset (dx, dy) (y downward) clockwise from straight up, in [0, 2π]; 2π only where
// the library's atan2 also rounds to a full turn, just left of 12 o'clock.
[[gnu::always_inline]] inline double TurnAngle(double dx, double dy) {
  using namespace turn_angle_detail;
  // atan2(y, x) with y = dx and x = −dy: first the angle r in [0, π/2] of (|x|, |y|).
  const double ax = std::fabs(dy), ay = std::fabs(dx);
  if (!(ax > 0 || ay > 0)) {  // the center itself (signed zeros decide), or NaN
    const double v = std::atan2(dx, -dy);
    return v < 0 ? v + kTwoPi : v;
  }
  double r;
  if (ay <= 0.66 * ax) {
    r = SmallArcTangent(ay / ax);
  } else if (ax <= 0.66 * ay) {
    r = kHalfPi - (SmallArcTangent(ax / ay) - kHalfPiLow);
  } else {
    // Within a factor 1.52 of each other, so the difference is exact.
    r = kQuarterPi + (SmallArcTangent((ay - ax) / (ay + ax)) + 0.5 * kHalfPiLow);
  }
  if (dy > 0) r = (kPi - r) + 2 * kHalfPiLow;  // x = −dy < 0: the left half plane
  if (dx < 0) r = (kTwoPi - r) + 4 * kHalfPiLow;
  return r;
}

// TurnAngle within kApproximateTurnAngleError, from a polynomial in place of the rational function
// and its second division: enough to tell cheaply that a point lies well away from a given
// angle.
inline constexpr double kApproximateTurnAngleError = 1e-5;  // the polynomial's own: 1.7e-6

inline double ApproximateTurnAngle(double dx, double dy) {
  using namespace turn_angle_detail;
  const double ax = std::fabs(dy), ay = std::fabs(dx);
  const bool steep = ay > ax;
  const double num = steep ? ax : ay, den = steep ? ay : ax;
  if (!(den > 0)) return TurnAngle(dx, dy);  // the center, or NaN
  const double a = num / den, a2 = a * a;
  double r = a * (0.99997726 +
                  a2 * (-0.33262347 +
                        a2 * (0.19354346 +
                              a2 * (-0.11643287 + a2 * (0.05265332 - 0.01172120 * a2)))));
  if (steep) r = kHalfPi - r;
  if (dy > 0) r = kPi - r;
  if (dx < 0) r = kTwoPi - r;
  return r;
}

}  // namespace metronova
