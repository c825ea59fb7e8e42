/*
 * Writes a clip's click to a .wav by running ffmpeg once, in Commit, over sound that already lies
 * in a file. Frames pass through unused. The sound is a borrowed pointer that TakeSound must set
 * first, and it has to live until Commit and Describe are done.
 */
#include "cli/outputs/sound_output.h"

#include <cstdio>

#include "cli/audio/clip_sound.h"
#include "cli/process/child_process.h"
#include "cli/video/ffmpeg_program.h"
#include "refhost/error.h"
#include "refhost/text.h"

namespace metronova_cli {

bool IsSoundOutputName(const std::filesystem::path& name) {
  return refhost::LowerAscii(name.extension().string()) == ".wav";
}

SoundOutput::SoundOutput(const std::string& name) : name_(name), file_(name, "-o") {
  // Looking for ffmpeg here makes a missing program show up before any frame is rendered.
  ffmpeg_ = RequireProgram("ffmpeg", "-o \"" + name + "\" (WAV)");
}

void SoundOutput::Check(const ClipShape& clip) {
  if (!clip.rate_is_usable) {
    throw refhost::InputError("-o \"" + name_ + "\": sound needs a positive frame rate (--fps, " +
                              "--time-scale and --time-step)");
  }
}

void SoundOutput::Commit() {
  if (sound_ == nullptr || !sound_->has_click()) {
    throw refhost::InputError("-o \"" + name_ + "\": a .wav output holds the click; give --click");
  }
  std::vector<std::string> arguments = {"-hide_banner", "-nostdin", "-loglevel", "error"};
  for (std::string& argument : RawSoundInput()) arguments.push_back(std::move(argument));
  // ffmpeg applies options to the next file named, so the raw sound's description stands before -i
  // and the WAV settings stand after it.
  arguments.insert(arguments.end(),
                   {"-i", sound_->Click().path(), "-c:a", "pcm_s16le", "-f", "wav", "-y"});
  ChildOptions options = ToolOptions("ffmpeg");
#if defined(_WIN32)
  // ffmpeg writes the temporary file by its name; it is moved into place when complete.
  arguments.push_back(file_.NamedTemporary().string());
#else
  // ffmpeg writes the file this program keeps unnamed until it is complete (atomic_output.h).
  arguments.push_back("/dev/fd/3");
  options.pass_fd = fileno(file_.stream());
#endif
  ChildProcess child(ffmpeg_, arguments, options);
  const int status = child.Finish().Status();
  if (status != 0) {
    throw refhost::RuntimeError("cannot write \"" + file_.path().string() +
                                "\": " + FfmpegFailure(child, status));
  }
  // Reached only on exit status 0; a failed run throws above and the file never gets its name.
  file_.Commit();
}

std::string SoundOutput::Describe(const std::string&) const {
  char seconds[32];
  // Without a sound the length reads 0.000.
  std::snprintf(seconds, sizeof seconds, "%.3f", sound_ != nullptr ? sound_->seconds() : 0.0);
  return "wrote " + name_ + ": the click, " + seconds + " s of 16-bit stereo at 48 kHz";
}

}  // namespace metronova_cli
