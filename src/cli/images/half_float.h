// 32-bit floats rounded to IEEE 754 half floats (binary16), the channel type of a half OpenEXR
// file: to nearest, ties to even; beyond 65504 infinity; below 2^-24 zero, with denormals in
// between; NaN stays NaN. Both OpenEXR writers take their halves from here, so that the Linux
// and the Windows command store the same bits.
#pragma once

#include <bit>
#include <cstdint>

namespace metronova_cli {

constexpr uint16_t FloatToHalf(float value) {
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  const auto sign = uint16_t((bits >> 16) & 0x8000u);
  const uint32_t magnitude = bits & 0x7fffffffu;
  if (magnitude >= 0x7f800000u) {  // infinity or NaN; a NaN keeps a mantissa bit
    const uint32_t mantissa = (magnitude & 0x7fffffu) >> 13;
    if (magnitude == 0x7f800000u) return uint16_t(sign | 0x7c00u);
    return uint16_t(sign | 0x7c00u | mantissa | (mantissa == 0 ? 1u : 0u));
  }
  if (magnitude > 0x477fefffu) return uint16_t(sign | 0x7c00u);  // rounds past 65504
  if (magnitude >= 0x38800000u) {                                // a normal half
    const uint32_t rebiased = magnitude - 0x38000000u;
    return uint16_t(sign | ((rebiased + 0x0fffu + ((rebiased >> 13) & 1u)) >> 13));
  }
  if (magnitude <= 0x33000000u) return sign;  // 2^-25 or less: zero (2^-25 ties to even)
  // A denormal half: the float's mantissa, with its hidden bit, shifted to units of 2^-24.
  const uint32_t shift = 126u - (magnitude >> 23);
  const uint32_t mantissa = 0x800000u | (magnitude & 0x7fffffu);
  const uint32_t rest = mantissa << (32u - shift);
  uint32_t half = mantissa >> shift;
  if (rest > 0x80000000u || (rest == 0x80000000u && (half & 1u) != 0)) ++half;
  return uint16_t(sign | half);
}

}  // namespace metronova_cli
