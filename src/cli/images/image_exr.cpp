// OpenEXR: 32-bit float or 16-bit half RGBA, written only, a block of rows at a time.
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfIO.h>
#include <OpenEXR/ImfOutputFile.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "cli/images/half_float.h"
#include "cli/images/image_formats.h"

namespace metronova_cli {
namespace {

using refhost::World;

// The library writes through this, so that the bytes go where the caller's stream goes.
class StreamOut : public Imf::OStream {
 public:
  // The stream is borrowed: nothing here closes it, and it must stay open until the OutputFile
  // using this object is destroyed.
  explicit StreamOut(std::FILE* f) : Imf::OStream("image"), f_(f) {}
  void write(const char c[], int n) override { WriteBytes(f_, c, std::size_t(n)); }
  // OpenEXR records where each block starts and goes back to fill in its offset table, so the
  // stream has to be seekable. On a pipe ftello fails and this throws.
  uint64_t tellp() override {
    const off_t at = ftello(f_);
    if (at < 0) throw std::runtime_error(std::strerror(errno));
    return uint64_t(at);
  }
  void seekp(uint64_t pos) override {
    if (fseeko(f_, off_t(pos), SEEK_SET) != 0) throw std::runtime_error(std::strerror(errno));
  }

 private:
  std::FILE* f_;
};

// Rows handed to the library at once: one ZIP block.
constexpr A_long kRowsPerBlock = 16;

void WriteExr(const World& world, std::FILE* out, const ImageEncoding& encoding) {
  const int width = world.width(), height = world.height();
  const std::size_t row_floats = std::size_t(width) * 4;
  const bool half = encoding.exr == ExrChannels::kHalf;
  // Memory is bounded by one block of rows, not the whole frame: at width 1920 this is 7680 × 16 =
  // 122880 floats. The half buffer is requested with size 0 when floats are written.
  auto values = RowBuffer<float>(row_floats * kRowsPerBlock);
  auto halves = RowBuffer<uint16_t>(half ? row_floats * kRowsPerBlock : 0);
  StreamOut stream(out);
  Imf::Header header(width, height);
  header.compression() = Imf::ZIP_COMPRESSION;
  const Imf::PixelType type = half ? Imf::HALF : Imf::FLOAT;
  const char* names[] = {"R", "G", "B", "A"};
  // Channels must be in the header before the OutputFile is constructed, since construction writes
  // the header out.
  for (const char* name : names) header.channels().insert(name, Imf::Channel(type));
  // Declared after stream so that it is destroyed first; its destructor still writes the offset
  // table through that stream.
  Imf::OutputFile file(stream, header);
  for (A_long top = 0; top < height; top += kRowsPerBlock) {
    // The last block may be short: a height of 1080 gives 67 full blocks and one of 8 rows.
    const A_long rows = std::min<A_long>(kRowsPerBlock, height - top);
    for (A_long j = 0; j < rows; ++j) FloatRgbaRow(world, top + j, values.data() + j * row_floats);
    if (half) {
      for (std::size_t i = 0; i < row_floats * std::size_t(rows); ++i)
        halves[i] = FloatToHalf(values[i]);
    }
    char* const base = half ? reinterpret_cast<char*>(halves.data())
                            : reinterpret_cast<char*>(values.data());
    const std::size_t size = half ? sizeof(uint16_t) : sizeof(float);
    Imf::FrameBuffer frame;
    for (int c = 0; c < 4; ++c) {
      // Make is given the address of the pixel at (0, top), not of row 0, so the same small buffer
      // serves for each block. Half pixels are 8 bytes apart and float pixels 16.
      frame.insert(names[c], Imf::Slice::Make(type, base + std::size_t(c) * size,
                                              IMATH_NAMESPACE::V2i(0, top), width, rows,
                                              4 * size, row_floats * size));
    }
    // Set again for each block because the origin moves with top. writePixels continues at the row
    // where the previous call stopped, so blocks must go in order from the top.
    file.setFrameBuffer(frame);
    file.writePixels(rows);
  }
}

}  // namespace

const ImageCodec kExrCodec = {ImageFormat::kExr, ".exr", "OpenEXR", &WriteExr, nullptr};

}  // namespace metronova_cli
