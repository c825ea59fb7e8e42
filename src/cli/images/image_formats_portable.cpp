// The formats of a build without the image libraries (the Windows build): those that need none.
#include "cli/images/image_formats.h"

namespace metronova_cli {

const BuildImageFormats& ImageFormatsOfThisBuild() {
  static const ImageCodec* const codecs[] = {&kPamCodec, &kF32Codec};
  static const BuildImageFormats formats{codecs, " (this build has no PNG or OpenEXR support)"};
  return formats;
}

}  // namespace metronova_cli
