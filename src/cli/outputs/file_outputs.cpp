#include "cli/outputs/file_outputs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <sys/statvfs.h>
#include <unistd.h>
#endif

#include "cli/process/interruption.h"
#include "refhost/error.h"
#include "refhost/text.h"

namespace metronova_cli {

namespace fs = std::filesystem;

namespace {

// What a frame takes in a format whose size is its pixels (.pam, .f32), with room for the
// header; 0 for the compressed ones, whose size cannot be told before they are written.
uint64_t RawFrameBytes(ImageFormat format, const FrameShape& shape) {
  const uint64_t pixels = uint64_t(shape.width) * uint64_t(shape.height);
  switch (format) {
    case ImageFormat::kPam: return pixels * (shape.depth == refhost::Depth::k8 ? 4 : 8) + 128;
    case ImageFormat::kF32: return pixels * 16 + 64;
    default: return 0;
  }
}

// Refuses, before anything renders, files the file system of their folder has no room for.
void RequireRoom(const std::string& name, const fs::path& file, uint64_t bytes) {
#if !defined(_WIN32)
  const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  struct statvfs info {};
  if (bytes == 0 || statvfs(folder.c_str(), &info) != 0) return;
  const uint64_t free_bytes = uint64_t(info.f_bavail) * uint64_t(info.f_frsize);
  if (bytes > free_bytes) {
    throw refhost::InputError("-o \"" + name + "\": needs " + refhost::MemoryText(bytes) +
                              ", more than the " + refhost::MemoryText(free_bytes) +
                              " free where it goes");
  }
#else
  (void)name, (void)file, (void)bytes;
#endif
}

}  // namespace

// The hidden folder a sequence's frames wait in, in the folder of their names (so that moving
// them is a rename on one file system).
class SequenceStage {
 public:
  explicit SequenceStage(const fs::path& folder) : folder_(folder.empty() ? "." : folder) {
    RemoveAbandoned();
    static std::random_device random;
    for (int attempt = 0; attempt < 16 && stage_.empty(); ++attempt) {
      char name[64];
      std::snprintf(name, sizeof name, ".metronova-%ld-%08x.frames", long(ProcessId()),
                    unsigned(random()));
      std::error_code ec;
      if (fs::create_directory(folder_ / name, ec)) stage_ = folder_ / name;
      else if (ec) throw Failure(ec.message());
    }
    if (stage_.empty()) throw Failure("no temporary folder name is free");
#if defined(_WIN32)
    on_interrupt_ = std::make_unique<RemoveOnInterrupt>(-1, stage_, true);
#else
    folder_fd_ = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd_ < 0) {
      const int error = errno;
      Remove();
      throw Failure(std::strerror(error));
    }
    on_interrupt_ = std::make_unique<RemoveOnInterrupt>(folder_fd_, stage_.filename(), true);
#endif
  }
  ~SequenceStage() {
    if (!moved_) Remove();
#if !defined(_WIN32)
    if (folder_fd_ >= 0) close(folder_fd_);
#endif
  }
  SequenceStage(const SequenceStage&) = delete;
  SequenceStage& operator=(const SequenceStage&) = delete;

  fs::path PathOf(const fs::path& file) const { return stage_ / file.filename(); }

  // Every frame to its name, one rename each, then the folder goes.
  void MoveIntoPlace(const std::vector<fs::path>& files) {
    // An interrupt now would leave the older sequence part replaced: it waits for the moves.
    const DeferInterrupts whole;
    for (const fs::path& file : files) {
      std::error_code ec;
      fs::rename(PathOf(file), file, ec);
      if (ec)
        throw refhost::RuntimeError("cannot write \"" + file.string() +
                                    "\": " + "cannot move it into place: " + ec.message());
    }
#if !defined(_WIN32)
    fsync(folder_fd_);  // the new names on disk; a folder that cannot be synced is no error
#endif
    moved_ = true;
    Remove();
  }

 private:
  static long ProcessId() {
#if defined(_WIN32)
    return 0;
#else
    return long(getpid());
#endif
  }

  refhost::Error Failure(const std::string& what) const {
    return refhost::RuntimeError("cannot write an image sequence in \"" + folder_.string() +
                                 "\": " + what);
  }

