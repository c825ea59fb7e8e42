#include "effect/raster/pixel_pass.h"

#include <cstddef>
#include <cstdint>

#include "effect/raster/channels.h"
#include "effect/raster/shading.h"
#include "effect/raster/shading_plan.h"

namespace metronova {
namespace {

// The input pixel at (x, y): the one the host hands over (legacy render) or the one read from the
// checked-out input buffer (smart render), transparent black outside it.
template <class Pixel>
inline Pixel InputPixel(A_long x, A_long y, const Pixel* in, const DialState& state) {
  if (state.input_from_world == 0) return *in;
  // 64-bit offsets: neither the difference nor the byte offset may overflow.
  const int64_t dx = int64_t{x} - state.input_left;
  const int64_t dy = int64_t{y} - state.input_top;
  if (dx >= 0 && dx < state.input_width && dy >= 0 && dy < state.input_height) {
    const PF_EffectWorld& world = *state.input_world;
    const auto* row = reinterpret_cast<const unsigned char*>(world.data) +
                      static_cast<std::ptrdiff_t>(dy) * world.rowbytes;
    return reinterpret_cast<const Pixel*>(row)[dx];
  }
  return Pixel{};
}

inline const PF_Pixel8& SettledPixel(const SettledColor& settled, const PF_Pixel8*) {
  return settled.pixel8;
}
inline const PF_Pixel16& SettledPixel(const SettledColor& settled, const PF_Pixel16*) {
  return settled.pixel16;
}
inline const PF_PixelFloat& SettledPixel(const SettledColor& settled, const PF_PixelFloat*) {
  return settled.pixel_float;
}

// A pixel of a state without a ready plan, shaded in full.
template <class Pixel>
[[gnu::noinline]] void ShadeWithoutPlan(const DialState& state, A_long x, A_long y,
                                        const Pixel* in, Pixel* out) {
  const DialSample sample = SampleDial(x, y, state);
  RgbColor color;
  double alpha = 0;
  if (!sample.far) ShadeDial(sample.dx, sample.dy, std::sqrt(sample.dist_sq), state, color, alpha);
  if (sample.in_text) ShadeReadout(sample.px, sample.py, state, color, alpha);
  const bool alone = state.blend_mode == 1;  // "None" shows the dial alone, without the input
  const RgbaPixel input = alone ? RgbaPixel{} : ToFractions(InputPixel(x, y, in, state));
  Store(BlendDial(color, alpha, input, state.blend_mode), *out);
}

// Every pixel the plan does not settle on its own: one that a dial element or the text box may
// reach. kWide: in code built for AVX2 and FMA.
template <bool kWide, class Pixel>
[[gnu::always_inline]] inline void ShadeUnsettledPixel(const DialState& state, TileCode tile,
                                                       A_long x, A_long y, const Pixel* in,
                                                       Pixel* out) {
  RgbColor color;
  double alpha = 0;
  if constexpr (kWide) {
    ShadePlannedDialWide(state, tile, x, y, color, alpha);
  } else {
    ShadePlannedDial(state, tile, x, y, color, alpha);
  }
  if (state.blend_mode == 1) {  // "None" shows the dial alone, without the input
    Store(BlendDial(color, alpha, RgbaPixel{}, 1), *out);
  } else {
    Store(BlendDial(color, alpha, ToFractions(InputPixel(x, y, in, state)), state.blend_mode),
          *out);
  }
}

// A pixel of an unsettled tile of a ready plan, in "None".
template <bool kWide, class Pixel>
[[gnu::always_inline]] inline void ShadeTilePixelIn(const DialState& state, TileCode tile,
                                                    A_long x, A_long y, const Pixel* in,
                                                    Pixel* out) {
  // Without the text box, the dial alone, its commonest tiles shaded in line.
  if ((tile & kTileText) == 0) {
    RgbColor color;
    double alpha = 0;
    ShadeTileDial<kWide>(state, tile, x + 0.5, y + 0.5, color, alpha);
    Store(BlendDial(color, alpha, RgbaPixel{}, 1), *out);
    return;
  }
  ShadeUnsettledPixel<kWide>(state, tile, x, y, in, out);
}

template <class Pixel>
[[gnu::noinline]] PF_Err ShadeTilePixel(const DialState& state, TileCode tile, A_long x, A_long y,
                                        const Pixel* in, Pixel* out) noexcept {
  ShadeTilePixelIn<false>(state, tile, x, y, in, out);
  return PF_Err_NONE;
}

// The same built for processors with AVX2 and FMA, where the plan's wide_shading says so: fused
// multiply-adds shorten the polynomials and products of every unsettled pixel.
template <class Pixel>
[[gnu::noinline, gnu::target("avx2,fma")]] PF_Err ShadeTilePixelWide(
    const DialState& state, TileCode tile, A_long x, A_long y, const Pixel* in,
    Pixel* out) noexcept {
  ShadeTilePixelIn<true>(state, tile, x, y, in, out);
  return PF_Err_NONE;
}

// ShadeUnsettledPixel built for AVX2 and FMA, for ShadeOtherPixel where the plan's wide_shading
// says so.
template <class Pixel>
[[gnu::noinline, gnu::target("avx2,fma")]] void ShadeUnsettledPixelWide(
    const DialState& state, TileCode tile, A_long x, A_long y, const Pixel* in, Pixel* out) {
  ShadeUnsettledPixel<true>(state, tile, x, y, in, out);
}

// Every pixel ShadePixel does not settle or hand to ShadeTilePixel on its own path.
template <class Pixel>
[[gnu::noinline]] PF_Err ShadeOtherPixel(const DialState* refcon, A_long x, A_long y,
                                         const Pixel* in, Pixel* out) noexcept {
  if (refcon == nullptr) [[unlikely]] return PF_Err_NONE;
  const DialState& state = *refcon;
  const ShadingPlan& plan = state.plan;
  if (plan.ready == 0) [[unlikely]] {
    ShadeWithoutPlan(state, x, y, in, out);
    return PF_Err_NONE;
  }
  // Most of the other pixels are settled by the plan with a table lookup: the empty ones show
  // the input in "Normal", and in "None" the pixels of a settled tile show its color's own pixel,
  // whatever the input.
  const bool alone = state.blend_mode == 1;
  if (OutsideTiles(x, y, plan)) {
    *out = alone ? Pixel{} : PassThrough(InputPixel(x, y, in, state));
    return PF_Err_NONE;
  }
  const TileCode tile = TileWithin(x, y, plan);
  if ((tile & (kTileSettled | kTileText)) == kTileSettled) {
    const SettledColor& settled = plan.settled[tile & kTileColorMask];
    if (alone) {
      *out = SettledPixel(settled, out);
      return PF_Err_NONE;
    }
    if (settled.alpha == 0) {
      *out = PassThrough(InputPixel(x, y, in, state));
      return PF_Err_NONE;
    }
  }
  if (plan.wide_shading != 0) {
    ShadeUnsettledPixelWide(state, tile, x, y, in, out);
  } else {
    ShadeUnsettledPixel<false>(state, tile, x, y, in, out);
  }
  return PF_Err_NONE;
}

// Most pixels of a frame lie outside everything the dial and the readout reach; in "None" they
// are transparent black. They are told with a few integer compares, and the pixels of settled
// tiles with a table lookup, on a path short enough to need no registers saved.
template <class Pixel>
inline PF_Err ShadePixel(void* refcon, A_long x, A_long y, const Pixel* in, Pixel* out) {
  const auto* state = static_cast<const DialState*>(refcon);
  if (state != nullptr && state->plan.blank_outside != 0) [[likely]] {
    const ShadingPlan& plan = state->plan;
    if (OutsideTiles(x, y, plan)) [[likely]] {
      *out = Pixel{};
      return PF_Err_NONE;
    }
    // Then also in "None", which shows a settled tile's own pixel whatever the input.
    const TileCode tile = TileWithin(x, y, plan);
    if ((tile & (kTileSettled | kTileText)) == kTileSettled) {
      *out = SettledPixel(plan.settled[tile & kTileColorMask], out);
      return PF_Err_NONE;
    }
    if (plan.wide_shading != 0) return ShadeTilePixelWide(*state, tile, x, y, in, out);
    return ShadeTilePixel(*state, tile, x, y, in, out);
  }
  return ShadeOtherPixel(state, x, y, in, out);
}

}  // namespace

// Each starts a 64-byte line: the short path of an empty pixel then lies within one line rather
// than across two, and an 8-bit empty pixel costs about a tenth less.
[[gnu::aligned(64)]] PF_Err PixelFunction8(void* refcon, A_long x, A_long y, PF_Pixel8* in,
                                           PF_Pixel8* out) noexcept {
  return ShadePixel(refcon, x, y, in, out);
}

[[gnu::aligned(64)]] PF_Err PixelFunction16(void* refcon, A_long x, A_long y, PF_Pixel16* in,
                                            PF_Pixel16* out) noexcept {
  return ShadePixel(refcon, x, y, in, out);
}

[[gnu::aligned(64)]] PF_Err PixelFunctionFloat(void* refcon, A_long x, A_long y,
                                               PF_PixelFloat* in, PF_PixelFloat* out) noexcept {
  return ShadePixel(refcon, x, y, in, out);
}

}  // namespace metronova
