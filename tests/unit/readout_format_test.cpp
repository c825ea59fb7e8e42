/*
 * Feeds tables of inputs to FormatReadoutLine and compares the texts and suffix scale it writes
 * with expected ones. Each row is a FormatCase: Format prefills a line with wrong contents, calls
 * the formatter and returns the line, and ExpectLine checks it against the same row. The first
 * test covers ordinary input and modes that print nothing; the second feeds in huge values,
 * infinity and NaN and also checks that the texts fit their buffers.
 */
#include <cstdint>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "effect/dial/readout_format.h"

namespace metronova {
namespace {

// The tables fill this by position, and five neighbouring inputs are doubles, so a field inserted
// or swapped here can shift the values of a row without a compile error.
struct FormatCase {
  const char* what;
  ReadoutMode mode;
  double beat_position;
  double beats_per_bar;
  double bpm_now;
  double elapsed_seconds;
  double frame_rate;
  bool one_based;
  const char* main_text;
  const char* suffix_text;
  // Holds one zero for each digit of the largest whole beat the bar can show, not of the current
  // one. With 10 beats per bar the count runs to 9 when zero-based, giving "0.00", but to 10 when
  // one-based, giving "00.00". It is empty in the other modes.
  const char* width_template;
  double suffix_scale;
};

constexpr ReadoutMode kBarPointer = READOUT_BAR_POINTER;
constexpr ReadoutMode kBarBeatTick = READOUT_BAR_BEAT_TICK;

ReadoutLine Format(const FormatCase& c) {
  ReadoutLine line;
  // Stale texts from an earlier call must not survive into the new one.
  std::strcpy(line.main_text, "stale");
  std::strcpy(line.suffix_text, "stale");
  std::strcpy(line.width_template, "stale");
  // No row expects 9.0, so a mode that leaves the scale unset fails, including those without a
  // suffix, which must still write 1.0.
  line.suffix_scale = 9.0;
  FormatReadoutLine(c.mode, c.beat_position, c.beats_per_bar, c.bpm_now, c.elapsed_seconds,
                    c.frame_rate, c.one_based, line);
  return line;
}

void ExpectLine(const FormatCase& c, const ReadoutLine& line) {
  // The trace puts the row's label on each failure below, and ends with this function. The EXPECT
  // checks do not stop the test, so one run reports every wrong field of every row.
  SCOPED_TRACE(c.what);
  EXPECT_STREQ(line.main_text, c.main_text);
  EXPECT_STREQ(line.suffix_text, c.suffix_text);
  EXPECT_STREQ(line.width_template, c.width_template);
  EXPECT_EQ(line.suffix_scale, c.suffix_scale);
}

// Beat 5.3 in a 4-beat bar is bar 1, beat 1.3 from zero: "1.30", or "2.30" one-based. The decimals
// are cut, not rounded, so 7.997 shows 4.99 and never 5.00. The tick is the quarter of the beat:
// 0.3 lies in the second, hence "+2/4". Bars are floored, so -0.5 is beat 3.5 of bar -1.
TEST(ReadoutFormat, TextsPerModeAndInputs) {
  // The time rows follow from a rounded frame count: 75.5 s at 30 is 2265 frames, or 75 s and 15
  // frames. At 29.97 the two parts use different divisors: 2997 frames over 29.97 make 100 s,
  // while the 27 is the remainder by 30.
  const FormatCase cases[] = {
      // Bar Pointer.
      {"bar pointer 5.3/4 1-based", kBarPointer, 5.3, 4, 0, 0, 0, true, "2.30", "/4", "0.00", 0.44},
      {"bar pointer 5.3/4 0-based", kBarPointer, 5.3, 4, 0, 0, 0, false, "1.30", "/4", "0.00",
       0.44},
      {"bar pointer never rounds up to the next bar, 1-based", kBarPointer, 7.997, 4, 0, 0, 0, true,
       "4.99", "/4", "0.00", 0.44},
      {"bar pointer never rounds up to the next bar, 0-based", kBarPointer, 7.997, 4, 0, 0, 0,
       false, "3.99", "/4", "0.00", 0.44},
      {"bar pointer 12 per bar", kBarPointer, 21.25, 12, 0, 0, 0, true, "10.25", "/12", "00.00",
       0.44},
      {"bar pointer 10 per bar 0-based", kBarPointer, 9.5, 10, 0, 0, 0, false, "9.50", "/10",
       "0.00", 0.44},
      {"bar pointer before the origin wraps", kBarPointer, -0.5, 4, 0, 0, 0, true, "4.50", "/4",
       "0.00", 0.44},
      {"bar pointer 64 per bar", kBarPointer, 63.999, 64, 0, 0, 0, true, "64.99", "/64", "00.00",
       0.44},
      {"bar pointer 1 per bar start", kBarPointer, 3.0, 1, 0, 0, 0, false, "0.00", "/1", "0.00",
       0.44},
      {"bar pointer 1 per bar end", kBarPointer, 3.999, 1, 0, 0, 0, false, "0.99", "/1", "0.00",
       0.44},
      {"bar pointer template 10 per bar 1-based", kBarPointer, 0, 10, 0, 0, 0, true, "1.00", "/10",
       "00.00", 0.44},
      {"bar pointer template 11 per bar 0-based", kBarPointer, 0, 11, 0, 0, 0, false, "0.00", "/11",
       "00.00", 0.44},
      {"bar pointer a hair before the origin", kBarPointer, -1e-20, 4, 0, 0, 0, true, "4.99", "/4",
       "0.00", 0.44},
      // Bar:Beat+Tick.
      {"bar beat tick 1-based", kBarBeatTick, 5.3, 4, 0, 0, 0, true, "2:2", "+2/4", "", 0.75},
      {"bar beat tick 0-based", kBarBeatTick, 5.3, 4, 0, 0, 0, false, "1:1", "+1/4", "", 0.75},
      {"bar beat tick before the origin 1-based", kBarBeatTick, -0.5, 4, 0, 0, 0, true, "0:4",
       "+3/4", "", 0.75},
      {"bar beat tick before the origin 0-based", kBarBeatTick, -0.5, 4, 0, 0, 0, false, "-1:3",
       "+2/4", "", 0.75},
      {"bar beat tick on a beat 1-based", kBarBeatTick, 4.0, 4, 0, 0, 0, true, "2:1", "+1/4", "",
       0.75},
      {"bar beat tick on a beat 0-based", kBarBeatTick, 4.0, 4, 0, 0, 0, false, "1:0", "+0/4", "",
       0.75},
      {"tick counts quarters whatever the bar", kBarBeatTick, 7.8, 3, 0, 0, 0, true, "3:2", "+4/4",
       "", 0.75},
      // BPM.
      {"bpm half goes up", READOUT_BPM, 0, 4, 128.5, 0, 0, true, "129", "", "", 1.0},
      {"bpm rounds down", READOUT_BPM, 0, 4, 127.49, 0, 0, true, "127", "", "", 1.0},
      // Time.
      {"time 75.5 s at 30", READOUT_TIME, 0, 4, 0, 75.5, 30, true, "1:15:15", "", "", 1.0},
      {"time negative", READOUT_TIME, 0, 4, 0, -2.25, 24, true, "-0:02:06", "", "", 1.0},
      {"time has no hours", READOUT_TIME, 0, 4, 0, 3725, 25, true, "62:05:00", "", "", 1.0},
      {"time 0.98 s at 30", READOUT_TIME, 0, 4, 0, 0.98, 30, true, "0:00:29", "", "", 1.0},
      {"time keeps the sign of the unrounded time", READOUT_TIME, 0, 4, 0, -0.01, 30, true,
       "-0:00:00", "", "", 1.0},
      {"time below 1 fps", READOUT_TIME, 0, 4, 0, 5, 0.5, true, "0:06:00", "", "", 1.0},
      {"time at 29.97 fps", READOUT_TIME, 0, 4, 0, 100, 29.97, true, "1:40:27", "", "", 1.0},
      {"time frames with three digits", READOUT_TIME, 0, 4, 0, 1.9, 120, true, "0:01:108", "", "",
       1.0},
      {"time at a zero rate", READOUT_TIME, 0, 4, 0, 12, 0, true, "0:00:00", "", "", 1.0},
      // Frame.
      {"frame", READOUT_FRAME, 0, 4, 0, 2.5, 30, true, "75", "", "", 1.0},
      {"frame before the origin", READOUT_FRAME, 0, 4, 0, -0.1, 24, true, "-2", "", "", 1.0},
      // Off and values outside the popup.
      {"off", READOUT_OFF, 5.3, 4, 120, 1, 30, true, "", "", "", 1.0},
      {"mode 0", static_cast<ReadoutMode>(0), 5.3, 4, 120, 1, 30, true, "", "", "", 1.0},
      {"mode 7", static_cast<ReadoutMode>(7), 5.3, 4, 120, 1, 30, true, "", "", "", 1.0},
  };
  for (const FormatCase& c : cases) ExpectLine(c, Format(c));
}

// Values far beyond 32 bits (and NaN) print saturated, the same on every platform, and no text
// outgrows its buffer.
TEST(ReadoutFormat, OutOfRangeValuesPrintSaturated) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  // Only the part that overflows saturates. Beat 1e12 is bar 250000000000 of four beats, which
  // prints as 2147483647, while the beat within the bar is still exact and shows 1. A NaN beat
  // shows "0:0" even one-based, yet "1.00" as a bar pointer.
  const FormatCase cases[] = {
      {"bars beyond 32 bits", kBarBeatTick, 1e12, 4, 0, 0, 0, true, "2147483647:1", "+1/4", "",
       0.75},
      {"bars beyond 32 bits before the origin", kBarBeatTick, -1e12, 4, 0, 0, 0, false,
       "-2147483648:0", "+0/4", "", 0.75},
      {"bar pointer far out", kBarPointer, 1e12, 4, 0, 0, 0, true, "1.00", "/4", "0.00", 0.44},
      {"bar pointer NaN beat", kBarPointer, nan, 4, 0, 0, 0, true, "1.00", "/4", "0.00", 0.44},
      {"bar pointer infinite beat", kBarPointer, inf, 4, 0, 0, 0, false, "0.00", "/4", "0.00",
       0.44},
      {"beats per bar beyond 32 bits", kBarPointer, 5, 1e12, 0, 0, 0, true, "6.00", "/2147483647",
       "0000000000.00", 0.44},
      {"bar beat tick NaN beat", kBarBeatTick, nan, 4, 0, 0, 0, true, "0:0", "+0/4", "", 0.75},
      {"huge bpm", READOUT_BPM, 0, 4, 1e20, 0, 0, true, "2147483647", "", "", 1.0},
      {"huge negative bpm", READOUT_BPM, 0, 4, -1e20, 0, 0, true, "-2147483648", "", "", 1.0},
      {"NaN bpm", READOUT_BPM, 0, 4, nan, 0, 0, true, "0", "", "", 1.0},
      {"frame beyond 32 bits", READOUT_FRAME, 0, 4, 0, 1e12, 30, true, "2147483647", "", "", 1.0},
      {"frame beyond 32 bits before the origin", READOUT_FRAME, 0, 4, 0, -1e12, 30, true,
       "-2147483648", "", "", 1.0},
      // The saturated frame count 2147483647 at 30 fps: 71582788 s and 7 frames.
      {"time beyond 32 bits", READOUT_TIME, 0, 4, 0, 1e12, 30, true, "1193046:28:07", "", "", 1.0},
      {"time beyond 32 bits before the origin", READOUT_TIME, 0, 4, 0, -1e12, 30, true,
       "-1193046:28:07", "", "", 1.0},
      {"time with a NaN rate", READOUT_TIME, 0, 4, 0, 10, nan, true, "0:00:00", "", "", 1.0},
      {"time with a huge rate", READOUT_TIME, 0, 4, 0, 10, 1e300, true, "0:00:00", "", "", 1.0},
      {"time at NaN seconds", READOUT_TIME, 0, 4, 0, nan, 30, true, "0:00:00", "", "", 1.0},
  };
  for (const FormatCase& c : cases) {
    const ReadoutLine line = Format(c);
    ExpectLine(c, line);
    // Strictly less, to leave room for the terminator. The longest main text here,
    // "-1193046:28:07", has 14 characters and so needs 15 bytes. sizeof gives the capacity only
    // while these members are arrays; for a pointer it would give the pointer's size. The label is
    // streamed because ExpectLine's trace has already ended.
    EXPECT_LT(std::strlen(line.main_text), sizeof line.main_text) << c.what;
    EXPECT_LT(std::strlen(line.suffix_text), sizeof line.suffix_text) << c.what;
    EXPECT_LT(std::strlen(line.width_template), sizeof line.width_template) << c.what;
  }
}

}  // namespace
}  // namespace metronova
