/*
 * Routes pictures in and out through the codec table of ImageFormatsOfThisBuild, matched by
 * lower-cased extension. For output, OutputFile picks its codec when constructed, and Commit runs
 * that codec's write function, which can draw rows from InterleavedRgbaRow or FloatRgbaRow and
 * hand them to WriteBytes. For input, ReadLayerImage runs the codec's read function, which can
 * open the file with OpenLayerFile, allocate with NewLayerWorld and fill rows through one
 * SampleConverter. Pixels in a world start with alpha while the samples end with it, so the
 * channel order changes in both directions.
 */
#include "cli/images/image_io.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "cli/images/image_formats.h"
#include "cli/options/option_error.h"
#include "cli/support/input_file.h"
#include "refhost/error.h"
#include "refhost/text.h"

namespace metronova_cli {

using refhost::Depth;
using refhost::InputError;
using refhost::RuntimeError;
using refhost::World;

namespace {

// ".png, .exr, .pam or .f32": the extensions of the codecs that `can`, as a message lists them.
template <class Can>
std::string ListExtensions(Can can) {
  std::vector<std::string> names;
  for (const ImageCodec* codec : ImageFormatsOfThisBuild().codecs) {
    if (can(*codec)) names.push_back(codec->extension);
  }
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The first name is tested before the last, so a single name gets no " or ". Four names are
    // joined by ", ", ", " and " or ".
    list += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
  }
  return list;
}

// Returns a codec or throws, never null, so OutputFormatOf and OutputFile use the result
// unchecked. The table's extensions must be lower case, as only the path's side is lowered.
const ImageCodec* WriterOf(const std::filesystem::path& path) {
  const std::string ext = refhost::LowerAscii(path.extension().string());
  for (const ImageCodec* codec : ImageFormatsOfThisBuild().codecs) {
    if (codec->write != nullptr && ext == codec->extension) return codec;
  }
  throw InputError("-o " + Quote(path) + ": unknown image type \"" + ext + "\"; expected " +
                   ListExtensions([](const ImageCodec& c) { return c.write != nullptr; }) +
                   ImageFormatsOfThisBuild().missing);
}

// One channel (0 alpha, 1 red, 2 green, 3 blue) as a 16-bit sample 0..65535: 16-bit channels
// as floor(v × 65535 / 32768 + 0.5), float channels as floor(clamp(v) × 65535 + 0.5).
uint16_t Sample16(const World& world, A_long x, A_long y, int channel) {
  if (world.depth() == Depth::k16) {
    // Indexing from alpha relies on the four channels lying side by side in the order alpha, red,
    // green, blue.
    const A_u_short* p = &world.At<PF_Pixel16>(x, y).alpha;
    // Full scale is 32768, not 65535: 16384 gives 32767.5 + 0.5 = 32768, and 32768 gives 65535. A
    // stored value above 32768 is capped on the next line, where the cast would otherwise wrap it.
    const double v = std::floor(p[channel] * 65535.0 / 32768.0 + 0.5);
    return uint16_t(std::min(v, 65535.0));
  }
  const auto f = world.PixelFractions(x, y);
  const double values[] = {f.alpha, f.red, f.green, f.blue};
  const double v = values[channel];
  // NaN passes through std::clamp unchanged and has no defined conversion to an integer, so it
  // becomes 0 here. Infinities clamp to 0 or 1.
  const double clamped = std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0);
  return uint16_t(std::floor(clamped * 65535.0 + 0.5));
}

}  // namespace

std::string Quote(const std::filesystem::path& path) {
  // Appended piece by piece: "\"" + text + "\"" draws a false -Wrestrict from GCC 12 at -O3.
  std::string quoted = "\"";
  quoted += path.string();
  quoted += '"';
  return quoted;
}

std::string LayerWhere(const std::filesystem::path& path) {
  return "--layer " + Quote(path) + ": ";
}

