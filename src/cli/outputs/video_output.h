// Videos: frames encoded by ffmpeg from raw frames on a pipe (.mov ProRes 4444 with alpha, .webm
// VP9 with alpha, .mp4 H.264 over a background, .gif for previews), with the clip's sound when
// there is one (PCM in .mov, Opus in .webm, AAC in .mp4), written into an unnamed file that gets
// its name only when ffmpeg has succeeded.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/outputs/output.h"
#include "cli/process/child_process.h"
#include "cli/support/atomic_output.h"

namespace metronova_cli {

enum class VideoFormat { kMov, kWebm, kMp4, kGif };

// The video format of a path's extension (case ignored), or none.
std::optional<VideoFormat> VideoFormatOf(const std::filesystem::path& path);

// The video extensions, as a message lists them: ".mov, .webm, .mp4 or .gif".
std::string VideoExtensions();

// One video being encoded. The constructor checks the destination and that ffmpeg is there;
// Start starts ffmpeg; frames then go in, in order; Commit waits for ffmpeg and moves the file
// into place. Destroyed uncommitted (an error, Ctrl-C), it stops ffmpeg and leaves nothing under
// the destination's name.
class VideoOutput final : public Output {
 public:
  VideoOutput(const std::string& name, VideoFormat format, Background background);
  ~VideoOutput() override;

  void Check(const ClipShape& clip) override;
  bool CarriesSound() const override { return format_ != VideoFormat::kGif; }
  void TakeSound(const ClipSound& sound) override { sound_ = &sound; }
  void Start(const FrameShape& frame) override;
  bool InOrder() const override { return true; }
  void WriteFrame(long long frame, const refhost::World& output,
                  const refhost::World* under) override;
  void Commit() override;
  void Abort() override;
  std::string Describe(const std::string& what) const override;

 private:
  bool has_alpha() const { return format_ != VideoFormat::kMp4; }
  // Converts the frame to ffmpeg's raw samples (composited over `under` and the background for a
  // format without alpha) and hands it to ffmpeg.
  void EncodeFrame(const refhost::World& frame, const refhost::World* under);
  std::string Failure(const std::string& what) const;

  std::string name_;
  VideoFormat format_;
  Background background_;
  AtomicOutputFile file_;
  ClipShape clip_;
  std::filesystem::path ffmpeg_;
  const ClipSound* sound_ = nullptr;  // the clip's sound, muxed in when given
  std::unique_ptr<ChildProcess> child_;
  std::vector<unsigned char> row_, under_row_, frame_bytes_;
  A_long width_ = 0, height_ = 0;
};

}  // namespace metronova_cli
