// libFuzzer harness: the PAM layer reader.
#include "layer_image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return ReadLayerFromBytes(data, size, ".pam");
}
