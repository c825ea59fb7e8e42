// What happens when a command that writes files is stopped from outside: on Ctrl-C (SIGINT) or
// SIGTERM every temporary file still registered is removed, one line goes to standard error and
// the program exits with 130 or 143. A file-size limit (SIGXFSZ) no longer kills the program: the
// write that crosses it fails with EFBIG and is reported as a write error.
//
// On Windows Ctrl-C and Ctrl-Break in the console count as SIGINT, and closing the console as
// SIGTERM; there the handler first ends the child processes (ffmpeg), which hold files open.
//
// The handler only removes names and writes one line, both safe inside a signal handler; the
// names are registered ahead of time in fixed slots, so it never allocates or locks.
#pragma once

#include <filesystem>

#if !defined(_WIN32)
#include <signal.h>
#endif

namespace metronova_cli {

// Installs the handlers for the rest of the program's life. Safe to call more than once.
void InstallInterruptHandlers();

// Called before a failure is reported. On Windows the console handler runs on a thread of its
// own and ends ffmpeg first, which breaks the pipe the render is writing: the failure that
// causes must not end the program before the handler does (with 130 and its one line), so while
// the handler runs this waits for it. Elsewhere, and when no interrupt came, it returns at once.
void AwaitInterruptHandler();

// A file that the interrupt handler removes while this object lives. On Linux the name is kept
// relative to an open folder (`folder_fd`), so it stays short and right whatever the current
// folder; elsewhere `name` is the whole path and `folder_fd` is ignored. Raises a runtime Error
// when every slot is taken or the name is too long to keep.
//
// A `folder` is removed with the files in it (not below), after every file slot.
class RemoveOnInterrupt {
 public:
  RemoveOnInterrupt(int folder_fd, const std::filesystem::path& name, bool folder = false);
  ~RemoveOnInterrupt();
  RemoveOnInterrupt(const RemoveOnInterrupt&) = delete;
  RemoveOnInterrupt& operator=(const RemoveOnInterrupt&) = delete;

 private:
  int slot_;
};

// A step that must not stop half-way, such as moving a sequence's frames into place: while an
// object of this class lives, an interrupt waits for it to end before removing anything and
// ending the program, which then finds the step done. The calling thread takes no interrupt
// meanwhile; one that came before the step began ends the program first.
class DeferInterrupts {
 public:
  DeferInterrupts();
  ~DeferInterrupts();
  DeferInterrupts(const DeferInterrupts&) = delete;
  DeferInterrupts& operator=(const DeferInterrupts&) = delete;

 private:
#if !defined(_WIN32)
  sigset_t previous_mask_;
#endif
};

}  // namespace metronova_cli
