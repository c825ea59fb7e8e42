// PNG through libpng: 8 and 16-bit RGBA written, any 8 or 16-bit PNG read as an input layer.
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "cli/image_formats.h"
#include "refhost/error.h"

namespace metronova_cli {
namespace {

using refhost::Depth;
using refhost::InputError;
using refhost::RuntimeError;
using refhost::World;

// libpng reports errors by jumping back to the setjmp of the function that called it; each
// function below calls it only with plain values in flight, so nothing with a destructor is
// jumped over.
struct PngMessage {
  // The starting text is what gets reported when a libpng call fails without passing through
  // PngError.
  char text[256] = "unknown error";
};

// libpng requires its error handler not to return. The text is copied into the caller's
// PngMessage, cut to 255 characters if longer, so it can still be read after the jump.
[[noreturn]] void PngError(png_structp png, png_const_charp message) {
  auto* m = static_cast<PngMessage*>(png_get_error_ptr(png));
  std::snprintf(m->text, sizeof m->text, "%s", message);
  png_longjmp(png, 1);
}

// Being empty, it keeps libpng's default warning handler from printing to stderr; the image is
// still processed.
void PngWarning(png_structp, png_const_charp) {}

bool WritePngRows(std::FILE* f, png_uint_32 width, png_uint_32 height, int bit_depth,
                  png_bytepp rows, PngMessage* message) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, message, PngError, PngWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  // Any later libpng error in this function lands here a second time with a nonzero result, so
  // this one branch frees the structs for both a failed allocation and a failed write.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, width, height, bit_depth, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

void WritePng(const World& world, const std::filesystem::path& path) {
  bool sixteen = false;
  std::vector<unsigned char> samples = InterleavedRgba(world, &sixteen);
  const std::size_t row = std::size_t(world.width()) * 4 * (sixteen ? 2 : 1);
  std::vector<png_bytep> rows(std::size_t(world.height()));
  // The row table points into samples, so that vector must not be resized before the rows are
  // written. At width 100 and 16 bits each row is 800 bytes.
  for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = samples.data() + y * row;
  File f = Open(path, "wb");
  PngMessage message;
  if (!f || !WritePngRows(f.get(), png_uint_32(world.width()), png_uint_32(world.height()),
                          sixteen ? 16 : 8, rows.data(), &message)) {
    throw RuntimeError("cannot write " + Quote(path) + ": " +
                       (f ? message.text : std::strerror(errno)));
  }
  // Closing can fail while flushing buffered data, so the stream is released from its owner and
  // the result checked.
  if (std::fclose(f.release()) != 0) {
    throw RuntimeError("cannot write " + Quote(path) + ": " + std::strerror(errno));
  }
}

struct PngLayout {
  png_uint_32 width = 0, height = 0;
  int bit_depth = 0;
  std::size_t rowbytes = 0;
};

// Reads the header and asks libpng for RGBA rows of 8 or 16 bits, whatever the file holds.
bool ReadPngHeader(png_structp png, png_infop info, std::FILE* f, PngLayout* layout) {
  // Set before the first libpng call here, because an error jumps to this point. The caller owns
  // the structs, so nothing is freed on failure.
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, f);
  png_read_info(png, info);
  const int color = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  // The expansions together give four channels for each color type: palette entries become RGB,
  // gray below 8 bits is widened to 8, a tRNS chunk becomes alpha, and gray is repeated into three
  // channels.
  if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (color == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (transparency) png_set_tRNS_to_alpha(png);
  if (color == PNG_COLOR_TYPE_GRAY || color == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  if ((color & PNG_COLOR_MASK_ALPHA) == 0 && !transparency) {
    // Without alpha or tRNS, an opaque fourth channel is added after blue. 0xFFFF is opaque at 16
    // bits, and its low byte is opaque at 8.
    png_set_add_alpha(png, 0xFFFF, PNG_FILLER_AFTER);
  }
  png_set_interlace_handling(png);
  // Must follow the transformation requests and precede the queries below, which then describe the
  // rows as delivered. A 2-bit palette image 10 pixels wide reports bit depth 8 and 40 bytes per
  // row.
  png_read_update_info(png, info);
  layout->width = png_get_image_width(png, info);
  layout->height = png_get_image_height(png, info);
  layout->bit_depth = png_get_bit_depth(png, info);
  layout->rowbytes = png_get_rowbytes(png, info);
  return true;
}

bool ReadPngRows(png_structp png, png_infop info, png_bytepp rows) {
  // A jump target is valid only while the function that set it is running, so the one from
  // ReadPngHeader cannot be reused.
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  // Reads on to the end of the file, so an error in the chunks after the pixels also rejects the
  // image.
  png_read_end(png, info);
  return true;
}

struct PngReadStruct {
  png_structp png = nullptr;
  png_infop info = nullptr;
  // Frees the structs on every way out of ReadPng, including its throws. The object is declared
  // after the message and the file, so it is destroyed before them.
  ~PngReadStruct() { png_destroy_read_struct(&png, &info, nullptr); }
};

std::unique_ptr<World> ReadPng(const std::filesystem::path& path, Depth depth) {
  File f = Open(path, "rb");
  if (!f) throw InputError("--layer " + Quote(path) + ": cannot open: " + std::strerror(errno));
  PngMessage message;
  PngReadStruct read;
  read.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &message, PngError, PngWarning);
  if (read.png != nullptr) read.info = png_create_info_struct(read.png);
  // info stays null if either creation failed, so one test covers both.
  if (read.info == nullptr) throw RuntimeError("libpng could not start");
  PngLayout layout;
  if (!ReadPngHeader(read.png, read.info, f.get(), &layout)) {
    throw InputError("--layer " + Quote(path) + ": not a PNG image this host reads (" +
                     message.text + ")");
  }
  // Besides the size limits, this confirms that rows really are RGBA before the buffers are sized
  // and indexed that way: width 100 at 16 bits must give 800 bytes.
  if (layout.width < 1 || layout.height < 1 || layout.width > 30000 || layout.height > 30000 ||
      layout.rowbytes != std::size_t(layout.width) * 4 * std::size_t(layout.bit_depth / 8)) {
    throw InputError("--layer " + Quote(path) + ": the image must be 1 to 30000 pixels each way");
  }
  std::vector<unsigned char> samples(layout.rowbytes * layout.height);
  std::vector<png_bytep> rows(layout.height);
  for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = samples.data() + y * layout.rowbytes;
  if (!ReadPngRows(read.png, read.info, rows.data())) {
    throw InputError("--layer " + Quote(path) + ": damaged PNG image (" + message.text + ")");
  }
  const std::size_t count = std::size_t(layout.width) * layout.height * 4;
  std::vector<double> fractions(count);
  for (std::size_t i = 0; i < count; ++i) {
    // 16-bit samples arrive high byte first, so 80 00 is 32768 / 65535. Both depths map their
    // largest value to exactly 1.0.
    fractions[i] = layout.bit_depth == 16
                       ? double((unsigned(samples[2 * i]) << 8) | samples[2 * i + 1]) / 65535.0
                       : samples[i] / 255.0;
  }
  return WorldFromSamples(A_long(layout.width), A_long(layout.height), 4, fractions, depth);
}

}  // namespace

const ImageCodec kPngCodec = {ImageFormat::kPng, ".png", "PNG", &WritePng, &ReadPng};

}  // namespace metronova_cli
