// Where the frames of `metronova render` go: one image file, an image sequence (a -o pattern
// holding %d, e.g. out_%04d.png, one file per frame, each whole or not at all), or a video
// encoded by ffmpeg from raw frames on a pipe (.mov ProRes 4444 with alpha, .webm VP9 with
// alpha, .mp4 H.264 over a background, .gif for previews), written to a temporary file that gets
// its name only when ffmpeg has succeeded.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "cli/outputs/atomic_output.h"
#include "cli/video/ffmpeg_process.h"
#include "refhost/worlds.h"

namespace metronova_cli {

enum class VideoFormat { kMov, kWebm, kMp4, kGif };

// The video format of a path's extension (case ignored), or none.
std::optional<VideoFormat> VideoFormatOf(const std::filesystem::path& path);

// A -o pattern's one %d conversion ("%d", "%4d", "%04d"); "%%" is a literal percent sign.
class SequencePattern {
 public:
  // Raises an input Error naming -o unless the text holds exactly one %d conversion and no
  // other % conversion.
  explicit SequencePattern(const std::string& pattern);
  // Whether the text holds a % at all (then it is meant as a pattern).
  static bool LooksLikePattern(const std::string& text);

  std::string FileOf(long long frame) const;

 private:
  std::string before_, after_;
  int width_ = 0;
  bool zero_pad_ = false;
};

// A straight-alpha color for compositing a video without alpha; from "#RRGGBB", "R,G,B" (0 to
// 255) or a few names. Raises an input Error naming --background.
struct Background {
  double red = 0, green = 0, blue = 0;
};
Background ParseBackground(const std::string& text);

// One video being encoded. The constructor checks everything it can before any frame is
// rendered (the destination, that ffmpeg is there) and starts ffmpeg; frames then go in, in
// order; Commit waits for ffmpeg and moves the file into place. Destroyed uncommitted (an error,
// Ctrl-C), it stops ffmpeg and leaves nothing under the destination's name.
class VideoOutput {
 public:
  VideoOutput(const std::filesystem::path& path, VideoFormat format, Background background);
  ~VideoOutput();
  VideoOutput(const VideoOutput&) = delete;
  VideoOutput& operator=(const VideoOutput&) = delete;

  // Starts ffmpeg for frames of this size and depth at `rate` ("24", "30000/1001").
  void Start(A_long width, A_long height, refhost::Depth depth, const std::string& rate);
  // `under`, when given, is what the frame is composited over for a format without alpha (the
  // input layer, of the frame's size and depth); the background color is under both.
  void Write(const refhost::World& frame, const refhost::World* under);
  void Commit();

  const std::filesystem::path& path() const { return file_.path(); }
  VideoFormat format() const { return format_; }
  bool has_alpha() const { return format_ != VideoFormat::kMp4; }
  // Seconds spent handing frames to ffmpeg (converting them and waiting on the pipe).
  double feed_seconds() const { return feed_seconds_; }

 private:
  std::string Failure(const std::string& what) const;

  VideoFormat format_;
  Background background_;
  AtomicOutputFile file_;
  std::filesystem::path ffmpeg_;
  std::unique_ptr<ChildProcess> child_;
  std::vector<unsigned char> row_, under_row_, frame_bytes_;
  A_long width_ = 0, height_ = 0;
  double feed_seconds_ = 0;
};

}  // namespace metronova_cli
