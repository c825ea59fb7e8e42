// The angle of a point about the dial's center, clockwise from 12 o'clock: atan2(dx, −dy) brought
// into [0, 2π), worked out here rather than by the C library's atan2, which costs about as much as
// the rest of a dial pixel together. Within a few units in the last place of the library's value.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "effect/numbers.h"
#include "effect/raster/arc_tangent_table.h"

namespace metronova {

namespace turn_angle_detail {

inline constexpr double kHalfPi = kPi / 2;
// The part of π/2 that kHalfPi misses (and doubled, of π; four times, of 2π).
inline constexpr double kHalfPiLow = 6.123233995736765886130e-17;
// Added to a number in [0, 32], rounds it to a whole number held in the low bits of the sum.
inline constexpr double kRoundingShift = 6755399441055744.0;  // 1.5 × 2^52

// atan(z) for z in [0, 1]: the Taylor polynomial of the piece about the nearest k / 32, in
// Estrin's pairs. One multiplication, two additions and a table row stand where a second
// division would; the polynomial's own error is below 1e-19.
[[gnu::always_inline]] inline double UnitArcTangent(double z) {
  const double t = z * 32;
  const double shifted = t + kRoundingShift;
  const double w = t - (shifted - kRoundingShift);  // exact, in [−1/2, 1/2]
  const double* c = kArcTangentTable[std::bit_cast<uint64_t>(shifted) & 63];
  const double w2 = w * w, w4 = w2 * w2;
  const double low = (c[0] + c[1] * w) + w2 * (c[2] + c[3] * w);
  const double high = (c[4] + c[5] * w) + w2 * (c[6] + c[7] * w);
  return low + w4 * (high + w4 * (c[8] + c[9] * w));
}

}  // namespace turn_angle_detail

// The angle of offset (dx, dy) (y downward) clockwise from straight up, in [0, 2π]; 2π only where
// the library's atan2 also rounds to a full turn, just left of 12 o'clock.
[[gnu::always_inline]] inline double TurnAngle(double dx, double dy) {
  using namespace turn_angle_detail;
  // atan2(y, x) with y = dx and x = −dy: first the angle r in [0, π/2] of (|x|, |y|), from the
  // smaller over the larger.
  const double ax = std::fabs(dy), ay = std::fabs(dx);
  const bool steep = ay > ax;
  const double z = steep ? ax / ay : ay / ax;
  if (!(z <= 1)) {  // the center itself (signed zeros decide), NaN or infinities
    const double v = std::atan2(dx, -dy);
    return v < 0 ? v + kTwoPi : v;
  }
  const double a = UnitArcTangent(z);
  double r = steep ? kHalfPi - (a - kHalfPiLow) : a;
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
