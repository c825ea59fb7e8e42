// A song's tempo map as the dial takes it: the tempo changes in seconds, each held until the
// next, and one meter for the whole song. Read from a Standard MIDI File or a plain CSV list.
//
// Nothing here knows the effect or the host: the command turns a map into keyframes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tempomap {

// A tempo in force from `seconds` on until the next change.
struct TempoChange {
  double seconds = 0;
  double bpm = 0;      // beats per minute of the map's beat unit (see TempoMap)
  std::string source;  // where the file gives it: "byte 46", "line 3 (byte 40)"
};

struct TempoMap {
  // Strictly increasing in time, at least one; no change repeats the tempo before it. A MIDI
  // map's first change lies at 0 s, the start of the song.
  std::vector<TempoChange> changes;
  // The meter at the start of the song. The BPM counts its beat unit: the note value of the
  // time signature's denominator (eighth notes in 6/8), so that a bar holds `beats_per_bar`
  // beats.
  int beats_per_bar = 4;
  std::string beats_per_bar_source;  // where the file gives it; empty for the default
  // One line each, for the reader to be told: what was assumed or left out.
  std::vector<std::string> warnings;
};

// A file that cannot be read whole as a tempo map. The message is one line: where in the file
// (the byte offset), what is wrong there and how to mend it.
class TempoMapError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A Standard MIDI File, format 0 or 1, with ticks per quarter note or SMPTE frames as its time
// division: its tempo (FF 51) and time signature (FF 58) events in any of its tracks.
TempoMap ParseMidiTempoMap(std::span<const std::uint8_t> bytes);

// Lines of "seconds,bpm" or "seconds,bpm,beats_per_bar"; blank lines, lines starting with '#'
// and a first line naming those columns are skipped.
TempoMap ParseCsvTempoMap(std::string_view text);

// The most tempo changes (MIDI tempo and meter events, CSV rows) a map may hold: an hour of a
// new tempo on every beat at 240 BPM is 14400. A file with more is refused where the first one
// too many lies, before its memory is taken.
inline constexpr std::size_t kMostTempoEvents = 65536;
// The longest CSV line, comments included; a change takes a few dozen bytes.
inline constexpr std::size_t kLongestCsvLine = 4096;

// The bytes of a file named `path`: a MIDI file when they start with "MThd" or the name ends in
// .mid, .midi or .smf; CSV otherwise. Raises TempoMapError for bytes that cannot be parsed,
// naming no file: the caller knows what it called it, and has opened it (the command's rule for
// input files: regular files of a bounded size).
TempoMap ParseTempoMapFile(std::span<const std::uint8_t> bytes, const std::filesystem::path& path);

}  // namespace tempomap
