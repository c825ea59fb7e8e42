#include "cli/probe/module_probe.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__GLIBC__) && __has_include(<sys/rseq.h>)
#include <sys/rseq.h>
#endif
extern char** environ;
#endif

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "refhost/effect_params.h"
#include "refhost/error.h"
#include "refhost/host.h"
#include "refhost/module_file.h"
#include "refhost/module_loader.h"

namespace metronova_cli {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kProbeCommand[] = "probe-module";
constexpr double kDefaultTimeoutSeconds = 10;

// ---------------------------------------------------------------------------------------------
// File identity and the cache

struct Identity {
  uint64_t size = 0;
  long long mtime = 0;  // in the file clock's ticks
};

std::optional<Identity> IdentityOf(const std::filesystem::path& path) {
  std::error_code ec;
  Identity id;
  id.size = std::filesystem::file_size(path, ec);
  if (ec) return std::nullopt;
  const auto time = std::filesystem::last_write_time(path, ec);
  if (ec) return std::nullopt;
  id.mtime = static_cast<long long>(time.time_since_epoch().count());
  return id;
}

// The XXH3-128 hash of the file's bytes in hexadecimal, read a piece at a time.
std::optional<std::string> ContentHash(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> state(XXH3_createState(),
                                                                 &XXH3_freeState);
  if (!state || XXH3_128bits_reset(state.get()) != XXH_OK) return std::nullopt;
  std::vector<char> buffer(1 << 20);
  while (in) {
    in.read(buffer.data(), std::streamsize(buffer.size()));
    if (in.gcount() > 0) XXH3_128bits_update(state.get(), buffer.data(), size_t(in.gcount()));
  }
  if (in.bad()) return std::nullopt;
  const XXH128_hash_t hash = XXH3_128bits_digest(state.get());
  char text[33];
  std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(hash.high64),
                static_cast<unsigned long long>(hash.low64));
  return std::string(text);
}

std::filesystem::path SelfPath() {
#if defined(_WIN32)
  std::vector<wchar_t> buffer(32768);
  const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
  if (length == 0 || length == buffer.size()) return {};
  return std::filesystem::path(std::wstring(buffer.data(), length));
#else
  return "/proc/self/exe";  // the running program, even if its file has been replaced
#endif
}

std::optional<std::filesystem::path> CacheDirectory() {
#if defined(_WIN32)
  const wchar_t* base = _wgetenv(L"LOCALAPPDATA");
  if (base == nullptr || *base == 0) return std::nullopt;
  return std::filesystem::path(base) / "metronova" / "module-probe";
#else
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg != nullptr && xdg[0] == '/')
    return std::filesystem::path(xdg) / "metronova" / "module-probe";
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return std::nullopt;
  return std::filesystem::path(home) / ".cache" / "metronova" / "module-probe";
#endif
}

// What a passed verdict's entry holds: the module's and this program's identities.
std::optional<std::string> EntryText(const Identity& module) {
  const auto program = IdentityOf(SelfPath());
  if (!program) return std::nullopt;
  return "metronova module probe 1\nmodule " + std::to_string(module.size) + " " +
         std::to_string(module.mtime) + "\nprogram " + std::to_string(program->size) + " " +
         std::to_string(program->mtime) + "\n";
}

bool CachedAsPassed(const std::filesystem::path& entry, const std::string& text) {
  std::ifstream in(entry, std::ios::binary);
  if (!in) return false;
  std::string held(text.size() + 1, '\0');
  in.read(held.data(), std::streamsize(held.size()));
  return size_t(in.gcount()) == text.size() && held.compare(0, text.size(), text) == 0;
}

// Written beside the entry and renamed into place, so a reader sees all of it or none.
void RememberPassed(const std::filesystem::path& entry, const std::string& text) {
  std::error_code ec;
  std::filesystem::create_directories(entry.parent_path(), ec);
  if (ec) return;
#if defined(_WIN32)
  const unsigned long pid = GetCurrentProcessId();
#else
  const unsigned long pid = static_cast<unsigned long>(::getpid());
#endif
  std::filesystem::path temporary = entry;
  temporary += "." + std::to_string(pid) + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) {
      std::filesystem::remove(temporary, ec);
      return;
    }
  }
  std::filesystem::rename(temporary, entry, ec);
  if (ec) std::filesystem::remove(temporary, ec);
}

