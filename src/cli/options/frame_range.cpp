/*
 * Works out which frames to render from the texts of three options. It first refuses options that
 * contradict each other, then reads either A..B or a start and duration in seconds; both ways end
 * in a first frame and a count, so the limits on length and on tick range are checked once for
 * both at the end.
 */
#include "cli/options/frame_range.h"

#include <cmath>
#include <limits>
#include <string_view>

#include "cli/options/option_error.h"
#include "cli/support/numbers.h"
#include "refhost/error.h"

namespace metronova_cli {
namespace {

using refhost::InputError;

// A range longer than this is a typing mistake rather than a clip (a day at 120 fps).
constexpr long long kMostFrames = 10'368'000;

// Both the frame number and its ticks must fit A_long. At a step of 1001 the last frame that fits
// is 2145338, at 2147483338 ticks.
bool TimeFits(long long frame, A_long step) {
  const long long ticks = frame * (long long)step;  // both within 32 bits: no overflow
  constexpr long long lowest = std::numeric_limits<A_long>::min();
  constexpr long long highest = std::numeric_limits<A_long>::max();
  return frame >= lowest && frame <= highest && ticks >= lowest && ticks <= highest;
}

}  // namespace

// Narrows without a check, so the frame must already be known to fit, as those of a range from
// ParseFrameRange are.
A_long FrameTime(long long frame, A_long time_step) { return A_long(frame * time_step); }

std::optional<FrameRange> ParseFrameRange(const std::optional<std::string>& frames,
                                          const std::optional<std::string>& start,
                                          const std::optional<std::string>& duration,
                                          bool single_frame_given, A_u_long time_scale,
                                          A_long time_step) {
  if (!frames && !start && !duration) return std::nullopt;
  // The option that later messages name; with both --start and --duration it is --start.
  const std::string given = frames ? "--frames" : start ? "--start" : "--duration";
  if (single_frame_given) {
    throw InputError(given + " renders a range; give it without --frame and --time");
  }
  if (frames && (start || duration)) {
    throw InputError("--frames and --start/--duration both give the range; give one of them");
  }
  FrameRange range;
  if (frames) {
    const std::string& text = *frames;
    const std::size_t dots = text.find("..");
    const auto a = dots == std::string::npos ? std::nullopt
                                             : ParseInteger(std::string_view(text).substr(0, dots));
    const auto b = dots == std::string::npos
                       ? std::nullopt
                       : ParseInteger(std::string_view(text).substr(dots + 2));
    if (!a || !b || *b < *a) {
      throw OptionError(
          "--frames", text,
          std::string("expected A..B, whole frame numbers with A ") + "at most B, e.g. 0..95");
    }
    range.first = *a;
    // Both ends count: 0..95 gives 96 frames, and 7..7 gives one.
    range.count = *b - *a + 1;
  } else {
    if (!duration) throw InputError("--start needs --duration (seconds to render)");
    // Checked before the division below, which needs a step other than zero.
    if (time_scale == 0 || time_step <= 0) {
      throw InputError("--start and --duration need a positive frame rate (--time-scale and " +
                       std::string("--time-step)"));
    }
    const double rate = double(time_scale) / double(time_step);
    const auto t = start ? ParseNumber(*start) : std::optional<double>(0.0);
    // A missing --start counts as 0.0 and passes this test, so *start is only read when it was
    // given.
    if (!t || std::fabs(*t) > 1e7) {
      throw OptionError("--start", *start, "expected seconds, e.g. 2.5");
    }
    const auto d = ParseNumber(*duration);
    if (!d || *d <= 0 || *d > 1e7) {
      throw OptionError("--duration", *duration,
                        std::string("expected a positive number of ") + "seconds, e.g. 4");
    }
    // Rounds to the nearest frame, halves upwards: 2.5 s at 25 fps is 62.5 and gives frame 63.
    range.first = (long long)std::floor(*t * rate + 0.5);
    // A duration shorter than half a frame still renders one: 0.01 s at 24 fps is 0.24, which
    // rounds to 0 and is raised to 1.
    range.count = std::max<long long>(1, (long long)std::floor(*d * rate + 0.5));
  }
  if (range.count > kMostFrames) {
    throw InputError(given + ": " + std::to_string(range.count) + " frames is more than " +
                     std::to_string(kMostFrames) + " in one run");
  }
  // Ticks change linearly with the frame number, so testing both ends covers the frames between.
  if (!TimeFits(range.first, time_step) || !TimeFits(range.last(), time_step)) {
    throw InputError(given + ": frames " + std::to_string(range.first) + " to " +
                     std::to_string(range.last()) + " reach times beyond the host's 32-bit " +
                     "tick count at time step " + std::to_string(time_step));
  }
  return range;
}

}  // namespace metronova_cli
