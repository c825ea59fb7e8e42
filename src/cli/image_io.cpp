#include "cli/image_io.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <vector>

#if defined(METRONOVA_HAVE_IMAGE_LIBS)
#include <png.h>

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfOutputFile.h>
#endif

#include "refhost/error.h"
#include "refhost/text.h"

namespace metronova_cli {
namespace {

using refhost::Depth;
using refhost::InputError;
using refhost::RuntimeError;
using refhost::World;

std::string Quote(const std::filesystem::path& path) { return "\"" + path.string() + "\""; }

// Closes a C file on every way out.
struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File Open(const std::filesystem::path& path, const char* mode) {
  return File(std::fopen(path.string().c_str(), mode));
}

// ---- samples of a rendered frame ----

// One channel (0 alpha, 1 red, 2 green, 3 blue) as a 16-bit sample 0..65535: 16-bit channels
// as floor(v × 65535 / 32768 + 0.5), float channels as floor(clamp(v) × 65535 + 0.5).
uint16_t Sample16(const World& world, A_long x, A_long y, int channel) {
  if (world.depth() == Depth::k16) {
    const A_u_short* p = &world.At<PF_Pixel16>(x, y).alpha;
    const double v = std::floor(p[channel] * 65535.0 / 32768.0 + 0.5);
    return uint16_t(std::min(v, 65535.0));
  }
  const auto f = world.PixelFractions(x, y);
  const double values[] = {f.alpha, f.red, f.green, f.blue};
  const double v = values[channel];
  const double clamped = std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0);
  return uint16_t(std::floor(clamped * 65535.0 + 0.5));
}

// Samples in file order R, G, B, A: 8-bit frames one byte each, others two bytes big-endian.
std::vector<unsigned char> InterleavedRgba(const World& world, bool* sixteen) {
  *sixteen = world.depth() != Depth::k8;
  const std::size_t bytes = *sixteen ? 2 : 1;
  std::vector<unsigned char> out(std::size_t(world.width()) * std::size_t(world.height()) * 4 * bytes);
  std::size_t i = 0;
  static constexpr int kOrder[] = {1, 2, 3, 0};  // red, green, blue, alpha
  for (A_long y = 0; y < world.height(); ++y) {
    for (A_long x = 0; x < world.width(); ++x) {
      if (!*sixteen) {
        const PF_Pixel8& p = world.At<PF_Pixel8>(x, y);
        out[i++] = p.red;
        out[i++] = p.green;
        out[i++] = p.blue;
        out[i++] = p.alpha;
        continue;
      }
      for (int c : kOrder) {
        const uint16_t v = Sample16(world, x, y, c);
        out[i++] = static_cast<unsigned char>(v >> 8);
        out[i++] = static_cast<unsigned char>(v & 0xFF);
      }
    }
  }
  return out;
}

// Channels as floats in the order R, G, B, A: float frames as stored, others as fractions.
std::vector<float> FloatRgba(const World& world) {
  std::vector<float> out(std::size_t(world.width()) * std::size_t(world.height()) * 4);
  std::size_t i = 0;
  for (A_long y = 0; y < world.height(); ++y) {
    for (A_long x = 0; x < world.width(); ++x) {
      const auto f = world.PixelFractions(x, y);
      out[i++] = float(f.red);
      out[i++] = float(f.green);
      out[i++] = float(f.blue);
      out[i++] = float(f.alpha);
    }
  }
  return out;
}

void WriteAll(const std::filesystem::path& path, const std::string& header,
              const void* data, std::size_t size) {
  File f = Open(path, "wb");
  const bool ok = f && std::fwrite(header.data(), 1, header.size(), f.get()) == header.size() &&
                  (size == 0 || std::fwrite(data, 1, size, f.get()) == size);
  if (!ok || std::fclose(f.release()) != 0) {
    throw RuntimeError("cannot write " + Quote(path) + ": " + std::strerror(errno));
  }
}

void WritePam(const World& world, const std::filesystem::path& path) {
  bool sixteen = false;
  const std::vector<unsigned char> samples = InterleavedRgba(world, &sixteen);
  std::ostringstream header;
  header << "P7\nWIDTH " << world.width() << "\nHEIGHT " << world.height()
         << "\nDEPTH 4\nMAXVAL " << (sixteen ? 65535 : 255) << "\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  WriteAll(path, header.str(), samples.data(), samples.size());
}

void WriteF32(const World& world, const std::filesystem::path& path) {
  std::vector<float> values = FloatRgba(world);
  std::vector<unsigned char> bytes(values.size() * 4);
  for (std::size_t i = 0; i < values.size(); ++i) {
    uint32_t bits = std::bit_cast<uint32_t>(values[i]);
    for (int b = 0; b < 4; ++b) bytes[i * 4 + std::size_t(b)] = static_cast<unsigned char>(bits >> (8 * b));
  }
  WriteAll(path, "F32RGBA\n" + std::to_string(world.width()) + " " + std::to_string(world.height()) + "\n",
           bytes.data(), bytes.size());
}

#if defined(METRONOVA_HAVE_IMAGE_LIBS)

// libpng reports errors by jumping back to the setjmp of the function that called it; each
// function below calls it only with plain values in flight, so nothing with a destructor is
// jumped over.
struct PngMessage {
  char text[256] = "unknown error";
};

[[noreturn]] void PngError(png_structp png, png_const_charp message) {
  auto* m = static_cast<PngMessage*>(png_get_error_ptr(png));
  std::snprintf(m->text, sizeof m->text, "%s", message);
  png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

bool WritePngRows(std::FILE* f, png_uint_32 width, png_uint_32 height, int bit_depth,
                  png_bytepp rows, PngMessage* message) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, message, PngError, PngWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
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
  for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = samples.data() + y * row;
  File f = Open(path, "wb");
  PngMessage message;
  if (!f || !WritePngRows(f.get(), png_uint_32(world.width()), png_uint_32(world.height()),
                          sixteen ? 16 : 8, rows.data(), &message)) {
    throw RuntimeError("cannot write " + Quote(path) + ": " + (f ? message.text : std::strerror(errno)));
  }
  if (std::fclose(f.release()) != 0) {
    throw RuntimeError("cannot write " + Quote(path) + ": " + std::strerror(errno));
  }
}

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
      frame.insert(names[c],
                   Imf::Slice(Imf::FLOAT,
                              reinterpret_cast<char*>(const_cast<float*>(values.data() + c)),
                              4 * sizeof(float), std::size_t(width) * 4 * sizeof(float)));
    }
    Imf::OutputFile file(path.string().c_str(), header);
    file.setFrameBuffer(frame);
    file.writePixels(height);
  } catch (const std::exception& e) {
    throw RuntimeError("cannot write " + Quote(path) + ": " + e.what());
  }
}

