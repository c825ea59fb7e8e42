/*
 * Encodes rendered frames as a video by streaming raw RGBA to an ffmpeg child through its standard
 * input. Check keeps the clip, Start builds the command line from it and launches the child,
 * WriteFrame converts each frame into a reused buffer and sends it, and Commit waits for the exit
 * status before the file gets its name. Raw frames carry no number or size on the pipe, so they
 * must arrive in order and in the size given to Start. Any sound must be set before Start, because
 * it becomes a second ffmpeg input.
 */
#include "cli/outputs/video_output.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>

#include "cli/audio/clip_sound.h"
#include "cli/images/image_formats.h"
#include "cli/video/ffmpeg_program.h"
#include "refhost/error.h"
#include "refhost/text.h"

namespace metronova_cli {

namespace fs = std::filesystem;
using refhost::InputError;
using refhost::RuntimeError;

std::optional<VideoFormat> VideoFormatOf(const fs::path& path) {
  const std::string extension = refhost::LowerAscii(path.extension().string());
  if (extension == ".mov") return VideoFormat::kMov;
  if (extension == ".webm") return VideoFormat::kWebm;
  if (extension == ".mp4") return VideoFormat::kMp4;
  if (extension == ".gif") return VideoFormat::kGif;
  return std::nullopt;
}

std::string VideoExtensions() { return ".mov, .webm, .mp4 or .gif"; }

namespace {

// The frames come as RGB; the YUV formats take them through the BT.709 matrix, and every file
// says so (primaries, transfer, matrix and range, on the frames, which ProRes needs, and on the
// stream), so that players show the dial's own colors instead of guessing BT.601 for an
// untagged file.
constexpr char kToBt709[] =
    "scale=out_color_matrix=bt709:out_range=tv,"
    "setparams=colorspace=bt709:color_primaries=bt709:color_trc=bt709:range=tv";
const std::vector<std::string> kBt709Tags = {"-colorspace", "bt709", "-color_primaries", "bt709",
                                             "-color_trc",  "bt709", "-color_range",     "tv"};

// "0xRRGGBB" for ffmpeg's color options.
std::string ColorText(const Background& color) {
  char text[16];
  // Rounds to the nearest byte after clamping: 0.5 gives 127.5, then 128, printed as 80.
  auto byte = [](double v) { return int(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
  std::snprintf(text, sizeof text, "0x%02X%02X%02X", byte(color.red), byte(color.green),
                byte(color.blue));
  return text;
}

// Three formats leave the switch with their codec options and share the color tags and container
// at the end. GIF returns early, since its palette colors are RGB and take neither the matrix nor
// the tags.
std::vector<std::string> EncoderArguments(VideoFormat format, const Background& background) {
  std::vector<std::string> arguments;
  switch (format) {
    case VideoFormat::kMov:
      // ProRes 4444 (profile 4), 10-bit color with a 16-bit alpha plane.
      arguments = {"-vf",         kToBt709,    "-c:v",    "prores_ks", "-profile:v",
                   "4",           "-pix_fmt",  "yuva444p10le", "-alpha_bits", "16",
                   "-vendor",     "apl0"};
      break;
    case VideoFormat::kWebm:
      // For VP9 a bit rate of 0 makes -crf alone set the quality; otherwise the rate would act as
      // a cap.
      arguments = {"-vf",       kToBt709, "-c:v",   "libvpx-vp9", "-pix_fmt", "yuva420p",
                   "-b:v",      "0",      "-crf",   "32",         "-deadline", "good",
                   "-cpu-used", "4",      "-row-mt", "1"};
      break;
    case VideoFormat::kMp4:
      // 4:2:0 needs an even size; the odd edge is padded with the background.
      arguments = {"-vf",
                   "pad=ceil(iw/2)*2:ceil(ih/2)*2:color=" + ColorText(background) + "," + kToBt709,
                   "-c:v",      "libx264", "-pix_fmt", "yuv420p", "-crf", "18", "-preset", "fast",
                   "-movflags", "+faststart"};
      break;
    case VideoFormat::kGif:
      // The frames are split because a palette is known only after the whole clip has been seen:
      // one branch builds it, the other waits and is then drawn with it. One palette entry is kept
      // for transparency, used where alpha is under 128.
      return {
          "-filter_complex",
          "split[a][b];[a]palettegen=reserve_transparent=1[p];[b][p]paletteuse=alpha_threshold=128",
          "-f", "gif"};
  }
  arguments.insert(arguments.end(), kBt709Tags.begin(), kBt709Tags.end());
  const char* container = format == VideoFormat::kMov    ? "mov"
                          : format == VideoFormat::kWebm ? "webm"
                                                         : "mp4";
  // The container is named outright because a path such as /dev/fd/3 has no extension for ffmpeg
  // to choose by.
  arguments.insert(arguments.end(), {"-f", container});
  return arguments;
}

// The codec of the clip's sound in each container.
std::vector<std::string> SoundArguments(VideoFormat format) {
  switch (format) {
    case VideoFormat::kMov: return {"-c:a", "pcm_s16le"};
    case VideoFormat::kWebm: return {"-c:a", "libopus", "-b:a", "160k"};
    case VideoFormat::kMp4: return {"-c:a", "aac", "-b:a", "192k"};
    case VideoFormat::kGif: break;
  }
  return {};
}

std::string SizeText(A_long width, A_long height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

const char* FormatName(VideoFormat format) {
  switch (format) {
    case VideoFormat::kMov: return "ProRes 4444";
    case VideoFormat::kWebm: return "VP9";
    case VideoFormat::kMp4: return "H.264";
    case VideoFormat::kGif: return "GIF";
  }
  return "video";
}

}  // namespace

VideoOutput::VideoOutput(const std::string& name, VideoFormat format, Background background)
    : name_(name), format_(format), background_(background), file_(name, "-o") {
  // The format's name goes into the message, so a user without ffmpeg learns which output asked
  // for it.
  ffmpeg_ = RequireProgram("ffmpeg", "-o \"" + name + "\" (" + FormatName(format) + ")");
}

VideoOutput::~VideoOutput() = default;  // an unfinished child is killed; the file is discarded

std::string VideoOutput::Failure(const std::string& what) const {
  return "cannot write \"" + file_.path().string() + "\": " + what;
}

void VideoOutput::Check(const ClipShape& clip) {
  if (!clip.rate_is_usable) {
    throw InputError("-o \"" + name_ + "\": a video needs a positive frame rate (--fps, " +
                     "--time-scale and --time-step)");
  }
  // Start takes the rate from this copy, and Describe the rate and the frame count.
  clip_ = clip;
}

void VideoOutput::Start(const FrameShape& shape) {
  const A_long width = shape.width, height = shape.height;
  const refhost::Depth depth = shape.depth;
  const std::string& rate = clip_.rate;
  width_ = width;
  height_ = height;
#if !defined(_WIN32)
  // A reader that stops early must not kill this program; the write fails instead.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  // Every depth but k8 is sent as 16-bit samples. EncodeFrame makes the same choice from the frame
  // itself, and the two must agree, because the pixel format and the buffer sizes are fixed here.
  const bool wide = depth != refhost::Depth::k8;
  // The format, size and rate stand before -i because they describe the headerless input; ffmpeg
  // cannot find them in the stream.
  std::vector<std::string> arguments = {
      "-hide_banner", "-nostdin",
      "-loglevel",    "error",
      "-f",           "rawvideo",
      "-pix_fmt",     wide ? "rgba64be" : "rgba",
      "-s",           std::to_string(width) + "x" + std::to_string(height),
      "-framerate",   rate,
      "-i",           "pipe:0"};
  if (sound_ != nullptr) {
    for (std::string& argument : RawSoundInput()) arguments.push_back(std::move(argument));
    // Input 0 is the frame pipe and input 1 the sound file. The explicit maps rely on that order,
    // so the sound must stay the second input.
    arguments.insert(arguments.end(), {"-i", sound_->Mix().path(), "-map", "0:v", "-map", "1:a"});
    for (std::string& argument : SoundArguments(format_)) arguments.push_back(std::move(argument));
  }
  for (std::string& argument : EncoderArguments(format_, background_)) {
    arguments.push_back(std::move(argument));
  }
  ChildOptions options = ToolOptions("ffmpeg");
  options.feed = true;
#if defined(_WIN32)
  // ffmpeg writes the temporary file by its name; it is moved into place when complete.
  arguments.insert(arguments.end(), {"-y", file_.NamedTemporary().string()});
#else
  // ffmpeg writes the file this program keeps unnamed until it is complete (atomic_output.h).
  arguments.insert(arguments.end(), {"-y", "/dev/fd/3"});
  options.pass_fd = fileno(file_.stream());
#endif
  child_ = std::make_unique<ChildProcess>(ffmpeg_, arguments, options);
  const std::size_t sample = wide ? 2 : 1;
  // Four channels per pixel: a row 1920 wide takes 7680 bytes at 8 bits and 15360 at 16. The casts
  // to size_t come first so that the products are not computed in A_long.
  row_.resize(std::size_t(width) * 4 * sample);
  under_row_.resize(row_.size());
  frame_bytes_.resize(row_.size() * std::size_t(height));
}

void VideoOutput::WriteFrame(long long number, const refhost::World& frame,
                             const refhost::World* under) {
  // ffmpeg cuts the stream into frames by byte count alone, so one frame of another size would
  // shift all that follow.
  if (frame.width() != width_ || frame.height() != height_) {
    throw RuntimeError("frame " + std::to_string(number) + " is " +
                       SizeText(frame.width(), frame.height()) + ", the video " +
                       SizeText(width_, height_) + "; nothing was written");
  }
  if (under != nullptr && (under->width() != width_ || under->height() != height_)) {
    under = nullptr;  // a downsampled frame goes over the background alone
  }
  EncodeFrame(frame, under);
}

void VideoOutput::EncodeFrame(const refhost::World& frame, const refhost::World* under) {
  const bool wide = SixteenBitSamples(frame);
  const double top = wide ? 65535.0 : 255.0;
  const std::size_t row_bytes = row_.size();
  for (A_long y = 0; y < height_; ++y) {
    unsigned char* out = frame_bytes_.data() + std::size_t(y) * row_bytes;
    InterleavedRgbaRow(frame, y, out);
    // A format with alpha needs only the conversion. Otherwise the row is blended in place, in the
    // buffer that is sent.
    if (has_alpha()) continue;
    if (under != nullptr) InterleavedRgbaRow(*under, y, under_row_.data());
    const double bg[3] = {background_.red, background_.green, background_.blue};
    // Wide samples are big-endian, matching rgba64be: the bytes 80 00 hex read as 32768, or about
    // 0.5 of 65535.
    const auto sample = [&](const unsigned char* p, std::size_t i) {
      return wide ? double((p[2 * i] << 8) | p[2 * i + 1]) / top : double(p[i]) / top;
    };
    const auto store = [&](unsigned char* p, std::size_t i, double v) {
      const unsigned n = unsigned(std::lround(std::clamp(v, 0.0, 1.0) * top));
      if (wide) {
        p[2 * i] = (unsigned char)(n >> 8);
        p[2 * i + 1] = (unsigned char)(n & 0xff);
      } else {
        p[i] = (unsigned char)n;
      }
    };
    for (A_long x = 0; x < width_; ++x) {
      const std::size_t i = std::size_t(x) * 4;
      const double alpha = sample(out, i + 3);
      const double under_alpha = under != nullptr ? sample(under_row_.data(), i + 3) : 0.0;
      for (int c = 0; c < 3; ++c) {
        // The input layer is first laid over the background, then the frame over that result. With
        // frame red 1 at alpha 0.5, layer red 0 at alpha 0.5 and background red 1, base is 0.5 and
        // the stored red 0.75, or 191 at 8 bits.
        const double base = under != nullptr
                                ? sample(under_row_.data(), i + std::size_t(c)) * under_alpha +
                                      bg[c] * (1 - under_alpha)
                                : bg[c];
        store(out, i + std::size_t(c),
              sample(out, i + std::size_t(c)) * alpha + base * (1 - alpha));
      }
      // The blended pixel is opaque. Its old alpha was read before the channel loop, so it can be
      // overwritten now.
      store(out, i + 3, 1.0);
    }
  }
  if (!child_->Write(frame_bytes_.data(), frame_bytes_.size())) {
    // The child is finished before its error text is read, so that the message can include
    // ffmpeg's last words.
    child_->Finish();
    const std::string tail = ErrorTail(*child_);
    throw RuntimeError(
        Failure("ffmpeg stopped reading frames" + (tail.empty() ? std::string() : ": " + tail)));
  }
}

void VideoOutput::Commit() {
  // Start must have run, since child_ is used unchecked. The status is known only after ffmpeg has
  // taken the last frame and closed the file, so naming the file has to wait for it.
  const int status = child_->Finish().Status();
  if (status != 0) throw RuntimeError(Failure(FfmpegFailure(*child_, status)));
  file_.Commit();
}

// This leaves child_ empty, so neither WriteFrame nor Commit may follow.
void VideoOutput::Abort() { child_.reset(); }  // ffmpeg killed; the unnamed file goes with file_

std::string VideoOutput::Describe(const std::string& what) const {
  std::string text = "wrote " + name_ + ": " + std::to_string(clip_.count) +
                     (clip_.count == 1 ? " frame" : " frames") + " at " + clip_.rate + " fps, " +
                     what;
  if (sound_ != nullptr) {
    const char* carried = sound_->has_song() && sound_->has_click() ? "the song and the click"
                          : sound_->has_song()                      ? "the song"
                                                                    : "the click";
    // These names repeat the codecs chosen in SoundArguments and must change along with them.
    text += std::string("; ") + carried + " in " +
            (format_ == VideoFormat::kMov    ? "16-bit PCM"
             : format_ == VideoFormat::kWebm ? "Opus"
                                             : "AAC") +
            " at 48 kHz";
  }
  // Repeats the sum of the pad filter in EncoderArguments: a clip of 1919x1080 is reported as
  // 1920x1080.
  if (format_ == VideoFormat::kMp4 && (width_ % 2 != 0 || height_ % 2 != 0)) {
    text += "; the video is " + SizeText(width_ + width_ % 2, height_ + height_ % 2) +
            ", its odd edge padded with the background";
  }
  return text;
}

}  // namespace metronova_cli
