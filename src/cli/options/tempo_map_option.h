// --tempo-map FILE: a song's tempo map, read from a MIDI or CSV file, turned into the Timing
// parameters: Animate BPM on, BPM as hold keys at the changes, Beats per Bar from the meter at
// the start.
#pragma once

#include <string>

#include "refhost/host.h"
#include "tempomap/tempo_map.h"

namespace metronova_cli {

inline constexpr char kTempoMapHelp[] =
    "A tempo map: a Standard MIDI File (format 0 or 1) or CSV lines seconds,bpm[,beats_per_bar]; "
    "sets Animate BPM on, BPM as hold keys and Beats per Bar";

// Reads the whole file before anything runs. Raises an input Error, one line naming the option,
// the file, the byte offset and the fix, for a file that cannot be read whole.
tempomap::TempoMap ReadTempoMapOption(const std::string& file);

// Sets the panel from the map: Animate BPM on, one hold key on BPM per change, Beats per Bar.
// Raises an input Error, naming where in the file, for a tempo or meter outside the parameters'
// ranges.
void ApplyTempoMap(refhost::Host& host, const std::string& file, const tempomap::TempoMap& map);

// Each of the map's warnings as one line on standard error.
void WarnAboutTempoMap(const std::string& file, const tempomap::TempoMap& map);

}  // namespace metronova_cli
