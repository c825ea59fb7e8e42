// ffmpeg and ffprobe as child processes: started from an argument vector (never through a
// shell), fed or read through pipes, their standard error kept aside to be shown in short when
// they fail. Video in and out is for the Linux build; on Windows every call here raises an input
// Error saying so.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace metronova_cli {

// Whether video can be read and written in this build at all.
bool VideoSupported();

// `program` ("ffmpeg", "ffprobe") found on PATH, or none.
std::optional<std::filesystem::path> FindProgram(const std::string& program);

// Raises an input Error naming `what` (e.g. "-o \"clip.mov\"") when `program` is not on PATH
// (or video is not supported by this build).
std::filesystem::path RequireProgram(const std::string& program, const std::string& what);

// A running child. Its standard input is a pipe written through Write (when `feed`), its
// standard output a pipe read through Read (when `drain`), otherwise /dev/null; its standard
// error goes to an unnamed file. Descriptor `pass_fd` of this process, when not negative, is the
// child's descriptor 3 (the output file ffmpeg writes as /dev/fd/3). A child still running when
// the object goes is killed and waited for.
class ChildProcess {
 public:
  enum Pipes { kFeed = 1, kDrain = 2 };
  ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
               int pipes, int pass_fd = -1);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Writes all of `size` bytes to the child's input; false when the child stopped reading.
  bool Write(const void* data, std::size_t size);
  // Reads exactly `size` bytes of the child's output; false at its end (fewer bytes came).
  bool Read(void* data, std::size_t size);
  // Closes the input (the child sees its end) and waits; the exit status, or 128 + the signal.
  int Finish();
  // The last meaningful lines the child wrote to standard error, joined with "; ".
  std::string ErrorTail(std::size_t max_lines = 3) const;
  // Everything the child wrote to its standard output, read to its end (after Finish is not
  // needed: reading ends when the child closes it).
  std::string ReadAll();

 private:
  long long pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int errors_ = -1;
  bool finished_ = false;
  int status_ = 0;
};

}  // namespace metronova_cli
