// Image files of `metronova render`: the input layer read from a picture and the rendered frame
// written out, straight (not premultiplied) alpha throughout.
//
// Written formats, chosen by the extension of the output path:
//   .png  8-bit RGBA from an 8-bit frame; 16-bit RGBA from a 16-bit frame, each channel
//         v16 = floor(v × 65535 / 32768 + 0.5); a 32-bit frame as 16-bit, floor(clamp(v) × 65535
//         + 0.5). libpng on Linux; on Windows a writer over zlib giving the same bytes.
//   .exr  32-bit float RGBA (a 32-bit frame as it is; 8 and 16-bit channels as fractions,
//         v ÷ 255 and v ÷ 32768), ZIP-compressed, or the same values rounded to 16-bit half
//         floats (nearest, ties to even) when asked. Color is stored straight, as rendered.
//         OpenEXR on Linux, tinyexr on Windows: the same values.
//   .pam  netpbm PAM, TUPLTYPE RGB_ALPHA: MAXVAL 255 from an 8-bit frame, MAXVAL 65535 otherwise
//         (converted as for .png). Every build.
//   .f32  a text line "F32RGBA", a line "WIDTH HEIGHT", then the rows top to bottom, each pixel
//         four little-endian 32-bit floats red, green, blue, alpha, as the frame holds them
//         (8 and 16-bit channels as fractions). Every build.
// Read formats (the input layer): 8 or 16-bit PNG (any color type, expanded to RGBA; libpng on
// Linux, stb_image on Windows, the same pixels) and PAM with TUPLTYPE GRAYSCALE, RGB or their
// _ALPHA forms and any MAXVAL.
//
// A picture is checked before its pixels take memory: its declared size against what the file
// can hold, then against the caller's budget; its rows are then converted straight into the
// world at the render depth.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "cli/support/atomic_output.h"
#include "refhost/worlds.h"

namespace metronova_cli {

enum class ImageFormat { kPng, kExr, kPam, kF32 };

// The channel type of an OpenEXR file: 32-bit float, or 16-bit half float (half the size).
enum class ExrChannels { kFloat, kHalf };

// How pictures are encoded, where a format has a choice.
struct ImageEncoding {
  ExrChannels exr = ExrChannels::kFloat;
};

struct ImageCodec;  // image_formats.h

// The format the file's extension names (case ignored); raises an input Error naming the
// accepted extensions for any other, or for one this build cannot write.
ImageFormat OutputFormatOf(const std::filesystem::path& path);

// Whether this build writes pictures of the path's extension (case ignored).
bool IsWritableImagePath(const std::filesystem::path& path);

// The extensions this build writes, as a message lists them: ".png, .exr, .pam or .f32".
std::string WritableImageExtensions();

// An image file being written, whole or not at all (AtomicOutputFile). Construction checks the
// destination (see AtomicOutputFile) and its extension, raising an input Error naming -o.
class OutputFile {
 public:
  explicit OutputFile(const std::filesystem::path& path, const ImageEncoding& encoding = {});

  ImageFormat format() const;
  const std::filesystem::path& path() const { return file_.path(); }

  // Encodes the world, a row at a time, and moves the file into place. Raises a runtime Error
  // naming the file when writing fails; the destination is then as it was.
  void Commit(const refhost::World& world);

 private:
  AtomicOutputFile file_;
  const ImageCodec* codec_ = nullptr;
  ImageEncoding encoding_;
};

// Whether a --layer argument names a picture rather than a size: it ends in .png or .pam.
bool IsImagePath(const std::string& argument);

// Called with a picture's size once its header is read and found to fit the file, before its
// pixels take any memory; raises an Error to refuse the picture.
using LayerSizeCheck = std::function<void(A_long width, A_long height)>;

// The picture's pixels as a world of `depth`: 8-bit samples convert as v ÷ 255, 16-bit PNG
// samples as v ÷ 65535 (PAM: v ÷ MAXVAL), to 8-bit round(f × 255), to 16-bit round(f × 32768)
// and to float f. Raises an input Error naming the file when it cannot be read: not a regular
// file, damaged, of a size outside 1 to 30000 pixels each way, or declaring more pixels than the
// file can hold. `check`, when given, can refuse the picture by its size before it is decoded.
std::unique_ptr<refhost::World> ReadLayerImage(const std::filesystem::path& path,
                                               refhost::Depth depth,
                                               const LayerSizeCheck& check = {});

}  // namespace metronova_cli
