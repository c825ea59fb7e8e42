// A file that appears whole or not at all, for everything the command writes.
//
// On Linux the bytes go into an unnamed file (O_TMPFILE) in the destination's folder; only once
// they are complete and synced does it get a short temporary name (".metronova-XXXXXXXX.tmp",
// whatever the destination is called) and is renamed over the destination. A command that fails,
// crashes, hangs or is killed therefore leaves no file behind. Elsewhere, and on Linux file
// systems without unnamed files, the temporary file is created when the first byte is about to
// be written (after the work that precedes it, such as rendering) and removed on every way out.
// Either way the short name is registered with the interrupt handler while it exists
// (interruption.h). An existing destination is left untouched until the final rename.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace metronova_cli {

class RemoveOnInterrupt;

class AtomicOutputFile {
 public:
  // Checks the destination before anything is written. Raises an input Error naming `option`
  // (e.g. "-o") and the path when it is a folder, an existing file that is not a regular file
  // (a FIFO or a device), a loop of symbolic links, or lies in a folder that does not exist or
  // cannot be written. A destination that is a symbolic link is written where the link points,
  // the link kept.
  AtomicOutputFile(const std::filesystem::path& path, std::string option);
  ~AtomicOutputFile();  // discards what was written unless committed
  AtomicOutputFile(const AtomicOutputFile&) = delete;
  AtomicOutputFile& operator=(const AtomicOutputFile&) = delete;

  // The stream to write the file's bytes into (binary, seekable); opened on first use. Raises a
  // runtime Error naming the destination when the temporary file cannot be created.
  std::FILE* stream();

  // The temporary file's name, the file created now if it is not yet, for a child program that
  // writes the bytes by name (on Windows, where no descriptor can be handed over); empty while
  // the bytes live in an unnamed file.
  const std::filesystem::path& NamedTemporary();

  // Flushes and syncs what was written and moves it into place. Raises a runtime Error naming
  // the destination when a write failed (a full disk, a file-size limit) or the move fails; the
  // destination is then as it was.
  void Commit();

  const std::filesystem::path& path() const { return path_; }

 private:
  void CreateNamedTemporary();
  std::string Failure(const std::string& what) const;

  std::filesystem::path path_;    // as given
  std::filesystem::path target_;  // the file that will be replaced: `path_` with links followed
  std::filesystem::path folder_;
  std::string option_;
  std::FILE* file_ = nullptr;
  int folder_fd_ = -1;               // POSIX: the destination's folder, for the *at calls
  int unnamed_fd_ = -1;              // Linux: the O_TMPFILE file until stream() takes it
  bool unnamed_ = false;             // the bytes live in an unnamed file
  std::filesystem::path temporary_;  // the temporary name while one exists
  std::unique_ptr<RemoveOnInterrupt> remove_on_interrupt_;
  bool committed_ = false;
};

}  // namespace metronova_cli
