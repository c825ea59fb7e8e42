// OpenEXR without the OpenEXR library, for the build that lacks it (Windows): tinyexr writes the
// same file as image_exr.cpp (32-bit float or half RGBA, ZIP compression, 16 rows a block), the
// halves rounded here as there, not by tinyexr (which rounds ties away from zero). tinyexr
// takes the whole picture at once, so a frame holds a float copy of itself and its packed bytes
// while it is written.
// GCC 12 takes a vector insert inlined from tinyexr's writer for an overflow it cannot have.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif
#define TINYEXR_IMPLEMENTATION
#define TINYEXR_USE_MINIZ 0
#define TINYEXR_USE_THREAD 0
#define TINYEXR_USE_OPENMP 0
#include <zlib.h>
// zlib.h comes first: tinyexr expects a zlib API declared.
#include <tinyexr.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/images/half_float.h"
#include "cli/images/image_formats.h"

namespace metronova_cli {
namespace {

using refhost::World;

struct FreeWith {
  void operator()(unsigned char* bytes) const { std::free(bytes); }
};

void WritePortableExr(const World& world, std::FILE* out, const ImageEncoding& encoding) {
  const int width = world.width(), height = world.height();
  const std::size_t pixels = std::size_t(width) * std::size_t(height);
  // The file's channel order is by name: A, B, G, R; a row comes R, G, B, A.
  constexpr int kChannels = 4;
  static const char* const kNames[kChannels] = {"A", "B", "G", "R"};
  constexpr int kFromRow[kChannels] = {3, 2, 1, 0};
  auto planes = RowBuffer<float>(pixels * kChannels);
  auto row = RowBuffer<float>(std::size_t(width) * 4);
  for (A_long y = 0; y < height; ++y) {
    FloatRgbaRow(world, y, row.data());
    for (int c = 0; c < kChannels; ++c) {
      float* plane = planes.data() + std::size_t(c) * pixels + std::size_t(y) * std::size_t(width);
      for (int x = 0; x < width; ++x) plane[x] = row[std::size_t(x) * 4 + kFromRow[c]];
    }
  }

  const bool half = encoding.exr == ExrChannels::kHalf;
  auto halves = RowBuffer<uint16_t>(half ? pixels * kChannels : 0);
  for (std::size_t i = 0; i < halves.size(); ++i) halves[i] = FloatToHalf(planes[i]);
  const int type = half ? TINYEXR_PIXELTYPE_HALF : TINYEXR_PIXELTYPE_FLOAT;
  unsigned char* images[kChannels];
  EXRChannelInfo channels[kChannels] = {};
  int types[kChannels];
  for (int c = 0; c < kChannels; ++c) {
    images[c] = half ? reinterpret_cast<unsigned char*>(halves.data() + std::size_t(c) * pixels)
                     : reinterpret_cast<unsigned char*>(planes.data() + std::size_t(c) * pixels);
    std::snprintf(channels[c].name, sizeof channels[c].name, "%s", kNames[c]);
    channels[c].pixel_type = type;
    types[c] = type;
  }
  EXRImage image;
  InitEXRImage(&image);
  image.images = images;
  image.width = width;
  image.height = height;
  image.num_channels = kChannels;
  EXRHeader header;
  InitEXRHeader(&header);
  header.num_channels = kChannels;
  header.channels = channels;
  header.pixel_types = types;
  header.requested_pixel_types = types;
  header.compression_type = TINYEXR_COMPRESSIONTYPE_ZIP;

  unsigned char* bytes = nullptr;
  const char* error = nullptr;
  const std::size_t size = SaveEXRImageToMemory(&image, &header, &bytes, &error);
  const std::unique_ptr<unsigned char, FreeWith> owned(bytes);
  if (size == 0) {
    const std::string reason = error != nullptr ? error : "the picture could not be packed";
    FreeEXRErrorMessage(error);
    throw std::runtime_error(reason);
  }
  WriteBytes(out, bytes, size);
}

}  // namespace

const ImageCodec kPortableExrCodec = {ImageFormat::kExr, ".exr", "OpenEXR", &WritePortableExr,
                                      nullptr};

}  // namespace metronova_cli
