// ChildProcess on POSIX systems: posix_spawn, pipes, waitpid.
#if !defined(_WIN32)

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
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

void SetSignals(posix_spawnattr_t& attributes, bool isolated) {
  // The child starts with no signal blocked, and with default handling of the signals this
  // program catches (Ctrl-C, to clean up) or ignores (SIGPIPE, while writing to pipes); an
  // isolated child with default handling of every signal, in a group of its own.
  sigset_t none, defaults;
  sigemptyset(&none);
  if (isolated) {
    sigfillset(&defaults);
  } else {
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
  }
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (isolated) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  posix_spawnattr_setflags(&attributes, flags);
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

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, child_in, 0);
  posix_spawn_file_actions_adddup2(&actions, child_out, 1);
  posix_spawn_file_actions_adddup2(&actions, child_err, 2);
  if (child_pass >= 0) posix_spawn_file_actions_adddup2(&actions, child_pass, 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  SetSignals(attributes, options.isolated);

  std::vector<std::string> argv_text;
  argv_text.push_back(options.name.empty() ? program.string() : options.name);
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : argv_text) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned =
      posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) {
    errno = spawned;
    throw SpawnFailure(program.string());
  }
  pid_ = pid;
  // This process keeps its ends; the rest close with `fds`.
  input_ = fds.Take(in_pipe[1]);
  output_ = fds.Take(out_pipe[0]);
  errors_ = fds.Take(errors_fd);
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
    const ssize_t n = write(input_, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // EPIPE: the child is gone (SIGPIPE is ignored while writing)
    bytes += n;
    size -= std::size_t(n);
  }
  return true;
}

bool ChildProcess::Read(void* data, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(data);
  while (size > 0) {
    const ssize_t n = read(output_, bytes, size);
    if (n < 0 && errno == EINTR) continue;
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
    const ssize_t n = read(output_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, std::size_t(n));
  }
  return text;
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
