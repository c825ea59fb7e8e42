#include "cli/process/interruption.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <io.h>
#include <stdio.h>
#include <windows.h>

#include "cli/process/child_process.h"
#else
#include <fcntl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#endif

#include "refhost/error.h"

namespace metronova_cli {
namespace {

using Char = std::filesystem::path::value_type;

// Files in flight at once: one per frame job writing an image (at most 256 jobs) and one per
// video, with room to spare. Slots take address space only until they are used.
constexpr int kSlots = 1024;
constexpr std::size_t kNameLength = 4096;

enum SlotState : int { kFree = 0, kFilling = 1, kLive = 2 };

struct Slot {
  std::atomic<int> state{kFree};
  bool folder = false;
  int folder_fd = -1;
  Char name[kNameLength] = {};
};

Slot slots[kSlots];
static_assert(std::atomic<int>::is_always_lock_free, "the handler reads slot states lock-free");

#if !defined(_WIN32)
// The files in a folder, with system calls alone (safe in a signal handler).
void EmptyFolder(int parent_fd, const char* name) {
  const int fd = openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return;
  alignas(8) char buffer[4096];
  for (;;) {
    const long got = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
    if (got <= 0) break;
    for (long at = 0; at < got;) {
      // struct linux_dirent64: inode (8), offset (8), record length (2), type (1), name.
      unsigned short length = 0;
      std::memcpy(&length, buffer + at + 16, sizeof length);
      const char* entry = buffer + at + 19;
      if (std::strcmp(entry, ".") != 0 && std::strcmp(entry, "..") != 0) unlinkat(fd, entry, 0);
      at += length;
    }
  }
  close(fd);
}

// Frame jobs may still add a file while this runs: the folder is emptied again until it goes.
void RemoveFolder(int parent_fd, const char* name) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    EmptyFolder(parent_fd, name);
    if (unlinkat(parent_fd, name, AT_REMOVEDIR) == 0 || errno != ENOTEMPTY) return;
  }
}
#endif

void RemoveLiveFiles() {
  for (const bool folders : {false, true}) {
    for (Slot& slot : slots) {
      if (slot.state.load(std::memory_order_acquire) != kLive || slot.folder != folders) continue;
#if defined(_WIN32)
      if (folders) {
        std::error_code ec;
        std::filesystem::remove_all(slot.name, ec);  // the console handler runs on a thread
      } else {
        _wremove(slot.name);
      }
#else
      if (folders) {
        RemoveFolder(slot.folder_fd, slot.name);
      } else {
        unlinkat(slot.folder_fd, slot.name, 0);
      }
#endif
    }
  }
}

void WriteLine(const char* text) {
#if defined(_WIN32)
  _write(2, text, unsigned(std::strlen(text)));
#else
  // Nothing useful is left to do when standard error cannot be written.
  [[maybe_unused]] const auto written = write(2, text, std::strlen(text));
#endif
}

std::atomic<bool> handler_running{false};
std::atomic<int> deferring{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

void Pause() {
#if defined(_WIN32)
  Sleep(1);
#else
  const timespec millisecond{0, 1000000};
  nanosleep(&millisecond, nullptr);
#endif
}

extern "C" void OnInterrupt(int signal_number) {
  handler_running = true;
  // A step that must not stop half-way finishes first (DeferInterrupts).
  while (deferring.load() > 0) Pause();
#if defined(_WIN32)
  // A child writing one of the files holds it open, and an open file cannot go on Windows.
  EndAllChildren();
#endif
  RemoveLiveFiles();
  if (signal_number == SIGINT) {
    WriteLine("metronova: interrupted\n");
    std::_Exit(130);
  }
  WriteLine("metronova: terminated\n");
  std::_Exit(143);
}

#if defined(_WIN32)
// Ctrl-C and Ctrl-Break in the console are the interrupt; closing the console, logging off and
// shutting down end the program as SIGTERM does. Runs on a thread of its own, which ends the
// whole program.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: OnInterrupt(SIGINT); return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: OnInterrupt(SIGTERM); return TRUE;
    default: return FALSE;
  }
}
#endif

}  // namespace

DeferInterrupts::DeferInterrupts() {
#if !defined(_WIN32)
  sigset_t interrupts;
  sigemptyset(&interrupts);
  sigaddset(&interrupts, SIGINT);
  sigaddset(&interrupts, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &interrupts, &previous_mask_);
#endif
  ++deferring;
  if (handler_running) {
    // The handler began before this step: it ends the program; the step must not begin.
    --deferring;
    for (;;) Pause();
  }
}

DeferInterrupts::~DeferInterrupts() {
  --deferring;
#if !defined(_WIN32)
  pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
#endif
}

void AwaitInterruptHandler() {
#if defined(_WIN32)
  if (handler_running) Sleep(INFINITE);  // the handler ends the program
#endif
}

void InstallInterruptHandlers() {
#if defined(_WIN32)
  static const bool installed = SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != 0;
  (void)installed;
  std::signal(SIGTERM, OnInterrupt);
#else
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // While one signal is handled the other waits, so that the files are removed once.
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  std::signal(SIGXFSZ, SIG_IGN);
#endif
}

RemoveOnInterrupt::RemoveOnInterrupt(int folder_fd, const std::filesystem::path& name, bool folder)
    : slot_(-1) {
  const auto& text = name.native();
  if (text.size() >= kNameLength) {
    throw refhost::RuntimeError("the temporary file name " + name.string() + " is too long");
  }
  for (int i = 0; i < kSlots && slot_ < 0; ++i) {
    int expected = kFree;
    if (slots[i].state.compare_exchange_strong(expected, kFilling)) slot_ = i;
  }
  if (slot_ < 0) throw refhost::RuntimeError("too many files are being written at once");
  Slot& slot = slots[slot_];
  slot.folder = folder;
  slot.folder_fd = folder_fd;
  std::memcpy(slot.name, text.c_str(), (text.size() + 1) * sizeof(Char));
  slot.state.store(kLive, std::memory_order_release);
}

RemoveOnInterrupt::~RemoveOnInterrupt() {
  slots[slot_].state.store(kFree, std::memory_order_release);
}

}  // namespace metronova_cli
