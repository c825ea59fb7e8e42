// Image files of `metronova render`: the input layer read from a picture and the rendered frame
// written out, straight (not premultiplied) alpha throughout.
//
// Written formats, chosen by the extension of the output path:
//   .png  8-bit RGBA from an 8-bit frame; 16-bit RGBA from a 16-bit frame, each channel
//         v16 = floor(v × 65535 / 32768 + 0.5); a 32-bit frame as 16-bit, floor(clamp(v) × 65535
//         + 0.5). Needs the image libraries (the Linux build).
//   .exr  32-bit float RGBA (a 32-bit frame as it is; 8 and 16-bit channels as fractions,
//         v ÷ 255 and v ÷ 32768). Color is stored straight, as rendered. Linux build only.
//   .pam  netpbm PAM, TUPLTYPE RGB_ALPHA: MAXVAL 255 from an 8-bit frame, MAXVAL 65535 otherwise
//         (converted as for .png). Every build.
//   .f32  a text line "F32RGBA", a line "WIDTH HEIGHT", then the rows top to bottom, each pixel
//         four little-endian 32-bit floats red, green, blue, alpha, as the frame holds them
//         (8 and 16-bit channels as fractions). Every build.
// Read formats (the input layer): 8 or 16-bit PNG (any color type, expanded to RGBA; Linux build)
// and PAM with TUPLTYPE RGB or RGB_ALPHA and any MAXVAL (every build).
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "refhost/worlds.h"

namespace metronova_cli {

enum class ImageFormat { kPng, kExr, kPam, kF32 };

struct ImageCodec;  // image_formats.h

// The format the file's extension names (case ignored); raises an input Error naming the
// accepted extensions for any other, or for one this build cannot write.
ImageFormat OutputFormatOf(const std::filesystem::path& path);

// A file being written: the image goes into a new temporary file beside the destination, which
// Commit renames into place, so a failed render leaves nothing half-written. Construction checks
// the destination and creates the temporary file, raising an input Error for a path that names a
// directory, lies in a folder that does not exist or cannot be written, or has an unknown
// extension.
class OutputFile {
 public:
  explicit OutputFile(const std::filesystem::path& path);
  ~OutputFile();  // removes the temporary file unless committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  ImageFormat format() const;
  const std::filesystem::path& path() const { return path_; }

  // Writes the world into the temporary file and renames it into place. Raises a runtime Error
  // when writing fails.
  void Commit(const refhost::World& world);

 private:
  std::filesystem::path path_;
  std::filesystem::path temporary_;
  const ImageCodec* codec_ = nullptr;
  bool committed_ = false;
};

// Whether a --layer argument names a picture rather than a size: it ends in .png or .pam.
bool IsImagePath(const std::string& argument);

// The picture's pixels as a world of `depth`: 8-bit samples convert as v ÷ 255, 16-bit PNG
// samples as v ÷ 65535 (PAM: v ÷ MAXVAL), to 8-bit round(f × 255), to 16-bit round(f × 32768)
// and to float f. Raises an input Error naming the file when it cannot be read.
std::unique_ptr<refhost::World> ReadLayerImage(const std::filesystem::path& path,
                                               refhost::Depth depth);

}  // namespace metronova_cli
