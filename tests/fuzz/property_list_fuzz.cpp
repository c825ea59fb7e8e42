// libFuzzer harness: the property list decoder on raw bytes.
#include <cstddef>
#include <cstdint>

#include "refhost/error.h"
#include "refhost/property_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    refhost::DecodePropertyList({data, size});
  } catch (const refhost::Error&) {
  }
  return 0;
}
