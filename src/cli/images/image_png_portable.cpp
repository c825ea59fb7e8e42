// PNG without libpng, for the build that lacks it (Windows): written through zlib in the layout
// libpng gives the same frame here (IHDR, IDAT chunks of 8192 bytes, IEND; no row filters; zlib
// level 2, memory level 6, the window narrowed and declared for small images as libpng does), so
// that both builds write the same bytes; read through stb_image, with the same limits as the libpng
// reader checked on the header before any pixel memory is taken.
#define STBI_ONLY_PNG
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS 30000
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/images/image_formats.h"
#include "cli/options/option_error.h"
#include "refhost/error.h"
#include "refhost/text.h"

namespace metronova_cli {
namespace {

using refhost::Depth;
using refhost::World;

constexpr unsigned char kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

void PutBigEndian32(unsigned char* at, uint32_t value) {
  at[0] = static_cast<unsigned char>(value >> 24);
  at[1] = static_cast<unsigned char>(value >> 16);
  at[2] = static_cast<unsigned char>(value >> 8);
  at[3] = static_cast<unsigned char>(value);
}

uint32_t BigEndian32(const unsigned char* at) {
  return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | uint32_t(at[3]);
}

// ---- writing ----

void WriteChunk(std::FILE* out, const char (&type)[5], const unsigned char* data, uint32_t size) {
  unsigned char head[8];
  PutBigEndian32(head, size);
  std::memcpy(head + 4, type, 4);
  uLong crc = crc32(0, head + 4, 4);
  if (size > 0) crc = crc32(crc, data, size);
  unsigned char tail[4];
  PutBigEndian32(tail, uint32_t(crc));
  WriteBytes(out, head, sizeof head);
  WriteBytes(out, data, size);
  WriteBytes(out, tail, sizeof tail);
}

// libpng's IDAT buffer: a chunk is written each time it fills.
constexpr uInt kIdatBytes = 8192;

// zlib's window for an image of `data_size` bytes of filtered rows: libpng narrows it for images
// under 16 KiB to the smallest that holds them, never below 512 bytes.
int WindowBits(uint64_t data_size) {
  int bits = 15;
  if (data_size <= 16384) {
    uint64_t half_window = uint64_t(1) << (bits - 1);
    while (data_size + 262 <= half_window) {
      half_window >>= 1;
      --bits;
    }
  }
  return bits;
}

// libpng then also marks a small image's zlib stream with the smallest window that covers it
// (down to 256 bytes), rewriting the stream's first two bytes.
void NarrowDeclaredWindow(Bytef* stream, uint64_t data_size) {
  const unsigned method_and_window = stream[0];
  if (data_size > 16384 || (method_and_window & 0x0f) != 8 || (method_and_window & 0xf0) > 0x70) {
    return;
  }
  unsigned window_code = method_and_window >> 4;
  uint64_t half_window = uint64_t(1) << (window_code + 7);
  if (data_size > half_window) return;
  do {
    half_window >>= 1;
    --window_code;
  } while (window_code > 0 && data_size <= half_window);
  const unsigned first = (method_and_window & 0x0f) | (window_code << 4);
  unsigned flags = stream[1] & 0xe0;
  flags += 0x1f - ((first << 8) + flags) % 0x1f;  // the check bits
  stream[0] = Bytef(first);
  stream[1] = Bytef(flags);
}

// A deflate stream whose output goes out as IDAT chunks.
class IdatWriter {
 public:
  IdatWriter(std::FILE* out, uint64_t data_size)
      : out_(out), data_size_(data_size), buffer_(RowBuffer<Bytef>(kIdatBytes)) {
    // Speed over the last bytes, as the libpng writer (image_png.cpp) chooses.
    if (deflateInit2(&stream_, 2, Z_DEFLATED, WindowBits(data_size), 6, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
      throw std::runtime_error("zlib could not start");
    }
    stream_.next_out = buffer_.data();
    stream_.avail_out = kIdatBytes;
  }
  ~IdatWriter() { deflateEnd(&stream_); }
  IdatWriter(const IdatWriter&) = delete;
  IdatWriter& operator=(const IdatWriter&) = delete;

  void Add(const unsigned char* data, std::size_t size) {
    stream_.next_in = const_cast<Bytef*>(data);
    stream_.avail_in = uInt(size);
    while (stream_.avail_in > 0) Deflate(Z_NO_FLUSH);
  }

  void Finish() {
    while (Deflate(Z_FINISH) != Z_STREAM_END) {
    }
    const uInt pending = kIdatBytes - stream_.avail_out;
    if (pending > 0) WriteIdat(pending);
  }

 private:
  void WriteIdat(uInt size) {
    if (first_) NarrowDeclaredWindow(buffer_.data(), data_size_);
    first_ = false;
    WriteChunk(out_, "IDAT", buffer_.data(), size);
  }

  int Deflate(int flush) {
    const int result = deflate(&stream_, flush);
    if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
      throw std::runtime_error("zlib failed");
    }
    if (stream_.avail_out == 0) {
      WriteIdat(kIdatBytes);
      stream_.next_out = buffer_.data();
      stream_.avail_out = kIdatBytes;
    }
    return result;
  }

