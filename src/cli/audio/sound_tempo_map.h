// --tempo-map with a song's sound: the beats found by the beat tracker (tempomap/audio), made
// into a map the dial keys as it keys a MIDI map. Only the Linux build has the tracker.
#pragma once

#include <filesystem>
#include <string>

#include "tempomap/tempo_map.h"

namespace metronova_cli {

// Whether `file` is to be read as sound rather than as MIDI or CSV: a MIDI file keeps its reader
// (bytes "MThd", names .mid, .midi, .smf), as does a .csv or .txt; a file that starts as a sound
// container does (RIFF/WAVE, FLAC, Ogg, MP3, AIFF, MP4/M4A) or that has a sound or video name.
bool IsSoundTempoMap(const std::filesystem::path& file);

// Decodes the sound, tracks its beats and fits steady tempos to them. The map starts at 0 s, the
// song's start: before the first beat found, a pickup whose tempo puts a whole number of beats
// there. Raises an OptionError naming --tempo-map and the file for a sound that cannot be read or
// holds no steady beat, and on a build without the tracker.
tempomap::TempoMap ReadSoundTempoMap(const std::string& file);

// The first beat is the song's first downbeat only when the sound says so: this moves the map
// into a whole number of beats before its first change, as the pickup above. `first_beat` in
// seconds, `bpm` the tempo from there. Exposed for its tests.
tempomap::TempoChange PickupBefore(double first_beat, double bpm);

}  // namespace metronova_cli
