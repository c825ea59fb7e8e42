/*
 * Reads a video file as a run of frames for the host. The constructor asks ffprobe for the size,
 * rate and length and refuses a file whose answer is unusable. Start launches ffmpeg, which sends
 * raw frames of one fixed size down a pipe, and reads the first at once. FrameAt then reads
 * forward to the frame asked for and converts it to the host's pixel layout at the chosen depth.
 * Start must come before FrameAt, and because the pipe cannot go back, frames are to be asked for
 * in rising order.
 */
#include "cli/video/footage_input.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <utility>

#include "cli/options/option_error.h"
#include "cli/support/input_file.h"
#include "cli/support/numbers.h"
#include "refhost/error.h"
#include "refhost/text.h"

namespace metronova_cli {

namespace fs = std::filesystem;
using refhost::InputError;
using refhost::RuntimeError;

namespace {

std::string Where(const fs::path& path) { return "--layer \"" + path.string() + "\""; }

// "24/1" from ffprobe; none for "0/0" and other rates that are no rate.
std::optional<std::string> UsableRate(const std::string& text) {
  const std::size_t slash = text.find('/');
  if (slash == std::string::npos) return std::nullopt;
  const auto num = ParseInteger(std::string_view(text).substr(0, slash));
  const auto den = ParseInteger(std::string_view(text).substr(slash + 1));
  // "0/0" parses as two numbers and fails here on its zero numerator, while "30000/1001" passes.
  // The text is returned as written, not reduced.
  if (!num || !den || *num <= 0 || *den <= 0 || *num > 4294967295LL || *den > 2147483647LL)
    return std::nullopt;
  return text;
}

}  // namespace

bool IsFootagePath(const std::string& argument) {
  static const char* const kExtensions[] = {".mov", ".mp4", ".m4v", ".webm", ".mkv", ".avi",
                                            ".gif", ".mxf", ".mpg", ".mpeg", ".ts"};
  // Only the name is judged, in lower case, so "CLIP.MOV" matches; the file itself is not opened.
  const std::string extension = refhost::LowerAscii(fs::path(argument).extension().string());
  for (const char* known : kExtensions)
    if (extension == known) return true;
  return false;
}

FootageInput::FootageInput(const fs::path& path) : path_(path) {
  const fs::path ffprobe = RequireProgram("ffprobe", Where(path));
  try {
    CheckInputFile(path, InputKind::kFootage);
  } catch (const InputFileError& e) {
    // Raised again as an OptionError so that the message names the option and the file.
    throw OptionError("--layer", path.string(), e.what());
  }
  ChildOptions options = ToolOptions("ffprobe");
  options.drain = true;
  ChildProcess probe(ffprobe,
                     {"-v", "error", "-select_streams", "v:0", "-show_entries",
                      "stream=width,height,avg_frame_rate,r_frame_rate,duration:format=duration",
                      "-of", "json",
                      // A local file, whatever its name looks like (never a URL or a device).
                      "file:" + fs::absolute(path).string()},
                     options);
  // Its answer is a few hundred bytes; one that floods or hangs is stopped.
  std::string text;
  // Collecting stops at 1 MiB of output or at the stall timeout, whichever comes first.
  const ChildEnd end = probe.Collect(ToolStallTimeout(), std::size_t(1) << 20, text);
  if (end.timed_out) {
    throw OptionError("--layer", path.string(),
                      "ffprobe did not answer within " +
                          DecimalsText(double(ToolStallTimeout().count()) / 1000, 3) +
                          " s (--child-timeout)");
  }
  const int exit_status = end.Status();
  if (exit_status != 0) {
    const std::string tail = ErrorTail(probe, 1);
    throw OptionError(
        "--layer", path.string(),
        "not a video ffprobe can read" + (tail.empty() ? std::string() : " (" + tail + ")"));
  }
  // With exceptions turned off, malformed JSON gives a discarded value that is not an object, so
  // it ends in the "no video stream" error below.
  const nlohmann::json answer = nlohmann::json::parse(text, nullptr, false);
  const nlohmann::json* stream = nullptr;
  if (answer.is_object() && answer.contains("streams") && answer["streams"].is_array() &&
      !answer["streams"].empty() && answer["streams"][0].is_object()) {
    stream = &answer["streams"][0];
  }
  if (stream == nullptr) throw OptionError("--layer", path.string(), "holds no video stream");
  const auto integer = [&](const char* key) -> long long {
    const auto found = stream->find(key);
    // A missing or non-integer field counts as 0, which the range check below refuses.
    return found != stream->end() && found->is_number_integer() ? found->get<long long>() : 0;
  };
  const auto rate_of = [&](const char* key) -> std::optional<std::string> {
    const auto found = stream->find(key);
    return found != stream->end() && found->is_string() ? UsableRate(found->get<std::string>())
                                                        : std::nullopt;
  };
  const long long width = integer("width"), height = integer("height");
  // The upper limit also keeps the narrowing to A_long and the frame size in Start within range.
  if (width < 1 || height < 1 || width > 30000 || height > 30000) {
    throw OptionError("--layer", path.string(),
                      "its video is " + std::to_string(width) + "x" + std::to_string(height) +
                          " pixels; the host takes 1 to 30000 each way");
  }
  info_.width = A_long(width);
  info_.height = A_long(height);
  auto rate = rate_of("avg_frame_rate");
  // The average rate comes first; the other is tried when the average is missing or unusable, such
  // as "0/0".
  if (!rate) rate = rate_of("r_frame_rate");
  if (!rate) throw OptionError("--layer", path.string(), "its video has no frame rate; give --fps");
  info_.rate = *rate;
  // The stream's own length, else the container's (WebM and Matroska give only that one).
  for (const nlohmann::json* holder : {stream, answer.contains("format") ? &answer["format"] : nullptr}) {
    if (holder == nullptr || !holder->is_object()) continue;
    const auto found = holder->find("duration");
    if (found == holder->end() || !found->is_string()) continue;
    const std::optional<double> seconds = ParseNumber(found->get<std::string>());
    if (seconds && *seconds > 0 && std::isfinite(*seconds)) {
      info_.seconds = *seconds;
      break;
    }
  }
}

FootageInput::~FootageInput() = default;

void FootageInput::Start(const std::string& rate, refhost::Depth depth) {
  depth_ = depth;
  // Both deeper formats are fed from 16-bit samples; FrameAt scales them for the depth.
  const bool wide = depth != refhost::Depth::k8;
  const fs::path ffmpeg = RequireProgram("ffmpeg", Where(path_));
  ChildOptions options = ToolOptions("ffmpeg");
  options.drain = true;
  // The mapping picks the first video stream, the same one ffprobe was asked about. The fps filter
  // repeats or drops pictures to reach a constant rate, so a frame's number gives its time. With
  // -nostdin ffmpeg does not wait for keys, and "pipe:1" is the standard output that Read takes
  // from.
  child_ = std::make_unique<ChildProcess>(
      ffmpeg,
      std::vector<std::string>{"-hide_banner", "-nostdin", "-loglevel", "error", "-i",
                               "file:" + fs::absolute(path_).string(), "-map", "0:v:0", "-vf",
                               "fps=" + rate, "-f", "rawvideo", "-pix_fmt",
                               wide ? "rgba64le" : "rgba", "pipe:1"},
      options);
  // A 1920x1080 frame takes 8294400 bytes at 8 bits and twice that otherwise. Widening before
  // multiplying matters where std::size_t is 64 bits: 30000x30000 wide pixels need 7.2 billion
  // bytes.
  frame_bytes_ = std::size_t(info_.width) * std::size_t(info_.height) * 4 * (wide ? 2 : 1);
  bytes_.reset(new unsigned char[frame_bytes_]);
  // Reading one frame now reports an undecodable file here instead of in the middle of a render.
  if (!child_->Read(bytes_.get(), frame_bytes_)) {
    const int status = child_->Finish().Status();
    const std::string tail = ErrorTail(*child_);
    throw OptionError("--layer", path_.string(),
                      "ffmpeg decoded no frame of its " + std::to_string(info_.width) + "x" +
                          std::to_string(info_.height) + " video" +
                          (status != 0 ? " (exit status " + std::to_string(status) + ")" : "") +
                          (tail.empty() ? std::string() : ": " + tail));
  }
  // Tells FrameAt that the buffer already holds a frame not yet counted.
  first_frame_held_ = true;
}

std::shared_ptr<const refhost::World> FootageInput::FrameAt(long long frame) {
  // Once the stream has ended, whether normally or by a failure, later calls return null without
  // touching the child.
  if (frame < 0 || ended_after_) return nullptr;
  // Asking again for the same frame gives the same world, with no reading or converting.
  if (frame == current_frame_) return current_;
  // next_ is the number of the next frame to come. With next_ at 1 and frame 3 asked for, frames
  // 1, 2 and 3 are read over one another and the last stays in the buffer.
  while (next_ <= frame) {
    // The frame read by Start is counted here without a read; reading again would skip it and
    // shift the numbering by one.
    if (std::exchange(first_frame_held_, false)) {
      ++next_;
      continue;
    }
    if (!child_->Read(bytes_.get(), frame_bytes_)) {
      ended_after_ = next_;
      const int status = child_->Finish().Status();
      // A zero status means the video is simply over and gives null; another status means decoding
      // broke off and raises an error.
      if (status != 0) {
        const std::string tail = ErrorTail(*child_);
        throw RuntimeError(Where(path_) + ": ffmpeg could not decode frame " +
                           std::to_string(next_) + (tail.empty() ? std::string() : ": " + tail));
      }
      current_.reset();
      return nullptr;
    }
    ++next_;
  }
  // A new world each frame: frames rendering side by side keep the one they were given.
  auto world = std::make_shared<refhost::World>(info_.width, info_.height, depth_);
  // Raw rows follow one another without padding, so p runs straight on, while the world is asked
  // for the start of each of its rows.
  const unsigned char* p = bytes_.get();
  for (A_long y = 0; y < info_.height; ++y) {
    switch (depth_) {
      case refhost::Depth::k8: {
        PF_Pixel8* row = world->Row<PF_Pixel8>(y);
        // ffmpeg sends red, green, blue, alpha; the host's pixels put alpha first, hence index 3
        // before 0, 1 and 2.
        for (A_long x = 0; x < info_.width; ++x, p += 4) row[x] = {p[3], p[0], p[1], p[2]};
        break;
      }
      case refhost::Depth::k16: {
        PF_Pixel16* row = world->Row<PF_Pixel16>(y);
        const auto at = [&](int i) {
          // Samples arrive low byte first. The host's 16-bit white is 32768, not 65535, so 65535
          // becomes 32768 and 32768 becomes 16384.
          const unsigned v = unsigned(p[2 * i]) | (unsigned(p[2 * i + 1]) << 8);
          return A_u_short(std::lround(v * 32768.0 / 65535.0));
        };
        for (A_long x = 0; x < info_.width; ++x, p += 8) row[x] = {at(3), at(0), at(1), at(2)};
        break;
      }
      case refhost::Depth::k32: {
        PF_PixelFloat* row = world->Row<PF_PixelFloat>(y);
        const auto at = [&](int i) {
          // Full scale, 65535, becomes exactly 1.0.
          return PF_FpShort(double(unsigned(p[2 * i]) | (unsigned(p[2 * i + 1]) << 8)) / 65535.0);
        };
        for (A_long x = 0; x < info_.width; ++x, p += 8) row[x] = {at(3), at(0), at(1), at(2)};
        break;
      }
    }
  }
  // Replacing current_ drops only this object's hold; a caller still using the earlier frame keeps
  // it alive.
  current_ = std::move(world);
  current_frame_ = frame;
  return current_;
}

}  // namespace metronova_cli
