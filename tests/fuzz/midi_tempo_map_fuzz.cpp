// libFuzzer harness: the Standard MIDI File tempo map reader. A file it cannot read raises
// TempoMapError; a map it returns keeps the promises its header makes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tempo_map_checks.h"
#include "tempomap/tempo_map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    const tempomap::TempoMap map = tempomap::ParseMidiTempoMap({data, size});
    CheckTempoMap(map);
    if (map.changes.front().seconds != 0) std::abort();
  } catch (const tempomap::TempoMapError&) {
  }
  return 0;
}
