/*
 * Picks a codec by file extension and carries pixels between files and worlds. On the way out,
 * OutputFile resolves the codec and reserves a temporary file before there is a frame to write,
 * then Commit has the codec fill that file and renames it over the destination. On the way in,
 * ReadLayerImage hands the path to the matching reader, and the PNG and PAM readers return their
 * samples through WorldFromSamples. InterleavedRgba and FloatRgba do the opposite conversion for
 * writers, turning the world's alpha-first pixels into R, G, B, A order.
 */
#include "cli/image_io.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cli/image_formats.h"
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
    // The last name is joined with "or" and the earlier ones with commas. Two names give ".png or
    // .pam", and a single name stands alone because the first position is tested before the last.
    list += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
  }
  return list;
}

const ImageCodec* WriterOf(const std::filesystem::path& path) {
  // A file called just ".png" has an empty extension under std::filesystem, so it ends in the
  // error below.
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
  // The 16-bit scale tops out at 32768, not 65535. Full scale maps to 65535, and 16384 gives
  // 32767.5 + 0.5 = 32768. Stored values above 32768 would overflow the result type, hence the
  // min.
  if (world.depth() == Depth::k16) {
    // Indexing from alpha relies on the pixel's four channels lying next to each other in the
    // order alpha, red, green, blue, which is also the numbering of the channel argument.
    const A_u_short* p = &world.At<PF_Pixel16>(x, y).alpha;
    const double v = std::floor(p[channel] * 65535.0 / 32768.0 + 0.5);
    return uint16_t(std::min(v, 65535.0));
  }
  const auto f = world.PixelFractions(x, y);
  const double values[] = {f.alpha, f.red, f.green, f.blue};
  const double v = values[channel];
  // NaN is tested first because clamp would pass it through, and converting NaN to an integer is
  // undefined. Infinities clamp to 0 or 1.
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

File Open(const std::filesystem::path& path, const char* mode) {
  return File(std::fopen(path.string().c_str(), mode));
}

void WriteAll(const std::filesystem::path& path, const std::string& header, const void* data,
              std::size_t size) {
  File f = Open(path, "wb");
  const bool ok = f && std::fwrite(header.data(), 1, header.size(), f.get()) == header.size() &&
                  (size == 0 || std::fwrite(data, 1, size, f.get()) == size);
  // release() hands the stream to this explicit fclose, so the deleter does not close it twice and
  // a failure while flushing buffered bytes is still reported. When a write has already failed,
  // the short circuit leaves the closing to the deleter.
  if (!ok || std::fclose(f.release()) != 0) {
    throw RuntimeError("cannot write " + Quote(path) + ": " + std::strerror(errno));
  }
}

std::vector<unsigned char> InterleavedRgba(const World& world, bool* sixteen) {
  *sixteen = world.depth() != Depth::k8;
  const std::size_t bytes = *sixteen ? 2 : 1;
  std::vector<unsigned char> out(std::size_t(world.width()) * std::size_t(world.height()) * 4 *
                                 bytes);
  std::size_t i = 0;
  static constexpr int kOrder[] = {1, 2, 3, 0};  // red, green, blue, alpha
  for (A_long y = 0; y < world.height(); ++y) {
    for (A_long x = 0; x < world.width(); ++x) {
      // 8-bit frames are copied byte for byte, with no trip through fractions or rounding.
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
        // High byte first, as both PNG and PAM store 16-bit samples.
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

// The caller must supply width × height × channels fractions, row by row from the top, because the
// buffer is read without a length check.
std::unique_ptr<World> WorldFromSamples(A_long width, A_long height, int channels,
                                        const std::vector<double>& fractions, Depth depth) {
  auto out = std::make_unique<World>(width, height, depth);
  const double full = depth == Depth::k8 ? 255.0 : 32768.0;
  // Rounds half up after clamping: 0.5 becomes floor(127.5 + 0.5) = 128 at 8 bits and 16384 at 16
  // bits. Float worlds bypass this and keep the fraction unclamped.
  const auto q = [full](double v) { return std::floor(std::clamp(v, 0.0, 1.0) * full + 0.5); };
  std::size_t i = 0;
  for (A_long y = 0; y < height; ++y) {
    for (A_long x = 0; x < width; ++x) {
      const double* v = &fractions[i];
      i += std::size_t(channels);
      // One or two channels mean gray, which is copied to red, green and blue. Alpha is then the
      // second sample of two or the fourth of four, and 1.0 when there is none.
      const bool gray = channels <= 2;
      const double r = v[0], g = gray ? v[0] : v[1], b = gray ? v[0] : v[2];
      const double a = channels == 2 ? v[1] : (channels == 4 ? v[3] : 1.0);
      switch (depth) {
        case Depth::k8:
          out->At<PF_Pixel8>(x, y) = {A_u_char(q(a)), A_u_char(q(r)), A_u_char(q(g)),
                                      A_u_char(q(b))};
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

ImageFormat OutputFormatOf(const std::filesystem::path& path) { return WriterOf(path)->format; }

// If this constructor throws, the destructor does not run, so temporary_ is set only after the
// last step that can leave a file behind has succeeded.
OutputFile::OutputFile(const std::filesystem::path& path) : path_(path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    throw InputError("-o " + Quote(path) + ": is a directory; expected an image file name");
  }
  codec_ = WriterOf(path);
  // A bare name such as "frame.png" has no parent path, so the current folder stands in for it.
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  if (!std::filesystem::is_directory(folder, ec)) {
    throw InputError("-o " + Quote(path) + ": the folder " + Quote(folder) + " does not exist");
  }
  // A name of our own beside the destination, so that the rename stays on one file system.
  std::random_device random;
  for (int attempt = 0; attempt < 16 && temporary_.empty(); ++attempt) {
    char suffix[32];
    // For "frame.png" the name comes out like ".frame.png.0012abcd.tmp". The codec was chosen from
    // the real path beforehand, since this one ends in .tmp.
    std::snprintf(suffix, sizeof suffix, ".%08x.tmp", unsigned(random()));
    std::string name = path.filename().string();
    name.insert(0, 1, '.');
    name.append(suffix);
    const std::filesystem::path candidate = folder / name;
    if (std::filesystem::exists(candidate, ec)) continue;
    // Creating the empty file now holds the name and shows an unwritable folder before Commit. The
    // handle closes at the end of this pass, and the codec reopens the path later.
    File f = Open(candidate, "wb");
    if (!f) {
      throw InputError("-o " + Quote(path) + ": cannot write in the folder " + Quote(folder) +
                       ": " + std::strerror(errno));
    }
    temporary_ = candidate;
  }
  if (temporary_.empty())
    throw InputError("-o " + Quote(path) + ": no temporary file name is free");
}

ImageFormat OutputFile::format() const { return codec_->format; }

OutputFile::~OutputFile() {
  // Covers both a render that never reached Commit and a Commit that threw. The error_code
  // overload keeps the destructor from throwing.
  if (!committed_) {
    std::error_code ec;
    std::filesystem::remove(temporary_, ec);
  }
}

void OutputFile::Commit(const refhost::World& world) {
  codec_->write(world, temporary_);
  std::error_code ec;
  std::filesystem::rename(temporary_, path_, ec);
  if (ec && std::filesystem::exists(path_)) {
    // Where renaming cannot replace a file, remove the old one first.
    std::filesystem::remove(path_, ec);
    std::filesystem::rename(temporary_, path_, ec);
  }
  if (ec)
    throw RuntimeError("cannot move the image into place at " + Quote(path_) + ": " + ec.message());
  // Set only once the rename has succeeded, so every earlier exit leaves the temporary file to the
  // destructor.
  committed_ = true;
}

bool IsImagePath(const std::string& argument) {
  const std::string ext = refhost::LowerAscii(std::filesystem::path(argument).extension().string());
  // The list is fixed, not taken from the build's codecs, so a .png argument counts as a picture
  // even where no PNG codec is listed, and ReadLayerImage then explains what can be read.
  return ext == ".png" || ext == ".pam";
}

std::unique_ptr<World> ReadLayerImage(const std::filesystem::path& path, Depth depth) {
  const std::string ext = refhost::LowerAscii(path.extension().string());
  std::string names;
  for (const ImageCodec* codec : ImageFormatsOfThisBuild().codecs) {
    if (codec->read == nullptr) continue;
    if (ext == codec->extension) return codec->read(path, depth);
    // Names are gathered in the same pass that looks for a match; they are complete only when
    // nothing matched, which is the one case that uses them.
    names += std::string(names.empty() ? "" : " and ") + codec->name;
  }
  throw InputError("--layer " + Quote(path) + ": this build reads " + names + " layers only (" +
                   ListExtensions([](const ImageCodec& c) { return c.read != nullptr; }) + ")");
}

}  // namespace metronova_cli
