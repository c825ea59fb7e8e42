// Child processes of the command (ffmpeg, ffprobe, the module probe): started from an argument
// vector, never through a shell; fed and read through pipes; killed and waited for on every way
// out, errors and exceptions included. POSIX uses vfork and execve, Windows CreateProcess.
//
// What a child may cost is bounded: Collect reads its output up to a size and kills it at a
// deadline. On POSIX a child also dies with the command, however the command ends (even by
// SIGKILL: the kernel kills it when its parent goes), and a child with a stall timeout is stopped
// when Read, Write or Finish see no progress for that long, or when it writes more messages than
// are kept. On Windows, whose anonymous pipes cannot be polled for room, a timer of the system's
// thread pool watches Read and Write, and Finish watches the child's I/O and its messages.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace metronova_cli {

struct ChildOptions {
  // The child's argv[0]; empty: the program's path as given.
  std::string name;
  bool feed = false;         // standard input is a pipe written by Write; else the null device
  bool drain = false;        // standard output is a pipe read by Read, ReadAll or Collect
  bool keep_errors = false;  // standard error goes to an unnamed file (ErrorTail); else discarded
  int pass_fd = -1;          // POSIX: this descriptor becomes the child's descriptor 3
  // A process group of its own (killing it ends whatever it started too), every signal as a new
  // program has it and, on Windows, no error dialog: for a child that may crash on purpose.
  bool isolated = false;
  // Stop the child when Read, Write or Finish wait this long with nothing read, nothing taken
  // and, in Finish, nothing written (POSIX: to its files; Windows: by it at all); zero waits as
  // long as it takes.
  std::chrono::milliseconds stall_timeout{0};
};

// The stall timeout of the tools a run starts (--child-timeout); set before the first starts.
void SetToolStallTimeout(std::chrono::milliseconds timeout);
std::chrono::milliseconds ToolStallTimeout();

// The most a child may write to its standard error (keep_errors) before it is stopped.
inline constexpr long long kMostChildMessages = 16ll << 20;

// How a child ended.
struct ChildEnd {
  bool timed_out = false;   // killed at the deadline of Collect or by its stall timeout
  bool crashed = false;     // ended by a signal (POSIX) or an exception (Windows)
  std::string crash;        // that signal or exception in words
  long long exit_code = 0;  // its exit status when it exited; -1 when it did not
  int signal = 0;           // POSIX: the signal that ended it, or 0
  // The exit status as a shell tells it: the child's own, or 128 + the signal.
  int Status() const { return signal != 0 ? 128 + signal : int(exit_code); }
};

class ChildProcess {
 public:
  // Starts the child. Raises a runtime Error naming the program when it cannot.
  ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
               const ChildOptions& options);
  ~ChildProcess();  // a child still running is killed and waited for
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Writes all of `size` bytes to the child's input; false when the child stopped reading.
  bool Write(const void* data, std::size_t size);
  // Reads exactly `size` bytes of the child's output; false at its end (fewer bytes came).
  bool Read(void* data, std::size_t size);
  // Everything the child writes to its standard output, read until it closes it.
  std::string ReadAll();
  // Reads the child's output into `output` (at most `max_output` bytes kept, the rest drained)
  // until the child ends or `limit` passes, when it is killed; then waits for it.
  ChildEnd Collect(std::chrono::steady_clock::duration limit, std::size_t max_output,
                   std::string& output);
  // Closes the input (the child sees its end) and waits.
  ChildEnd Finish();
  // Ends the child now (its group too, when isolated) and waits for it.
  void Kill();
  // What the child wrote to standard error (keep_errors), its last 64 KiB at most.
  std::string ErrorText() const;
  // Why the command stopped the child ("made no progress for 60 s"); empty when it did not.
  const std::string& StopReason() const { return stop_reason_; }

 private:
  // The stall timeout's watch: waits until `fd` is ready for `events` (POSIX poll events);
  // false when the child was stopped first.
  bool Ready(int fd, short events);
  bool Stop(std::string reason);
  // Stop's reasons: "made no progress for 1.5 s", "wrote more than 16 MiB of messages".
  static std::string NoProgress(std::chrono::milliseconds stall);
  static std::string Flooded();
  bool MessagesFlooded() const;
  ChildEnd Wait();
  void CloseInput();
  void CloseOutput();
  void Release();  // what the object holds of a child that has ended
  // Collect's steps: what the output pipe holds now (kept up to `max_output`); and that, after a
  // short wait for more, with whether the child has ended.
  void DrainOutput(std::size_t max_output, std::string& output);
  bool AwaitOutput(std::size_t max_output, std::string& output);

  ChildOptions options_;
  std::string stop_reason_;
  bool finished_ = false;
  ChildEnd end_;
#if defined(_WIN32)
  void* process_ = nullptr;  // HANDLE
  void* input_ = nullptr;
  void* output_ = nullptr;
  void* errors_ = nullptr;  // the file standard error goes to (keep_errors)
#else
  long long pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int errors_ = -1;
#endif
};

#if defined(_WIN32)
// Ends every child still running and waits a moment for them to go, so that the files they
// were writing can be removed. Windows gives the interrupt handler no process group to signal;
// the children are held in a job that also ends them when this program ends in any way.
void EndAllChildren();
#endif

// This program's own file, to run it again as a child; empty when it cannot be told. On Linux
// "/proc/self/exe": the running program even when its file has been replaced.
std::filesystem::path RunningProgram();

}  // namespace metronova_cli
