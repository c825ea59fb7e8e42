// Channel conversions between the host's pixels and the shading's fractions, one set per depth.
// 8- and 16-bit results are clamped to 0..1 and rounded half up; a NaN channel becomes 0. Float
// keeps color beyond 0..1 and holds only alpha to its range.
#pragma once

#include <array>

#include "effect/raster/shading.h"
#include "hostapi/ae_effect.h"

namespace metronova {

// byte ÷ 255 for every byte, worked out by the compiler: four divisions per pixel would cost more
// than the whole shading of an empty pixel.
inline constexpr std::array<double, 256> kByteFractions = [] {
  std::array<double, 256> table{};
  for (int i = 0; i < 256; ++i) table[i] = i / 255.0;
  return table;
}();

inline RgbaPixel ToFractions(const PF_Pixel8& p) {
  return {kByteFractions[p.red], kByteFractions[p.green], kByteFractions[p.blue],
          kByteFractions[p.alpha]};
}
inline RgbaPixel ToFractions(const PF_Pixel16& p) {
  constexpr double kScale = 1.0 / 32768.0;  // 32768 is full intensity
  return {p.red * kScale, p.green * kScale, p.blue * kScale, p.alpha * kScale};
}
inline RgbaPixel ToFractions(const PF_PixelFloat& p) { return {p.red, p.green, p.blue, p.alpha}; }

template <class Channel, int kFull>
inline Channel ToChannel(double v) {
  const double low = v > 0 ? v : 0.0;  // negative and NaN give 0
  const double clamped = low < 1 ? low : 1.0;
  return static_cast<Channel>(clamped * kFull + 0.5);
}

inline void Store(const RgbaPixel& r, PF_Pixel8& p) {
  p.alpha = ToChannel<A_u_char, 255>(r.alpha);
  p.red = ToChannel<A_u_char, 255>(r.red);
  p.green = ToChannel<A_u_char, 255>(r.green);
  p.blue = ToChannel<A_u_char, 255>(r.blue);
}
inline void Store(const RgbaPixel& r, PF_Pixel16& p) {
  p.alpha = ToChannel<A_u_short, 32768>(r.alpha);
  p.red = ToChannel<A_u_short, 32768>(r.red);
  p.green = ToChannel<A_u_short, 32768>(r.green);
  p.blue = ToChannel<A_u_short, 32768>(r.blue);
}
inline void Store(const RgbaPixel& r, PF_PixelFloat& p) {
  const double a = r.alpha < 0 ? 0.0 : (r.alpha > 1 ? 1.0 : r.alpha);
  p.alpha = static_cast<PF_FpShort>(a);
  p.red = static_cast<PF_FpShort>(r.red);
  p.green = static_cast<PF_FpShort>(r.green);
  p.blue = static_cast<PF_FpShort>(r.blue);
}

// What Store(BlendDial(no dial, ToFractions(p), "Normal")) gives, without the round trip: the
// input where its alpha is above 0, transparent black elsewhere. 8-bit channels come back as they
// were; 16-bit ones are held to 32768 and float alpha to 1, as the round trip clamps them.
inline PF_Pixel8 PassThrough(const PF_Pixel8& p) { return p.alpha > 0 ? p : PF_Pixel8{}; }
inline PF_Pixel16 PassThrough(const PF_Pixel16& p) {
  if (p.alpha == 0) return {};
  auto held = [](A_u_short v) { return v < 32768 ? v : A_u_short(32768); };
  return {held(p.alpha), held(p.red), held(p.green), held(p.blue)};
}
inline PF_PixelFloat PassThrough(const PF_PixelFloat& p) {
  if (!(p.alpha > 0)) return {};
  return {p.alpha < 1 ? p.alpha : 1.0f, p.red, p.green, p.blue};
}

}  // namespace metronova
