// --tempo-map FILE: a song's tempo map, read from a MIDI or CSV file or found in its sound, turned
// into the Timing parameters: Animate BPM on, Beats per Bar from the meter at the start, and BPM as
// hold keys that put every beat on its frame at the scene's frame rate and beat origin.
#pragma once

#include <string>

#include "refhost/host.h"
#include "tempomap/tempo_map.h"

namespace metronova_cli {

inline constexpr char kTempoMapHelp[] =
    "A tempo map: a Standard MIDI File (format 0 or 1), CSV lines seconds,bpm[,beats_per_bar] or "
    "a song (.wav, .flac, .mp3, ... whose beats are found in its sound); sets Animate BPM on, BPM "
    "as hold keys and Beats per Bar";

// Reads the whole file before anything runs. Raises an input Error, one line naming the option,
// the file, the byte offset and the fix, for a file that cannot be read whole.
tempomap::TempoMap ReadTempoMapOption(const std::string& file);

// Sets the panel from the map: Animate BPM on and Beats per Bar. Raises an input Error, naming
// where in the file, for a tempo or meter outside the parameters' ranges.
void ApplyTempoMap(refhost::Host& host, const std::string& file, const tempomap::TempoMap& map);

// Where the map's song starts in the layer's time: the beat origin the panel's Origin and Origin
// Offset give, at the time base and with the layer's offset of the host.
double SongStartInLayerTime(refhost::Host& host, A_long time_step, A_u_long time_scale);

// Sets the BPM hold keys, computed for the time base and the beat origin the panel and the layer
// have now: keys depend on both, so this runs after every other setting of the scene. Warns on
// standard error where the dial cannot show every beat on its frame.
void KeyTempoMap(refhost::Host& host, const std::string& file, const tempomap::TempoMap& map,
                 A_long time_step, A_u_long time_scale);

// Each of the map's warnings as one line on standard error.
void WarnAboutTempoMap(const std::string& file, const tempomap::TempoMap& map);

}  // namespace metronova_cli