// Opens first and then examines the descriptor, so the file that was checked is the one that is
// read even if the path is replaced meanwhile. The descriptor is closed by hand on each failure
// until a FILE takes it over.
LayerFile OpenLayerFile(const std::filesystem::path& path) {
  const auto refuse = [&](int error) {
    if (error == ENOENT) return OptionError("--layer", path.string(), "no such file");
    if (error == ELOOP) return OptionError("--layer", path.string(), "a loop of symbolic links");
    return OptionError("--layer", path.string(),
                       std::string("cannot open: ") + std::strerror(error));
  };
#if defined(_WIN32)
  // Binary mode matters: text mode would turn CR LF pairs into LF and take a Ctrl-Z byte for the
  // end of the file.
  const int fd = _wopen(path.c_str(), _O_RDONLY | _O_BINARY);
  if (fd < 0) throw refuse(errno);
  struct _stat64 info;
  const bool known = _fstat64(fd, &info) == 0;
#else
  // Opened without waiting, so that a FIFO with no writer is refused rather than waited on.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw refuse(errno);
  struct stat info;
  const bool known = fstat(fd, &info) == 0;
#endif
  const auto close_fd = [fd] {
#if defined(_WIN32)
    _close(fd);
#else
    close(fd);
#endif
  };
  if (!known || (info.st_mode & S_IFMT) != S_IFREG) {
    // Saved before closing, which may overwrite errno. It has a meaning only when the status call
    // failed, not when the file is of another kind.
    const int error = errno;
    close_fd();
    if (!known) throw refuse(error);
    throw OptionError("--layer", path.string(),
                      std::string("is ") + NotRegularKind(unsigned(info.st_mode)) + ", not a picture file");
  }
  LayerFile layer;
#if defined(_WIN32)
  layer.file.reset(_fdopen(fd, "rb"));
#else
  // The non-blocking flag served the open alone; it is cleared before stdio reads from the
  // descriptor.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  layer.file.reset(fdopen(fd, "rb"));
#endif
  // A failed fdopen leaves the descriptor open, so it is closed here. After success the FILE owns
  // it, and closing it separately would close it twice.
  if (!layer.file) {
    const int error = errno;
    close_fd();
    throw refuse(error);
  }
  layer.size = uint64_t(info.st_size);
  return layer;
}

std::unique_ptr<World> NewLayerWorld(const std::filesystem::path& path, A_long width, A_long height,
                                     Depth depth) {
  try {
    return std::make_unique<World>(width, height, depth);
  } catch (const std::bad_alloc&) {
    throw RuntimeError(LayerWhere(path) + "out of memory: its " + std::to_string(width) + "x" +
                       std::to_string(height) + " pixels at " + refhost::DepthName(depth) +
                       " need " + refhost::MemoryText(refhost::WorldBytes(width, height, depth)));
  }
}

// ---- samples into worlds ----

SampleConverter::SampleConverter(unsigned maxval, int channels, Depth depth)
    : channels_(channels), wide_(maxval > 255), depth_(depth) {
  // The table covers every value one or two bytes can hold, not just 0 to maxval, so a sample
  // above maxval still finds an entry and Sample's result needs no range check.
  const std::size_t entries = wide_ ? 65536 : 256;
  const double full = depth == Depth::k8 ? 255.0 : 32768.0;
  // Only the table for this depth is filled; the other stays empty, so Store must be instantiated
  // with the pixel type that matches depth_.
  if (depth == Depth::k32) {
    real_.resize(entries);
  } else {
    integer_.resize(entries);
  }
  for (std::size_t v = 0; v < entries; ++v) {
    // maxval must be at least 1, or this divides by zero. With maxval 15 at 8 bits, sample 7 gives
    // floor(119 + 0.5) = 119, and sample 20 counts as 15 and gives 255.
    const double fraction = double(std::min<std::size_t>(v, maxval)) / double(maxval);
    if (depth == Depth::k32) {
      real_[v] = float(fraction);
    } else {
      integer_[v] = uint16_t(std::floor(std::clamp(fraction, 0.0, 1.0) * full + 0.5));
    }
  }
}

