// Places the two readout lines inside the dial: sizes, measures, stacks, aligns and appends
// their glyphs, centers the block on its ink and shrinks it to fit the face.
#pragma once

#include <cstdint>

#include "effect/dial/dial_state.h"
#include "effect/dial/readout_format.h"
#include "effect/timing/beat_timing.h"

namespace metronova {

// The readout's parameter values, as the panel shows them.
struct ReadoutSettings {
  int32_t upper_mode = READOUT_BAR_POINTER;    // ReadoutMode popup value
  double upper_size = 100;                     // percent
  int32_t lower_mode = READOUT_BAR_BEAT_TICK;
  double lower_size = 60;                      // percent
  double vertical_offset = -10;                // percent of the radius; positive moves up
  bool one_based = true;                       // "Numbering" is "1-based"
};

// Width in pixels of the first `count` characters of `text` (fewer if it ends sooner) at a text
// height of `height` pixels; characters without a glyph count nothing. 0 for a null text, a
// count of 0 or less or a height of 0 or less.
double MeasureTextWidth(const char* text, int32_t count, double height);

// Appends one glyph instance per inked character of `text` to `state`, starting at pen x `pen_x`
// on `baseline_y`, and widens the text box. Characters without a glyph are skipped; once the
// glyph list is full, further characters are dropped while the pen still advances.
void AppendGlyphs(DialState& state, const char* text, double pen_x, double baseline_y,
                  double height, const RgbColor& color);

// Lays the readout out from scratch. Reads center_x, center_y, radius, upper_text_color and
// lower_text_color; writes only glyphs, glyph_count and the text box. `lines` receives the
// upper and the lower line with their texts and measurements.
void LayoutReadout(DialState& state, const ReadoutSettings& settings, const BeatTiming& timing,
                   ReadoutLine (&lines)[2]);
void LayoutReadout(DialState& state, const ReadoutSettings& settings, const BeatTiming& timing);

}  // namespace metronova