struct PngLayout {
  png_uint_32 width = 0, height = 0;
  int bit_depth = 0;
  std::size_t rowbytes = 0;
};

// Reads the header and asks libpng for RGBA rows of 8 or 16 bits, whatever the file holds.
bool ReadPngHeader(png_structp png, png_infop info, std::FILE* f, PngLayout* layout) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, f);
  png_read_info(png, info);
  const int color = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (color == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (transparency) png_set_tRNS_to_alpha(png);
  if (color == PNG_COLOR_TYPE_GRAY || color == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  if ((color & PNG_COLOR_MASK_ALPHA) == 0 && !transparency) {
    png_set_add_alpha(png, 0xFFFF, PNG_FILLER_AFTER);
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  layout->width = png_get_image_width(png, info);
  layout->height = png_get_image_height(png, info);
  layout->bit_depth = png_get_bit_depth(png, info);
  layout->rowbytes = png_get_rowbytes(png, info);
  return true;
}

bool ReadPngRows(png_structp png, png_infop info, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  png_read_end(png, info);
  return true;
}

struct PngReadStruct {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngReadStruct() { png_destroy_read_struct(&png, &info, nullptr); }
};

#endif  // METRONOVA_HAVE_IMAGE_LIBS

// Samples as fractions, `channels` per pixel (gray, gray + alpha, RGB or RGBA), stored into a
// world of `depth`: rounded from the exact fractions to 8 or 16 bits, or narrowed to float.
std::unique_ptr<World> WorldFromSamples(A_long width, A_long height, int channels,
                                        const std::vector<double>& fractions, Depth depth) {
  auto out = std::make_unique<World>(width, height, depth);
  const double full = depth == Depth::k8 ? 255.0 : 32768.0;
  const auto q = [full](double v) { return std::floor(std::clamp(v, 0.0, 1.0) * full + 0.5); };
  std::size_t i = 0;
  for (A_long y = 0; y < height; ++y) {
    for (A_long x = 0; x < width; ++x) {
      const double* v = &fractions[i];
      i += std::size_t(channels);
      const bool gray = channels <= 2;
      const double r = v[0], g = gray ? v[0] : v[1], b = gray ? v[0] : v[2];
      const double a = channels == 2 ? v[1] : (channels == 4 ? v[3] : 1.0);
      switch (depth) {
        case Depth::k8:
          out->At<PF_Pixel8>(x, y) = {A_u_char(q(a)), A_u_char(q(r)), A_u_char(q(g)), A_u_char(q(b))};
          break;
        case Depth::k16:
          out->At<PF_Pixel16>(x, y) = {A_u_short(q(a)), A_u_short(q(r)), A_u_short(q(g)),
                                       A_u_short(q(b))};
          break;
        case Depth::k32:
          out->At<PF_PixelFloat>(x, y) = {float(a), float(r), float(g), float(b)};
          break;
      }
    }
  }
  return out;
}

// The next header token of a PAM file, skipping white space and comments.
bool PamToken(std::FILE* f, std::string* token) {
  token->clear();
  int c;
  for (;;) {
    c = std::fgetc(f);
    if (c == '#') {
      while (c != '\n' && c != EOF) c = std::fgetc(f);
    }
    if (c == EOF) return false;
    if (!std::isspace(c)) break;
  }
  while (c != EOF && !std::isspace(c)) {
    token->push_back(char(c));
    c = std::fgetc(f);
  }
  return true;  // the white space after the token is consumed
}

std::unique_ptr<World> ReadPam(const std::filesystem::path& path, Depth depth) {
  File f = Open(path, "rb");
  if (!f) throw InputError("--layer " + Quote(path) + ": cannot open: " + std::strerror(errno));
  const auto bad = [&](const std::string& why) {
    return InputError("--layer " + Quote(path) + ": not a PAM image this host reads (" + why + ")");
  };
  std::string token;
  if (!PamToken(f.get(), &token) || token != "P7") throw bad("no P7 signature");
  long width = -1, height = -1, channels = -1, maxval = -1;
  std::string type;
  for (;;) {
    if (!PamToken(f.get(), &token)) throw bad("the header has no ENDHDR");
    if (token == "ENDHDR") break;
    std::string value;
    if (!PamToken(f.get(), &value)) throw bad("the header ends early");
    const auto number = [&]() {
      char* end = nullptr;
      const long n = std::strtol(value.c_str(), &end, 10);
      if (end == value.c_str() || *end != '\0') throw bad(token + " is not a number");
      return n;
    };
    if (token == "WIDTH") width = number();
    else if (token == "HEIGHT") height = number();
    else if (token == "DEPTH") channels = number();
    else if (token == "MAXVAL") maxval = number();
    else if (token == "TUPLTYPE") type = value;
    else throw bad("unknown header field " + token);
  }
  if (width < 1 || height < 1 || width > 30000 || height > 30000) throw bad("size out of range");
  if (maxval < 1 || maxval > 65535) throw bad("MAXVAL out of range");
  const bool known = (type == "GRAYSCALE" && channels == 1) ||
                     (type == "GRAYSCALE_ALPHA" && channels == 2) ||
                     (type == "RGB" && channels == 3) || (type == "RGB_ALPHA" && channels == 4);
  if (!known) throw bad("TUPLTYPE " + type + " with DEPTH " + std::to_string(channels));
  const std::size_t bytes = maxval > 255 ? 2 : 1;
  const std::size_t count = std::size_t(width) * std::size_t(height) * std::size_t(channels);
  std::vector<unsigned char> raw(count * bytes);
  if (std::fread(raw.data(), 1, raw.size(), f.get()) != raw.size()) throw bad("the pixels end early");
  std::vector<double> fractions(count);
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned v = bytes == 2 ? (unsigned(raw[2 * i]) << 8) | raw[2 * i + 1] : raw[i];
    fractions[i] = std::min(double(v), double(maxval)) / double(maxval);
  }
  return WorldFromSamples(A_long(width), A_long(height), int(channels), fractions, depth);
}

}  // namespace

