// libFuzzer harness: the PNG layer readers, libpng's and stb_image's (the Windows build's), on
// the same bytes.
#include "layer_image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReadLayerFromBytes(data, size, ".png");
  return ReadLayerFromBytes(data, size, ".png", &metronova_cli::kPortablePngCodec);
}
