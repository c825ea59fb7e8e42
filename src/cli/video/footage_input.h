// A video as the input layer (`render --layer clip.mov`): ffprobe tells its size and frame rate,
// then ffmpeg decodes it, resampled to the render's frame rate, into raw frames on a pipe, read
// one by one as the render reaches them. Render frame n (at n ÷ rate seconds) gets the footage
// frame shown at that time; frames before the footage starts or after it ends get a transparent
// layer.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "cli/video/ffmpeg_program.h"
#include "refhost/worlds.h"

namespace metronova_cli {

// Whether --layer names a video by its extension (.mov, .mp4, .m4v, .webm, .mkv, .avi, .gif,
// .mxf, .mpg, .mpeg, .ts), case ignored.
bool IsFootagePath(const std::string& argument);

struct FootageInfo {
  A_long width = 0;
  A_long height = 0;
  std::string rate;  // "24/1", "30000/1001"
  std::optional<double> seconds;  // how long the video lasts, when the file tells
};

class FootageInput {
 public:
  // Probes the file. Raises an input Error naming --layer when ffprobe is missing, the file is
  // not a regular file, or it holds no video stream of a usable size and rate.
  explicit FootageInput(const std::filesystem::path& path);
  ~FootageInput();
  FootageInput(const FootageInput&) = delete;
  FootageInput& operator=(const FootageInput&) = delete;

  const FootageInfo& info() const { return info_; }

  // Starts decoding at `rate` (the render's, "24" or "30000/1001") into worlds of `depth`, and
  // decodes the first frame: a file that declares a picture but holds none that decodes is
  // refused (an input Error naming --layer) before anything is rendered or written.
  void Start(const std::string& rate, refhost::Depth depth);
  // The layer of render frame `frame`, frames asked in increasing order; null (transparent)
  // before frame 0 and past the footage's end. The world stays valid until the next call.
  // Raises a runtime Error with ffmpeg's message when decoding fails.
  std::shared_ptr<const refhost::World> FrameAt(long long frame);
  // How many frames the footage gave before it ended; none while it has not ended.
  std::optional<long long> ended_after() const { return ended_after_; }

 private:
  std::filesystem::path path_;
  FootageInfo info_;
  refhost::Depth depth_ = refhost::Depth::k8;
  std::unique_ptr<ChildProcess> child_;
  // One raw frame, left uninitialised: its pages are taken only as ffmpeg's frame fills them.
  std::unique_ptr<unsigned char[]> bytes_;
  std::size_t frame_bytes_ = 0;
  bool first_frame_held_ = false;  // bytes_ holds frame 0, read by Start
  long long next_ = 0;             // the footage frame the pipe delivers next
  std::shared_ptr<refhost::World> current_;
  long long current_frame_ = -1;
  std::optional<long long> ended_after_;
};

}  // namespace metronova_cli
