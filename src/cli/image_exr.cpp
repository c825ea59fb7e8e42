// OpenEXR: 32-bit float RGBA, written only.
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfOutputFile.h>

#include <exception>
#include <vector>

#include "cli/image_formats.h"
#include "refhost/error.h"

namespace metronova_cli {
namespace {

using refhost::RuntimeError;
using refhost::World;

// The frame is held in memory as one interleaved float buffer, and the library reads it through
// pointers, so values has to outlive writePixels.
void WriteExr(const World& world, const std::filesystem::path& path) {
  const std::vector<float> values = FloatRgba(world);
  const int width = world.width(), height = world.height();
  try {
    Imf::Header header(width, height);
    header.compression() = Imf::ZIP_COMPRESSION;
    const char* names[] = {"R", "G", "B", "A"};
    Imf::FrameBuffer frame;
    for (int c = 0; c < 4; ++c) {
      header.channels().insert(names[c], Imf::Channel(Imf::FLOAT));
      // Each slice starts at its channel's first float and steps 16 bytes per pixel. At width 100
      // a row takes 1600 bytes, and blue starts 8 bytes in. The const_cast only satisfies the
      // Slice type, since writing reads the buffer.
      frame.insert(
          names[c],
          Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(const_cast<float*>(values.data() + c)),
                     4 * sizeof(float), std::size_t(width) * 4 * sizeof(float)));
    }
    Imf::OutputFile file(path.string().c_str(), header);
    file.setFrameBuffer(frame);
    file.writePixels(height);
  } catch (const std::exception& e) {
    // Library exceptions become the RuntimeError that the codec's write contract promises.
    throw RuntimeError("cannot write " + Quote(path) + ": " + e.what());
  }
}

}  // namespace

const ImageCodec kExrCodec = {ImageFormat::kExr, ".exr", "OpenEXR", &WriteExr, nullptr};

}  // namespace metronova_cli
