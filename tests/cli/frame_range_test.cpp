/*
 * Checks how the texts of --frames, --start and --duration become a first frame and a count, at
 * scale / step frames per second. One table holds ranges that are taken, the other refused ones
 * with the start of the message each must give.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "cli/options/frame_range.h"
#include "cli_test_support.h"

namespace metronova_cli {
namespace {

using cli_test::InputErrorOf;
using Text = std::optional<std::string>;

struct RangeCase {
  // An empty value stands for an option that was not given.
  Text frames, start, duration;
  A_u_long scale;
  A_long step;
  long long first, count;
};

TEST(FrameRange, TakesFramesOrSecondsAtTheRate) {
  // "0..95" counts both ends, so 96 frames. At 24 frames per second a start of 2 s is frame 48 and
  // 4 s are 96 frames. At 30000/1001, 1.5 s falls at 44.96 and gives frame 45, and 1 s is 29.97
  // frames, counted as 30.
  const RangeCase cases[] = {
      {"0..95", {}, {}, 24, 1, 0, 96},       {"-3..-3", {}, {}, 24, 1, -3, 1},
      {"+2..4", {}, {}, 24, 1, 2, 3},        {{}, "2", "4", 24, 1, 48, 96},
      {{}, {}, "0.01", 24, 1, 0, 1},  // at least one frame
      {{}, "1.5", "1", 30000, 1001, 45, 30}, {{}, "-0.5", "+1e0", 24, 1, -12, 24},
  };
  for (const RangeCase& c : cases) {
    const auto range = ParseFrameRange(c.frames, c.start, c.duration, false, c.scale, c.step);
    ASSERT_TRUE(range) << c.frames.value_or("") << c.start.value_or("");
    EXPECT_EQ(range->first, c.first) << c.frames.value_or("") << c.start.value_or("");
    EXPECT_EQ(range->count, c.count) << c.frames.value_or("") << c.start.value_or("");
  }
  // Without a range option the result is empty and no error is raised, even with a single frame
  // asked for.
  EXPECT_FALSE(ParseFrameRange({}, {}, {}, true, 24, 1));
}

TEST(FrameRange, RefusesWhatIsNoRangeNamingTheOption) {
  struct Bad {
    Text frames, start, duration;
    bool single = false;
    A_long step = 1;
    const char* message;
  };
  const Bad cases[] = {
      {"5..2", {}, {}, false, 1, "--frames \"5..2\": expected A..B"},
      {"0-9", {}, {}, false, 1, "--frames \"0-9\": expected A..B"},
      {"0..9x", {}, {}, false, 1, "--frames \"0..9x\": expected A..B"},
      {"0..9", {}, {}, true, 1, "--frames renders a range; give it without --frame and --time"},
      {"0..9", "1", {}, false, 1, "--frames and --start/--duration both give the range"},
      {{}, "1", {}, false, 1, "--start needs --duration"},
      {{}, "soon", "1", false, 1, "--start \"soon\": expected seconds"},
      {{}, {}, "0", false, 1, "--duration \"0\": expected a positive number of seconds"},
      {{}, {}, "nan", false, 1, "--duration \"nan\": expected a positive number"},
      {"0..99999999", {}, {}, false, 1, "--frames: 100000000 frames is more than 10368000"},
      {"0..9", {}, {}, false, 1000000000, "--frames: frames 0 to 9 reach times beyond"},
  };
  for (const Bad& c : cases) {
    const std::string message =
        InputErrorOf([&] { ParseFrameRange(c.frames, c.start, c.duration, c.single, 24, c.step); });
    // rfind from position 0 matches only at the start; the message may go on after the expected
    // text.
    EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
  }
}

}  // namespace
}  // namespace metronova_cli
