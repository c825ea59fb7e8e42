// ChildProcess on Windows: CreateProcess and anonymous pipes.
#if defined(_WIN32)

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "cli/process/child_process.h"
#include "cli/process/signal_names.h"
#include "refhost/error.h"

namespace metronova_cli {
namespace {

HANDLE AsHandle(void* handle) { return static_cast<HANDLE>(handle); }

void CloseIfOpen(void*& handle) {
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(AsHandle(handle));
  handle = nullptr;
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

// Closes the handles on every way out of the constructor.
struct SpawnHandles {
  void* handles[5] = {};
  ~SpawnHandles() {
    for (void*& handle : handles) CloseIfOpen(handle);
  }
};

refhost::Error SpawnFailure(const std::filesystem::path& program) {
  return refhost::RuntimeError("cannot start a child process: " + program.string() +
                               ": Windows error " + std::to_string(GetLastError()));
}

// How the process ended, from its exit code: an exception's code, or the code it exited with.
ChildEnd EndOfProcess(HANDLE process) {
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  ChildEnd end;
  if ((code & 0xF0000000u) == 0xC0000000u || code == 0x80000003u) {
    end.crashed = true;
    end.crash = ExceptionText(code);
  }
  end.exit_code = code;
  return end;
}

// Ends the process; waits a while for the system to take it down, never forever.
void Terminate(HANDLE process) {
  TerminateProcess(process, 1);
  WaitForSingleObject(process, 5000);
}

// Moves all of `size` bytes through `call` (ReadFile or WriteFile), at most `piece` at a time;
// false when a call fails or moves nothing (the other end has gone).
template <class Call>
bool WholeTransfer(void* data, std::size_t size, std::size_t piece, const Call& call) {
  auto* bytes = static_cast<unsigned char*>(data);
  while (size > 0) {
    DWORD done = 0;
    const DWORD part = DWORD(std::min(size, piece));
    if (!call(bytes, part, &done) || done == 0) return false;
    bytes += done;
    size -= done;
  }
  return true;
}

long long SteadyTicks() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

long long FileSizeOf(HANDLE file) {
  LARGE_INTEGER size{};
  return file != nullptr && GetFileSizeEx(file, &size) ? size.QuadPart : 0;
}

// All the child has read and written (files, pipes, devices), to tell whether it is moving.
unsigned long long IoDone(HANDLE process) {
  IO_COUNTERS io{};
  if (!GetProcessIoCounters(process, &io)) return 0;
  return io.ReadTransferCount + io.WriteTransferCount + io.OtherTransferCount;
}

// The stall timeout over one Read or Write. Anonymous pipes cannot be polled for room, so a
// timer of the system's thread pool looks every 20 ms and ends the child when no piece has
// moved for the timeout, or its messages flood; the blocked call then fails as the pipe breaks.
class TransferWatch {
 public:
  enum Verdict { kNone, kStalled, kFlooded };

  TransferWatch(HANDLE process, HANDLE errors, std::chrono::milliseconds stall)
      : process_(process),
        errors_(errors),
        stall_ticks_(std::chrono::duration_cast<std::chrono::steady_clock::duration>(stall).count()) {
    Moved();
    if (stall.count() <= 0 || process == nullptr) return;
    timer_ = CreateThreadpoolTimer(&TransferWatch::Look, this, nullptr);
    if (timer_ == nullptr) return;  // unwatched: the call blocks as the pipe does
    ULARGE_INTEGER in{};
    in.QuadPart = ULONGLONG(-LONGLONG(20 * 10000));  // relative, in 100 ns
    FILETIME due{in.LowPart, in.HighPart};
    SetThreadpoolTimer(timer_, &due, 20, 0);
  }
  ~TransferWatch() {
    if (timer_ == nullptr) return;
    SetThreadpoolTimer(timer_, nullptr, 0, 0);
    WaitForThreadpoolTimerCallbacks(timer_, TRUE);
    CloseThreadpoolTimer(timer_);
  }
  TransferWatch(const TransferWatch&) = delete;
  TransferWatch& operator=(const TransferWatch&) = delete;

  // Whether the watch is on: then transfers go in small pieces, each one progress.
  bool on() const { return timer_ != nullptr; }
  void Moved() { last_ = SteadyTicks(); }
  Verdict verdict() const { return verdict_.load(); }

 private:
  static void CALLBACK Look(PTP_CALLBACK_INSTANCE, void* context, PTP_TIMER) {
    auto* self = static_cast<TransferWatch*>(context);
    if (self->verdict_.load() != kNone) return;
    Verdict found = kNone;
    if (FileSizeOf(self->errors_) > kMostChildMessages) {
      found = kFlooded;
    } else if (SteadyTicks() - self->last_.load() >= self->stall_ticks_) {
      found = kStalled;
    }
    if (found == kNone) return;
    self->verdict_ = found;
    TerminateProcess(self->process_, 1);
  }

  HANDLE process_;
  HANDLE errors_;
  long long stall_ticks_;
  std::atomic<long long> last_{0};
  std::atomic<Verdict> verdict_{kNone};
  PTP_TIMER timer_ = nullptr;
};

// Pieces of a watched transfer: each one that moves is progress.
constexpr std::size_t kWatchedPiece = 64 << 10;
constexpr std::size_t kWholePiece = std::size_t(1) << 30;

// The job every child joins: closed with this program, however it ends, it ends them too.
HANDLE ChildJob() {
  static const HANDLE job = [] {
    HANDLE created = CreateJobObjectW(nullptr, nullptr);
    if (created != nullptr) {
      JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
      limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
      SetInformationJobObject(created, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
    return created;
  }();
  return job;
}

// A file for the child's standard error: unnamed to everyone else, gone when the last handle
// to it closes. Null when none can be made; the messages are then discarded.
HANDLE NewErrorFile(SECURITY_ATTRIBUTES* inherit) {
  wchar_t folder[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH || GetTempFileNameW(folder, L"mtn", 0, name) == 0) {
    return nullptr;
  }
  const HANDLE file = CreateFileW(
      name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DeleteFileW(name);
    return nullptr;
  }
  return file;
}

}  // namespace

void EndAllChildren() {
  const HANDLE job = ChildJob();
  if (job == nullptr) return;
  TerminateJobObject(job, 1);
  // Ended processes let go of their files a moment later.
  for (int i = 0; i < 200; ++i) {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting,
                                   sizeof accounting, nullptr) ||
        accounting.ActiveProcesses == 0) {
      return;
    }
    Sleep(10);
  }
}

std::filesystem::path RunningProgram() {
  std::vector<wchar_t> buffer(32768);
  const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
  if (length == 0 || length == buffer.size()) return {};
  return std::filesystem::path(std::wstring(buffer.data(), length));
}

ChildProcess::ChildProcess(const std::filesystem::path& program,
                           const std::vector<std::string>& arguments, const ChildOptions& options)
    : options_(options) {
  if (options.pass_fd >= 0) {
    throw refhost::RuntimeError("cannot start a child process: " + program.string() +
                                ": passing a file is not supported on Windows");
  }
  SpawnHandles spawn;
  void*& nul = spawn.handles[0];
  void*& in_read = spawn.handles[1];
  void*& in_write = spawn.handles[2];
  void*& out_read = spawn.handles[3];
  void*& out_write = spawn.handles[4];
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, OPEN_EXISTING, 0, nullptr);
  HANDLE pipe_read = nullptr, pipe_write = nullptr;
  if (options.feed) {
    if (!CreatePipe(&pipe_read, &pipe_write, &inherit, 0)) throw SpawnFailure(program);
    in_read = pipe_read;
    in_write = pipe_write;
    SetHandleInformation(pipe_write, HANDLE_FLAG_INHERIT, 0);
  }
  if (options.drain) {
    if (!CreatePipe(&pipe_read, &pipe_write, &inherit, 0)) throw SpawnFailure(program);
    out_read = pipe_read;
    out_write = pipe_write;
    SetHandleInformation(pipe_read, HANDLE_FLAG_INHERIT, 0);
  }
  void* errors = options.keep_errors ? NewErrorFile(&inherit) : nullptr;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = AsHandle(options.feed ? in_read : nul);
  startup.hStdOutput = AsHandle(options.drain ? out_write : nul);
  startup.hStdError = AsHandle(errors != nullptr ? errors : nul);

