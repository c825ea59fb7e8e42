#include "cli/probe/crash_guard.h"

#include <algorithm>
#include <array>
#include <cstdio>

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>
#if defined(__GLIBC__) && __has_include(<sys/rseq.h>)
#include <sys/rseq.h>
#endif
#endif

#include "cli/process/signal_names.h"

namespace metronova_cli {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define METRONOVA_KEEP_CRASH_HANDLERS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define METRONOVA_KEEP_CRASH_HANDLERS 1
#endif
#endif

#if defined(METRONOVA_KEEP_CRASH_HANDLERS)

void GuardAgainstCrashes(const std::string&) {}

#else

namespace {

char crash_message[8192];
size_t crash_message_length = 0;

void SetCrashMessage(const std::string& file) {
  const std::string text =
      "metronova: " + file + ": the program crashed while the module was loaded (";
  crash_message_length = std::min(text.size(), sizeof crash_message);
  std::copy(text.begin(), text.begin() + std::ptrdiff_t(crash_message_length), crash_message);
}

#if defined(_WIN32)

LONG WINAPI OnCrash(EXCEPTION_POINTERS* exception) {
  const unsigned long code = exception->ExceptionRecord->ExceptionCode;
  char tail[160];
  const int tail_length =
      std::snprintf(tail, sizeof tail, "%s)\n", ExceptionText(code).c_str());
  DWORD written = 0;
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  WriteFile(err, crash_message, DWORD(crash_message_length), &written, nullptr);
  WriteFile(err, tail, DWORD(std::max(tail_length, 0)), &written, nullptr);
  TerminateProcess(GetCurrentProcess(), 1);
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void GuardAgainstCrashes(const std::string& file) {
  SetCrashMessage(file);
  SetUnhandledExceptionFilter(OnCrash);
}

#else

// A damaged module can map itself over the dynamic loader or the C library. The handler then
// touches neither: on x86-64 it makes the two system calls itself; elsewhere it calls through
// pointers taken before any module was loaded (a first call through the lazily bound PLT would
// need the dynamic loader). Volatile, so that the compiler cannot turn them back into direct
// calls.
#if !defined(__x86_64__)
ssize_t (*volatile write_now)(int, const void*, size_t) = nullptr;
void (*volatile exit_now)(int) = nullptr;
#endif

void WriteRaw(const void* data, size_t size) {
#if defined(__x86_64__)
  long result;
  asm volatile("syscall"
               : "=a"(result)
               : "a"(1L), "D"(long(STDERR_FILENO)), "S"(data), "d"(size)
               : "rcx", "r11", "memory");
  (void)result;
#else
  [[maybe_unused]] const ssize_t ignored = write_now(STDERR_FILENO, data, size);
#endif
}

[[noreturn]] void ExitRaw(int status) {
#if defined(__x86_64__)
  for (;;) asm volatile("syscall" : : "a"(231L), "D"(long(status)) : "rcx", "r11", "memory");
#else
  exit_now(status);
  for (;;) {
  }
#endif
}

// The length of a text, without the C library.
size_t RawLength(const char* text) {
  size_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

void OnCrash(int signal) {
  const char* words = SignalWords(signal);
  if (words == nullptr) words = "a fatal signal";
  WriteRaw(crash_message, crash_message_length);
  WriteRaw(words, RawLength(words));
  WriteRaw(")\n", 2);
  ExitRaw(1);
}

}  // namespace

void GuardAgainstCrashes(const std::string& file) {
  SetCrashMessage(file);
#if !defined(__x86_64__)
  write_now = ::write;
  exit_now = ::_exit;
#endif
  // Its own stack, so that a stack overflow can still be reported.
  static std::array<char, 64 * 1024> stack;
  stack_t alternate{};
  alternate.ss_sp = stack.data();
  alternate.ss_size = stack.size();
  ::sigaltstack(&alternate, nullptr);
  struct sigaction action {};
  action.sa_handler = OnCrash;
  action.sa_flags = SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGSYS})
    ::sigaction(signal, &action, nullptr);
#if defined(__GLIBC__) && defined(__x86_64__) && __has_include(<sys/rseq.h>)
  // The kernel updates this thread's restartable-sequence area on every return to it; a module
  // that maps itself over that area would turn the report above into a second crash (SIGSEGV
  // sent by the kernel). The thread stops using it: the C library then asks the kernel for the
  // processor it runs on instead.
  if (__rseq_size > 0) {
    void* area = static_cast<char*>(__builtin_thread_pointer()) + __rseq_offset;
    // The length registered: the whole record, or what the C library names.
    if (::syscall(SYS_rseq, area, sizeof(struct rseq), RSEQ_FLAG_UNREGISTER, RSEQ_SIG) != 0) {
      ::syscall(SYS_rseq, area, __rseq_size, RSEQ_FLAG_UNREGISTER, RSEQ_SIG);
    }
  }
#endif
}

#endif

#endif  // METRONOVA_KEEP_CRASH_HANDLERS

}  // namespace metronova_cli
