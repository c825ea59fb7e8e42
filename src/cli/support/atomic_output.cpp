#include "cli/support/atomic_output.h"

#include <cerrno>
#include <cstring>
#include <random>
#include <utility>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "cli/process/interruption.h"
#include "refhost/error.h"

namespace metronova_cli {
namespace {

namespace fs = std::filesystem;
using refhost::InputError;
using refhost::RuntimeError;

std::string Quoted(const fs::path& path) {
  // Appended piece by piece: "\"" + text + "\"" draws a false -Wrestrict from GCC 12 at -O3.
  std::string quoted = "\"";
  quoted += path.string();
  quoted += '"';
  return quoted;
}

// A name of the same short length whatever the destination is called, so that any legal
// destination name works.
fs::path TemporaryName() {
  static std::random_device random;
  char name[32];
  std::snprintf(name, sizeof name, ".metronova-%08x.tmp", unsigned(random()));
  return name;
}

// What kind of thing an existing file that is not a regular file is, for messages.
const char* KindOf(fs::file_type type) {
  switch (type) {
    case fs::file_type::fifo: return "a FIFO";
    case fs::file_type::character: return "a character device";
    case fs::file_type::block: return "a block device";
    case fs::file_type::socket: return "a socket";
    default: return "not a regular file";
  }
}

// `path` with symbolic links in its last part followed, so that a link is written through.
fs::path FollowLinks(const fs::path& path, const std::string& where) {
  fs::path at = path;
  for (int hops = 0;; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(at, ec))) return at;
    // The kernel gives up after 40 links; so does this.
    if (hops == 40) throw InputError(where + ": a loop of symbolic links");
    const fs::path link = fs::read_symlink(at, ec);
    if (ec) return at;
    at = link.is_absolute() ? link : at.parent_path() / link;
  }
}

}  // namespace

AtomicOutputFile::AtomicOutputFile(const fs::path& path, std::string option)
    : path_(path), option_(std::move(option)) {
  const std::string where = option_ + " " + Quoted(path_);
  target_ = FollowLinks(path_, where);
  std::error_code ec;
  const fs::file_status status = fs::status(target_, ec);
  if (ec && ec == std::errc::too_many_symbolic_link_levels) {
    throw InputError(where + ": a loop of symbolic links");
  }
  if (fs::is_directory(status)) {
    throw InputError(where + ": is a directory; expected a file name");
  }
  if (fs::exists(status) && !fs::is_regular_file(status)) {
    throw InputError(where + ": exists and is " + KindOf(status.type()) +
                     ", not a file it can replace");
  }
  folder_ = target_.has_parent_path() ? target_.parent_path() : fs::path(".");
  const auto folder_error = [&](int error) {
    if (error == ENOENT)
      return InputError(where + ": the folder " + Quoted(folder_) + " does not exist");
    if (error == ELOOP) return InputError(where + ": a loop of symbolic links");
    if (error == ENOTDIR) return InputError(where + ": " + Quoted(folder_) + " is not a folder");
    return InputError(where + ": cannot write in the folder " + Quoted(folder_) + ": " +
                      std::strerror(error));
  };
#if defined(_WIN32)
  if (!fs::is_directory(folder_, ec)) throw folder_error(fs::exists(folder_) ? ENOTDIR : ENOENT);
  // Whether the folder takes a new file, tried now so that the answer comes before any work.
  try {
    CreateNamedTemporary();
  } catch (const refhost::Error& e) {
    throw InputError(where + ": cannot write in the folder " + Quoted(folder_) + ": " + e.what());
  }
  std::fclose(std::exchange(file_, nullptr));
  fs::remove(temporary_, ec);
  temporary_.clear();
  remove_on_interrupt_.reset();
#else
  folder_fd_ = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd_ < 0) throw folder_error(errno);
  // A name the folder cannot hold would fail only at the final rename, after all the work.
  const long longest_name = fpathconf(folder_fd_, _PC_NAME_MAX);
  const std::size_t name_length = target_.filename().string().size();
  if (longest_name > 0 && name_length > std::size_t(longest_name)) {
    close(folder_fd_);
    throw InputError(where + ": a name of " + std::to_string(name_length) + " bytes, longer " +
                     "than the " + std::to_string(longest_name) + " its folder takes");
  }
#if defined(O_TMPFILE)
  unnamed_fd_ = openat(folder_fd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (unnamed_fd_ >= 0) {
    unnamed_ = true;
    return;
  }
  // A file system without unnamed files answers one of these; any other answer is the folder's.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    const int error = errno;
    close(folder_fd_);
    throw folder_error(error);
  }
#endif
  if (faccessat(folder_fd_, ".", W_OK | X_OK, AT_EACCESS) != 0) {
    const int error = errno;
    close(folder_fd_);
    throw folder_error(error);
  }
#endif
}

