// The sound a rendered clip carries: the song of --audio cut to the clip, its time 0 the
// composition's, and the metronome click of --click mixed over it; and the click alone, for a
// .wav output. Held as 16-bit stereo at 48 kHz, and handed to ffmpeg as raw samples in unnamed
// files that vanish with this object.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "cli/support/atomic_output.h"

namespace metronova_cli {

inline constexpr int kClipSoundRate = 48000;
inline constexpr int kClipSoundChannels = 2;

// One beat of the click: its time from the clip's first frame, and whether it starts a bar.
struct ClickBeat {
  double seconds = 0;
  bool bar_start = false;
};

// The click's tick: a short tone that starts at its loudest on its sample, so that the beat is
// heard, and measured, where it lies; an octave higher on a bar's first beat. `gain_db` is its
// peak against full scale.
void AddClicks(std::vector<std::int16_t>& stereo, std::span<const ClickBeat> beats, double gain_db);

// Raw samples in a file that a child process reads by a path: on Linux an unnamed file, by a
// path of this process (/proc/PID/fd/N); on Windows a temporary file in the temporary folder,
// removed on every way out (Ctrl-C too). The file goes when the object does.
class RawSoundFile {
 public:
  explicit RawSoundFile(std::span<const std::int16_t> samples);
  ~RawSoundFile();
  RawSoundFile(const RawSoundFile&) = delete;
  RawSoundFile& operator=(const RawSoundFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::FILE* file_ = nullptr;
  std::unique_ptr<AtomicOutputFile> named_;  // Windows: the file, never committed
  std::string path_;
};

// ffmpeg's input options for a RawSoundFile, before its "-i PATH".
std::vector<std::string> RawSoundInput();

class ClipSound {
 public:
  // `seconds`: the clip's length.
  explicit ClipSound(double seconds);

  // The song of --audio from `composition_start` (seconds, below 0 before the song's start)
  // for the clip's length, silence where it has no sound. Raises an OptionError naming --audio
  // for a file that cannot be decoded; notes on standard error, once, a song that ends before
  // the clip does.
  void AddSong(const std::string& file, double composition_start);
  // The click over the song (and alone, for a .wav output).
  void AddClick(std::span<const ClickBeat> beats, double gain_db);

  bool has_song() const { return has_song_; }
  bool has_click() const { return has_click_; }
  double seconds() const { return seconds_; }
  // The files ffmpeg reads: the mix, and the click alone. Made on first use.
  const RawSoundFile& Mix() const;
  const RawSoundFile& Click() const;

 private:
  double seconds_;
  std::size_t frames_;
  std::vector<std::int16_t> mix_, click_;
  bool has_song_ = false, has_click_ = false;
  mutable std::unique_ptr<RawSoundFile> mix_file_, click_file_;
};

}  // namespace metronova_cli
