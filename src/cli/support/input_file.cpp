/*
 * Opens an input file, checks through the open descriptor that it is a regular file within its
 * kind's cap, and then either reads it whole or reports its size. Both public entry points build a
 * CheckedFile, whose constructor does all the checking, so a constructed object stands for an
 * accepted file. The checks use the descriptor and not the path, so the file examined is the one
 * ReadInputFile reads. Failures surface as InputFileError without the path.
 */
#include "cli/support/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace metronova_cli {
namespace {

// `name` carries its article because messages put it straight after "not "; `largest` is
// inclusive, so a file of exactly that size is accepted.
struct KindLimits {
  const char* name;
  std::uint64_t largest;
};

// Caps well above any real file of the kind: a tempo map of a long song with a change on every
// beat is a few hundred KiB, a project a page of settings and keyframes.
KindLimits LimitsOf(InputKind kind) {
  switch (kind) {
    case InputKind::kTempoMap: return {"a tempo map file", std::uint64_t(4) << 20};
    case InputKind::kAnyTempoMap: return {"a tempo map file", std::uint64_t(2) << 30};
    case InputKind::kProject: return {"a project file", std::uint64_t(4) << 20};
    case InputKind::kFootage: return {"a video file", UINT64_MAX};
    case InputKind::kAudio: return {"a sound file", std::uint64_t(2) << 30};
    case InputKind::kProbeRecord: return {"a probe record", std::uint64_t(64) << 10};
  }
  // Reached only by a value outside the enumerators; the cap of 0 then refuses any file that holds
  // bytes.
  return {"a file", 0};
}

// Uses a larger unit only when it divides the size exactly, so no message rounds a cap: 4194304
// becomes "4 MiB", while 1536 stays "1536 bytes".
std::string SizeText(std::uint64_t bytes) {
  if (bytes >= (std::uint64_t(1) << 30) && bytes % (std::uint64_t(1) << 30) == 0)
    return std::to_string(bytes >> 30) + " GiB";
  if (bytes >= (std::uint64_t(1) << 20) && bytes % (std::uint64_t(1) << 20) == 0)
    return std::to_string(bytes >> 20) + " MiB";
  if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

#if defined(_WIN32)
using StatRecord = struct _stat64;
int StatOf(int fd, StatRecord* info) { return _fstat64(fd, info); }
int CloseFd(int fd) { return _close(fd); }
long long ReadFd(int fd, char* into, std::size_t size) {
  // _read takes an unsigned count and returns an int, so one call asks for at most 1 GiB; the
  // caller's loop fetches the rest.
  return _read(fd, into, unsigned(size > (1u << 30) ? (1u << 30) : size));
}
#else
using StatRecord = struct stat;
int StatOf(int fd, StatRecord* info) { return fstat(fd, info); }
int CloseFd(int fd) { return close(fd); }
long long ReadFd(int fd, char* into, std::size_t size) { return read(fd, into, size); }
#endif


// An open descriptor of a checked file, closed on every way out.
class CheckedFile {
 public:
  CheckedFile(const std::filesystem::path& path, InputKind kind) {
    const KindLimits limits = LimitsOf(kind);
#if defined(_WIN32)
    fd_ = _wopen(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
#else
    // O_NONBLOCK lets the open of a FIFO without a writer return, so that its type can be checked.
    // O_NOCTTY keeps a terminal from becoming the controlling one, and O_CLOEXEC keeps the
    // descriptor out of programs started by exec.
    fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
#endif
    if (fd_ < 0) {
      // Saved at once, since building the messages below may change errno.
      const int error = errno;
      if (error == ENOENT) throw InputFileError("no such file");
#if !defined(_WIN32)
      if (error == ELOOP) throw InputFileError("a loop of symbolic links");
#endif
      throw InputFileError(std::string("cannot be opened: ") + std::strerror(error));
    }
    StatRecord info{};
    if (StatOf(fd_, &info) != 0)
      throw InputFileError(std::string("cannot be read: ") + std::strerror(errno));
    if ((unsigned(info.st_mode) & S_IFMT) != S_IFREG) {
      const char* what = NotRegularKind(unsigned(info.st_mode));
      // The first letter tells the two forms of NotRegularKind apart: "not a regular file" stands
      // alone, while "a FIFO" becomes "is a FIFO, not a tempo map file". A new kind there must
      // keep to this.
      throw InputFileError(what[0] == 'n' ? std::string(what)
                                          : std::string("is ") + what + ", not " + limits.name);
    }
    size_ = std::uint64_t(info.st_size);
    if (size_ > limits.largest) throw TooLarge(limits);
#if !defined(_WIN32)
    // Non-blocking mode was wanted for the open alone; the other status flags are kept.
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
#endif
  }
  ~CheckedFile() {
    if (fd_ >= 0) CloseFd(fd_);
  }
  CheckedFile(const CheckedFile&) = delete;
  CheckedFile& operator=(const CheckedFile&) = delete;

  static InputFileError TooLarge(const KindLimits& limits) {
    return InputFileError("larger than " + SizeText(limits.largest) + "; not " + limits.name);
  }

  int fd() const { return fd_; }
  std::uint64_t size() const { return size_; }

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

}  // namespace

const char* InputKindName(InputKind kind) { return LimitsOf(kind).name; }
std::uint64_t LargestInput(InputKind kind) { return LimitsOf(kind).largest; }

const char* NotRegularKind(unsigned mode) {
#if !defined(_WIN32)
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
#endif
  if ((mode & S_IFMT) == S_IFDIR) return "a directory";
  return "not a regular file";
}

std::string ReadInputFile(const std::filesystem::path& path, InputKind kind) {
  const CheckedFile file(path, kind);
  const std::uint64_t largest = LimitsOf(kind).largest;
  std::string bytes;
  bytes.resize(std::size_t(file.size()) + 1);  // one more, to see a file that grew
  std::size_t held = 0;
  for (;;) {
    // A full buffer means the file has outgrown its size at opening. For a probe record (cap
    // 65536) that was 100 bytes, the buffer goes from 101 to 202 and on up to 65537, where the one
    // byte past the cap is enough to refuse the file.
    if (held == bytes.size()) {
      if (held > largest) throw CheckedFile::TooLarge(LimitsOf(kind));
      bytes.resize(std::min<std::uint64_t>(largest + 1, bytes.size() * 2));
    }
    const long long got = ReadFd(file.fd(), bytes.data() + held, bytes.size() - held);
    // A signal interrupted the read before any byte arrived, so it is simply tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw InputFileError(std::string("cannot be read: ") + std::strerror(errno));
    if (got == 0) break;
    held += std::size_t(got);
  }
  if (held > largest) throw CheckedFile::TooLarge(LimitsOf(kind));
  // Drops the spare byte, and the unused tail too if the file shrank after it was opened.
  bytes.resize(held);
  return bytes;
}

std::uint64_t CheckInputFile(const std::filesystem::path& path, InputKind kind) {
  // The temporary closes its descriptor as this statement ends, so the caller gets a size and no
  // hold on the file.
  return CheckedFile(path, kind).size();
}

}  // namespace metronova_cli
