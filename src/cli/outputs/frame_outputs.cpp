/*
 * Works out from the -o name what kind of output is wanted, builds the file names of image
 * sequences, parses the background color, and encodes video by feeding raw frames to an ffmpeg
 * process. For a video, Start launches ffmpeg and sizes the buffers, Write sends one frame per
 * call, and Commit waits for the exit status before the file takes its name. Frames go down the
 * pipe without a number, so they must be written in display order. Where the format keeps no
 * alpha, Write first blends each frame over the layer beneath and the background.
 */
#include "cli/outputs/frame_outputs.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>

#include "cli/support/cli_support.h"
#include "cli/images/image_formats.h"
#include "refhost/error.h"
#include "refhost/text.h"

namespace metronova_cli {

namespace fs = std::filesystem;
using refhost::InputError;
using refhost::RuntimeError;

// Case does not matter, so "Clip.MOV" is kMov. A name that is only ".mov" has no extension by the
// rules of std::filesystem and gives nullopt.
std::optional<VideoFormat> VideoFormatOf(const fs::path& path) {
  const std::string extension = refhost::LowerAscii(path.extension().string());
  if (extension == ".mov") return VideoFormat::kMov;
  if (extension == ".webm") return VideoFormat::kWebm;
  if (extension == ".mp4") return VideoFormat::kMp4;
  if (extension == ".gif") return VideoFormat::kGif;
  return std::nullopt;
}

// ---- image sequences ----

bool SequencePattern::LooksLikePattern(const std::string& text) {
  // An escaped percent sign counts too: "50%%.png" looks like a pattern, and the constructor then
  // refuses it for having no %d.
  return text.find('%') != std::string::npos;
}

// Splits the pattern around its one conversion. "out_%04d.png" leaves "out_" in before_, ".png" in
// after_, a width of 4 and zero padding; side switches from the first string to the second once
// the conversion is read.
SequencePattern::SequencePattern(const std::string& pattern) {
  const auto bad = [&](const std::string& why) {
    return InputError("-o \"" + pattern + "\": " + why + "; expected one %d for the frame " +
                      "number, e.g. out_%04d.png (%% for a percent sign)");
  };
  int conversions = 0;
  std::string* side = &before_;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      *side += pattern[i];
      continue;
    }
    if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
      *side += '%';
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    const bool zero = j < pattern.size() && pattern[j] == '0';
    // The leading zero stays in digits, so "04" uses up both characters the width may have and
    // "%004d" is refused as too wide. The limit also keeps std::stoi from overflowing.
    std::string digits;
    while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9') digits += pattern[j++];
    if (j >= pattern.size() || pattern[j] != 'd') {
      throw bad("\"" + pattern.substr(i, j - i + 1) + "\" is not a %d conversion");
    }
    if (digits.size() > 2) throw bad("a field width of " + digits + " is too wide");
    if (++conversions > 1) throw bad("more than one %d");
    zero_pad_ = zero;
    width_ = digits.empty() ? 0 : std::stoi(digits);
    side = &after_;
    i = j;
  }
  if (conversions == 0) throw bad("no %d");
  if (fs::path(after_).has_parent_path() || after_.find('/') != std::string::npos) {
    throw bad("the frame number must be in the file name, not in a folder");
  }
}

// The width is a minimum and counts the minus sign. With %04d, 7 gives "0007", -7 gives "-007" and
// 12345 stays whole; with %4d, -7 gives "  -7", the sign going after the spaces.
std::string SequencePattern::FileOf(long long frame) const {
  std::string number = std::to_string(frame < 0 ? -frame : frame);
  const int digits = width_ - (frame < 0 ? 1 : 0);
  if (int(number.size()) < digits) {
    number.insert(0, std::size_t(digits) - number.size(), zero_pad_ ? '0' : ' ');
  }
  if (frame < 0) number.insert(zero_pad_ ? 0 : number.find_first_not_of(' '), 1, '-');
  // Appended piece by piece: a chain of + draws a false -Wrestrict from GCC 12 at -O3.
  std::string name = before_;
  name += number;
  name += after_;
  return name;
}

// ---- background ----

