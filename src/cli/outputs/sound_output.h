// -o click.wav: the click of --click alone, as 16-bit stereo WAV at 48 kHz, written by ffmpeg
// into an unnamed file that gets its name once ffmpeg has succeeded. It takes no frames; the
// clip's frames give its length.
#pragma once

#include <filesystem>
#include <string>

#include "cli/outputs/output.h"
#include "cli/support/atomic_output.h"

namespace metronova_cli {

// Whether -o `name` asks for sound: a .wav (case ignored).
bool IsSoundOutputName(const std::filesystem::path& name);

class SoundOutput final : public Output {
 public:
  explicit SoundOutput(const std::string& name);

  void Check(const ClipShape& clip) override;
  bool CarriesSound() const override { return true; }
  void TakeSound(const ClipSound& sound) override { sound_ = &sound; }
  void Start(const FrameShape&) override {}
  bool InOrder() const override { return false; }
  void WriteFrame(long long, const refhost::World&, const refhost::World*) override {}
  void Commit() override;
  void Abort() override {}  // nothing is written before Commit; the file goes with file_
  std::string Describe(const std::string& what) const override;

 private:
  std::string name_;
  AtomicOutputFile file_;
  std::filesystem::path ffmpeg_;
  const ClipSound* sound_ = nullptr;
};

}  // namespace metronova_cli