// `i` counts samples, not bytes: with two-byte samples, i = 3 reads bytes 6 and 7, the high byte
// first.
unsigned SampleConverter::Sample(const unsigned char* samples, std::size_t i) const {
  return wide_ ? (unsigned(samples[2 * i]) << 8) | samples[2 * i + 1] : samples[i];
}

template <class Pixel>
void SampleConverter::Store(const unsigned char* samples, std::size_t count, World& world, A_long y,
                            A_long x0, A_long dx) const {
  using Channel = decltype(Pixel::alpha);
  const auto channel = [&](std::size_t i) -> Channel {
    if constexpr (std::is_same_v<Channel, float>) {
      return real_[Sample(samples, i)];
    } else {
      return Channel(integer_[Sample(samples, i)]);
    }
  };
  Channel opaque;
  if constexpr (std::is_same_v<Channel, float>) {
    opaque = 1.0f;
  } else {
    opaque = Channel(depth_ == Depth::k8 ? 255 : 32768);
  }
  // The world must have the converter's depth, since the row is addressed as Pixel.
  Pixel* row = world.Row<Pixel>(y);
  const std::size_t n = std::size_t(channels_);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t s = i * n;
    // With x0 = 4 and dx = 8 the pixels land at x = 4, 12, 20 and so on, leaving those between
    // untouched. Nothing here checks the width, so the caller keeps the last position inside the
    // row.
    Pixel& p = row[std::size_t(x0) + i * std::size_t(dx)];
    const bool gray = n <= 2;
    p.red = channel(s);
    p.green = gray ? p.red : channel(s + 1);
    p.blue = gray ? p.red : channel(s + 2);
    // With two samples a pixel alpha is the second, with four the fourth; one or three samples
    // carry none.
    p.alpha = n == 2 ? channel(s + 1) : n == 4 ? channel(s + 3) : opaque;
  }
}

void SampleConverter::StoreRow(const unsigned char* samples, std::size_t count, World& world,
                               A_long y, A_long x0, A_long dx) const {
  // Turns the depth known at run time into a pixel type, so that the choice is made once a row and
  // not for each sample.
  switch (depth_) {
    case Depth::k8: Store<PF_Pixel8>(samples, count, world, y, x0, dx); break;
    case Depth::k16: Store<PF_Pixel16>(samples, count, world, y, x0, dx); break;
    case Depth::k32: Store<PF_PixelFloat>(samples, count, world, y, x0, dx); break;
  }
}

// ---- worlds into samples ----

void InterleavedRgbaRow(const World& world, A_long y, unsigned char* out) {
  if (!SixteenBitSamples(world)) {
    // Alpha, red, green, blue to red, green, blue, alpha is one rotation of each pixel's 32 bits;
    // four pixels at a time, the compiler rotates them in one vector register.
    const auto rotate = [](uint32_t pixel) {
      // On a little-endian machine the bytes A, R, G, B load as 0xBBGGRRAA; rotating right by 8
      // gives 0xAABBGGRR, stored as R, G, B, A. Big-endian loads reverse the direction.
      return std::endian::native == std::endian::little ? std::rotr(pixel, 8) : std::rotl(pixel, 8);
    };
    const unsigned char* row = world.Row<unsigned char>(y);
    const std::size_t width = std::size_t(world.width());
    std::size_t x = 0;
    for (; x + 4 <= width; x += 4) {
      uint32_t pixels[4];
      // memcpy lets the bytes be handled as 32-bit values without alignment or aliasing trouble.
      std::memcpy(pixels, row + 4 * x, sizeof pixels);
      for (uint32_t& pixel : pixels) pixel = rotate(pixel);
      std::memcpy(out + 4 * x, pixels, sizeof pixels);
    }
    // Takes the one to three pixels left over: a width of 10 leaves x = 8 and 9.
    for (; x < width; ++x) {
      uint32_t pixel;
      std::memcpy(&pixel, row + 4 * x, sizeof pixel);
      pixel = rotate(pixel);
      std::memcpy(out + 4 * x, &pixel, sizeof pixel);
    }
    return;
  }
  // `i` runs on through `out`, which needs 8 bytes for each pixel of the row.
  std::size_t i = 0;
  static constexpr int kOrder[] = {1, 2, 3, 0};  // red, green, blue, alpha
  for (A_long x = 0; x < world.width(); ++x) {
    for (int c : kOrder) {
      const uint16_t v = Sample16(world, x, y, c);
      out[i++] = static_cast<unsigned char>(v >> 8);
      out[i++] = static_cast<unsigned char>(v & 0xFF);
    }
  }
}