Background ParseBackground(const std::string& text) {
  const auto bad = [&] {
    return InputError("--background \"" + text + "\": expected #RRGGBB, R,G,B with each part " +
                      "0 to 255, black or white");
  };
  const std::string lower = refhost::LowerAscii(text);
  if (lower == "black") return {0, 0, 0};
  if (lower == "white") return {1, 1, 1};
  int parts[3] = {0, 0, 0};
  if (!text.empty() && text.front() == '#') {
    if (text.size() != 7 ||
        text.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos)
      throw bad();
    for (int i = 0; i < 3; ++i)
      parts[i] = std::stoi(text.substr(std::size_t(1 + 2 * i), 2), nullptr, 16);
  } else {
    std::size_t start = 0;
    for (int i = 0; i < 3; ++i) {
      const std::size_t comma = text.find(',', start);
      // The first two parts must end at a comma and the third must not have one, so both "1,2" and
      // "1,2,3,4" are refused. For the third part, comma is npos and substr runs to the end of the
      // text.
      if ((i < 2) == (comma == std::string::npos)) throw bad();
      const auto part = ParseInteger(std::string_view(text).substr(start, comma - start));
      if (!part || *part < 0 || *part > 255) throw bad();
      parts[i] = int(*part);
      start = comma + 1;
    }
  }
  // Scales to 0 to 1, the range Write blends in: "#FF8000" becomes 1, 0.502, 0.
  return {parts[0] / 255.0, parts[1] / 255.0, parts[2] / 255.0};
}

// ---- video ----