// ---------------------------------------------------------------------------------------------
// The child

struct ChildRun {
  bool started = false;
  bool timed_out = false;
  bool crashed = false;
  std::string crash;  // the signal or exception, in words
  long long exit_code = 0;
  std::string output;  // what it printed, up to a bound
};

constexpr size_t kMaxOutput = 64 * 1024;

double TimeoutSeconds() {
  const char* text = std::getenv("METRONOVA_PROBE_TIMEOUT");
  if (text == nullptr || *text == 0) return kDefaultTimeoutSeconds;
  char* end = nullptr;
  const double seconds = std::strtod(text, &end);
  if (end == text || *end != 0 || !(seconds > 0) || seconds > 86400) {
    throw refhost::InputError(std::string("METRONOVA_PROBE_TIMEOUT \"") + text +
                              "\": expected seconds above 0, at most 86400");
  }
  return seconds;
}

#if defined(_WIN32)

std::string ExceptionText(unsigned long code) {
  switch (code) {
    case 0xC0000005: return "access violation";
    case 0xC000001D: return "illegal instruction";
    case 0xC00000FD: return "stack overflow";
    case 0xC0000094: return "integer division by zero";
    case 0xC0000096: return "privileged instruction";
    case 0xC0000409: return "fail-fast exit";
    case 0xC0000374: return "heap corruption";
    case 0x80000003: return "breakpoint";
    default: return "exception";
  }
}

// One argument as the C runtime splits a command line: in quotes, backslashes before a quote
// doubled.
std::wstring QuotedArgument(const std::wstring& argument) {
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

ChildRun RunChild(const std::filesystem::path& program, const std::filesystem::path& module,
                  Clock::duration limit) {
  ChildRun run;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return run;
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nul;
  startup.hStdOutput = write_end;
  startup.hStdError = nul;
  // The path as given (the child starts in this directory), so that its messages read the same.
  std::wstring command = QuotedArgument(program.wstring()) + L" " +
                         std::wstring(std::begin(kProbeCommand), std::end(kProbeCommand) - 1) +
                         L" -- " + QuotedArgument(module.wstring());
  PROCESS_INFORMATION process{};
  // A crash ends the child quietly instead of offering a debugger; the child inherits the mode.
  const UINT previous_mode =
      SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  const BOOL created = CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE,
                                      CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
  SetErrorMode(previous_mode);
  CloseHandle(write_end);
  if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
  if (!created) {
    CloseHandle(read_end);
    return run;
  }
  run.started = true;
  CloseHandle(process.hThread);

  auto drain = [&] {
    DWORD available = 0;
    while (PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
      char buffer[4096];
      DWORD got = 0;
      if (!ReadFile(read_end, buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr) ||
          got == 0) {
        break;
      }
      if (run.output.size() < kMaxOutput) run.output.append(buffer, got);
    }
  };
  const auto deadline = Clock::now() + limit;
  for (;;) {
    drain();
    if (WaitForSingleObject(process.hProcess, 5) == WAIT_OBJECT_0) break;
    if (Clock::now() >= deadline) {
      TerminateProcess(process.hProcess, 1);
      WaitForSingleObject(process.hProcess, 5000);
      run.timed_out = true;
      break;
    }
  }
  drain();
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  CloseHandle(read_end);
  if (!run.timed_out && ((code & 0xF0000000u) == 0xC0000000u || code == 0x80000003u)) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
    run.crashed = true;
    run.crash = std::string("exception ") + hex + ", " + ExceptionText(code);
  }
  run.exit_code = code;
  return run;
}

#else

std::string SignalText(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV, segmentation fault";
    case SIGBUS: return "SIGBUS, bus error";
    case SIGILL: return "SIGILL, illegal instruction";
    case SIGFPE: return "SIGFPE, arithmetic exception";
    case SIGABRT: return "SIGABRT, aborted";
    case SIGTRAP: return "SIGTRAP, trace trap";
    case SIGKILL: return "SIGKILL, killed";
    case SIGSYS: return "SIGSYS, bad system call";
    default: return "signal " + std::to_string(signal);
  }
}

