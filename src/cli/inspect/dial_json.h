// JSON views of what the effect builds for a frame, for `metronova inspect --json`: the dial
// state, the two readout lines and what the smart pre-render answered.
#pragma once

#include <nlohmann/json.hpp>

#include "effect/dial/dial_state.h"
#include "effect/dial/readout_format.h"
#include "refhost/render.h"

namespace metronova_cli {

// Every DialState field by its own name (colors as [r, g, b], the text box, the valid glyphs as
// {char, origin_x, baseline_y, scale, box_min_x, box_min_y, box_max_x, box_max_y, color}).
// input_world, a pointer, appears as whether it is set.
nlohmann::ordered_json DialJson(const metronova::DialState& state);

// {"upper": {...}, "lower": {...}}, each with main_text, suffix_text, width_template,
// suffix_scale, present, main_height, suffix_height, main_width and line_width.
nlohmann::ordered_json ReadoutJson(const metronova::ReadoutLine (&lines)[2]);

// result_rect and max_result_rect as [l, t, r, b], and cache_key {origin_mode, layer_offset}
// decoded from the block mixed into the cache key (null when there was not exactly one).
nlohmann::ordered_json PreRenderJson(const refhost::PreRenderReport& report);

}  // namespace metronova_cli
