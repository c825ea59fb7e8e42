// The effect's parameters held once as data: one row per index, walked by SetupParameters to
// register them and read by the value readers for their defaults.
#pragma once

#include <array>

#include "effect/dial/dial_state.h"
#include "effect/params/param_index.h"
#include "hostapi/ae_effect.h"

namespace metronova {

enum class ParamKind : int {
  kLayer,  // index 0, supplied by the host itself
  kGroupStart,
  kGroupEnd,
  kFloatSlider,
  kIntSlider,
  kPopup,
  kCheckbox,
  kColor,
  kPoint,
};

// One row of the table. A row names only the fields of its kind; the rest keep the defaults
// here. Ranges and defaults of sliders are single-precision numbers as the host's float slider
// record holds them.
struct ParamRow {
  ParamIndex index = PARAM_INPUT;
  ParamKind kind = ParamKind::kLayer;
  const char* label = "";                // "" for group ends and the input layer
  float valid_min = 0, valid_max = 0;    // sliders
  float slider_min = 0, slider_max = 0;  // sliders
  float dephault = 0;                    // sliders; popup item (1-based); checkbox 0/1
  short precision = 0;                   // float sliders: decimal places shown
  bool percent = false;                  // float sliders shown with a percent sign
  short popup_count = 0;                 // popups
  const char* popup_items = nullptr;     // popups: items separated by '|'
  unsigned char color_red = 0, color_green = 0, color_blue = 0;  // colors; alpha is always 255
  double point_x_percent = 0, point_y_percent = 0;  // points: percent of the layer's size
  bool collapsed = false;                           // group starts that start closed
};

namespace param_table_detail {
inline constexpr char kTextModeItems[] = "Bar Pointer|Bar:Beat+Tick|BPM|Time|Frame|Off";
}  // namespace param_table_detail

// Indexed by ParamIndex; row i describes parameter i.
// clang-format off
inline constexpr std::array<ParamRow, PARAM_COUNT> kParamTable{{
    {.index = PARAM_INPUT, .kind = ParamKind::kLayer},

    {.index = PARAM_TIMING_GROUP, .kind = ParamKind::kGroupStart, .label = "Timing"},
    {.index = PARAM_BPM, .kind = ParamKind::kFloatSlider, .label = "BPM",
     .valid_min = 1, .valid_max = 9999, .slider_min = 10, .slider_max = 300, .dephault = 150,
     .precision = 2},
    {.index = PARAM_BEATS_PER_BAR, .kind = ParamKind::kIntSlider, .label = "Beats per Bar",
     .valid_min = 1, .valid_max = 64, .slider_min = 1, .slider_max = 16, .dephault = 4},
    {.index = PARAM_ORIGIN, .kind = ParamKind::kPopup, .label = "Origin",
     .dephault = 2, .popup_count = 2, .popup_items = "Comp Start|Layer Start Point"},
    {.index = PARAM_ORIGIN_OFFSET, .kind = ParamKind::kFloatSlider, .label = "Origin Offset",
     .valid_min = -1000000, .valid_max = 1000000, .slider_min = -300, .slider_max = 300,
     .dephault = 0, .precision = 1},
    {.index = PARAM_ANIMATE_BPM, .kind = ParamKind::kCheckbox, .label = "Animate BPM",
     .dephault = 0},
    {.index = PARAM_TIMING_GROUP_END, .kind = ParamKind::kGroupEnd},

    {.index = PARAM_LAYOUT_GROUP, .kind = ParamKind::kGroupStart, .label = "Layout"},
    {.index = PARAM_ANCHOR, .kind = ParamKind::kPopup, .label = "Anchor",
     .dephault = 7, .popup_count = 9,
     .popup_items = "Top Left|Top Center|Top Right|Center Left|Center|Center Right|Bottom Left|"
                    "Bottom Center|Bottom Right"},
    {.index = PARAM_POSITION, .kind = ParamKind::kPoint, .label = "Position",
     .point_x_percent = 0, .point_y_percent = 100},
    {.index = PARAM_SIZE, .kind = ParamKind::kFloatSlider, .label = "Size",
     .valid_min = 1, .valid_max = 30000, .slider_min = 20, .slider_max = 1000, .dephault = 200,
     .precision = 1},
    {.index = PARAM_LAYOUT_GROUP_END, .kind = ParamKind::kGroupEnd},

    {.index = PARAM_COLORS_GROUP, .kind = ParamKind::kGroupStart, .label = "Colors"},
    {.index = PARAM_BASE_COLOR, .kind = ParamKind::kColor, .label = "Base Color",
     .color_red = 0, .color_green = 0, .color_blue = 0},
    {.index = PARAM_BASE_OPACITY, .kind = ParamKind::kFloatSlider, .label = "Base Opacity",
     .valid_min = 0, .valid_max = 100, .slider_min = 0, .slider_max = 100, .dephault = 80,
     .precision = 1, .percent = true},
    {.index = PARAM_BEAT_POINTER_COLOR, .kind = ParamKind::kColor, .label = "Beat Pointer Color",
     .color_red = 0, .color_green = 229, .color_blue = 255},
    {.index = PARAM_BAR_POINTER_COLOR, .kind = ParamKind::kColor, .label = "Bar Pointer Color",
     .color_red = 0, .color_green = 170, .color_blue = 255},
    {.index = PARAM_UPPER_TEXT_COLOR, .kind = ParamKind::kColor, .label = "Upper Text Color",
     .color_red = 255, .color_green = 255, .color_blue = 255},
    {.index = PARAM_LOWER_TEXT_COLOR, .kind = ParamKind::kColor, .label = "Lower Text Color",
     .color_red = 154, .color_green = 154, .color_blue = 154},
    {.index = PARAM_TICK_COLOR, .kind = ParamKind::kColor, .label = "Tick Color",
     .color_red = 255, .color_green = 255, .color_blue = 255},
    {.index = PARAM_BLEND_MODE, .kind = ParamKind::kPopup, .label = "Blend Mode",
     .dephault = 1, .popup_count = 2, .popup_items = "None|Normal"},
    {.index = PARAM_COLORS_GROUP_END, .kind = ParamKind::kGroupEnd},

    {.index = PARAM_TEXT_GROUP, .kind = ParamKind::kGroupStart, .label = "Text"},
    {.index = PARAM_UPPER_TEXT_MODE, .kind = ParamKind::kPopup, .label = "Upper Text Mode",
     .dephault = 1, .popup_count = 6, .popup_items = param_table_detail::kTextModeItems},
    {.index = PARAM_UPPER_TEXT_SIZE, .kind = ParamKind::kFloatSlider, .label = "Upper Text Size",
     .valid_min = 1, .valid_max = 1000, .slider_min = 10, .slider_max = 200, .dephault = 100,
     .precision = 1, .percent = true},
    {.index = PARAM_LOWER_TEXT_MODE, .kind = ParamKind::kPopup, .label = "Lower Text Mode",
     .dephault = 2, .popup_count = 6, .popup_items = param_table_detail::kTextModeItems},
    {.index = PARAM_LOWER_TEXT_SIZE, .kind = ParamKind::kFloatSlider, .label = "Lower Text Size",
     .valid_min = 1, .valid_max = 1000, .slider_min = 10, .slider_max = 200, .dephault = 60,
     .precision = 1, .percent = true},
    {.index = PARAM_TEXT_VERTICAL_OFFSET, .kind = ParamKind::kFloatSlider,
     .label = "Text Vertical Offset",
     .valid_min = -200, .valid_max = 200, .slider_min = -100, .slider_max = 100, .dephault = -10,
     .precision = 1, .percent = true},
    {.index = PARAM_NUMBERING, .kind = ParamKind::kPopup, .label = "Numbering",
     .dephault = 2, .popup_count = 2, .popup_items = "0-based|1-based"},
    {.index = PARAM_TEXT_GROUP_END, .kind = ParamKind::kGroupEnd},

    {.index = PARAM_POINTERS_GROUP, .kind = ParamKind::kGroupStart, .label = "Pointers",
     .collapsed = true},
    {.index = PARAM_BEAT_POINTER_LENGTH, .kind = ParamKind::kFloatSlider,
     .label = "Beat Pointer Length",
     .valid_min = 0, .valid_max = 100, .slider_min = 0, .slider_max = 100, .dephault = 95,
     .precision = 1, .percent = true},
    {.index = PARAM_BAR_POINTER_LENGTH, .kind = ParamKind::kFloatSlider,
     .label = "Bar Pointer Length",
     .valid_min = 0, .valid_max = 100, .slider_min = 0, .slider_max = 100, .dephault = 85,
     .precision = 1, .percent = true},
    {.index = PARAM_HUB_RADIUS, .kind = ParamKind::kFloatSlider, .label = "Hub Radius",
     .valid_min = 2, .valid_max = 100, .slider_min = 2, .slider_max = 100, .dephault = 70,
     .precision = 1, .percent = true},
    {.index = PARAM_TRAIL_LENGTH, .kind = ParamKind::kFloatSlider, .label = "Trail Length",
     .valid_min = 0, .valid_max = 1, .slider_min = 0, .slider_max = 1, .dephault = 0.5f,
     .precision = 2},
    {.index = PARAM_TRAIL_START_OPACITY, .kind = ParamKind::kFloatSlider,
     .label = "Trail Start Opacity",
     .valid_min = 0, .valid_max = 100, .slider_min = 0, .slider_max = 100, .dephault = 60,
     .precision = 1, .percent = true},
    {.index = PARAM_TRAIL_FALLOFF, .kind = ParamKind::kFloatSlider, .label = "Trail Falloff",
     .valid_min = 0.1f, .valid_max = 10, .slider_min = 0.2f, .slider_max = 5, .dephault = 1.5f,
     .precision = 2},
    {.index = PARAM_POINTERS_GROUP_END, .kind = ParamKind::kGroupEnd},

    {.index = PARAM_PULSE_GROUP, .kind = ParamKind::kGroupStart, .label = "Pulse",
     .collapsed = true},
    {.index = PARAM_BEAT_RING, .kind = ParamKind::kCheckbox, .label = "Beat Ring", .dephault = 1},
    {.index = PARAM_BAR_RING, .kind = ParamKind::kCheckbox, .label = "Bar Ring", .dephault = 1},
    {.index = PARAM_RING_WIDTH, .kind = ParamKind::kFloatSlider, .label = "Ring Width",
     .valid_min = 0, .valid_max = 100, .slider_min = 0, .slider_max = 30, .dephault = 3,
     .precision = 1, .percent = true},
    {.index = PARAM_PULSE_INTENSITY, .kind = ParamKind::kFloatSlider, .label = "Pulse Intensity",
     .valid_min = 0, .valid_max = 400, .slider_min = 0, .slider_max = 200, .dephault = 100,
     .precision = 1, .percent = true},
    {.index = PARAM_PULSE_DECAY, .kind = ParamKind::kFloatSlider, .label = "Pulse Decay",
     .valid_min = 0.01f, .valid_max = 1, .slider_min = 0.02f, .slider_max = 1, .dephault = 0.6f,
     .precision = 2},
    {.index = PARAM_PULSE_FALLOFF, .kind = ParamKind::kFloatSlider, .label = "Pulse Falloff",
     .valid_min = 0.1f, .valid_max = 10, .slider_min = 0.2f, .slider_max = 6, .dephault = 2,
     .precision = 2},
    {.index = PARAM_PULSE_GROUP_END, .kind = ParamKind::kGroupEnd},

    {.index = PARAM_TICKS_GROUP, .kind = ParamKind::kGroupStart, .label = "Ticks",
     .collapsed = true},
    {.index = PARAM_SUBDIVISIONS, .kind = ParamKind::kIntSlider, .label = "Subdivisions",
     .valid_min = 1, .valid_max = 64, .slider_min = 1, .slider_max = 16, .dephault = 2},
    {.index = PARAM_MAJOR_TICK_LENGTH, .kind = ParamKind::kFloatSlider,
     .label = "Major Tick Length",
     .valid_min = 0, .valid_max = 100, .slider_min = 0, .slider_max = 40, .dephault = 15,
     .precision = 1, .percent = true},
    {.index = PARAM_MAJOR_TICK_WIDTH, .kind = ParamKind::kFloatSlider,
     .label = "Major Tick Width",
     .valid_min = 0, .valid_max = 50, .slider_min = 0, .slider_max = 10, .dephault = 3,
     .precision = 1, .percent = true},
    {.index = PARAM_MINOR_TICK_LENGTH, .kind = ParamKind::kFloatSlider,
     .label = "Minor Tick Length",
     .valid_min = 0, .valid_max = 100, .slider_min = 0, .slider_max = 40, .dephault = 5,
     .precision = 1, .percent = true},
    {.index = PARAM_MINOR_TICK_WIDTH, .kind = ParamKind::kFloatSlider,
     .label = "Minor Tick Width",
     .valid_min = 0, .valid_max = 50, .slider_min = 0, .slider_max = 10, .dephault = 2,
     .precision = 1, .percent = true},
    {.index = PARAM_TICKS_GROUP_END, .kind = ParamKind::kGroupEnd},
}};
// clang-format on

// The first index whose row sits elsewhere, or PARAM_COUNT when every row is at its index. A
// missing row leaves a default row (index 0) at the end, which shows here too.
constexpr int FirstRowOutOfPlace() {
  for (int i = 0; i < PARAM_COUNT; ++i) {
    if (kParamTable[i].index != i) return i;
  }
  return PARAM_COUNT;
}
static_assert(FirstRowOutOfPlace() == PARAM_COUNT, "each row of kParamTable sits at its index");

constexpr const ParamRow& ParamRowOf(ParamIndex index) { return kParamTable[index]; }

// The host's parameter type of a kind.
PF_ParamType HostParamType(ParamKind kind);

// Fills a definition record for one row exactly as it is handed to add_param (cleared first).
void FillParamDefinition(const ParamRow& row, PF_ParamDef* def);

// The parameter setup command: registers every row with the host's add_param, in index order,
// and reports the count in out_data.
PF_Err SetupParameters(PF_InData* in_data, PF_OutData* out_data);

// ---- value readers ----
// `params` is the array of records indexed by ParamIndex. An entry the host could not deliver
// (a null array or a null entry) reads as the parameter's default from the table.

double ReadFloat(PF_ParamDef* const params[], ParamIndex index);    // float slider
A_long ReadInt(PF_ParamDef* const params[], ParamIndex index);      // integer slider
A_long ReadPopup(PF_ParamDef* const params[], ParamIndex index);    // 1-based item
bool ReadCheckbox(PF_ParamDef* const params[], ParamIndex index);   // nonzero = on
RgbColor ReadColor(PF_ParamDef* const params[], ParamIndex index);  // channels / 255

// A point in layer pixels. The default is a fraction of the layer, so the layer's size is needed
// to resolve it when the value is missing.
struct PointValue {
  double x = 0, y = 0;
};
PointValue ReadPoint(PF_ParamDef* const params[], ParamIndex index, double layer_width,
                     double layer_height);

}  // namespace metronova
