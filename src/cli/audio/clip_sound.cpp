/*
 * Builds a clip's sound as interleaved 16-bit stereo and hands it to ffmpeg as headerless files.
 * The mix starts as silence; a decoded song is copied over it, then ticks are added on the beats,
 * and the same ticks are also kept in a buffer of their own. Because the song overwrites what the
 * mix held, it has to go in before the clicks. The files are written on first request and then
 * kept, so both steps must come before that.
 */
#include "cli/audio/clip_sound.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <numbers>

#include "cli/audio/audio_decode.h"
#include "cli/support/message_line.h"
#include "cli/support/numbers.h"
#include "refhost/error.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace metronova_cli {
namespace {

// The tick: a tone of these frequencies, fading to a hundredth in about 23 ms.
constexpr double kBeatTone = 1000;
constexpr double kBarTone = 2000;
constexpr double kTickSeconds = 0.03;
// At the 30 ms cut the tone is down to e^-6, about 0.25 % of its peak, so the tick ends without a
// pop.
constexpr double kTickFade = 0.005;  // seconds to fall to 1/e

// Rounds and clamps, so that a tick on top of a loud song flattens at the 16-bit limits and
// doesn't wrap to the opposite sign.
std::int16_t Saturated(double value) {
  return std::int16_t(std::clamp(std::lround(value), -32768L, 32767L));
}

}  // namespace

void AddClicks(std::vector<std::int16_t>& stereo, std::span<const ClickBeat> beats,
               double gain_db) {
  // 0 dB is full scale; -20 dB gives a tenth of it, about 3277.
  const double peak = 32767.0 * std::pow(10.0, gain_db / 20.0);
  const std::size_t frames = stereo.size() / kClipSoundChannels;
  const std::size_t length = std::size_t(kTickSeconds * kClipSoundRate);
  for (const ClickBeat& beat : beats) {
    const long long first = std::llround(beat.seconds * kClipSoundRate);
    // A beat before the clip is dropped whole, even if its tail would reach into the clip.
    if (first < 0 || std::size_t(first) >= frames) continue;
    const double tone = beat.bar_start ? kBarTone : kBeatTone;
    for (std::size_t i = 0; i < length && std::size_t(first) + i < frames; ++i) {
      const double t = double(i) / kClipSoundRate;
      // A cosine is at its peak at t = 0, so the tick is loudest exactly on the beat's first
      // sample.
      const double value =
          peak * std::cos(2 * std::numbers::pi * tone * t) * std::exp(-t / kTickFade);
      for (int c = 0; c < kClipSoundChannels; ++c) {
        std::int16_t& sample = stereo[(std::size_t(first) + i) * kClipSoundChannels + c];
        sample = Saturated(sample + value);
      }
    }
  }
}

RawSoundFile::RawSoundFile(std::span<const std::int16_t> samples) {
#if defined(_WIN32)
  // No descriptor can be handed over: ffmpeg opens a temporary file by its name, which the
  // uncommitted AtomicOutputFile removes on every way out.
  named_ = std::make_unique<AtomicOutputFile>(
      std::filesystem::temp_directory_path() / "metronova-sound.raw", "the clip's sound");
  std::FILE* file = named_->stream();
  path_ = named_->NamedTemporary().string();
#else
  file_ = std::tmpfile();
  if (file_ == nullptr) throw refhost::RuntimeError("cannot create a temporary file for the sound");
  std::FILE* file = file_;
  // The temporary file has no name to pass on, so the path goes through this process's descriptor.
  // The process id is spelled out because /proc/self would mean the child there. The path works
  // only while file_ is open.
  path_ = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fileno(file_));
#endif
  const std::size_t written =
      std::fwrite(samples.data(), sizeof(std::int16_t), samples.size(), file);
  // Without the flush, a reader opening the path could miss samples still in the stdio buffer.
  if (written != samples.size() || std::fflush(file) != 0) {
    throw refhost::RuntimeError("cannot write the clip's sound into a temporary file (disk full?)");
  }
}

RawSoundFile::~RawSoundFile() {
  if (file_ != nullptr) std::fclose(file_);
}

// Raw samples carry no header, so these options must stand before the -i of the file they
// describe.
std::vector<std::string> RawSoundInput() {
  return {"-f",  "s16le",
          "-ar", std::to_string(kClipSoundRate),
          "-ac", std::to_string(kClipSoundChannels)};
}

ClipSound::ClipSound(double seconds)
    : seconds_(seconds),
      frames_(std::size_t(std::llround(seconds * kClipSoundRate))),
      mix_(frames_ * kClipSoundChannels, 0) {
  if (seconds > kMaxDecodedSeconds) {
    throw refhost::InputError("--audio, --click: the clip lasts " + DecimalsText(seconds, 3) +
                              " s; sound is made for clips of an hour at most");
  }
}

// A 10 s clip with composition_start -2 gets 2 s of silence, then the song's first 8 s; with 5, it
// gets the song from its fifth second on.
void ClipSound::AddSong(const std::string& file, double composition_start) {
  const double lead = std::max(0.0, -composition_start);  // the clip starts before the song
  const std::size_t lead_frames =
      std::min(frames_, std::size_t(std::llround(lead * kClipSoundRate)));
  const double wanted = seconds_ - lead;
  has_song_ = true;
  std::vector<std::int16_t> song;
  if (wanted > 0) {
    song = DecodeStereoSection("--audio", file, kClipSoundRate, std::max(0.0, composition_start),
                               wanted);
  } else {
    DecodeStereoSection("--audio", file, kClipSoundRate, 0, 0.01);  // still must be a sound
  }
  // The decoder may return a little more than the room left; lead_frames is capped at frames_, so
  // the subtraction can't wrap.
  const std::size_t song_frames = std::min(song.size() / kClipSoundChannels, frames_ - lead_frames);
  std::copy_n(song.begin(), song_frames * kClipSoundChannels,
              mix_.begin() + std::ptrdiff_t(lead_frames * kClipSoundChannels));
  // A millisecond short is the decoder's rounding, not a song that ends.
  const std::size_t end = lead_frames + song_frames;
  if (end + kClipSoundRate / 1000 < frames_) {
    std::cerr << "metronova: note: "
              << MessageLine("--audio \"" + file + "\": the sound ends " +
                             DecimalsText(double(end) / kClipSoundRate, 3) + " s into the " +
                             DecimalsText(seconds_, 3) + " s clip; the rest is silence")
              << "\n";
  }
}

void ClipSound::AddClick(std::span<const ClickBeat> beats, double gain_db) {
  click_.assign(mix_.size(), 0);
  AddClicks(click_, beats, gain_db);
  AddClicks(mix_, beats, gain_db);
  has_click_ = true;
}

const RawSoundFile& ClipSound::Mix() const {
  if (!mix_file_) mix_file_ = std::make_unique<RawSoundFile>(mix_);
  return *mix_file_;
}

const RawSoundFile& ClipSound::Click() const {
  if (!click_file_) click_file_ = std::make_unique<RawSoundFile>(click_);
  return *click_file_;
}

}  // namespace metronova_cli