  std::FILE* out_;
  uint64_t data_size_;
  bool first_ = true;
  std::vector<Bytef> buffer_;
  z_stream stream_{};
};

void WritePortablePng(const World& world, std::FILE* out, const ImageEncoding&) {
  const bool sixteen = SixteenBitSamples(world);
  const uint32_t width = uint32_t(world.width()), height = uint32_t(world.height());
  // Each row: the filter type (none), then the samples.
  auto row = RowBuffer<unsigned char>(1 + std::size_t(width) * 4 * (sixteen ? 2 : 1));
  WriteBytes(out, kSignature, sizeof kSignature);
  unsigned char header[13] = {};
  PutBigEndian32(header, width);
  PutBigEndian32(header + 4, height);
  header[8] = sixteen ? 16 : 8;
  header[9] = 6;  // RGBA; deflate, adaptive filtering and no interlace are all zero
  WriteChunk(out, "IHDR", header, sizeof header);
  // libpng sizes the window by the image only where a row's samples and the rows each stay
  // under 32768.
  const uint64_t data_size =
      row.size() - 1 < 32768 && height < 32768 ? uint64_t(row.size()) * height : UINT64_MAX;
  IdatWriter idat(out, data_size);
  for (uint32_t y = 0; y < height; ++y) {
    InterleavedRgbaRow(world, A_long(y), row.data() + 1);
    idat.Add(row.data(), row.size());
  }
  idat.Finish();
  WriteChunk(out, "IEND", nullptr, 0);
}

// ---- reading ----

// Deflate at best stores 258 bytes of repeats in about 2 bits: no zlib stream is more than
// 1032 times smaller than what it unpacks to.
constexpr uint64_t kDeflateBestRatio = 1032;
constexpr uint32_t kLargestSide = 30000;

struct PngHeader {
  uint32_t width = 0, height = 0;
  int bit_depth = 0;
  int channels = 0;  // as stored: 1 (gray or palette), 2, 3 or 4
  bool interlaced = false;
};

// The signature and the IHDR chunk, which every PNG starts with; empty `why` when they read.
PngHeader ReadHeader(std::FILE* f, std::string* why) {
  unsigned char bytes[8 + 8 + 13];
  PngHeader header;
  if (std::fread(bytes, 1, sizeof bytes, f) != sizeof bytes ||
      std::memcmp(bytes, kSignature, 8) != 0) {
    *why = "no PNG signature";
    return header;
  }
  if (BigEndian32(bytes + 8) != 13 || std::memcmp(bytes + 12, "IHDR", 4) != 0) {
    *why = "no IHDR chunk first";
    return header;
  }
  const unsigned char* data = bytes + 16;
  header.width = BigEndian32(data);
  header.height = BigEndian32(data + 4);
  header.bit_depth = data[8];
  static const int kChannelsOfColorType[7] = {1, 0, 3, 1, 2, 0, 4};
  header.channels = data[9] < 7 ? kChannelsOfColorType[data[9]] : 0;
  header.interlaced = data[12] == 1;
  // The bit depths each color type allows: 1, 2, 4, 8, 16 for gray; up to 8 for a palette;
  // 8 and 16 for the others.
  const int depth = header.bit_depth;
  const bool power_of_two = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
  const bool allowed = data[9] == 0   ? power_of_two
                       : data[9] == 3 ? power_of_two && depth <= 8
                                      : depth == 8 || depth == 16;
  if (header.channels == 0) *why = "bad color type";
  else if (!allowed) *why = "bad bit depth";
  else if (data[10] != 0 || data[11] != 0 || data[12] > 1) *why = "bad IHDR methods";
  return header;
}

// The bytes of filtered rows the image's zlib stream unpacks to, as stored in the file.
uint64_t StoredImageBytes(const PngHeader& header) {
  const auto rows = [&](uint64_t width, uint64_t height) {
    if (width == 0 || height == 0) return uint64_t(0);
    const uint64_t bits = width * uint64_t(header.channels) * uint64_t(header.bit_depth);
    return height * (1 + (bits + 7) / 8);  // a filter byte and the samples of each row
  };
  if (!header.interlaced) return rows(header.width, header.height);
  // Adam7: each pass's first column and row, and its steps.
  static const int kX0[7] = {0, 4, 0, 2, 0, 1, 0}, kDx[7] = {8, 8, 4, 4, 2, 2, 1};
  static const int kY0[7] = {0, 0, 4, 0, 2, 0, 1}, kDy[7] = {8, 8, 8, 4, 4, 2, 2};
  uint64_t total = 0;
  for (int pass = 0; pass < 7; ++pass) {
    total += rows((header.width + kDx[pass] - 1 - kX0[pass]) / kDx[pass],
                  (header.height + kDy[pass] - 1 - kY0[pass]) / kDy[pass]);
  }
  return total;
}

bool SeekTo(std::FILE* f, uint64_t at) {
#if defined(_WIN32)
  return _fseeki64(f, static_cast<__int64>(at), SEEK_SET) == 0;
#else
  return fseeko(f, static_cast<off_t>(at), SEEK_SET) == 0;
#endif
}

// Every chunk's declared length against the bytes left in the file, up to IEND: stb_image sizes
// its buffer for the image data by the lengths declared, before it reads them.
bool ChunksFitTheFile(std::FILE* f, uint64_t file_size) {
  uint64_t at = 8 + 8 + 13 + 4;  // past the signature and IHDR
  while (at + 12 <= file_size) {
    unsigned char head[8];
    if (!SeekTo(f, at) || std::fread(head, 1, sizeof head, f) != sizeof head) return false;
    const uint64_t length = BigEndian32(head);
    if (at + 12 + length > file_size) return false;
    if (std::memcmp(head + 4, "IEND", 4) == 0) break;
    at += 12 + length;
  }
  return true;  // what follows, or a missing IEND, is stb_image's to find
}

struct StbFree {
  void operator()(void* pixels) const { stbi_image_free(pixels); }
};

std::unique_ptr<World> ReadPortablePng(const std::filesystem::path& path, Depth depth,
                                       const LayerSizeCheck& check) {
  LayerFile file = OpenLayerFile(path);
  std::string why;
  const PngHeader header = ReadHeader(file.file.get(), &why);
  if (!why.empty()) {
    throw OptionError("--layer", path.string(), "not a PNG image this host reads (" + why + ")");
  }
  if (header.width < 1 || header.height < 1 || header.width > kLargestSide ||
      header.height > kLargestSide) {
    throw OptionError("--layer", path.string(), "the image must be 1 to 30000 pixels each way");
  }
  // The header's promise against the file's real size, before any pixel memory is taken.
  const uint64_t stored = StoredImageBytes(header);
  if (file.size * kDeflateBestRatio < stored) {
    throw OptionError("--layer", path.string(),
                      "damaged PNG image (its header declares " + std::to_string(header.width) +
                          "x" + std::to_string(header.height) + " pixels, " +
                          refhost::MemoryText(stored) + " of samples, which its " +
                          std::to_string(file.size) + " bytes cannot hold)");
  }
  if (!ChunksFitTheFile(file.file.get(), file.size)) {
    throw OptionError("--layer", path.string(),
                      "damaged PNG image (a chunk runs past the end of the file)");
  }
  if (check) check(A_long(header.width), A_long(header.height));

  std::unique_ptr<World> world =
      NewLayerWorld(path, A_long(header.width), A_long(header.height), depth);
  std::rewind(file.file.get());
  const bool sixteen = header.bit_depth == 16;
  int width = 0, height = 0, channels = 0;
  std::unique_ptr<void, StbFree> pixels(sixteen
                                            ? static_cast<void*>(stbi_load_from_file_16(
                                                  file.file.get(), &width, &height, &channels, 4))
                                            : static_cast<void*>(stbi_load_from_file(
                                                  file.file.get(), &width, &height, &channels, 4)));
  if (pixels == nullptr) {
    const std::string reason = stbi_failure_reason() != nullptr ? stbi_failure_reason() : "";
    if (reason == "outofmem") {
      throw refhost::RuntimeError(LayerWhere(path) + "out of memory for the decoded picture");
    }
    throw OptionError("--layer", path.string(), "damaged PNG image (" + reason + ")");
  }
  if (uint32_t(width) != header.width || uint32_t(height) != header.height) {
    throw OptionError("--layer", path.string(), "damaged PNG image (its size changed)");
  }
  const SampleConverter convert(sixteen ? 65535 : 255, 4, depth);
  const std::size_t row_samples = std::size_t(width) * 4;
  if (!sixteen) {
    const auto* bytes = static_cast<const unsigned char*>(pixels.get());
    for (int y = 0; y < height; ++y) {
      convert.StoreRow(bytes + std::size_t(y) * row_samples, std::size_t(width), *world, y);
    }
    return world;
  }
  // stb_image gives 16-bit samples in the machine's order; the converter takes them as stored.
  std::vector<unsigned char> row;
  try {
    row = RowBuffer<unsigned char>(row_samples * 2);
  } catch (const std::runtime_error& e) {
    throw refhost::RuntimeError(LayerWhere(path) + e.what());
  }
  const auto* samples = static_cast<const uint16_t*>(pixels.get());
  for (int y = 0; y < height; ++y) {
    const uint16_t* in = samples + std::size_t(y) * row_samples;
    for (std::size_t i = 0; i < row_samples; ++i) {
      row[2 * i] = static_cast<unsigned char>(in[i] >> 8);
      row[2 * i + 1] = static_cast<unsigned char>(in[i]);
    }
    convert.StoreRow(row.data(), std::size_t(width), *world, y);
  }
  return world;
}

}  // namespace

const ImageCodec kPortablePngCodec = {ImageFormat::kPng, ".png", "PNG", &WritePortablePng,
                                      &ReadPortablePng};

}  // namespace metronova_cli