ChildRun RunChild(const std::filesystem::path& program, const std::filesystem::path& module,
                  Clock::duration limit) {
  ChildRun run;
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A group of its own, so that a time-out ends whatever the module started too; signals as a
  // new program has them.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  const std::string program_text = program.string();
  // The path as given (the child starts in this directory), so that its messages read the same.
  const std::string module_text = module.string();
  std::string command = kProbeCommand, separator = "--";
  char* argv[] = {const_cast<char*>(program_text.c_str()), command.data(), separator.data(),
                  const_cast<char*>(module_text.c_str()), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program_text.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(pipe_ends[1]);
  if (spawned != 0) {
    ::close(pipe_ends[0]);
    return run;
  }
  run.started = true;

  const int fd = pipe_ends[0];
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  bool open = true;
  auto drain = [&] {
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got > 0) {
        if (run.output.size() < kMaxOutput) run.output.append(buffer, size_t(got));
        continue;
      }
      if (got == 0) open = false;
      if (got < 0 && errno == EINTR) continue;
      return;
    }
  };
  const auto deadline = Clock::now() + limit;
  int status = 0;
  for (;;) {
    if (open) {
      pollfd wait{fd, POLLIN, 0};
      ::poll(&wait, 1, 20);
      drain();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (Clock::now() >= deadline) {
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      run.timed_out = true;
      break;
    }
  }
  drain();
  ::close(fd);
  if (!run.timed_out && WIFSIGNALED(status)) {
    run.crashed = true;
    run.crash = SignalText(WTERMSIG(status));
  }
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

#endif

// Where the child was: the last "stage" line, and whether it printed its verdict: "done", or the
// error the host raised ("input-error TEXT" or "error TEXT").
struct ChildReport {
  std::string stage;
  bool done = false;
  std::optional<refhost::Error> error;
};

ChildReport ReadReport(const std::string& output) {
  ChildReport report;
  size_t at = 0;
  while (at < output.size()) {
    size_t end = output.find('\n', at);
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(at, end - at);
    if (line.rfind("stage ", 0) == 0) report.stage = line.substr(6);
    if (line == "done") report.done = true;
    if (line.rfind("input-error ", 0) == 0) report.error = refhost::InputError(line.substr(12));
    if (line.rfind("error ", 0) == 0) report.error = refhost::RuntimeError(line.substr(6));
    at = end + 1;
  }
  return report;
}

// Where it happened, in words: after "crashed" and after "did not"; and whether it was the
// system loader's part (the file is not a usable module) or the module's own commands.
struct Place {
  std::string crashed;
  std::string stuck;
  bool loading;
};

Place PlaceOf(const std::string& stage) {
  if (stage == "register") {
    return {"in PluginDataEntryFunction2", "return from PluginDataEntryFunction2", false};
  }
  if (stage == "global-setup") return {"in its global setup", "finish its global setup", false};
  if (stage == "params-setup") {
    return {"in its parameter setup", "finish its parameter setup", false};
  }
  if (stage == "about") return {"in its about command", "finish its about command", false};
  if (stage == "unload") return {"while being unloaded", "finish unloading", true};
  return {"while being loaded", "finish loading", true};
}

std::string SecondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

// ---------------------------------------------------------------------------------------------
// The last line of defence: a module can pass its trial and still crash later (a damaged module
// may crash only with some address layouts). The crash is then reported in one line and the
// program exits with status 1 instead of dying by the signal. Sanitizer builds keep their own
// handlers, which report more.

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
  const int tail_length = std::snprintf(tail, sizeof tail, "exception 0x%08lX, %s)\n", code,
                                        ExceptionText(code).c_str());
  DWORD written = 0;
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  WriteFile(err, crash_message, DWORD(crash_message_length), &written, nullptr);
  WriteFile(err, tail, DWORD(std::max(tail_length, 0)), &written, nullptr);
  TerminateProcess(GetCurrentProcess(), 1);
  return EXCEPTION_EXECUTE_HANDLER;
}

void GuardAgainstCrashes(const std::string& file) {
  SetCrashMessage(file);
  SetUnhandledExceptionFilter(OnCrash);
}

#else

