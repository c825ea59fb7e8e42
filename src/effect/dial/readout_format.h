// The texts of one readout line: what the dial prints for each readout mode.
#pragma once

#include <cstdint>

namespace metronova {

// The readout mode popup value, 1-based in the order of the popup's items. Any other value
// behaves as READOUT_OFF.
enum ReadoutMode : int32_t {
  READOUT_BAR_POINTER = 1,
  READOUT_BAR_BEAT_TICK = 2,
  READOUT_BPM = 3,
  READOUT_TIME = 4,
  READOUT_FRAME = 5,
  READOUT_OFF = 6,
};

constexpr int kMainTextCapacity = 64;
constexpr int kSuffixTextCapacity = 20;
constexpr int kWidthTemplateCapacity = 64;

// One readout line: its texts, then the measurements the layout works out for it.
struct ReadoutLine {
  char main_text[kMainTextCapacity] = {};      // empty: the line is absent
  char suffix_text[kSuffixTextCapacity] = {};  // drawn after the main text, smaller; may be empty
  // Stands for the main text's width; empty: the main text itself.
  char width_template[kWidthTemplateCapacity] = {};
  double suffix_scale = 1.0;  // suffix height / main height

  bool present = false;      // main_text is not empty
  double main_height = 0;    // pixels, one text height (0.74 glyph units)
  double suffix_height = 0;  // pixels
  double main_width = 0;     // pixels, measured width of width_template
  double line_width = 0;     // pixels, main_width plus the suffix's gap and width
};

// Fills the four text fields of `line` (main_text, suffix_text, width_template, suffix_scale)
// for `mode`; leaves its measuring fields alone. `beats_per_bar` is a whole number of at least 1.
void FormatReadoutLine(ReadoutMode mode, double beat_position, double beats_per_bar, double bpm_now,
                       double elapsed_seconds, double frame_rate, bool one_based,
                       ReadoutLine& line);

}  // namespace metronova
