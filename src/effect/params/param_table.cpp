/*
 * Turns rows of kParamTable into the host's parameter definitions, and the host's parameter
 * records back into plain values. At setup, SetupParameters passes one reused record through
 * FillParamDefinition and on to add_param for each row. Afterwards the readers take the union
 * member that matches the parameter's kind, so calling a reader of the wrong kind would misread
 * the record. The table is the only shared state and is constant.
 */
#include "effect/params/param_table.h"

#include <cstring>

namespace metronova {
namespace {

bool IsGroupDelimiter(ParamKind kind) {
  return kind == ParamKind::kGroupStart || kind == ParamKind::kGroupEnd;
}

// 16.16 fixed point that still counts in percent, not as a fraction: 100 becomes 6553600.
PF_Fixed PercentToFixed(double percent) { return PF_Fixed(percent * 65536.0); }

// Folds a null array and a null entry into one null for the readers to test. The index itself is
// not checked.
const PF_ParamDef* Entry(PF_ParamDef* const params[], ParamIndex index) {
  return params == nullptr ? nullptr : params[index];
}

}  // namespace

PF_ParamType HostParamType(ParamKind kind) {
  switch (kind) {
    case ParamKind::kLayer: return PF_Param_LAYER;
    case ParamKind::kGroupStart: return PF_Param_GROUP_START;
    case ParamKind::kGroupEnd: return PF_Param_GROUP_END;
    case ParamKind::kFloatSlider: return PF_Param_FLOAT_SLIDER;
    case ParamKind::kIntSlider: return PF_Param_SLIDER;
    case ParamKind::kPopup: return PF_Param_POPUP;
    case ParamKind::kCheckbox: return PF_Param_CHECKBOX;
    case ParamKind::kColor: return PF_Param_COLOR;
    case ParamKind::kPoint: return PF_Param_POINT;
  }
  // Reached only by a value outside the enumerators. Without a default label, compilers can warn
  // when a new kind has no case.
  return PF_Param_RESERVED;
}

void FillParamDefinition(const ParamRow& row, PF_ParamDef* def) {
  // The caller reuses one record, so without this the union would carry values over from the
  // previous row.
  std::memset(def, 0, sizeof *def);
  def->param_type = HostParamType(row.kind);
  def->uu.id = row.index;
  if (row.kind != ParamKind::kGroupEnd) {
    // A label too long for the field is cut; the last byte stays 0 from the clearing above and
    // ends the string.
    std::strncpy(def->name, row.label, sizeof def->name - 1);
  }
  switch (row.kind) {
    case ParamKind::kLayer:
    case ParamKind::kGroupEnd: break;
    case ParamKind::kGroupStart:
      def->flags = row.collapsed ? PF_ParamFlag_START_COLLAPSED : 0;
      break;
    case ParamKind::kFloatSlider: {
      auto& fs = def->u.fs_d;
      fs.valid_min = row.valid_min;
      fs.valid_max = row.valid_max;
      fs.slider_min = row.slider_min;
      fs.slider_max = row.slider_max;
      // Widened from the same float that ReadFloat falls back to, so a default such as 0.6f gives
      // the identical double either way.
      fs.value = double(row.dephault);
      fs.dephault = row.dephault;
      fs.precision = row.precision;
      fs.display_flags = row.percent ? PF_ValueDisplayFlag_PERCENT : PF_ValueDisplayFlag_NONE;
      fs.curve_tolerance = 0;
      break;
    }
    case ParamKind::kIntSlider: {
      auto& sd = def->u.sd;
      sd.valid_min = A_long(row.valid_min);
      sd.valid_max = A_long(row.valid_max);
      sd.slider_min = A_long(row.slider_min);
      sd.slider_max = A_long(row.slider_max);
      sd.value = A_long(row.dephault);
      sd.dephault = A_long(row.dephault);
      break;
    }
    case ParamKind::kPopup: {
      auto& pd = def->u.pd;
      pd.num_choices = row.popup_count;
      pd.dephault = A_short(row.dephault);
      pd.value = A_long(row.dephault);
      // Only the pointer is stored; the item lists are string constants that live as long as the
      // program.
      pd.namesptr = row.popup_items;
      break;
    }
    case ParamKind::kCheckbox: {
      auto& bd = def->u.bd;
      bd.value = A_long(row.dephault);
      bd.dephault = PF_Boolean(row.dephault != 0);
      bd.nameptr = "";
      break;
    }
    case ParamKind::kColor: {
      auto& cd = def->u.cd;
      cd.value.red = row.color_red;
      cd.value.green = row.color_green;
      cd.value.blue = row.color_blue;
      cd.value.alpha = 255;
      cd.dephault = cd.value;
      break;
    }
    case ParamKind::kPoint: {
      auto& td = def->u.td;
      // Defaults are registered in percent, whereas ReadPoint reads the delivered values as
      // pixels.
      td.x_value = td.x_dephault = PercentToFixed(row.point_x_percent);
      td.y_value = td.y_dephault = PercentToFixed(row.point_y_percent);
      td.restrict_bounds = 0;
      break;
    }
  }
}

PF_Err SetupParameters(PF_InData* in_data, PF_OutData* out_data) {
  // Group delimiters only shape the panel, so a rejected one does not stop the controls from
  // being added; it stops further delimiters and is reported once everything else is in.
  PF_Err group_result = PF_Err_NONE;
  PF_ParamDef def;
  // Starts past index 0, the input layer, which is not added here. The -1 below appends, so the
  // loop order fixes each parameter's index.
  for (int i = PARAM_TIMING_GROUP; i < PARAM_COUNT; ++i) {
    const ParamRow& row = kParamTable[i];
    const bool delimiter = IsGroupDelimiter(row.kind);
    // The first group start is always added: the running result is still 0 when it comes.
    if (delimiter && group_result != PF_Err_NONE) continue;
    FillParamDefinition(row, &def);
    const PF_Err err = in_data->inter.add_param(in_data->effect_ref, -1, &def);
    if (delimiter) {
      group_result = err;
    } else if (err != PF_Err_NONE) {
      // A rejected control ends setup at once, leaving num_params unset and dropping any earlier
      // delimiter error.
      return err;
    }
  }
  // The count includes the input layer at index 0.
  out_data->num_params = PARAM_COUNT;
  return group_result;
}

double ReadFloat(PF_ParamDef* const params[], ParamIndex index) {
  const PF_ParamDef* p = Entry(params, index);
  return p ? p->u.fs_d.value : double(kParamTable[index].dephault);
}

A_long ReadInt(PF_ParamDef* const params[], ParamIndex index) {
  const PF_ParamDef* p = Entry(params, index);
  return p ? p->u.sd.value : A_long(kParamTable[index].dephault);
}

A_long ReadPopup(PF_ParamDef* const params[], ParamIndex index) {
  const PF_ParamDef* p = Entry(params, index);
  return p ? p->u.pd.value : A_long(kParamTable[index].dephault);
}

bool ReadCheckbox(PF_ParamDef* const params[], ParamIndex index) {
  const PF_ParamDef* p = Entry(params, index);
  return p ? p->u.bd.value != 0 : kParamTable[index].dephault != 0;
}

// Divides by 255 through a multiplication: a green of 229 reads as about 0.898. The record's alpha
// is ignored.
RgbColor ReadColor(PF_ParamDef* const params[], ParamIndex index) {
  const PF_ParamDef* p = Entry(params, index);
  const ParamRow& row = kParamTable[index];
  const unsigned r = p ? p->u.cd.value.red : row.color_red;
  const unsigned g = p ? p->u.cd.value.green : row.color_green;
  const unsigned b = p ? p->u.cd.value.blue : row.color_blue;
  constexpr double kByteStep = 0.00392156862745098;  // one step of an 8-bit channel
  return {r * kByteStep, g * kByteStep, b * kByteStep};
}

PointValue ReadPoint(PF_ParamDef* const params[], ParamIndex index, double layer_width,
                     double layer_height) {
  const PF_ParamDef* p = Entry(params, index);
  // Delivered coordinates are 16.16 pixels: 6291456 reads as 96. The layer size plays no part
  // here.
  if (p) return {p->u.td.x_value * (1.0 / 65536.0), p->u.td.y_value * (1.0 / 65536.0)};
  const ParamRow& row = kParamTable[index];
  // With the Position row's 0 and 100 percent, a 1920 by 1080 layer gives (0, 1080), its bottom
  // left corner.
  return {row.point_x_percent / 100.0 * layer_width, row.point_y_percent / 100.0 * layer_height};
}

}  // namespace metronova
