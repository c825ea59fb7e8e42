// ChildProcess on POSIX systems: vfork and execve, pipes, poll, waitpid.
#if !defined(_WIN32)

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

#include "cli/process/child_process.h"
#include "cli/process/signal_names.h"
#include "refhost/error.h"

extern "C" char** environ;

namespace metronova_cli {
namespace {

using refhost::RuntimeError;

refhost::Error SpawnFailure(const std::string& what) {
  return RuntimeError("cannot start a child process: " + what + ": " + std::strerror(errno));
}

// A descriptor away from 0 to 3, so that moving it onto the child's 0, 1, 2 or 3 never leaves it
// where it already is (which would keep its close-on-exec mark).
int HighCopy(int fd) {
  const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 10);
  if (copy < 0) throw SpawnFailure("a descriptor");
  return copy;
}

void CloseDescriptor(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Closes the descriptors on every way out of the constructor.
struct SpawnDescriptors {
  std::vector<int> fds;
  ~SpawnDescriptors() {
    for (int fd : fds)
      if (fd >= 0) close(fd);
  }
  int Add(int fd) {
    fds.push_back(fd);
    return fd;
  }
  int Take(int fd) {
    for (int& held : fds)
      if (held == fd) return std::exchange(held, -1);
    return -1;
  }
};

// An unnamed file for the child's standard error, readable afterwards.
int UnnamedErrorFile() {
  std::FILE* file = std::tmpfile();
  if (file == nullptr) throw SpawnFailure("a file for its messages");
  const int fd = fcntl(fileno(file), F_DUPFD_CLOEXEC, 10);
  const int copy_error = errno;
  std::fclose(file);
  errno = copy_error;
  if (fd < 0) throw SpawnFailure("a file for its messages");
  return fd;
}

// Waits for the child, however often a signal interrupts the wait.

int WaitForChild(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 0x7f00;  // as if it exited with 127
  }
  return status;
}

ChildEnd EndOf(int status) {
  ChildEnd end;
  if (WIFSIGNALED(status)) {
    end.crashed = true;
    end.signal = WTERMSIG(status);
    end.crash = SignalText(end.signal);
  }
  end.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return end;
}

// Everything the child does between vfork and execve, prepared beforehand: the child shares
// this process's memory until it execs, so it may only make system calls.
struct ExecPlan {
  const char* program;
  char* const* argv;
  char* const* envp;
  int fds[4];  // become the child's 0, 1, 2 and 3 (-1: no 3)
  bool isolated;
  pid_t parent;
  // Where the child writes its errno when it cannot start the program: a pipe closed on exec,
  // so that the parent reads the error, or nothing once the program runs. A pipe rather than
  // memory shared through vfork: where vfork is fork (under ThreadSanitizer, say), the child's
  // writes to memory never reach the parent.
  int report_fd;
};

[[noreturn]] void ReportAndExit(const ExecPlan& plan) noexcept {
  const int error = errno;
  while (write(plan.report_fd, &error, sizeof error) < 0 && errno == EINTR) {
  }
  _exit(127);
}

// The child's errno from the report pipe's reading end, once every writing end is closed: 0 when
// the program started.
int ExecError(int report_fd) {
  int error = 0;
  ssize_t got = 0;
  while ((got = read(report_fd, &error, sizeof error)) < 0 && errno == EINTR) {
  }
  return got == ssize_t(sizeof error) ? error : 0;
}

[[noreturn]] void ExecChild(ExecPlan& plan) noexcept {
  // Signals are blocked (SpawnChild): first every handler of this program goes back to the
  // default, so that no signal runs one in the child. Ignored signals stay ignored across exec,
  // except SIGPIPE (ignored while writing to pipes), and every one for an isolated child.
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal == SIGKILL || signal == SIGSTOP) continue;
    struct sigaction now {};
    if (sigaction(signal, nullptr, &now) != 0 || now.sa_handler == SIG_DFL) continue;
    if (now.sa_handler == SIG_IGN && !plan.isolated && signal != SIGPIPE) continue;
    sigaction(signal, &plain, nullptr);
  }
#if defined(__linux__)
  // Killed when the thread that started it ends (the command's main thread starts every child):
  // whatever ends the command, SIGKILL included, ends its children too. A parent gone already
  // (before the request took hold) leaves this child to init: it stops here.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != plan.parent) _exit(127);