  void Remove() {
    std::error_code ec;
    if (!stage_.empty()) fs::remove_all(stage_, ec);
    on_interrupt_.reset();
  }

  // A folder of this kind whose process is gone was left by a killed run (SIGKILL, a crash,
  // a power cut): its frames never took their names, and it goes now.
  void RemoveAbandoned() const {
#if !defined(_WIN32)
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder_, ec)) {
      const std::string name = entry.path().filename().string();
      long pid = 0;
      unsigned tag = 0;
      char end[16] = {};
      if (std::sscanf(name.c_str(), ".metronova-%ld-%8x.%7s", &pid, &tag, end) != 3 ||
          std::strcmp(end, "frames") != 0 || pid <= 0) {
        continue;
      }
      if (kill(pid_t(pid), 0) != 0 && errno == ESRCH) fs::remove_all(entry.path(), ec);
    }
#endif
  }

  fs::path folder_;
  fs::path stage_;
  int folder_fd_ = -1;
  std::unique_ptr<RemoveOnInterrupt> on_interrupt_;
  bool moved_ = false;
};

ImageOutput::ImageOutput(const std::string& name, const ImageEncoding& encoding)
    : name_(name), file_(name, encoding) {}

void ImageOutput::Check(const ClipShape& clip) {
  if (clip.count > 1) {
    throw refhost::InputError("-o \"" + name_ + "\": " + std::to_string(clip.count) +
                              " frames need a file name pattern with %d (e.g. frame_%04d.png) " +
                              "or a video (.mov, .webm, .mp4, .gif)");
  }
}

void ImageOutput::Start(const FrameShape& shape) {
  RequireRoom(name_, file_.path(), RawFrameBytes(file_.format(), shape));
}

void ImageOutput::WriteFrame(long long, const refhost::World& output, const refhost::World*) {
  file_.Commit(output);
}

std::string ImageOutput::Describe(const std::string& what) const {
  return "wrote " + name_ + ": " + what;
}

SequenceOutput::SequenceOutput(const std::string& name, const ImageEncoding& encoding)
    : name_(name), pattern_(name), encoding_(encoding) {}
SequenceOutput::~SequenceOutput() = default;  // a stage left removes itself

void SequenceOutput::Check(const ClipShape& clip) {
  // The folder and the extension; the names of the first and the last frame (which may have
  // more digits) are checked too.
  OutputFile(pattern_.FileOf(clip.first));
  if (clip.count > 1) OutputFile(pattern_.FileOf(clip.first + clip.count - 1));
  clip_ = clip;
}

void SequenceOutput::Start(const FrameShape& shape) {
  const fs::path first = pattern_.FileOf(clip_.first);
  const uint64_t frame_bytes = RawFrameBytes(OutputFormatOf(first), shape);
  if (frame_bytes > 0 && uint64_t(clip_.count) > UINT64_MAX / frame_bytes) {
    RequireRoom(name_, first, UINT64_MAX);
  }
  RequireRoom(name_, first, frame_bytes * uint64_t(clip_.count));
  // A pattern whose frames fall in different folders is written a file at a time.
  if (first.parent_path() != fs::path(pattern_.FileOf(clip_.first + clip_.count - 1)).parent_path())
    return;
  stage_ = std::make_unique<SequenceStage>(first.parent_path());
}

void SequenceOutput::WriteFrame(long long frame, const refhost::World& output,
                                const refhost::World*) {
  const fs::path file = pattern_.FileOf(frame);
  OutputFile(stage_ ? stage_->PathOf(file) : file, encoding_).Commit(output);
}

void SequenceOutput::Commit() {
  if (!stage_) return;
  std::vector<fs::path> files;
  for (long long frame = clip_.first; frame < clip_.first + clip_.count; ++frame)
    files.push_back(pattern_.FileOf(frame));
  stage_->MoveIntoPlace(files);
  stage_.reset();
}

void SequenceOutput::Abort() { stage_.reset(); }

std::string SequenceOutput::Describe(const std::string& what) const {
  return "wrote " + std::to_string(clip_.count) + (clip_.count == 1 ? " frame" : " frames") +
         " to " + name_ + " (" + pattern_.FileOf(clip_.first) + " to " +
         pattern_.FileOf(clip_.first + clip_.count - 1) + "): " + what;
}

}  // namespace metronova_cli
