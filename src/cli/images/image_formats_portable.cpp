// The formats of a build without libpng and OpenEXR (the Windows build): PNG and OpenEXR through
// stb_image, tinyexr and zlib.
#include "cli/images/image_formats.h"

namespace metronova_cli {

const BuildImageFormats& ImageFormatsOfThisBuild() {
  static const ImageCodec* const codecs[] = {&kPortablePngCodec, &kPortableExrCodec, &kPamCodec,
                                             &kF32Codec};
  static const BuildImageFormats formats{codecs, ""};
  return formats;
}

}  // namespace metronova_cli