ImageFormat OutputFormatOf(const std::filesystem::path& path) {
  const std::string ext = refhost::LowerAscii(path.extension().string());
#if defined(METRONOVA_HAVE_IMAGE_LIBS)
  if (ext == ".png") return ImageFormat::kPng;
  if (ext == ".exr") return ImageFormat::kExr;
  constexpr char kAccepted[] = ".png, .exr, .pam or .f32";
#else
  constexpr char kAccepted[] = ".pam or .f32 (this build has no PNG or OpenEXR support)";
#endif
  if (ext == ".pam") return ImageFormat::kPam;
  if (ext == ".f32") return ImageFormat::kF32;
  throw InputError("-o " + Quote(path) + ": unknown image type \"" + ext + "\"; expected " + kAccepted);
}

OutputFile::OutputFile(const std::filesystem::path& path) : path_(path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    throw InputError("-o " + Quote(path) + ": is a directory; expected an image file name");
  }
  format_ = OutputFormatOf(path);
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  if (!std::filesystem::is_directory(folder, ec)) {
    throw InputError("-o " + Quote(path) + ": the folder " + Quote(folder) + " does not exist");
  }
  // A name of our own beside the destination, so that the rename stays on one file system.
  std::random_device random;
  for (int attempt = 0; attempt < 16 && temporary_.empty(); ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%08x.tmp", unsigned(random()));
    std::string name = path.filename().string();
    name.insert(0, 1, '.');
    name.append(suffix);
    const std::filesystem::path candidate = folder / name;
    if (std::filesystem::exists(candidate, ec)) continue;
    File f = Open(candidate, "wb");
    if (!f) {
      throw InputError("-o " + Quote(path) + ": cannot write in the folder " + Quote(folder) + ": " +
                       std::strerror(errno));
    }
    temporary_ = candidate;
  }
  if (temporary_.empty()) throw InputError("-o " + Quote(path) + ": no temporary file name is free");
}

