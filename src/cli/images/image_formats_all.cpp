// The formats of a build with libpng and OpenEXR.
#include "cli/images/image_formats.h"

namespace metronova_cli {

const BuildImageFormats& ImageFormatsOfThisBuild() {
  static const ImageCodec* const codecs[] = {&kPngCodec, &kExrCodec, &kPamCodec, &kF32Codec};
  static const BuildImageFormats formats{codecs, ""};
  return formats;
}

}  // namespace metronova_cli
