// F32: a text line "F32RGBA", a line "WIDTH HEIGHT", then rows of little-endian 32-bit floats
// R, G, B, A as the frame holds them. Written only; needs no library.
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/images/image_formats.h"

namespace metronova_cli {
namespace {

using refhost::World;

void WriteF32(const World& world, std::FILE* out, const ImageEncoding&) {
  const std::string header =
      "F32RGBA\n" + std::to_string(world.width()) + " " + std::to_string(world.height()) + "\n";
  WriteBytes(out, header.data(), header.size());
  const std::size_t count = std::size_t(world.width()) * 4;
  auto values = RowBuffer<float>(count);
  auto bytes = RowBuffer<unsigned char>(count * 4);
  for (A_long y = 0; y < world.height(); ++y) {
    FloatRgbaRow(world, y, values.data());
    for (std::size_t i = 0; i < count; ++i) {
      const uint32_t bits = std::bit_cast<uint32_t>(values[i]);
      for (int b = 0; b < 4; ++b)
        bytes[i * 4 + std::size_t(b)] = static_cast<unsigned char>(bits >> (8 * b));
    }
    WriteBytes(out, bytes.data(), bytes.size());
  }
}

}  // namespace

const ImageCodec kF32Codec = {ImageFormat::kF32, ".f32", "F32", &WriteF32, nullptr};

}  // namespace metronova_cli