#endif
  if (plan.isolated) setpgid(0, 0);
  for (int target = 0; target < 4; ++target) {
    if (plan.fds[target] >= 0 && dup2(plan.fds[target], target) < 0) ReportAndExit(plan);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execve(plan.program, plan.argv, plan.envp);
  ReportAndExit(plan);
}

// Starts the child with every signal blocked around vfork, so that none reaches it before its
// handlers are reset; this thread's mask is restored after.
pid_t SpawnChild(ExecPlan& plan) {
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  const pid_t pid = vfork();
  if (pid == 0) ExecChild(plan);
  const int spawn_error = errno;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  errno = spawn_error;
  return pid;
}

long long FileSize(int fd) {
  struct stat info {};
  return fd >= 0 && fstat(fd, &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

void SetNonBlocking(int fd) {
  if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

}  // namespace

std::filesystem::path RunningProgram() { return "/proc/self/exe"; }

ChildProcess::ChildProcess(const std::filesystem::path& program,
                           const std::vector<std::string>& arguments, const ChildOptions& options)
    : options_(options) {
  SpawnDescriptors fds;
  int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1};
  if (options.feed) {
    if (pipe2(in_pipe, O_CLOEXEC) != 0) throw SpawnFailure("pipe");
    fds.Add(in_pipe[0]);
    fds.Add(in_pipe[1]);
  }
  if (options.drain) {
    if (pipe2(out_pipe, O_CLOEXEC) != 0) throw SpawnFailure("pipe");
    fds.Add(out_pipe[0]);
    fds.Add(out_pipe[1]);
  }
  const int errors_fd = options.keep_errors ? fds.Add(UnnamedErrorFile()) : -1;
  const int null_fd = fds.Add(open("/dev/null", O_RDWR | O_CLOEXEC));
  if (null_fd < 0) throw SpawnFailure("/dev/null");
  const int child_in = fds.Add(HighCopy(in_pipe[0] >= 0 ? in_pipe[0] : null_fd));
  const int child_out = fds.Add(HighCopy(out_pipe[1] >= 0 ? out_pipe[1] : null_fd));
  const int child_err = fds.Add(HighCopy(errors_fd >= 0 ? errors_fd : null_fd));
  const int child_pass = options.pass_fd >= 0 ? fds.Add(HighCopy(options.pass_fd)) : -1;
  int report[2] = {-1, -1};
  if (pipe2(report, O_CLOEXEC) != 0) throw SpawnFailure("pipe");
  fds.Add(report[0]);
  fds.Add(report[1]);
  const int child_report = fds.Add(HighCopy(report[1]));

  std::vector<std::string> argv_text;
  argv_text.push_back(options.name.empty() ? program.string() : options.name);
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : argv_text) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const std::string program_text = program.string();
  ExecPlan plan{program_text.c_str(),
                argv.data(),
                environ,
                {child_in, child_out, child_err, child_pass},
                options.isolated,
                getpid(),
                child_report};
  const pid_t pid = SpawnChild(plan);
  if (pid < 0) throw SpawnFailure(program.string());
  // The writing ends close here, so that the read ends when the child has started or failed.
  close(fds.Take(report[1]));
  close(fds.Take(child_report));
  if (const int error = ExecError(report[0]); error != 0) {
    WaitForChild(pid);
    errno = error;
    throw SpawnFailure(program.string());
  }
  pid_ = pid;
  // This process keeps its ends; the rest close with `fds`.
  input_ = fds.Take(in_pipe[1]);
  output_ = fds.Take(out_pipe[0]);
  errors_ = fds.Take(errors_fd);
  if (options.stall_timeout.count() > 0) {
    // Waited on with poll (Ready): reads and writes never block past the stall timeout.
    SetNonBlocking(input_);
    SetNonBlocking(output_);
  }
}

void ChildProcess::Release() { CloseDescriptor(errors_); }

void ChildProcess::CloseInput() { CloseDescriptor(input_); }
void ChildProcess::CloseOutput() { CloseDescriptor(output_); }

void ChildProcess::Kill() {
  if (pid_ <= 0 || finished_) return;
  if (options_.isolated) kill(-pid_t(pid_), SIGKILL);
  kill(pid_t(pid_), SIGKILL);
  Wait();
}

