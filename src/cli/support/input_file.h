// The one way the command opens a file it reads (tempo maps, project files, footage, songs, the
// probe cache's records): regular files only, so that a FIFO, a device or a folder is refused at
// once rather than waited on or read without end, and a size cap decided before a byte is read.
// What a file of each kind may hold inside its cap (line lengths, counts, nesting) its reader
// limits in turn.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace metronova_cli {

enum class InputKind {
  kTempoMap,     // a MIDI or CSV tempo map
  kAnyTempoMap,  // a tempo map before its kind is known: MIDI, CSV or a song's sound
  kProject,      // a project file (JSON)
  kFootage,      // a video read by ffprobe and ffmpeg: any size
  kAudio,        // a song decoded for its beats
  kProbeRecord,  // one record of the module probe's cache
};

// What a file of `kind` is called in messages ("a tempo map file"), and the largest one taken.
const char* InputKindName(InputKind kind);
std::uint64_t LargestInput(InputKind kind);

// Why a file cannot be read as its kind, told without the file's name ("is a FIFO, not a tempo
// map file"): the caller names it as its option or record does.
class InputFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a file that is not a regular one is, from its mode: "a FIFO", "a directory", "a
// character device", ...
const char* NotRegularKind(unsigned mode);

// The whole of `path`, a regular file of at most LargestInput(kind) bytes. Opened without
// waiting (a FIFO with no writer does not block); a file that grows past the cap while it is
// read is refused too. Raises InputFileError.
std::string ReadInputFile(const std::filesystem::path& path, InputKind kind);

// The size of `path` after the same checks, for a file another program reads (footage).
std::uint64_t CheckInputFile(const std::filesystem::path& path, InputKind kind);

}  // namespace metronova_cli
