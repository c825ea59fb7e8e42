/*
 * Puts signal numbers and Windows exception codes into words by searching two constant tables; the
 * Words functions return pointers to string literals without allocating, and the Text functions
 * build a std::string around them.
 */
#include "cli/process/signal_names.h"

#include <csignal>
#include <cstdio>

namespace metronova_cli {
namespace {

struct Named {
  // Wider than int because a code such as 0xC0000005 does not fit a 32-bit signed type, and the
  // braces of the table would refuse to narrow it.
  long long number;
  const char* words;
};

// Windows has none of these but SIGSEGV, SIGILL, SIGFPE and SIGABRT; the rest are POSIX's.
constexpr Named kSignals[] = {
    {SIGSEGV, "SIGSEGV, segmentation fault"},
    {SIGILL, "SIGILL, illegal instruction"},
    {SIGFPE, "SIGFPE, arithmetic exception"},
    {SIGABRT, "SIGABRT, aborted"},
#if !defined(_WIN32)
    {SIGBUS, "SIGBUS, bus error"},
    {SIGTRAP, "SIGTRAP, trace trap"},
    {SIGKILL, "SIGKILL, killed"},
    {SIGSYS, "SIGSYS, bad system call"},
#endif
};

constexpr Named kExceptions[] = {
    {0xC0000005, "access violation"},       {0xC000001D, "illegal instruction"},
    {0xC00000FD, "stack overflow"},         {0xC0000094, "integer division by zero"},
    {0xC0000096, "privileged instruction"}, {0xC0000409, "fail-fast exit"},
    {0xC0000374, "heap corruption"},        {0x80000003, "breakpoint"},
};

}  // namespace

const char* SignalWords(int signal) {
  for (const Named& named : kSignals)
    if (named.number == signal) return named.words;
  return nullptr;
}

std::string SignalText(int signal) {
  const char* words = SignalWords(signal);
  return words != nullptr ? words : "signal " + std::to_string(signal);
}

const char* ExceptionWords(unsigned long code) {
  for (const Named& named : kExceptions)
    if (named.number == static_cast<long long>(code)) return named.words;
  return "exception";
}

std::string ExceptionText(unsigned long code) {
  char hex[16];
  // Zero-padded to eight digits, so 5 gives 0x00000005: 10 characters and the terminator, within
  // the 16 bytes; snprintf cuts a longer value.
  std::snprintf(hex, sizeof hex, "0x%08lX", code);
  return std::string("exception ") + hex + ", " + ExceptionWords(code);
}

}  // namespace metronova_cli
