#include "effect/raster/pixel_pass.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "effect/host/host_suites.h"
#include "effect/raster/shading.h"

namespace metronova {
namespace {

// Channel conversions, one set per depth. 8- and 16-bit results are clamped to 0..1 and rounded
// half up; a NaN channel becomes 0.

// byte ÷ 255 for every byte, worked out by the compiler: four divisions per pixel would cost more
// than the whole shading of an empty pixel.
constexpr std::array<double, 256> kByteFractions = [] {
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
// Float keeps color beyond 0..1; only alpha is held to its range.
inline void Store(const RgbaPixel& r, PF_PixelFloat& p) {
  const double a = r.alpha < 0 ? 0.0 : (r.alpha > 1 ? 1.0 : r.alpha);
  p.alpha = static_cast<PF_FpShort>(a);
  p.red = static_cast<PF_FpShort>(r.red);
  p.green = static_cast<PF_FpShort>(r.green);
  p.blue = static_cast<PF_FpShort>(r.blue);
}

template <class Pixel>
inline PF_Err ShadePixel(void* refcon, A_long x, A_long y, const Pixel* in, Pixel* out) {
  if (refcon == nullptr) return PF_Err_NONE;
  const DialState& state = *static_cast<const DialState*>(refcon);
  // "None" away from the dial and the readout is transparent black whatever the input: most
  // pixels of a frame end here, without reading or converting anything.
  if (state.blend_mode == 1 && DialPixelIsEmpty(x, y, state)) {
    *out = Pixel{};
    return PF_Err_NONE;
  }
  Pixel source{};
  if (state.input_from_world == 0) {
    source = *in;
  } else {
    // 64-bit offsets: neither the difference nor the byte offset may overflow.
    const int64_t dx = int64_t{x} - state.input_left;
    const int64_t dy = int64_t{y} - state.input_top;
    if (dx >= 0 && dx < state.input_width && dy >= 0 && dy < state.input_height) {
      const PF_EffectWorld& world = *state.input_world;
      const auto* row = reinterpret_cast<const unsigned char*>(world.data) +
                        static_cast<std::ptrdiff_t>(dy) * world.rowbytes;
      source = reinterpret_cast<const Pixel*>(row)[dx];
    }
  }
  Store(ShadeDialPixel(x, y, ToFractions(source), state), *out);
  return PF_Err_NONE;
}

}  // namespace

PF_Err PixelFunction8(void* refcon, A_long x, A_long y, PF_Pixel8* in, PF_Pixel8* out) noexcept {
  return ShadePixel(refcon, x, y, in, out);
}

PF_Err PixelFunction16(void* refcon, A_long x, A_long y, PF_Pixel16* in, PF_Pixel16* out) noexcept {
  return ShadePixel(refcon, x, y, in, out);
}

PF_Err PixelFunctionFloat(void* refcon, A_long x, A_long y, PF_PixelFloat* in,
                          PF_PixelFloat* out) noexcept {
  return ShadePixel(refcon, x, y, in, out);
}

PF_Err RunPixelPass(PF_InData* in_data, const DialState& state, PF_EffectWorld* source,
                    PF_EffectWorld* destination) {
  HostSuites suites(in_data->pica_basicP);
  const A_long rows = destination->extent_hint.bottom - destination->extent_hint.top;

  // A host without the world suite gets 8-bit output. The suite goes back as soon as the
  // format is known, before the pass.
  PF_PixelFormat format = PF_PixelFormat_ARGB32;
  {
    HostSuites world_suites(in_data->pica_basicP);
    const auto* world = world_suites.TryGet<PF_WorldSuite2>(kPFWorldSuite, kPFWorldSuiteVersion2);
    if (world != nullptr) world->PF_GetPixelFormat(destination, &format);
  }

  void* refcon = const_cast<DialState*>(&state);  // the host hands it back unread
  switch (format) {
    case PF_PixelFormat_ARGB128:
      return suites.Get<PF_iterateFloatSuite1>(kPFIterateFloatSuite, kPFIterateFloatSuiteVersion1)
          .iterate(in_data, 0, rows, source, nullptr, refcon, PixelFunctionFloat, destination);
    case PF_PixelFormat_ARGB64:
      return suites.Get<PF_iterate16Suite2>(kPFIterate16Suite, kPFIterate16SuiteVersion2)
          .iterate(in_data, 0, rows, source, nullptr, refcon, PixelFunction16, destination);
    default:
      return suites.Get<PF_Iterate8Suite2>(kPFIterate8Suite, kPFIterate8SuiteVersion2)
          .iterate(in_data, 0, rows, source, nullptr, refcon, PixelFunction8, destination);
  }
}

}  // namespace metronova
