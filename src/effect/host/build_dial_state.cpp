/*
 * Builds the complete DialState of one frame from the host's parameter records. The beat timing is
 * computed first because both the geometry and the readout take it. The geometry then fills the
 * state, and the readout layout continues on that same state, so the two calls cannot be swapped.
 * Parameter values travel in plain settings structs, read here in one place.
 */
#include "effect/host/build_dial_state.h"

#include "effect/dial/readout_layout.h"
#include "effect/host/frame_timing.h"
#include "effect/params/param_table.h"

namespace metronova {
namespace {

// Values are stored as the Read helpers return them. The downsample factor is not applied here; it
// goes to ComputeDialGeometry as a separate argument.
DialSettings ReadDialSettings(PF_ParamDef* params[], const PF_InData& in_data) {
  DialSettings s{};
  s.anchor = ReadPopup(params, PARAM_ANCHOR);
  const PointValue position = ReadPoint(params, PARAM_POSITION, in_data.width, in_data.height);
  s.position_x = position.x;
  s.position_y = position.y;
  s.size = ReadFloat(params, PARAM_SIZE);
  s.base_opacity = ReadFloat(params, PARAM_BASE_OPACITY);
  s.beat_pointer_length = ReadFloat(params, PARAM_BEAT_POINTER_LENGTH);
  s.bar_pointer_length = ReadFloat(params, PARAM_BAR_POINTER_LENGTH);
  s.hub_radius = ReadFloat(params, PARAM_HUB_RADIUS);
  s.trail_length = ReadFloat(params, PARAM_TRAIL_LENGTH);
  s.trail_start_opacity = ReadFloat(params, PARAM_TRAIL_START_OPACITY);
  s.trail_falloff = ReadFloat(params, PARAM_TRAIL_FALLOFF);
  s.beat_ring = ReadCheckbox(params, PARAM_BEAT_RING);
  s.bar_ring = ReadCheckbox(params, PARAM_BAR_RING);
  s.ring_width = ReadFloat(params, PARAM_RING_WIDTH);
  s.pulse_intensity = ReadFloat(params, PARAM_PULSE_INTENSITY);
  s.pulse_decay = ReadFloat(params, PARAM_PULSE_DECAY);
  s.pulse_falloff = ReadFloat(params, PARAM_PULSE_FALLOFF);
  s.subdivisions = ReadInt(params, PARAM_SUBDIVISIONS);
  s.major_tick_length = ReadFloat(params, PARAM_MAJOR_TICK_LENGTH);
  s.major_tick_width = ReadFloat(params, PARAM_MAJOR_TICK_WIDTH);
  s.minor_tick_length = ReadFloat(params, PARAM_MINOR_TICK_LENGTH);
  s.minor_tick_width = ReadFloat(params, PARAM_MINOR_TICK_WIDTH);
  s.base_color = ReadColor(params, PARAM_BASE_COLOR);
  s.beat_pointer_color = ReadColor(params, PARAM_BEAT_POINTER_COLOR);
  s.bar_pointer_color = ReadColor(params, PARAM_BAR_POINTER_COLOR);
  s.upper_text_color = ReadColor(params, PARAM_UPPER_TEXT_COLOR);
  s.lower_text_color = ReadColor(params, PARAM_LOWER_TEXT_COLOR);
  s.tick_color = ReadColor(params, PARAM_TICK_COLOR);
  s.blend_mode = ReadPopup(params, PARAM_BLEND_MODE);
  return s;
}

ReadoutSettings ReadReadoutSettings(PF_ParamDef* params[]) {
  ReadoutSettings s;
  s.upper_mode = ReadPopup(params, PARAM_UPPER_TEXT_MODE);
  s.upper_size = ReadFloat(params, PARAM_UPPER_TEXT_SIZE);
  s.lower_mode = ReadPopup(params, PARAM_LOWER_TEXT_MODE);
  s.lower_size = ReadFloat(params, PARAM_LOWER_TEXT_SIZE);
  s.vertical_offset = ReadFloat(params, PARAM_TEXT_VERTICAL_OFFSET);
  // Popup entries count from 1, so the second entry selects 1-based numbering and any other value
  // selects 0-based.
  s.one_based = ReadPopup(params, PARAM_NUMBERING) == 2;
  return s;
}

}  // namespace

void BuildDialState(PF_InData* in_data, PF_ParamDef* params[], DialState* state,
                    std::optional<double> layer_offset, ReadoutLine (*readout_lines)[2]) {
  const BeatTiming timing = ComputeBeatTiming(in_data, params, layer_offset);
  const DialSettings settings = ReadDialSettings(params, *in_data);
  // At half resolution the host gives 1 / 2, so the scale becomes 0.5.
  const PF_RationalScale& ds = in_data->downsample_x;
  // A zero denominator is read as 1, as the pre-render does for the output size.
  const double scale = double(ds.num) / (ds.den < 1 ? 1.0 : double(ds.den));
  // Has to run before the layout, which reads the center, the radius and the text colors from the
  // state.
  ComputeDialGeometry(settings, timing, scale, in_data->output_origin_x, in_data->output_origin_y,
                      *state);
  // Both branches lay out the same glyphs; they differ only in whether the caller gets to see the
  // measured lines.
  if (readout_lines != nullptr) {
    LayoutReadout(*state, ReadReadoutSettings(params), timing, *readout_lines);
  } else {
    LayoutReadout(*state, ReadReadoutSettings(params), timing);
  }
}

}  // namespace metronova