OutputFile::~OutputFile() {
  if (!committed_) {
    std::error_code ec;
    std::filesystem::remove(temporary_, ec);
  }
}

void OutputFile::Commit(const refhost::World& world) {
  switch (format_) {
#if defined(METRONOVA_HAVE_IMAGE_LIBS)
    case ImageFormat::kPng: WritePng(world, temporary_); break;
    case ImageFormat::kExr: WriteExr(world, temporary_); break;
#else
    case ImageFormat::kPng:
    case ImageFormat::kExr: throw RuntimeError("this build cannot write " + Quote(path_));
#endif
    case ImageFormat::kPam: WritePam(world, temporary_); break;
    case ImageFormat::kF32: WriteF32(world, temporary_); break;
  }
  std::error_code ec;
  std::filesystem::rename(temporary_, path_, ec);
  if (ec && std::filesystem::exists(path_)) {
    // Where renaming cannot replace a file, remove the old one first.
    std::filesystem::remove(path_, ec);
    std::filesystem::rename(temporary_, path_, ec);
  }
  if (ec) throw RuntimeError("cannot move the image into place at " + Quote(path_) + ": " + ec.message());
  committed_ = true;
}

bool IsImagePath(const std::string& argument) {
  const std::string ext = refhost::LowerAscii(std::filesystem::path(argument).extension().string());
  return ext == ".png" || ext == ".pam";
}

std::unique_ptr<World> ReadLayerImage(const std::filesystem::path& path, Depth depth) {
  const std::string ext = refhost::LowerAscii(path.extension().string());
  if (ext == ".pam") return ReadPam(path, depth);
#if defined(METRONOVA_HAVE_IMAGE_LIBS)
  File f = Open(path, "rb");
  if (!f) throw InputError("--layer " + Quote(path) + ": cannot open: " + std::strerror(errno));
  PngMessage message;
  PngReadStruct read;
  read.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &message, PngError, PngWarning);
  if (read.png != nullptr) read.info = png_create_info_struct(read.png);
  if (read.info == nullptr) throw RuntimeError("libpng could not start");
  PngLayout layout;
  if (!ReadPngHeader(read.png, read.info, f.get(), &layout)) {
    throw InputError("--layer " + Quote(path) + ": not a PNG image this host reads (" + message.text + ")");
  }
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
    fractions[i] = layout.bit_depth == 16
                       ? double((unsigned(samples[2 * i]) << 8) | samples[2 * i + 1]) / 65535.0
                       : samples[i] / 255.0;
  }
  return WorldFromSamples(A_long(layout.width), A_long(layout.height), 4, fractions, depth);
#else
  throw InputError("--layer " + Quote(path) + ": this build reads PAM layers only (.pam)");
#endif
}

}  // namespace metronova_cli