void FloatRgbaRow(const World& world, A_long y, float* out) {
  std::size_t i = 0;
  for (A_long x = 0; x < world.width(); ++x) {
    const auto f = world.PixelFractions(x, y);
    out[i++] = float(f.red);
    out[i++] = float(f.green);
    out[i++] = float(f.blue);
    out[i++] = float(f.alpha);
  }
}

void WriteBytes(std::FILE* out, const void* data, std::size_t size) {
  // Cleared so that an older error is not reported as the cause; a short write that sets no errno
  // gets the general text.
  errno = 0;
  if (size > 0 && std::fwrite(data, 1, size, out) != size) {
    throw std::runtime_error(errno != 0 ? std::strerror(errno) : "a write failed");
  }
}

// ---- the output file ----

ImageFormat OutputFormatOf(const std::filesystem::path& path) { return WriterOf(path)->format; }

bool IsWritableImagePath(const std::filesystem::path& path) {
  const std::string ext = refhost::LowerAscii(path.extension().string());
  for (const ImageCodec* codec : ImageFormatsOfThisBuild().codecs) {
    if (codec->write != nullptr && ext == codec->extension) return true;
  }
  return false;
}

std::string WritableImageExtensions() {
  return ListExtensions([](const ImageCodec& c) { return c.write != nullptr; });
}

OutputFile::OutputFile(const std::filesystem::path& path, const ImageEncoding& encoding)
    : file_(path, "-o"), codec_(WriterOf(path)), encoding_(encoding) {}

ImageFormat OutputFile::format() const { return codec_->format; }

void OutputFile::Commit(const World& world) {
  try {
    codec_->write(world, file_.stream(), encoding_);
  } catch (const refhost::Error&) {
    throw;
  } catch (const std::exception& e) {
    throw RuntimeError("cannot write " + Quote(path()) + ": " + e.what());
  }
  // Reached only after the codec has returned normally, so a partly encoded picture is never moved
  // into place.
  file_.Commit();
}

// ---- reading ----

bool IsImagePath(const std::string& argument) {
  // These extensions are fixed here and not taken from the codec table, so a newly readable format
  // has to be added here as well.
  const std::string ext = refhost::LowerAscii(std::filesystem::path(argument).extension().string());
  return ext == ".png" || ext == ".pam";
}

std::unique_ptr<World> ReadLayerImage(const std::filesystem::path& path, Depth depth,
                                      const LayerSizeCheck& check) {
  const std::string ext = refhost::LowerAscii(path.extension().string());
  std::string names;
  for (const ImageCodec* codec : ImageFormatsOfThisBuild().codecs) {
    if (codec->read == nullptr) continue;
    if (ext == codec->extension) return codec->read(path, depth, check);
    // Complete by the time the message needs it, since a match returns from inside the loop.
    names += std::string(names.empty() ? "" : " and ") + codec->name;
  }
  // What the file is comes first: a FIFO, a device, a folder or a loop of links is named as such.
  OpenLayerFile(path);
  throw InputError("--layer " + Quote(path) + ": this build reads " + names + " layers only (" +
                   ListExtensions([](const ImageCodec& c) { return c.read != nullptr; }) + ")");
}

}  // namespace metronova_cli
