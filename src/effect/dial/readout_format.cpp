#include "effect/dial/readout_format.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "effect/numbers.h"

namespace metronova {
namespace {

// Decimals of the Bar Pointer readout and the matching rounding factor.
constexpr int32_t kBarPointerDecimals = 2;
constexpr double kBarPointerFactor = 100.0;
// Ticks per beat of the Bar:Beat+Tick readout.
constexpr int32_t kTicksPerBeat = 4;

constexpr double kBarPointerSuffixScale = 0.44;
constexpr double kBarBeatTickSuffixScale = 0.75;

void FormatBarPointer(double beat_position, double beats_per_bar, double n, ReadoutLine& line) {
  // Wraps like a clock, also before the origin: [n, n + beats_per_bar).
  double pos = beat_position - std::floor(beat_position / beats_per_bar) * beats_per_bar + n;
  // Never show the next bar's first beat (4.996 of a 4-beat bar reads 4.99, not 5.00).
  const double limit = (n + beats_per_bar) * kBarPointerFactor;
  if (std::floor(pos * kBarPointerFactor + 0.5) >= limit) pos = (limit - 1.0) / kBarPointerFactor;
  // Infinite or NaN inputs would print "nan"/"inf", spelled differently by each C library.
  if (!std::isfinite(pos)) pos = n;

  char number_format[16];
  std::snprintf(number_format, sizeof number_format, "%%.%" PRId32 "f", kBarPointerDecimals);
  std::snprintf(line.main_text, sizeof line.main_text, number_format, pos);
  std::snprintf(line.suffix_text, sizeof line.suffix_text, "/%" PRId32,
                SaturateToInt32(beats_per_bar));
  line.suffix_scale = kBarPointerSuffixScale;

  // As many zeros as the largest beat number the line can show has digits, then ".00"; the
  // last four bytes are always left for ".00" and the NUL.
  int32_t largest = SaturateToInt32(beats_per_bar - 1.0 + n);
  int digits = 1;
  while (largest >= 10) {
    largest /= 10;
    ++digits;
  }
  int at = 0;
  for (int i = 0; i < digits; ++i) {
    if (i + 4 < kWidthTemplateCapacity) line.width_template[at++] = '0';
  }
  line.width_template[at++] = '.';
  line.width_template[at++] = '0';
  line.width_template[at++] = '0';
  line.width_template[at] = '\0';
}

void FormatBarBeatTick(double beat_position, double beats_per_bar, double n, ReadoutLine& line) {
  const double bar = std::floor(beat_position / beats_per_bar);
  const double beat = std::floor(beat_position - bar * beats_per_bar);
  std::snprintf(line.main_text, sizeof line.main_text, "%" PRId32 ":%" PRId32,
                SaturateToInt32(bar + n), SaturateToInt32(beat + n));
  const double tick = std::floor((beat_position - std::floor(beat_position)) * kTicksPerBeat);
  std::snprintf(line.suffix_text, sizeof line.suffix_text, "+%" PRId32 "/%" PRId32,
                SaturateToInt32(tick + n), kTicksPerBeat);
  line.suffix_scale = kBarBeatTickSuffixScale;
}

void FormatTime(double elapsed_seconds, double frame_rate, ReadoutLine& line) {
  const bool negative = elapsed_seconds < 0;
  const double s = std::fabs(elapsed_seconds);
  // The frame count is saturated once; minutes, seconds and frames all derive from it.
  const int32_t total_frames = SaturateToInt32(std::floor(s * frame_rate + 0.5));
  int32_t whole_rate = frame_rate < 1 ? 1 : SaturateToInt32(std::floor(frame_rate + 0.5));
  if (whole_rate < 1) whole_rate = 1;  // a NaN rate; keeps the modulo defined
  const int32_t frames = total_frames % whole_rate;
  const double divisor = frame_rate < 1e-9 ? 1.0 : frame_rate;
  const int32_t total_seconds = SaturateToInt32(std::floor(total_frames / divisor));
  const int32_t minutes = total_seconds / 60;
  const int32_t seconds = total_seconds % 60;
  std::snprintf(line.main_text, sizeof line.main_text, "%s%" PRId32 ":%02" PRId32 ":%02" PRId32,
                negative ? "-" : "", minutes, seconds, frames);
}

}  // namespace

void FormatReadoutLine(ReadoutMode mode, double beat_position, double beats_per_bar, double bpm_now,
                       double elapsed_seconds, double frame_rate, bool one_based,
                       ReadoutLine& line) {
  line.main_text[0] = '\0';
  line.suffix_text[0] = '\0';
  line.width_template[0] = '\0';
  line.suffix_scale = 1.0;
  const double n = one_based ? 1.0 : 0.0;

  switch (mode) {
    case READOUT_BAR_POINTER: FormatBarPointer(beat_position, beats_per_bar, n, line); break;
    case READOUT_BAR_BEAT_TICK: FormatBarBeatTick(beat_position, beats_per_bar, n, line); break;
    case READOUT_BPM:
      std::snprintf(line.main_text, sizeof line.main_text, "%" PRId32,
                    SaturateToInt32(std::floor(bpm_now + 0.5)));
      break;
    case READOUT_TIME: FormatTime(elapsed_seconds, frame_rate, line); break;
    case READOUT_FRAME:
      std::snprintf(line.main_text, sizeof line.main_text, "%" PRId32,
                    SaturateToInt32(std::floor(elapsed_seconds * frame_rate + 0.5)));
      break;
    case READOUT_OFF:
    default: break;
  }
}

}  // namespace metronova