AtomicOutputFile::~AtomicOutputFile() {
  if (file_ != nullptr) std::fclose(file_);
#if !defined(_WIN32)
  if (unnamed_fd_ >= 0) close(unnamed_fd_);
  if (!temporary_.empty() && !committed_) unlinkat(folder_fd_, temporary_.c_str(), 0);
  if (folder_fd_ >= 0) close(folder_fd_);
#else
  std::error_code ec;
  if (!temporary_.empty() && !committed_) fs::remove(temporary_, ec);
#endif
}

#if defined(_WIN32)
namespace {

// Creates `name` for writing, open to deletion by others: the interrupt handler removes it while
// a render thread or ffmpeg may still be writing it (it goes when the last handle closes).
// Returns a descriptor, or -1 with errno set.
int CreateRemovableFile(const fs::path& name) {
  const HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    errno = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS      ? EEXIST
            : error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND ? ENOENT
            : error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL    ? ENOSPC
                                                                             : EACCES;
    return -1;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
  if (fd < 0) CloseHandle(handle);
  return fd;
}

}  // namespace
#endif

const fs::path& AtomicOutputFile::NamedTemporary() {
  if (file_ == nullptr) stream();
  return temporary_;
}

std::string AtomicOutputFile::Failure(const std::string& what) const {
  return "cannot write " + Quoted(path_) + ": " + what;
}

void AtomicOutputFile::CreateNamedTemporary() {
  for (int attempt = 0; attempt < 16 && file_ == nullptr; ++attempt) {
#if defined(_WIN32)
    const fs::path name = folder_ / TemporaryName();
    remove_on_interrupt_ = std::make_unique<RemoveOnInterrupt>(-1, name);
    const int fd = CreateRemovableFile(name);
#else
    const fs::path name = TemporaryName();
    remove_on_interrupt_ = std::make_unique<RemoveOnInterrupt>(folder_fd_, name);
    const int fd = openat(folder_fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
#endif
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      remove_on_interrupt_.reset();
      throw RuntimeError(Failure(std::strerror(errno)));
    }
    temporary_ = name;
#if defined(_WIN32)
    file_ = _fdopen(fd, "wb");
#else
    file_ = fdopen(fd, "wb");
#endif
    if (file_ == nullptr) throw RuntimeError(Failure(std::strerror(errno)));
  }
  if (file_ == nullptr) throw RuntimeError(Failure("no temporary file name is free"));
}

std::FILE* AtomicOutputFile::stream() {
  if (file_ != nullptr) return file_;
#if !defined(_WIN32)
  if (unnamed_) {
    file_ = fdopen(unnamed_fd_, "wb");
    if (file_ == nullptr) throw RuntimeError(Failure(std::strerror(errno)));
    unnamed_fd_ = -1;  // the stream owns it now
    return file_;
  }
#endif
  CreateNamedTemporary();
  return file_;
}

void AtomicOutputFile::Commit() {
  std::FILE* f = stream();
  errno = 0;
  if (std::fflush(f) != 0 || std::ferror(f)) {
    throw RuntimeError(Failure(errno != 0 ? std::strerror(errno) : "a write failed"));
  }
#if defined(_WIN32)
  if (std::fclose(std::exchange(file_, nullptr)) != 0) {
    throw RuntimeError(Failure(std::strerror(errno)));
  }
  std::error_code ec;
  fs::rename(temporary_, target_, ec);
  if (ec && fs::exists(target_)) {
    // Where renaming cannot replace a file, the old one goes first.
    fs::remove(target_, ec);
    fs::rename(temporary_, target_, ec);
  }
  if (ec) throw RuntimeError(Failure("cannot move it into place: " + ec.message()));
#else
  // On disk before it gets its name, so that a power cut cannot leave an empty file behind.
  if (fsync(fileno(f)) != 0 && errno != EINVAL) throw RuntimeError(Failure(std::strerror(errno)));
  if (unnamed_) {
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fileno(f));
    for (int attempt = 0; attempt < 16 && temporary_.empty(); ++attempt) {
      const fs::path name = TemporaryName();
      remove_on_interrupt_ = std::make_unique<RemoveOnInterrupt>(folder_fd_, name);
      int linked = linkat(AT_FDCWD, self, folder_fd_, name.c_str(), AT_SYMLINK_FOLLOW);
      // Without /proc, a privileged process can still name the file by its descriptor.
      if (linked != 0 && errno == ENOENT) {
        linked = linkat(fileno(f), "", folder_fd_, name.c_str(), AT_EMPTY_PATH);
      }
      if (linked == 0) temporary_ = name;
      else if (errno != EEXIST) throw RuntimeError(Failure(std::strerror(errno)));
    }
    if (temporary_.empty()) throw RuntimeError(Failure("no temporary file name is free"));
  }
  const std::string target_name = target_.filename().string();
  if (renameat(folder_fd_, temporary_.c_str(), folder_fd_, target_name.c_str()) != 0) {
    throw RuntimeError(Failure("cannot move it into place: " + std::string(std::strerror(errno))));
  }
  fsync(folder_fd_);  // the new name on disk too; a folder that cannot be synced is no error
  std::fclose(std::exchange(file_, nullptr));
#endif
  committed_ = true;
  remove_on_interrupt_.reset();
}

}  // namespace metronova_cli