std::string_view SignalWords(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV, segmentation fault)\n";
    case SIGBUS: return "SIGBUS, bus error)\n";
    case SIGILL: return "SIGILL, illegal instruction)\n";
    case SIGFPE: return "SIGFPE, arithmetic exception)\n";
    case SIGSYS: return "SIGSYS, bad system call)\n";
    default: return "a fatal signal)\n";
  }
}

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

void OnCrash(int signal) {
  const std::string_view words = SignalWords(signal);
  WriteRaw(crash_message, crash_message_length);
  WriteRaw(words.data(), words.size());
  ExitRaw(1);
}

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

#if defined(_WIN32)
// In the child: an exception nothing handles ends it at once with the exception's code, without
// the system's crash handling (under wine, a debugger that prints to the parent's error stream).
LONG WINAPI EndOnException(EXCEPTION_POINTERS* exception) {
  TerminateProcess(GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}
#endif

void RunProbe(const std::string& module) {
#if defined(_WIN32)
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(EndOnException);
#else
  // A crash here is expected and reported by the parent; it leaves no core file behind.
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
#endif
  const auto say = [](const char* line) {
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  };
  try {
    {
      say("stage load");
      refhost::Host host(module);
      say("stage register");
      if (host.Register() == PF_Err_NONE) {
        say("stage global-setup");
        if (host.GlobalSetup().err == PF_Err_NONE) {
          say("stage params-setup");
          if (refhost::SetupParams(host).err == PF_Err_NONE) {
            say("stage about");
            host.About();
          }
        }
      }
      say("stage unload");
    }
    say("done");
  } catch (const refhost::Error& e) {
    const bool input = e.kind() == refhost::Error::Kind::kInput;
    say((std::string(input ? "input-error " : "error ") + e.what()).c_str());
  } catch (const std::exception& e) {
    say((std::string("error ") + e.what()).c_str());
  }
}

}  // namespace

void ProbeModule(const std::filesystem::path& module) {
  // What the host refuses without running any code is refused here the same way.
  refhost::CheckLoadable(refhost::ReadModuleFile(module));
  const std::string file = module.string();
  GuardAgainstCrashes(file);

  std::optional<std::filesystem::path> entry;
  std::optional<std::string> entry_text;
  if (const auto directory = CacheDirectory()) {
    const auto identity = IdentityOf(module);
    const auto hash = ContentHash(module);
    if (identity && hash) {
      entry = *directory / (*hash + ".passed");
      entry_text = EntryText(*identity);
      if (entry_text && CachedAsPassed(*entry, *entry_text)) return;
    }
  }

  const double seconds = TimeoutSeconds();
  const std::filesystem::path self = SelfPath();
  if (self.empty()) return;  // no way to run the child: load in this process as before
  const ChildRun run =
      RunChild(self, module,
               std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
  if (!run.started) return;
  const ChildReport report = ReadReport(run.output);
  if (report.done && !run.crashed && !run.timed_out && run.exit_code == 0) {
    if (entry && entry_text) RememberPassed(*entry, *entry_text);
    return;
  }
  // An ordinary error, as the host raised it in the child. Loading the module here to meet it
  // again could go another way: a damaged module need not fail the same way twice.
  if (report.error && !run.crashed && !run.timed_out) throw *report.error;

  const Place place = PlaceOf(report.stage);
  std::string what;
  if (run.timed_out) {
    what = "the module did not " + place.stuck + " within " + SecondsText(seconds) + " s";
  } else if (run.crashed) {
    what = "the module crashed " + place.crashed + " (" + run.crash + ")";
  } else if (report.stage.empty()) {
    return;  // the child did not get as far as the module: nothing learned, load as before
  } else {
    what = "the module ended the program " + place.crashed + " (exit status " +
           std::to_string(run.exit_code) + ")";
  }
  if (place.loading) {
    throw refhost::InputError(file + ": " + what +
                              "; the file is damaged or not a module for this system");
  }
  throw refhost::RuntimeError(file + ": " + what);
}

void AddProbeCommand(CLI::App& app) {
  auto module = std::make_shared<std::string>();
  CLI::App* command = app.add_subcommand(
      kProbeCommand, "Load a module, set it up and report how far it got (run by the command)");
  command->group("");  // not listed in --help
  command->add_option("MODULE", *module, "The module file")->required();
  command->callback([module] { RunProbe(*module); });
}

}  // namespace metronova_cli