  std::wstring command = QuotedArgument(
      options.name.empty() ? program.wstring() : std::filesystem::path(options.name).wstring());
  for (const std::string& argument : arguments)
    command += L" " + QuotedArgument(std::filesystem::path(argument).wstring());
  PROCESS_INFORMATION process{};
  // An isolated child that crashes ends quietly instead of offering a debugger; it inherits the
  // mode.
  const UINT previous_mode =
      options.isolated
          ? SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX)
          : 0;
  // Held until it has joined the job, so that nothing it starts escapes the job.
  const BOOL created =
      CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE,
                     CREATE_NO_WINDOW | CREATE_SUSPENDED, nullptr, nullptr, &startup, &process);
  if (options.isolated) SetErrorMode(previous_mode);
  if (!created) {
    if (errors != nullptr) CloseHandle(AsHandle(errors));
    throw SpawnFailure(program);
  }
  if (ChildJob() != nullptr) AssignProcessToJobObject(ChildJob(), process.hProcess);
  ResumeThread(process.hThread);
  CloseHandle(process.hThread);
  process_ = process.hProcess;
  errors_ = errors;
  if (errors != nullptr) SetHandleInformation(AsHandle(errors), HANDLE_FLAG_INHERIT, 0);
  input_ = std::exchange(in_write, nullptr);
  output_ = std::exchange(out_read, nullptr);
}

void ChildProcess::Release() {
  CloseIfOpen(process_);
  CloseIfOpen(errors_);
}

void ChildProcess::CloseInput() { CloseIfOpen(input_); }
void ChildProcess::CloseOutput() { CloseIfOpen(output_); }

