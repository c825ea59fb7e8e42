// PNG through libpng: 8 and 16-bit RGBA written, any 8 or 16-bit PNG read as an input layer.
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "cli/images/image_formats.h"
#include "cli/options/option_error.h"
#include "refhost/error.h"
#include "refhost/text.h"

namespace metronova_cli {
namespace {

using refhost::Depth;
using refhost::InputError;
using refhost::World;

// libpng reports errors by jumping back to the setjmp of the function that called it; each
// function below calls it only with plain values in flight, so nothing with a destructor is
// jumped over.
struct PngMessage {
  char text[256] = "unknown error";
  bool too_large = false;  // a warning said the image exceeds the user limits
};

[[noreturn]] void PngError(png_structp png, png_const_charp message) {
  auto* m = static_cast<PngMessage*>(png_get_error_ptr(png));
  std::snprintf(m->text, sizeof m->text, "%s", message);
  png_longjmp(png, 1);
}

// libpng warns that the size exceeds the user limits, then fails with "Invalid IHDR data".
void PngWarning(png_structp png, png_const_charp message) {
  auto* m = static_cast<PngMessage*>(png_get_error_ptr(png));
  if (std::strstr(message, "exceeds user limit") != nullptr) m->too_large = true;
}

// ---- writing ----

struct PngSink {
  std::FILE* file;
  int error = 0;  // errno of the write that failed
};

void PngWrite(png_structp png, png_bytep data, png_size_t size) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  errno = 0;
  if (std::fwrite(data, 1, size, sink->file) != size) {
    sink->error = errno != 0 ? errno : EIO;
    png_error(png, "write error");
  }
}

void PngFlush(png_structp) {}

// Writes the image a row at a time; `row` holds one row of samples that `fill` refills.
bool WritePngRows(PngSink* sink, png_uint_32 width, png_uint_32 height, int bit_depth,
                  png_bytep row, const World* world, PngMessage* message) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, message, PngError, PngWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, sink, PngWrite, PngFlush);
  png_set_IHDR(png, info, width, height, bit_depth, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Speed over the last bytes: a rendered frame is mostly runs of transparent pixels, which zlib's
  // level 2 packs without row filters about 12 % larger than libpng's default (adaptive filters,
  // level 6) in a seventh of the time (bench/clip_bench.py); level 1 is no faster and 3 % larger.
  // A quarter of zlib's default hash table (memory level 6) finds the same runs with a sixth
  // fewer instructions.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(png, 2);
  png_set_compression_mem_level(png, 6);
  png_write_info(png, info);
  for (png_uint_32 y = 0; y < height; ++y) {
    InterleavedRgbaRow(*world, A_long(y), row);
    png_write_row(png, row);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

void WritePng(const World& world, std::FILE* out, const ImageEncoding&) {
  const bool sixteen = SixteenBitSamples(world);
  auto row = RowBuffer<unsigned char>(std::size_t(world.width()) * 4 * (sixteen ? 2 : 1));
  PngSink sink{out};
  PngMessage message;
  if (!WritePngRows(&sink, png_uint_32(world.width()), png_uint_32(world.height()),
                    sixteen ? 16 : 8, row.data(), &world, &message)) {
    throw std::runtime_error(sink.error != 0 ? std::strerror(sink.error) : message.text);
  }
}

// ---- reading ----

// The largest layer the host takes, each way; libpng refuses larger images in the header.
constexpr png_uint_32 kLargestSide = 30000;
// Deflate at best stores 258 bytes of repeats in about 2 bits: no zlib stream is more than
// 1032 times smaller than what it unpacks to.
constexpr uint64_t kDeflateBestRatio = 1032;
// Ancillary chunks held at once, and the most memory one chunk (a compressed profile or text)
// may take: far above what a picture's metadata needs.
constexpr png_uint_32 kChunkCacheMax = 256;
constexpr png_alloc_size_t kChunkMallocMax = 8 << 20;

struct PngLayout {
  png_uint_32 width = 0, height = 0;
  int bit_depth = 0;       // after the transformations: 8 or 16
  int file_bit_depth = 0;  // as stored
  int file_channels = 0;   // as stored
  bool interlaced = false;
  std::size_t rowbytes = 0;
};

// Reads the header and asks libpng for RGBA rows of 8 or 16 bits, whatever the file holds.
bool ReadPngHeader(png_structp png, png_infop info, std::FILE* f, PngLayout* layout) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, f);
  png_set_user_limits(png, kLargestSide, kLargestSide);
  png_set_chunk_cache_max(png, kChunkCacheMax);
  png_set_chunk_malloc_max(png, kChunkMallocMax);
  png_read_info(png, info);
  const int color = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  layout->file_bit_depth = depth;
  layout->file_channels = png_get_channels(png, info);
  layout->interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
  const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (color == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (transparency) png_set_tRNS_to_alpha(png);
  if (color == PNG_COLOR_TYPE_GRAY || color == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  if ((color & PNG_COLOR_MASK_ALPHA) == 0 && !transparency) {
    png_set_add_alpha(png, 0xFFFF, PNG_FILLER_AFTER);
  }
  // Interlaced images come pass by pass, each pixel once, and are placed here (PlacePassRow),
  // so that no whole image is ever held besides the world.
  png_read_update_info(png, info);
  layout->width = png_get_image_width(png, info);
  layout->height = png_get_image_height(png, info);
  layout->bit_depth = png_get_bit_depth(png, info);
  layout->rowbytes = png_get_rowbytes(png, info);
  return true;
}

// The bytes of filtered rows the image's zlib stream unpacks to, as stored in the file.
uint64_t StoredImageBytes(const PngLayout& layout) {
  const auto rows = [&](uint64_t width, uint64_t height) {
    if (width == 0 || height == 0) return uint64_t(0);
    const uint64_t bits = width * uint64_t(layout.file_channels) * uint64_t(layout.file_bit_depth);
    return height * (1 + (bits + 7) / 8);  // a filter byte and the samples of each row
  };
  if (!layout.interlaced) return rows(layout.width, layout.height);
  uint64_t total = 0;
  for (int pass = 0; pass < 7; ++pass) {
    total += rows(PNG_PASS_COLS(layout.width, pass), PNG_PASS_ROWS(layout.height, pass));
  }
  return total;
}

// Decodes every row into the world; plain values only in this frame (see PngError).
bool ReadPngRows(png_structp png, const PngLayout* layout, png_bytep row,
                 const SampleConverter* convert, World* world) {
  if (setjmp(png_jmpbuf(png))) return false;
  if (!layout->interlaced) {
    for (png_uint_32 y = 0; y < layout->height; ++y) {
      png_read_row(png, row, nullptr);
      convert->StoreRow(row, layout->width, *world, A_long(y));
    }
  } else {
    // Without libpng's own interlace handling each pass arrives as a small image of its own;
    // libpng skips the passes that hold no pixels.
    for (int pass = 0; pass < 7; ++pass) {
      const png_uint_32 columns = PNG_PASS_COLS(layout->width, pass);
      const png_uint_32 rows = PNG_PASS_ROWS(layout->height, pass);
      if (columns == 0 || rows == 0) continue;
      for (png_uint_32 r = 0; r < rows; ++r) {
        png_read_row(png, row, nullptr);
        convert->StoreRow(row, columns, *world, A_long(PNG_ROW_FROM_PASS_ROW(r, pass)),
                          A_long(PNG_COL_FROM_PASS_COL(0, pass)),
                          A_long(PNG_COL_FROM_PASS_COL(1, pass) - PNG_COL_FROM_PASS_COL(0, pass)));
      }
    }
  }
  png_read_end(png, nullptr);
  return true;
}

struct PngReadStruct {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngReadStruct() { png_destroy_read_struct(&png, &info, nullptr); }
};

std::unique_ptr<World> ReadPng(const std::filesystem::path& path, Depth depth,
                               const LayerSizeCheck& check) {
  LayerFile file = OpenLayerFile(path);
  PngMessage message;
  PngReadStruct read;
  read.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &message, PngError, PngWarning);
  if (read.png != nullptr) read.info = png_create_info_struct(read.png);
  if (read.info == nullptr) throw refhost::RuntimeError("libpng could not start");
  PngLayout layout;
  if (!ReadPngHeader(read.png, read.info, file.file.get(), &layout)) {
    if (message.too_large || std::strstr(message.text, "exceeds user limit") != nullptr) {
      throw OptionError("--layer", path.string(), "the image must be 1 to 30000 pixels each way");
    }
    throw OptionError("--layer", path.string(),
                      std::string("not a PNG image this host reads (") + message.text + ")");
  }
  if (layout.width < 1 || layout.height < 1 || layout.width > kLargestSide ||
      layout.height > kLargestSide ||
      layout.rowbytes != std::size_t(layout.width) * 4 * std::size_t(layout.bit_depth / 8)) {
    throw OptionError("--layer", path.string(), "the image must be 1 to 30000 pixels each way");
  }
  // The header's promise against the file's real size, before any pixel memory is taken.
  const uint64_t stored = StoredImageBytes(layout);
  if (file.size * kDeflateBestRatio < stored) {
    throw OptionError("--layer", path.string(),
                      "damaged PNG image (its header declares " + std::to_string(layout.width) +
                          "x" + std::to_string(layout.height) + " pixels, " +
                          refhost::MemoryText(stored) + " of samples, which its " +
                          std::to_string(file.size) + " bytes cannot hold)");
  }
  if (check) check(A_long(layout.width), A_long(layout.height));

  std::unique_ptr<World> world =
      NewLayerWorld(path, A_long(layout.width), A_long(layout.height), depth);
  const SampleConverter convert(layout.bit_depth == 16 ? 65535 : 255, 4, depth);
  std::vector<unsigned char> row;
  try {
    row = RowBuffer<unsigned char>(layout.rowbytes);
  } catch (const std::runtime_error& e) {
    throw refhost::RuntimeError(LayerWhere(path) + e.what());
  }
  if (!ReadPngRows(read.png, &layout, row.data(), &convert, world.get())) {
    throw OptionError("--layer", path.string(),
                      std::string("damaged PNG image (") + message.text + ")");
  }
  return world;
}

}  // namespace

const ImageCodec kPngCodec = {ImageFormat::kPng, ".png", "PNG", &WritePng, &ReadPng};

}  // namespace metronova_cli
