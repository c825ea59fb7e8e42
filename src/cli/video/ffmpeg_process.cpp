/*
 * Finds programs on PATH and runs one as a child process joined to this one by pipes. The
 * constructor prepares the descriptors, spawns the child and keeps this process's ends; Write and
 * Read then move bytes, and Finish closes the pipes and collects the exit status. The child's
 * messages go to an unlinked temporary file rather than a pipe, so they cannot fill up and block
 * it while nobody reads them. ErrorTail reads that file back, and the destructor cleans up
 * whatever Finish has not. The Windows branch has stubs that refuse or report nothing.
 */
#include "cli/video/ffmpeg_process.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "refhost/error.h"

namespace metronova_cli {

namespace fs = std::filesystem;
using refhost::InputError;
using refhost::RuntimeError;

#if defined(_WIN32)

bool VideoSupported() { return false; }
std::optional<fs::path> FindProgram(const std::string&) { return std::nullopt; }
fs::path RequireProgram(const std::string&, const std::string& what) {
  throw InputError(what + ": video is not supported by the Windows build of metronova; write " +
                   "an image sequence (-o frame_%04d.pam) or use the Linux build");
}
// Since this throws, no object ever exists here for the member functions below to work on.
ChildProcess::ChildProcess(const fs::path&, const std::vector<std::string>&, int, int) {
  throw InputError("video is not supported by the Windows build of metronova");
}
ChildProcess::~ChildProcess() = default;
bool ChildProcess::Write(const void*, std::size_t) { return false; }
bool ChildProcess::Read(void*, std::size_t) { return false; }
int ChildProcess::Finish() { return 1; }
std::string ChildProcess::ErrorTail(std::size_t) const { return {}; }
std::string ChildProcess::ReadAll() { return {}; }

#else

extern "C" char** environ;

namespace {

// A descriptor away from 0 to 3, so that moving it onto the child's 0, 1, 2 or 3 never leaves it
// where it already is (which would keep its close-on-exec mark).
int HighCopy(int fd) {
  // Gives the lowest free descriptor from 10 up. The original stays open, so both need closing.
  const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 10);
  if (copy < 0)
    throw RuntimeError(std::string("cannot start a child process: ") + std::strerror(errno));
  return copy;
}

// Setting the descriptor to -1 makes a second call harmless, as when the destructor runs after
// Finish; closing the old number again could hit a file opened since.
void CloseIf(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Closes the descriptors on every way out of the constructor.
struct FdList {
  std::vector<int> fds;
  ~FdList() {
    // An entry of -1 has been handed over to the object, or was never opened.
    for (int fd : fds)
      if (fd >= 0) close(fd);
  }
  int Add(int fd) {
    fds.push_back(fd);
    return fd;
  }
};

}  // namespace

bool VideoSupported() { return true; }

std::optional<fs::path> FindProgram(const std::string& program) {
  const char* path = std::getenv("PATH");
  // An unset or empty PATH falls back to the usual system folders.
  std::string_view rest = path != nullptr && *path != '\0' ? path : "/usr/local/bin:/usr/bin:/bin";
  for (;;) {
    const std::size_t colon = rest.find(':');
    const std::string_view folder = rest.substr(0, colon);
    // An empty element means the current folder, as in "/a::/b".
    const fs::path candidate = fs::path(folder.empty() ? "." : std::string(folder)) / program;
    std::error_code ec;
    // The error_code form makes an unreadable folder count as a miss instead of throwing, and the
    // search goes on.
    if (fs::is_regular_file(candidate, ec) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

fs::path RequireProgram(const std::string& program, const std::string& what) {
  if (auto found = FindProgram(program)) return *found;
  throw InputError(what + ": needs " + program + ", which is not on PATH (install the ffmpeg " +
                   "package)");
}

ChildProcess::ChildProcess(const fs::path& program, const std::vector<std::string>& arguments,
                           int pipes, int pass_fd) {
  FdList fds;
  int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1};
  const auto fail = [](const char* what) {
    return RuntimeError(std::string("cannot start a child process: ") + what + ": " +
                        std::strerror(errno));
  };
  if ((pipes & kFeed) != 0) {
    // Close-on-exec matters here: a child that inherited the writing end of its own input would
    // never see that input end.
    if (pipe2(in_pipe, O_CLOEXEC) != 0) throw fail("pipe");
    fds.Add(in_pipe[0]);
    fds.Add(in_pipe[1]);
  }
  if ((pipes & kDrain) != 0) {
    if (pipe2(out_pipe, O_CLOEXEC) != 0) throw fail("pipe");
    fds.Add(out_pipe[0]);
    fds.Add(out_pipe[1]);
  }
  std::FILE* errors = std::tmpfile();
  if (errors == nullptr) throw fail("a file for its messages");
  // The copy keeps the unlinked file alive after fclose closes the stream's own descriptor. errno
  // is saved around fclose, which may change it, so that the message below gives the reason for a
  // failed copy.
  const int errors_fd = fcntl(fileno(errors), F_DUPFD_CLOEXEC, 10);
  const int copy_error = errno;
  std::fclose(errors);
  errno = copy_error;
  if (errors_fd < 0) throw fail("a file for its messages");
  fds.Add(errors_fd);
  const int null_fd = fds.Add(open("/dev/null", O_RDWR | O_CLOEXEC));
  if (null_fd < 0) throw fail("/dev/null");
  // A side without a pipe gets /dev/null, so the child neither reads this program's input nor
  // writes to its output.
  const int child_in = fds.Add(HighCopy(in_pipe[0] >= 0 ? in_pipe[0] : null_fd));
  const int child_out = fds.Add(HighCopy(out_pipe[1] >= 0 ? out_pipe[1] : null_fd));
  const int child_pass = pass_fd >= 0 ? fds.Add(HighCopy(pass_fd)) : -1;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 leaves the new descriptor without the close-on-exec mark, so 0 to 2, and 3 when asked
  // for, survive into the program while the high copies close.
  posix_spawn_file_actions_adddup2(&actions, child_in, 0);
  posix_spawn_file_actions_adddup2(&actions, child_out, 1);
  posix_spawn_file_actions_adddup2(&actions, errors_fd, 2);
  if (child_pass >= 0) posix_spawn_file_actions_adddup2(&actions, child_pass, 3);
  // The child starts with default signal handling (this program catches Ctrl-C to clean up).
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t none;
  sigemptyset(&none);
  // A blocked signal stays blocked across exec, so the child gets an empty mask instead of this
  // thread's.
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> argv_text;
  argv_text.push_back(program.filename().string());
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers lead into argv_text, which must not grow or change from here until the spawn.
  for (std::string& argument : argv_text) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned =
      posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) {
    // posix_spawn returns its error instead of setting errno, and fail reads errno.
    errno = spawned;
    throw fail(program.c_str());
  }
  pid_ = pid;
  // Keep this process's ends; the rest close with `fds`.
  for (int& fd : fds.fds) {
    // Taking the descriptor out of the list keeps FdList from closing it. The child's ends do
    // close here; a copy of its output end left open would keep Read from ever seeing the end.
    if (fd == in_pipe[1]) input_ = std::exchange(fd, -1);
    else if (fd == out_pipe[0]) output_ = std::exchange(fd, -1);
    else if (fd == errors_fd) errors_ = std::exchange(fd, -1);
  }
}

ChildProcess::~ChildProcess() {
  CloseIf(input_);
  CloseIf(output_);
  // A child not yet waited for is killed and then reaped, so that it does not stay behind as a
  // zombie. After Finish its process id may belong to another process and must not be signalled.
  if (pid_ > 0 && !finished_) {
    kill(pid_t(pid_), SIGKILL);
    int status = 0;
    while (waitpid(pid_t(pid_), &status, 0) < 0 && errno == EINTR) {
    }
  }
  CloseIf(errors_);
}

bool ChildProcess::Write(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    // A pipe may take fewer bytes than offered, so the loop goes on from where the last write
    // stopped.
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
    // On false the front of the buffer may already hold part of the data.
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

int ChildProcess::Finish() {
  // The child can be waited for once, so later calls return the kept status.
  if (finished_) return status_;
  // Both ends close before the wait: a child reading its input sees the end, and one still writing
  // gets a broken pipe instead of blocking on a full one. Output still wanted must be read before
  // this call.
  CloseIf(input_);
  CloseIf(output_);
  int status = 0;
  while (waitpid(pid_t(pid_), &status, 0) < 0) {
    if (errno != EINTR) {
      status = 0x7f00;  // exited 127
      break;
    }
  }
  finished_ = true;
  // A child ended by SIGKILL, signal 9, gives 137.
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return status_;
}

std::string ChildProcess::ErrorTail(std::size_t max_lines) const {
  std::string text;
  char buffer[4096];
  off_t at = 0;
  for (;;) {
    // The descriptor shares its file position with the child's standard error. pread leaves that
    // position alone, so reading while the child runs does not move where it writes next.
    const ssize_t n = pread(errors_, buffer, sizeof buffer, at);
    if (n <= 0) break;
    text.append(buffer, std::size_t(n));
    at += n;
    // The tail is what matters; a child that talks a lot keeps only its last 64 KiB here.
    if (text.size() > 65536) text.erase(0, text.size() - 65536);
  }
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    // A carriage return ends a line too; the empty piece inside "\r\n" is dropped as noise.
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    const bool noise = line.empty() || line.rfind("Conversion failed", 0) == 0 ||
                       line.rfind("Exiting normally", 0) == 0;
    if (!noise) lines.push_back(line);
    start = end + 1;
  }
  // With five lines and a limit of three, the first two go.
  if (lines.size() > max_lines) lines.erase(lines.begin(), lines.end() - long(max_lines));
  std::string joined;
  for (const std::string& line : lines) joined += (joined.empty() ? "" : "; ") + line;
  return joined;
}

#endif

}  // namespace metronova_cli
