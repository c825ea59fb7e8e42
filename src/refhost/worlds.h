// Pixel buffers the host hands to the effect (PF_EffectWorld) at 8, 16 and 32 bits per channel,
// and the "PF World Suite" that tells the effect a world's pixel format.
//
// A World owns its pixels. Its rows may be padded (rowbytes larger than width × pixel size); the
// padding bytes hold a fixed pattern so that a test can tell whether anything wrote past a row.
// Every live World is known to the world suite by its data pointer, so PF_GetPixelFormat also
// answers for a copy of the PF_EffectWorld record (the legacy render hands the input world
// inside a parameter record).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "hostapi/ae_suites.h"

namespace refhost {

enum class Depth { k8 = 8, k16 = 16, k32 = 32 };

PF_PixelFormat PixelFormatOf(Depth depth);
std::size_t PixelSize(Depth depth);    // 4, 8 or 16 bytes
std::size_t ChannelSize(Depth depth);  // 1, 2 or 4 bytes
const char* DepthName(Depth depth);    // "8-bit", "16-bit", "32-bit float"

// The bytes of pixels a world of this size takes, row padding included.
uint64_t WorldBytes(A_long width, A_long height, Depth depth, A_long row_padding = 0);

// The byte every padding byte of a row holds.
inline constexpr unsigned char kPaddingByte = 0xA5;

class World {
 public:
  // A world of width × height pixels, all channels 0, with `row_padding` extra bytes after each
  // row. Raises std::invalid_argument for a negative size or a padding that is negative or not a
  // whole number of channels (rows must keep the channels aligned), std::bad_alloc when its
  // WorldBytes cannot be had. The pixels come zeroed from the system, so pages the render never
  // writes (a transparent input nobody fills) take no memory.
  World(A_long width, A_long height, Depth depth, A_long row_padding = 0);
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  PF_EffectWorld* get() { return &world_; }
  const PF_EffectWorld* get() const { return &world_; }
  Depth depth() const { return depth_; }
  A_long width() const { return world_.width; }
  A_long height() const { return world_.height; }
  A_long rowbytes() const { return world_.rowbytes; }
  A_long row_padding() const { return row_padding_; }

  template <class Pixel>
  Pixel* Row(A_long y) {
    return reinterpret_cast<Pixel*>(bytes_.get() + std::size_t(y) * std::size_t(world_.rowbytes));
  }
  template <class Pixel>
  const Pixel* Row(A_long y) const {
    return reinterpret_cast<const Pixel*>(bytes_.get() +
                                          std::size_t(y) * std::size_t(world_.rowbytes));
  }
  template <class Pixel>
  Pixel& At(A_long x, A_long y) {
    return Row<Pixel>(y)[x];
  }
  template <class Pixel>
  const Pixel& At(A_long x, A_long y) const {
    return Row<Pixel>(y)[x];
  }

  // Every channel of every pixel set to `byte` (padding untouched), e.g. to see which pixels a
  // render left alone.
  void FillBytes(unsigned char byte);
  // Whether every padding byte still holds kPaddingByte.
  bool PaddingIntact() const;
  // Whether the pixels (not the padding) of two worlds of the same size and depth are equal.
  bool SamePixels(const World& other) const;

  // Pixel (x, y) as straight fractions: 8-bit ÷ 255, 16-bit ÷ 32768, float as stored.
  struct Fractions {
    double alpha, red, green, blue;
  };
  Fractions PixelFractions(A_long x, A_long y) const;

 private:
  struct Free {
    void operator()(unsigned char* bytes) const;
  };
  Depth depth_;
  A_long row_padding_;
  std::unique_ptr<unsigned char[], Free> bytes_;
  std::size_t size_ = 0;
  PF_EffectWorld world_{};
};

// A new world of `depth` holding the pixels of `source` (same size), each channel converted:
// 8 → 16 bits round(v × 32768 / 255), 16 → 8 bits round(v × 255 / 32768), to float v ÷ 255 or
// v ÷ 32768, from float clamp(v) × 255 or × 32768 rounded (color beyond 0..1 is clamped).
std::unique_ptr<World> ConvertWorld(const World& source, Depth depth, A_long row_padding = 0);

// The format of the world whose data pointer `data` is, if a live World owns it.
bool FindWorldFormat(const void* data, PF_PixelFormat* format);

// "PF World Suite" version 2. PF_GetPixelFormat answers the format of any live World (also given
// a copy of its record); for an unknown world it writes PF_PixelFormat_INVALID and returns
// PF_Err_BAD_CALLBACK_PARAM. The effect never makes worlds of its own, so PF_NewWorld and
// PF_DisposeWorld only answer PF_Err_INVALID_CALLBACK.
const PF_WorldSuite2& WorldSuite();

}  // namespace refhost
