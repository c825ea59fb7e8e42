// Inside the image files of `metronova render`: one codec per file format, in a file of its own
// (image_png.cpp, image_exr.cpp, image_pam.cpp, image_f32.cpp), the list of those this build has
// (chosen in CMake: the build without libpng and OpenEXR lists their portable stand-ins), and what
// the formats share: opening an input picture, turning samples into a world's channels and a
// world's rows into samples. Readers and writers work a row at a time, so that a picture never
// takes more memory than its world at the render depth; the portable PNG reader and OpenEXR
// writer are the exception, their libraries taking a whole picture at once.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "cli/images/image_io.h"
#include "refhost/worlds.h"

namespace metronova_cli {

struct ImageCodec {
  ImageFormat format;
  const char* extension;  // ".png", lower case
  const char* name;       // "PNG"
  // Writes the whole image into a new, empty stream; raises std::runtime_error saying what
  // failed (the caller names the file).
  void (*write)(const refhost::World& world, std::FILE* out, const ImageEncoding& encoding);
  // Reads an input layer at a depth, raising an input Error naming --layer and the file when it
  // cannot; null for a format that is only written.
  std::unique_ptr<refhost::World> (*read)(const std::filesystem::path& path, refhost::Depth depth,
                                          const LayerSizeCheck& check);
};

extern const ImageCodec kPngCodec;  // libpng
extern const ImageCodec kExrCodec;  // OpenEXR
// The same formats without those libraries (stb_image, tinyexr and zlib), for the build that
// lacks them; every build has these, so that the tests can compare the two.
extern const ImageCodec kPortablePngCodec;
extern const ImageCodec kPortableExrCodec;
extern const ImageCodec kPamCodec;
extern const ImageCodec kF32Codec;

struct BuildImageFormats {
  std::span<const ImageCodec* const> codecs;  // in the order messages name them
  const char* missing;  // appended where accepted extensions are listed; "" when none is missing
};

// The formats of this build.
const BuildImageFormats& ImageFormatsOfThisBuild();

// ---- shared by the formats ----

std::string Quote(const std::filesystem::path& path);

// Closes a C file on every way out.
struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// An input picture open for reading, and its size in bytes.
struct LayerFile {
  File file;
  std::uint64_t size = 0;
};

// Opens --layer's file: only a regular file (never a FIFO, a device or a folder, which could
// block or never end). Raises an input Error naming --layer and the file otherwise.
LayerFile OpenLayerFile(const std::filesystem::path& path);

// "--layer "PATH": " for a reader's messages.
std::string LayerWhere(const std::filesystem::path& path);

// `count` zeroed elements for one row of samples; raises std::runtime_error saying how much was
// needed when memory runs out.
template <class T>
std::vector<T> RowBuffer(std::size_t count) {
  try {
    return std::vector<T>(count);
  } catch (const std::bad_alloc&) {
    throw std::runtime_error("out of memory for a row of " + std::to_string(count * sizeof(T)) +
                             " bytes");
  }
}

// The world an input picture is read into, all channels 0; raises a runtime Error naming the
// file and what it needed when memory runs out.
std::unique_ptr<refhost::World> NewLayerWorld(const std::filesystem::path& path, A_long width,
                                              A_long height, refhost::Depth depth);

// Turns a picture's samples (0 to maxval, one or two bytes big-endian, 1 to 4 per pixel: gray,
// gray + alpha, RGB, RGBA) into pixels of a world: each sample as min(v, maxval) ÷ maxval,
// rounded to 8 bits (× 255) or 16 bits (× 32768), or narrowed to float; pixels without alpha are
// opaque. One table lookup per sample.
class SampleConverter {
 public:
  SampleConverter(unsigned maxval, int channels, refhost::Depth depth);

  // Stores `count` pixels of `samples` into row `y` of `world`, at x = x0, x0 + dx, ...
  void StoreRow(const unsigned char* samples, std::size_t count, refhost::World& world, A_long y,
                A_long x0 = 0, A_long dx = 1) const;

 private:
  template <class Pixel>
  void Store(const unsigned char* samples, std::size_t count, refhost::World& world, A_long y,
             A_long x0, A_long dx) const;
  unsigned Sample(const unsigned char* samples, std::size_t i) const;

  int channels_;
  bool wide_;  // two bytes per sample
  refhost::Depth depth_;
  std::vector<uint16_t> integer_;  // by sample value: the 8 or 16-bit channel
  std::vector<float> real_;        // by sample value: the float channel
};

// Row `y` as samples in file order R, G, B, A: 8-bit frames one byte each (`width` × 4 bytes),
// others two bytes big-endian (16-bit channels as floor(v × 65535 / 32768 + 0.5), float ones as
// floor(clamp(v) × 65535 + 0.5)).
void InterleavedRgbaRow(const refhost::World& world, A_long y, unsigned char* out);
inline bool SixteenBitSamples(const refhost::World& world) {
  return world.depth() != refhost::Depth::k8;
}

// Row `y` as floats in the order R, G, B, A: float frames as stored, others as fractions.
void FloatRgbaRow(const refhost::World& world, A_long y, float* out);

// Writes bytes into a stream; raises std::runtime_error with the system's reason when that fails.
void WriteBytes(std::FILE* out, const void* data, std::size_t size);

}  // namespace metronova_cli
