// libFuzzer harness: the CSV tempo map reader. A list it cannot read raises TempoMapError; a
// map it returns keeps the promises its header makes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tempo_map_checks.h"
#include "tempomap/tempo_map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    CheckTempoMap(tempomap::ParseCsvTempoMap({reinterpret_cast<const char*>(data), size}));
  } catch (const tempomap::TempoMapError&) {
  }
  return 0;
}
