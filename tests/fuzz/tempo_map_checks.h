// What every tempo map a reader returns must hold, for the tempo map harnesses: at least one
// change, times finite and strictly increasing, tempos finite and above zero, no change that
// repeats the tempo before it, a meter above zero.
#pragma once

#include <cmath>
#include <cstdlib>

#include "tempomap/tempo_map.h"

inline void CheckTempoMap(const tempomap::TempoMap& map) {
  if (map.changes.empty() || map.beats_per_bar <= 0) std::abort();
  for (size_t i = 0; i < map.changes.size(); ++i) {
    const tempomap::TempoChange& change = map.changes[i];
    if (!std::isfinite(change.seconds) || !std::isfinite(change.bpm) || !(change.bpm > 0)) {
      std::abort();
    }
    if (i > 0 &&
        (!(change.seconds > map.changes[i - 1].seconds) || change.bpm == map.changes[i - 1].bpm)) {
      std::abort();
    }
  }
}