namespace {

// Each list names its container with -f, because the output path /dev/fd/3 has no extension for
// ffmpeg to tell it from.
std::vector<std::string> EncoderArguments(VideoFormat format) {
  switch (format) {
    case VideoFormat::kMov:
      // ProRes 4444 (profile 4), 10-bit color with a 16-bit alpha plane.
      return {"-c:v",        "prores_ks", "-profile:v", "4",    "-pix_fmt", "yuva444p10le",
              "-alpha_bits", "16",        "-vendor",    "apl0", "-f",       "mov"};
    case VideoFormat::kWebm:
      // A bit rate of 0 lets -crf alone set the quality, and yuva420p keeps the alpha plane.
      return {"-c:v",      "libvpx-vp9", "-pix_fmt",  "yuva420p", "-b:v",    "0", "-crf", "32",
              "-deadline", "good",       "-cpu-used", "4",        "-row-mt", "1", "-f",   "webm"};
    case VideoFormat::kMp4:
      // 4:2:0 needs an even size; the odd edge is padded.
      return {"-vf",       "pad=ceil(iw/2)*2:ceil(ih/2)*2",
              "-c:v",      "libx264",
              "-pix_fmt",  "yuv420p",
              "-crf",      "18",
              "-preset",   "fast",
              "-movflags", "+faststart",
              "-f",        "mp4"};
    case VideoFormat::kGif:
      // One copy of the frames makes the palette and the other is drawn with it. The palette is
      // ready only after the last frame, so ffmpeg holds the frames until then. Alpha below 128
      // becomes fully transparent.
      return {
          "-filter_complex",
          "split[a][b];[a]palettegen=reserve_transparent=1[p];[b][p]paletteuse=alpha_threshold=128",
          "-f", "gif"};
  }
  return {};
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

VideoOutput::VideoOutput(const fs::path& path, VideoFormat format, Background background)
    : format_(format), background_(background), file_(path, "-o") {
  ffmpeg_ = RequireProgram("ffmpeg", "-o \"" + path.string() + "\" (" + FormatName(format) + ")");
}

VideoOutput::~VideoOutput() = default;  // an unfinished child is killed; the file is discarded

std::string VideoOutput::Failure(const std::string& what) const {
  return "cannot write \"" + path().string() + "\": " + what;
}

void VideoOutput::Start(A_long width, A_long height, refhost::Depth depth,
                        const std::string& rate) {
  width_ = width;
  height_ = height;
#if !defined(_WIN32)
  // A reader that stops early must not kill this program; the write fails instead.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  const bool wide = depth != refhost::Depth::k8;
  // Raw video has no header, so the sample format, size and rate must be stated, and stated before
  // -i to apply to the input. Samples deeper than 8 bits go as 16-bit, high byte first.
  std::vector<std::string> arguments = {
      "-hide_banner", "-nostdin",
      "-loglevel",    "error",
      "-f",           "rawvideo",
      "-pix_fmt",     wide ? "rgba64be" : "rgba",
      "-s",           std::to_string(width) + "x" + std::to_string(height),
      "-framerate",   rate,
      "-i",           "pipe:0"};
  // Added after the input because ffmpeg applies options to the next file named, here the output.
  for (std::string& argument : EncoderArguments(format_)) arguments.push_back(std::move(argument));
  // ffmpeg writes the file this program keeps unnamed until it is complete (atomic_output.h).
  arguments.insert(arguments.end(), {"-y", "/dev/fd/3"});
  // The child has to see this descriptor as number 3, which the output path names. The -y is
  // needed because that path already exists and -nostdin leaves ffmpeg no way to ask.
  const int fd = fileno(file_.stream());
  child_ = std::make_unique<ChildProcess>(ffmpeg_, arguments, ChildProcess::kFeed, fd);
  const std::size_t sample = wide ? 2 : 1;
  // Four samples a pixel: a 1920x1080 frame takes 7680 bytes a row and 8294400 in all at 8 bits,
  // and twice that at 16.
  row_.resize(std::size_t(width) * 4 * sample);
  under_row_.resize(row_.size());
  frame_bytes_.resize(row_.size() * std::size_t(height));
}

void VideoOutput::Write(const refhost::World& frame, const refhost::World* under) {
  const auto started = std::chrono::steady_clock::now();
  // Read from the frame itself, so its sample size must agree with the depth given to Start, which
  // fixed the row length and ffmpeg's input format.
  const bool wide = SixteenBitSamples(frame);
  const double top = wide ? 65535.0 : 255.0;
  const std::size_t row_bytes = row_.size();
  for (A_long y = 0; y < height_; ++y) {
    unsigned char* out = frame_bytes_.data() + std::size_t(y) * row_bytes;
    InterleavedRgbaRow(frame, y, out);
    // A format with alpha gets the samples as they are; under and the background play no part.
    if (has_alpha()) continue;
    if (under != nullptr) InterleavedRgbaRow(*under, y, under_row_.data());
    const double bg[3] = {background_.red, background_.green, background_.blue};
    const auto sample = [&](const unsigned char* p, std::size_t i) {
      return wide ? double((p[2 * i] << 8) | p[2 * i + 1]) / top : double(p[i]) / top;
    };
    const auto store = [&](unsigned char* p, std::size_t i, double v) {
      // Clamped before rounding, so that a sum a hair over 1 cannot wrap to a small number.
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
        // The layer beneath is itself laid over the background first, so where it is transparent
        // the background shows. At 8 bits, a sample of 200 with alpha 128 over plain white is
        // 0.784 * 0.502 + 1 * 0.498 = 0.892, stored as 227.
        const double base = under != nullptr
                                ? sample(under_row_.data(), i + std::size_t(c)) * under_alpha +
                                      bg[c] * (1 - under_alpha)
                                : bg[c];
        store(out, i + std::size_t(c),
              sample(out, i + std::size_t(c)) * alpha + base * (1 - alpha));
      }
      store(out, i + 3, 1.0);
    }
  }
  if (!child_->Write(frame_bytes_.data(), frame_bytes_.size())) {
    // Finish comes before ErrorTail, here and in Commit, so that the message is taken once ffmpeg
    // has ended.
    child_->Finish();
    const std::string tail = child_->ErrorTail();
    throw RuntimeError(
        Failure("ffmpeg stopped reading frames" + (tail.empty() ? std::string() : ": " + tail)));
  }
  // Counts the blending as well as the wait on the pipe.
  feed_seconds_ +=
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// The file is committed only on exit status 0; otherwise the throw skips file_.Commit and no
// partial video takes the name.
void VideoOutput::Commit() {
  const int status = child_->Finish();
  if (status != 0) {
    const std::string tail = child_->ErrorTail();
    throw RuntimeError(Failure("ffmpeg failed (exit status " + std::to_string(status) + ")" +
                               (tail.empty() ? std::string() : ": " + tail)));
  }
  file_.Commit();
}

}  // namespace metronova_cli
