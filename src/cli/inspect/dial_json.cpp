/*
 * Turns the structs computed for one frame into JSON trees: each public function builds one object
 * from key and value pairs written in place, with small helpers for colors, rectangles, glyph
 * characters and readout lines. The ordered_json type keeps keys in the order they are inserted,
 * so the order of the pairs here is the order in the output. The functions only read their
 * arguments and keep nothing between calls.
 */
#include "cli/inspect/dial_json.h"

#include <string>

#include "effect/dial/glyph_font.h"

namespace metronova_cli {
namespace {

using Json = nlohmann::ordered_json;

// A braced list that does not consist of string-led pairs becomes a JSON array, so this gives
// [red, green, blue] and not an object.
Json Color(const metronova::RgbColor& c) { return {c.red, c.green, c.blue}; }

// Array order is left, top, right, bottom; the keys are lost, so readers depend on that order.
Json Rect(const PF_LRect& r) { return {r.left, r.top, r.right, r.bottom}; }

// The character a glyph record stands for (the first one mapped to it), or "" for none.
std::string CharOf(const metronova::GlyphRecord* glyph) {
  // The match is by address: the pointer must lead into glyph_records itself, and a copy of a
  // record would yield "".
  if (glyph == nullptr) return "";
  for (int c = 0; c < 128; ++c) {
    // A negative entry marks a character without a glyph and must be ruled out before it is used
    // as an index. If 'A' (65) and 'a' (97) shared a record, 'A' would be returned, as the lower
    // code is met first.
    const int index = metronova::ascii_to_glyph[c];
    if (index >= 0 && &metronova::glyph_records[index] == glyph) return std::string(1, char(c));
  }
  return "";
}

Json Line(const metronova::ReadoutLine& line) {
  // Every element is a pair that starts with a string, which is what makes the library build an
  // object here.
  return {{"main_text", line.main_text},
          {"suffix_text", line.suffix_text},
          {"width_template", line.width_template},
          {"suffix_scale", line.suffix_scale},
          {"present", line.present},
          {"main_height", line.main_height},
          {"suffix_height", line.suffix_height},
          {"main_width", line.main_width},
          {"line_width", line.line_width}};
}

}  // namespace

Json DialJson(const metronova::DialState& s) {
  // Starts as an explicit array so that a dial without glyphs prints [] and not null.
  Json glyphs = Json::array();
  // Stops at the smaller of the two bounds, so a count above the capacity never reads past the
  // array. The glyph_count written further down is the unclipped value and can then differ from
  // the length of this list.
  for (int i = 0; i < s.glyph_count && i < metronova::kMaxGlyphs; ++i) {
    const metronova::GlyphInstance& g = s.glyphs[i];
    glyphs.push_back({{"char", CharOf(g.glyph)},
                      {"origin_x", g.origin_x},
                      {"baseline_y", g.baseline_y},
                      {"scale", g.scale},
                      {"box_min_x", g.box_min_x},
                      {"box_min_y", g.box_min_y},
                      {"box_max_x", g.box_max_x},
                      {"box_max_y", g.box_max_y},
                      {"color", Color(g.color)}});
  }
  return {{"center_x", s.center_x},
          {"center_y", s.center_y},
          {"radius", s.radius},
          {"outer_limit", s.outer_limit},
          {"base_opacity", s.base_opacity},
          {"face_radius", s.face_radius},
          {"face_edge", s.face_edge},
          {"ring_width", s.ring_width},
          {"beat_ring_inner", s.beat_ring_inner},
          {"beat_ring_outer", s.beat_ring_outer},
          {"bar_ring_inner", s.bar_ring_inner},
          {"bar_ring_outer", s.bar_ring_outer},
          {"major_tick_length", s.major_tick_length},
          {"major_tick_half_width", s.major_tick_half_width},
          {"minor_tick_length", s.minor_tick_length},
          {"minor_tick_half_width", s.minor_tick_half_width},
          {"beat_ring_enabled", s.beat_ring_enabled},
          {"bar_ring_enabled", s.bar_ring_enabled},
          {"major_tick_count", s.major_tick_count},
          {"minor_tick_count", s.minor_tick_count},
          {"hub_radius", s.hub_radius},
          {"beat_pointer_length", s.beat_pointer_length},
          {"beat_pointer_base_half_width", s.beat_pointer_base_half_width},
          {"beat_pointer_tip_half_width", s.beat_pointer_tip_half_width},
          {"bar_pointer_length", s.bar_pointer_length},
          {"bar_pointer_base_half_width", s.bar_pointer_base_half_width},
          {"bar_pointer_tip_half_width", s.bar_pointer_tip_half_width},
          {"beat_pointer_reach", s.beat_pointer_reach},
          {"bar_pointer_reach", s.bar_pointer_reach},
          {"beat_angle", s.beat_angle},
          {"bar_angle", s.bar_angle},
          {"trail_angle", s.trail_angle},
          {"trail_start_opacity", s.trail_start_opacity},
          {"trail_falloff", s.trail_falloff},
          {"beat_pulse", s.beat_pulse},
          {"bar_pulse", s.bar_pulse},
          {"base_color", Color(s.base_color)},
          {"beat_pointer_color", Color(s.beat_pointer_color)},
          {"bar_pointer_color", Color(s.bar_pointer_color)},
          {"upper_text_color", Color(s.upper_text_color)},
          {"lower_text_color", Color(s.lower_text_color)},
          {"tick_color", Color(s.tick_color)},
          {"blend_mode", s.blend_mode},
          {"glyphs", glyphs},
          {"glyph_count", s.glyph_count},
          {"text_min_x", s.text_min_x},
          {"text_min_y", s.text_min_y},
          {"text_max_x", s.text_max_x},
          {"text_max_y", s.text_max_y},
          {"input_from_world", s.input_from_world},
          {"input_world", s.input_world != nullptr},
          {"input_left", s.input_left},
          {"input_top", s.input_top},
          {"input_width", s.input_width},
          {"input_height", s.input_height}};
}

// The parameter is a reference to an array of exactly two, so another length does not compile;
// index 0 is the upper line and 1 the lower.
Json ReadoutJson(const metronova::ReadoutLine (&lines)[2]) {
  return {{"upper", Line(lines[0])}, {"lower", Line(lines[1])}};
}

Json PreRenderJson(const refhost::PreRenderReport& report) {
  // Stays null unless the block decodes, and the cache_key entry is written either way.
  Json key = nullptr;
  if (const auto fields = refhost::DecodeCacheKeyBlock(report)) {
    key = {{"origin_mode", fields->origin_mode}, {"layer_offset", fields->layer_offset}};
  }
  return {{"result_rect", Rect(report.output.result_rect)},
          {"max_result_rect", Rect(report.output.max_result_rect)},
          {"cache_key", key}};
}

}  // namespace metronova_cli