void ChildProcess::Kill() {
  if (process_ == nullptr || finished_) return;
  Terminate(AsHandle(process_));
  end_ = EndOfProcess(AsHandle(process_));
  finished_ = true;
}

ChildEnd ChildProcess::Wait() {
  if (finished_) return end_;
  WaitForSingleObject(AsHandle(process_), INFINITE);
  end_ = EndOfProcess(AsHandle(process_));
  finished_ = true;
  return end_;
}

bool ChildProcess::Write(const void* data, std::size_t size) {
  TransferWatch watch(AsHandle(process_), AsHandle(errors_), options_.stall_timeout);
  const bool whole = WholeTransfer(const_cast<void*>(data), size,
                                   watch.on() ? kWatchedPiece : kWholePiece,
                                   [&](void* at, DWORD part, DWORD* done) {
                                     const BOOL moved = WriteFile(AsHandle(input_), at, part, done,
                                                                  nullptr);
                                     watch.Moved();
                                     return moved;
                                   });
  if (watch.verdict() == TransferWatch::kStalled) return Stop(NoProgress(options_.stall_timeout));
  if (watch.verdict() == TransferWatch::kFlooded) return Stop(Flooded());
  return whole;
}

bool ChildProcess::Read(void* data, std::size_t size) {
  TransferWatch watch(AsHandle(process_), AsHandle(errors_), options_.stall_timeout);
  const bool whole = WholeTransfer(data, size, watch.on() ? kWatchedPiece : kWholePiece,
                                   [&](void* at, DWORD part, DWORD* done) {
                                     const BOOL moved =
                                         ReadFile(AsHandle(output_), at, part, done, nullptr);
                                     watch.Moved();
                                     return moved;
                                   });
  if (watch.verdict() == TransferWatch::kStalled) return Stop(NoProgress(options_.stall_timeout));
  if (watch.verdict() == TransferWatch::kFlooded) return Stop(Flooded());
  return whole;
}

std::string ChildProcess::ReadAll() {
  std::string text;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(AsHandle(output_), buffer, sizeof buffer, &got, nullptr) && got > 0)
    text.append(buffer, got);
  return text;
}

void ChildProcess::DrainOutput(std::size_t max_output, std::string& output) {
  DWORD available = 0;
  while (output_ != nullptr &&
         PeekNamedPipe(AsHandle(output_), nullptr, 0, nullptr, &available, nullptr) &&
         available > 0) {
    char buffer[4096];
    DWORD got = 0;
    if (!ReadFile(AsHandle(output_), buffer, std::min<DWORD>(available, sizeof buffer), &got,
                  nullptr) ||
        got == 0) {
      break;
    }
    if (output.size() < max_output) output.append(buffer, got);
  }
}

bool ChildProcess::AwaitOutput(std::size_t max_output, std::string& output) {
  DrainOutput(max_output, output);
  return WaitForSingleObject(AsHandle(process_), 5) == WAIT_OBJECT_0;
}

bool ChildProcess::MessagesFlooded() const {
  return FileSizeOf(AsHandle(errors_)) > kMostChildMessages;
}

ChildEnd ChildProcess::Finish() {
  CloseInput();
  CloseOutput();
  const auto stall = options_.stall_timeout;
  if (stall.count() > 0 && process_ != nullptr && !finished_) {
    // Progress while it finishes is any I/O of its own (its file, its messages).
    auto since = std::chrono::steady_clock::now();
    unsigned long long done = IoDone(AsHandle(process_)) + FileSizeOf(AsHandle(errors_));
    while (WaitForSingleObject(AsHandle(process_), 20) == WAIT_TIMEOUT) {
      if (MessagesFlooded()) {
        Stop(Flooded());
        break;
      }
      const unsigned long long now_done =
          IoDone(AsHandle(process_)) + FileSizeOf(AsHandle(errors_));
      if (now_done != done) {
        done = now_done;
        since = std::chrono::steady_clock::now();
      } else if (std::chrono::steady_clock::now() - since >= stall) {
        Stop(NoProgress(stall));
        break;
      }
    }
  }
  return Wait();
}

std::string ChildProcess::ErrorText() const {
  if (errors_ == nullptr) return {};
  // The tail is what matters; a child that talks a lot keeps only its last 64 KiB here.
  constexpr LONGLONG kKept = 65536;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(AsHandle(errors_), &size)) return {};
  LARGE_INTEGER at{};
  at.QuadPart = std::max<LONGLONG>(0, size.QuadPart - kKept);
  std::string text(std::size_t(size.QuadPart - at.QuadPart), '\0');
  DWORD got = 0;
  // The child shares the file's position; it has ended (or been cut off) by the time this reads.
  if (!SetFilePointerEx(AsHandle(errors_), at, nullptr, FILE_BEGIN) ||
      !ReadFile(AsHandle(errors_), text.data(), DWORD(text.size()), &got, nullptr)) {
    return {};
  }
  text.resize(got);
  return text;
}

}  // namespace metronova_cli

#endif