ChildEnd ChildProcess::Wait() {
  if (!finished_) {
    end_ = EndOf(WaitForChild(pid_t(pid_)));
    finished_ = true;
  }
  return end_;
}

bool ChildProcess::Write(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    if (!Ready(input_, POLLOUT)) return false;
    const ssize_t n = write(input_, bytes, size);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;  // EPIPE: the child is gone (SIGPIPE is ignored while writing)
    bytes += n;
    size -= std::size_t(n);
  }
  return true;
}

bool ChildProcess::Read(void* data, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(data);
  while (size > 0) {
    if (!Ready(output_, POLLIN)) return false;
    const ssize_t n = read(output_, bytes, size);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= std::size_t(n);
  }
  return true;
}

std::string ChildProcess::ReadAll() {
  std::string text;
  char buffer[4096];
  for (;;) {
    if (!Ready(output_, POLLIN)) break;
    const ssize_t n = read(output_, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    text.append(buffer, std::size_t(n));
  }
  return text;
}

bool ChildProcess::MessagesFlooded() const { return FileSize(errors_) > kMostChildMessages; }

bool ChildProcess::Ready(int fd, short events) {
  const auto stall = options_.stall_timeout;
  if (stall.count() <= 0 || fd < 0) return true;
  const auto since = std::chrono::steady_clock::now();
  for (;;) {
    if (MessagesFlooded())
      return Stop(Flooded());
    pollfd wait{fd, events, 0};
    // Short slices, so that a flood of messages is caught before it fills a disk.
    const int ready = poll(&wait, 1, 20);
    if (ready > 0 || (ready < 0 && errno != EINTR)) return true;  // the call itself tells what
    if (std::chrono::steady_clock::now() - since >= stall) {
      return Stop(NoProgress(stall));
    }
  }
}

ChildEnd ChildProcess::Finish() {
  CloseInput();
  CloseOutput();
  const auto stall = options_.stall_timeout;
  if (stall.count() > 0 && pid_ > 0) {
    // Progress while it finishes is what it writes: its file (descriptor 3) and its messages.
    auto since = std::chrono::steady_clock::now();
    long long written = FileSize(options_.pass_fd) + FileSize(errors_);
    while (!finished_) {
      int status = 0;
      if (waitpid(pid_t(pid_), &status, WNOHANG) == pid_t(pid_)) {
        end_ = EndOf(status);
        finished_ = true;
        break;
      }
      if (MessagesFlooded()) {
        Stop(Flooded());
        break;
      }
      const long long now_written = FileSize(options_.pass_fd) + FileSize(errors_);
      if (now_written != written) {
        written = now_written;
        since = std::chrono::steady_clock::now();
      } else if (std::chrono::steady_clock::now() - since >= stall) {
        Stop(NoProgress(stall));
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  return Wait();
}

void ChildProcess::DrainOutput(std::size_t max_output, std::string& output) {
  char buffer[4096];
  while (output_ >= 0) {
    const ssize_t got = read(output_, buffer, sizeof buffer);
    if (got > 0) {
      if (output.size() < max_output) output.append(buffer, std::size_t(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got == 0) CloseOutput();  // the child closed it
    return;
  }
}

bool ChildProcess::AwaitOutput(std::size_t max_output, std::string& output) {
  if (output_ >= 0) {
    fcntl(output_, F_SETFL, fcntl(output_, F_GETFL) | O_NONBLOCK);
    pollfd wait{output_, POLLIN, 0};
    poll(&wait, 1, 20);
    DrainOutput(max_output, output);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  int status = 0;
  if (waitpid(pid_t(pid_), &status, WNOHANG) != pid_t(pid_)) return false;
  end_ = EndOf(status);
  finished_ = true;
  return true;
}

std::string ChildProcess::ErrorText() const {
  if (errors_ < 0) return {};
  std::string text;
  char buffer[4096];
  off_t at = 0;
  for (;;) {
    const ssize_t n = pread(errors_, buffer, sizeof buffer, at);
    if (n <= 0) break;
    text.append(buffer, std::size_t(n));
    at += n;
    // The tail is what matters; a child that talks a lot keeps only its last 64 KiB here.
    if (text.size() > 65536) text.erase(0, text.size() - 65536);
  }
  return text;
}

}  // namespace metronova_cli

#endif
