// Inside the image files of `metronova render`: one codec per file format, in a file of its own
// (image_png.cpp, image_exr.cpp, image_pam.cpp, image_f32.cpp), the list of those this build has
// (chosen in CMake: the build without PNG and OpenEXR libraries lists PAM and F32 only), and the
// sample conversions the formats share.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "cli/image_io.h"
#include "refhost/worlds.h"

namespace metronova_cli {

struct ImageCodec {
  ImageFormat format;
  const char* extension;  // ".png", lower case
  const char* name;       // "PNG"
  // Writes a whole file, raising a runtime Error naming it when that fails.
  void (*write)(const refhost::World& world, const std::filesystem::path& path);
  // Reads an input layer at a depth, raising an input Error naming --layer and the file when it
  // cannot; null for a format that is only written.
  std::unique_ptr<refhost::World> (*read)(const std::filesystem::path& path, refhost::Depth depth);
};

extern const ImageCodec kPngCodec;
extern const ImageCodec kExrCodec;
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
File Open(const std::filesystem::path& path, const char* mode);

// Writes a header and a block of bytes as the whole file; raises a runtime Error naming it.
void WriteAll(const std::filesystem::path& path, const std::string& header, const void* data,
              std::size_t size);

// Samples in file order R, G, B, A: 8-bit frames one byte each, others two bytes big-endian
// (16-bit channels as floor(v × 65535 / 32768 + 0.5), float ones as floor(clamp(v) × 65535 + 0.5)).
std::vector<unsigned char> InterleavedRgba(const refhost::World& world, bool* sixteen);

// Channels as floats in the order R, G, B, A: float frames as stored, others as fractions.
std::vector<float> FloatRgba(const refhost::World& world);

// Samples as fractions, `channels` per pixel (gray, gray + alpha, RGB or RGBA), stored into a
// world of `depth`: rounded from the exact fractions to 8 or 16 bits, or narrowed to float.
std::unique_ptr<refhost::World> WorldFromSamples(A_long width, A_long height, int channels,
                                                 const std::vector<double>& fractions,
                                                 refhost::Depth depth);

}  // namespace metronova_cli
