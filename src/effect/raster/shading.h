// Per-pixel shading of the dial: the anti-aliasing ramp, the straight-alpha "over" operator, the
// distance to a tapered radial bar, and the evaluation of one output pixel.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "effect/dial/dial_state.h"

namespace metronova {

// Straight (not premultiplied) color and alpha, nominally 0..1.
struct RgbaPixel {
  double red = 0, green = 0, blue = 0, alpha = 0;
};

// Coverage of a signed distance d (negative inside): full half a pixel inside the boundary,
// none half a pixel outside, linear between.
inline double EdgeCoverage(double d) {
  const double c = 0.5 - d;
  if (c < 0) return 0;
  if (c > 1) return 1;
  return c;
}

// Lays a straight source color at the given strength over the accumulated straight color and
// alpha.
inline void CompositeOver(RgbColor& color, double& alpha, const RgbColor& source,
                          double strength) {
  if (strength >= 1) {
    color = source;
    alpha = 1;
    return;
  }
  const double combined = alpha * (1 - strength) + strength;
  if (combined <= 1e-9) {
    color = RgbColor{};
    alpha = 0;
    return;
  }
  const double k = strength / combined;
  color.red = color.red * (1 - k) + source.red * k;
  color.green = color.green * (1 - k) + source.green * k;
  color.blue = color.blue * (1 - k) + source.blue * k;
  alpha = combined;
}

// Signed distance from a sample point to a bar running radially from r_in to r_out whose half
// width, measured as arc length, tapers linearly from w_in to w_out. dist is the sample's distance
// from the center, delta its angular offset from the bar's center line. An empty bar
// (r_in >= r_out) is infinitely far away.
inline double RadialBarDistance(double dist, double delta, double r_in, double r_out,
                                double w_in, double w_out) {
  if (r_in >= r_out) return 1e9;
  const double f = std::clamp((dist - r_in) / (r_out - r_in), 0.0, 1.0);
  const double w = w_in + (w_out - w_in) * f;
  const double lateral = std::fabs(delta) * dist - w;
  const double radial = std::max(r_in - dist, dist - r_out);
  if (lateral <= 0 && radial <= 0) return std::max(lateral, radial);
  const double r = std::max(radial, 0.0);
  const double l = std::max(lateral, 0.0);
  return std::sqrt(r * r + l * l);
}

// Color and alpha of output pixel (x, y): the dial at the pixel's center, the readout glyphs over
// it, then either alone (blend mode 1) or over the input pixel (any other mode).
RgbaPixel ShadeDialPixel(int32_t x, int32_t y, const RgbaPixel& input, const DialState& state);

}  // namespace metronova
