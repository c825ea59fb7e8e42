#include "cli/audio/audio_decode.h"

#include <chrono>
#include <cstring>
#include <filesystem>

#include "cli/options/option_error.h"
#include "cli/process/child_process.h"
#include "cli/support/input_file.h"
#include "cli/support/numbers.h"
#include "cli/video/ffmpeg_program.h"

namespace metronova_cli {
namespace {

namespace fs = std::filesystem;

// Decoding an hour of sound takes seconds; a decoder stuck on a damaged file is stopped.
constexpr auto kDecodeLimit = std::chrono::minutes(10);

// The raw samples ffmpeg writes for the first audio stream of `file`, `sample_format` ("f32le",
// "s16le") with `channels` at `rate`, from `start` for at most `seconds`. `seconds` is beyond
// kMaxDecodedSeconds by a little when the caller wants to know that a sound is longer.
std::string DecodeRaw(const std::string& option, const std::string& file, const char* sample_format,
                      int channels, int rate, double start, double seconds,
                      std::size_t bytes_per_second) {
  if (file.empty()) throw OptionError(option, file, "expected a sound file");
  const fs::path ffmpeg = RequireProgram("ffmpeg", option + " \"" + file + "\"");
  try {
    CheckInputFile(file, InputKind::kAudio);
  } catch (const InputFileError& e) {
    throw OptionError(option, file, e.what());
  }

  std::vector<std::string> arguments = {"-hide_banner", "-nostdin", "-loglevel", "error"};
  if (start > 0) arguments.insert(arguments.end(), {"-ss", DecimalsText(start, 6)});
  // A local file, whatever its name looks like (never a URL or a device).
  arguments.insert(arguments.end(),
                   {"-i", "file:" + fs::absolute(file).string(), "-map", "0:a:0", "-vn", "-sn",
                    "-dn", "-t", DecimalsText(seconds, 6), "-ac", std::to_string(channels), "-ar",
                    std::to_string(rate), "-f", sample_format, "pipe:1"});
  ChildOptions options = ToolOptions("ffmpeg");
  options.drain = true;
  ChildProcess child(ffmpeg, arguments, options);
  std::string bytes;
  const std::size_t most = std::size_t(seconds * double(bytes_per_second)) + bytes_per_second;
  const ChildEnd end = child.Collect(kDecodeLimit, most, bytes);
  if (end.timed_out) {
    throw OptionError(option, file, "ffmpeg took longer than 10 minutes to decode it");
  }
  if (end.Status() != 0) {
    if (ErrorTail(child).find("matches no streams") != std::string::npos) {
      throw OptionError(option, file, "holds no audio stream");
    }
    const std::string tail = ErrorTail(child, 1);
    throw OptionError(option, file,
                      "not a sound ffmpeg can decode" + (tail.empty() ? "" : " (" + tail + ")"));
  }
  return bytes;
}

}  // namespace

std::vector<float> DecodeMonoSound(const std::string& option, const std::string& file, int rate) {
  const std::size_t per_second = std::size_t(rate) * sizeof(float);
  const std::string bytes =
      DecodeRaw(option, file, "f32le", 1, rate, 0, kMaxDecodedSeconds + 1, per_second);
  if (double(bytes.size()) > kMaxDecodedSeconds * double(per_second)) {
    throw OptionError(option, file,
                      "the sound is longer than an hour, the most that is decoded; cut it shorter");
  }
  if (bytes.size() < sizeof(float)) throw OptionError(option, file, "its audio stream is empty");
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

std::vector<std::int16_t> DecodeStereoSection(const std::string& option, const std::string& file,
                                              int rate, double start, double seconds) {
  const std::size_t per_second = std::size_t(rate) * 2 * sizeof(std::int16_t);
  const std::string bytes = DecodeRaw(option, file, "s16le", 2, rate, start, seconds, per_second);
  std::vector<std::int16_t> samples(bytes.size() / (2 * sizeof(std::int16_t)) * 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(std::int16_t));
  return samples;
}

}  // namespace metronova_cli
