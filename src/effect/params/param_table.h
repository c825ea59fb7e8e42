// The effect's parameters held once as data: one row per index, walked by SetupParameters to
// register them and read by the value readers for their defaults.
#pragma once

#include <array>

#include "effect/dial/dial_state.h"
#include "effect/params/param_index.h"
#include "hostapi/ae_effect.h"

namespace metronova {

enum class ParamKind : int {
  LAYER,  // index 0, supplied by the host itself
  GROUP_START,
  GROUP_END,
  FLOAT_SLIDER,
  INT_SLIDER,
  POPUP,
  CHECKBOX,
  COLOR,
  POINT,
};

// One row of the table. Only the fields of the row's kind are meaningful; ranges and defaults of
// sliders are single-precision numbers as the host's float slider record holds them.
struct ParamRow {
  ParamIndex index;
  ParamKind kind;
  const char* label;  // "" for group ends and the input layer
  float valid_min, valid_max;
  float slider_min, slider_max;
  float dephault;         // sliders; popup item (1-based); checkbox 0/1
  short precision;        // float sliders: decimal places shown
  bool percent;           // float sliders shown with a percent sign
  short popup_count;      // popups
  const char* popup_items;  // popups: items separated by '|'
  unsigned char color_red, color_green, color_blue;  // colors, alpha is always 255
  double point_x_percent, point_y_percent;           // points: percent of the layer's size
  bool collapsed;         // group starts that start closed
};

namespace param_table_detail {

constexpr ParamRow Layer() { return {PARAM_INPUT, ParamKind::LAYER, "", 0, 0, 0, 0, 0, 0, false, 0, nullptr, 0, 0, 0, 0, 0, false}; }
constexpr ParamRow Start(ParamIndex i, const char* label, bool collapsed = false) {
  return {i, ParamKind::GROUP_START, label, 0, 0, 0, 0, 0, 0, false, 0, nullptr, 0, 0, 0, 0, 0, collapsed};
}
constexpr ParamRow End(ParamIndex i) {
  return {i, ParamKind::GROUP_END, "", 0, 0, 0, 0, 0, 0, false, 0, nullptr, 0, 0, 0, 0, 0, false};
}
constexpr ParamRow Float(ParamIndex i, const char* label, float vmin, float vmax, float smin,
                         float smax, float def, short precision, bool percent = false) {
  return {i, ParamKind::FLOAT_SLIDER, label, vmin, vmax, smin, smax, def, precision, percent, 0, nullptr, 0, 0, 0, 0, 0, false};
}
constexpr ParamRow Int(ParamIndex i, const char* label, float vmin, float vmax, float smin,
                       float smax, float def) {
  return {i, ParamKind::INT_SLIDER, label, vmin, vmax, smin, smax, def, 0, false, 0, nullptr, 0, 0, 0, 0, 0, false};
}
constexpr ParamRow Popup(ParamIndex i, const char* label, short count, const char* items,
                         float def) {
  return {i, ParamKind::POPUP, label, 1, float(count), 1, float(count), def, 0, false, count, items, 0, 0, 0, 0, 0, false};
}
constexpr ParamRow Check(ParamIndex i, const char* label, bool on) {
  return {i, ParamKind::CHECKBOX, label, 0, 1, 0, 1, on ? 1.0f : 0.0f, 0, false, 0, nullptr, 0, 0, 0, 0, 0, false};
}
constexpr ParamRow Color(ParamIndex i, const char* label, unsigned char r, unsigned char g,
                         unsigned char b) {
  return {i, ParamKind::COLOR, label, 0, 0, 0, 0, 0, 0, false, 0, nullptr, r, g, b, 0, 0, false};
}
constexpr ParamRow Point(ParamIndex i, const char* label, double x_percent, double y_percent) {
  return {i, ParamKind::POINT, label, 0, 0, 0, 0, 0, 0, false, 0, nullptr, 0, 0, 0, x_percent, y_percent, false};
}

inline constexpr char kTextModeItems[] = "Bar Pointer|Bar:Beat+Tick|BPM|Time|Frame|Off";

}  // namespace param_table_detail

// Indexed by ParamIndex; row i describes parameter i.
inline constexpr std::array<ParamRow, PARAM_COUNT> kParamTable = [] {
  using namespace param_table_detail;
  constexpr bool kPct = true;
  return std::array<ParamRow, PARAM_COUNT>{{
      Layer(),
      Start(PARAM_TIMING_GROUP, "Timing"),
      Float(PARAM_BPM, "BPM", 1, 9999, 10, 300, 150, 2),
      Int(PARAM_BEATS_PER_BAR, "Beats per Bar", 1, 64, 1, 16, 4),
      Popup(PARAM_ORIGIN, "Origin", 2, "Comp Start|Layer Start Point", 2),
      Float(PARAM_ORIGIN_OFFSET, "Origin Offset", -1000000, 1000000, -300, 300, 0, 1),
      Check(PARAM_ANIMATE_BPM, "Animate BPM", false),
      End(PARAM_TIMING_GROUP_END),
      Start(PARAM_LAYOUT_GROUP, "Layout"),
      Popup(PARAM_ANCHOR, "Anchor", 9,
            "Top Left|Top Center|Top Right|Center Left|Center|Center Right|Bottom Left|"
            "Bottom Center|Bottom Right",
            7),
      Point(PARAM_POSITION, "Position", 0, 100),
      Float(PARAM_SIZE, "Size", 1, 30000, 20, 1000, 200, 1),
      End(PARAM_LAYOUT_GROUP_END),
      Start(PARAM_COLORS_GROUP, "Colors"),
      Color(PARAM_BASE_COLOR, "Base Color", 0, 0, 0),
      Float(PARAM_BASE_OPACITY, "Base Opacity", 0, 100, 0, 100, 80, 1, kPct),
      Color(PARAM_BEAT_POINTER_COLOR, "Beat Pointer Color", 0, 229, 255),
      Color(PARAM_BAR_POINTER_COLOR, "Bar Pointer Color", 0, 170, 255),
      Color(PARAM_UPPER_TEXT_COLOR, "Upper Text Color", 255, 255, 255),
      Color(PARAM_LOWER_TEXT_COLOR, "Lower Text Color", 154, 154, 154),
      Color(PARAM_TICK_COLOR, "Tick Color", 255, 255, 255),
      Popup(PARAM_BLEND_MODE, "Blend Mode", 2, "None|Normal", 1),
      End(PARAM_COLORS_GROUP_END),
      Start(PARAM_TEXT_GROUP, "Text"),
      Popup(PARAM_UPPER_TEXT_MODE, "Upper Text Mode", 6, kTextModeItems, 1),
      Float(PARAM_UPPER_TEXT_SIZE, "Upper Text Size", 1, 1000, 10, 200, 100, 1, kPct),
      Popup(PARAM_LOWER_TEXT_MODE, "Lower Text Mode", 6, kTextModeItems, 2),
      Float(PARAM_LOWER_TEXT_SIZE, "Lower Text Size", 1, 1000, 10, 200, 60, 1, kPct),
      Float(PARAM_TEXT_VERTICAL_OFFSET, "Text Vertical Offset", -200, 200, -100, 100, -10, 1, kPct),
      Popup(PARAM_NUMBERING, "Numbering", 2, "0-based|1-based", 2),
      End(PARAM_TEXT_GROUP_END),
      Start(PARAM_POINTERS_GROUP, "Pointers", true),
      Float(PARAM_BEAT_POINTER_LENGTH, "Beat Pointer Length", 0, 100, 0, 100, 95, 1, kPct),
      Float(PARAM_BAR_POINTER_LENGTH, "Bar Pointer Length", 0, 100, 0, 100, 85, 1, kPct),
      Float(PARAM_HUB_RADIUS, "Hub Radius", 2, 100, 2, 100, 70, 1, kPct),
      Float(PARAM_TRAIL_LENGTH, "Trail Length", 0, 1, 0, 1, 0.5f, 2),
      Float(PARAM_TRAIL_START_OPACITY, "Trail Start Opacity", 0, 100, 0, 100, 60, 1, kPct),
      Float(PARAM_TRAIL_FALLOFF, "Trail Falloff", 0.1f, 10, 0.2f, 5, 1.5f, 2),
      End(PARAM_POINTERS_GROUP_END),
      Start(PARAM_PULSE_GROUP, "Pulse", true),
      Check(PARAM_BEAT_RING, "Beat Ring", true),
      Check(PARAM_BAR_RING, "Bar Ring", true),
      Float(PARAM_RING_WIDTH, "Ring Width", 0, 100, 0, 30, 3, 1, kPct),
      Float(PARAM_PULSE_INTENSITY, "Pulse Intensity", 0, 400, 0, 200, 100, 1, kPct),
      Float(PARAM_PULSE_DECAY, "Pulse Decay", 0.01f, 1, 0.02f, 1, 0.6f, 2),
      Float(PARAM_PULSE_FALLOFF, "Pulse Falloff", 0.1f, 10, 0.2f, 6, 2, 2),
      End(PARAM_PULSE_GROUP_END),
      Start(PARAM_TICKS_GROUP, "Ticks", true),
      Int(PARAM_SUBDIVISIONS, "Subdivisions", 1, 64, 1, 16, 2),
      Float(PARAM_MAJOR_TICK_LENGTH, "Major Tick Length", 0, 100, 0, 40, 15, 1, kPct),
      Float(PARAM_MAJOR_TICK_WIDTH, "Major Tick Width", 0, 50, 0, 10, 3, 1, kPct),
      Float(PARAM_MINOR_TICK_LENGTH, "Minor Tick Length", 0, 100, 0, 40, 5, 1, kPct),
      Float(PARAM_MINOR_TICK_WIDTH, "Minor Tick Width", 0, 50, 0, 10, 2, 1, kPct),
      End(PARAM_TICKS_GROUP_END),
  }};
}();

constexpr const ParamRow& ParamRowOf(ParamIndex index) { return kParamTable[index]; }

// The host's parameter type of a kind.
PF_ParamType HostParamType(ParamKind kind);

// Fills a definition record for one row exactly as it is handed to add_param (cleared first).
void FillParamDefinition(const ParamRow& row, PF_ParamDef* def);

// ---- value readers ----
// `params` is the array of records indexed by ParamIndex. An entry the host could not deliver
// (a null array or a null entry) reads as the parameter's default from the table.

double ReadFloat(PF_ParamDef* const params[], ParamIndex index);   // float slider
A_long ReadInt(PF_ParamDef* const params[], ParamIndex index);     // integer slider
A_long ReadPopup(PF_ParamDef* const params[], ParamIndex index);   // 1-based item
bool ReadCheckbox(PF_ParamDef* const params[], ParamIndex index);  // nonzero = on
RgbColor ReadColor(PF_ParamDef* const params[], ParamIndex index);  // channels / 255

// A point in layer pixels. The default is a fraction of the layer, so the layer's size is needed
// to resolve it when the value is missing.
struct PointValue {
  double x = 0, y = 0;
};
PointValue ReadPoint(PF_ParamDef* const params[], ParamIndex index, double layer_width,
                     double layer_height);

}  // namespace metronova
