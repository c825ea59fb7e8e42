// Which frames `metronova render` renders: one (--frame or --time, as before), or a range given
// as --frames A..B (both ends included) or --start T --duration D in seconds at --fps.
#pragma once

#include <optional>
#include <string>

#include "hostapi/ae_effect.h"

namespace metronova_cli {

struct FrameRange {
  long long first = 0;
  long long count = 1;
  long long last() const { return first + count - 1; }
};

// The range the options give, or none when they ask for no range. `time_scale` and `time_step`
// are the scene's time base (frames are time_step ticks apart); every frame's time must fit the
// host's 32-bit tick count. Raises an input Error naming the option: a malformed range, a range
// with --frame or --time, --duration without a positive length.
std::optional<FrameRange> ParseFrameRange(const std::optional<std::string>& frames,
                                          const std::optional<std::string>& start,
                                          const std::optional<std::string>& duration,
                                          bool single_frame_given, A_u_long time_scale,
                                          A_long time_step);

// The host's current time of frame `frame`: frame × time_step ticks.
A_long FrameTime(long long frame, A_long time_step);

}  // namespace metronova_cli
