/*
 * Keeps the effect's registered parameters as panel entries and answers checkouts of their values
 * at a given time. Add passes each definition to AddChecked, which validates all of it before
 * storing a copy whose popup and checkbox strings belong to the entry. SetValue and SetKeyframes
 * then replace the registered value, and Checkout copies the stored definition and writes the
 * result of ValueAt into it, converted to the record's own number format. The faults are consulted
 * at the start of both paths, so an injected error takes the place of the normal answer. Parameter
 * indexes count the input layer as 0.
 */
#include "refhost/param_store.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "refhost/numbers.h"
#include "refhost/poison.h"
#include "refhost/text.h"
#include "refhost/thread_tally.h"

namespace refhost {
namespace {

// Layers are absent from the list, so an effect cannot register one; the constructor makes the
// only layer entry.
std::optional<ParamKind> KindOf(PF_ParamType type) {
  switch (type) {
    case PF_Param_GROUP_START: return ParamKind::kGroupStart;
    case PF_Param_GROUP_END: return ParamKind::kGroupEnd;
    case PF_Param_FLOAT_SLIDER: return ParamKind::kFloatSlider;
    case PF_Param_SLIDER: return ParamKind::kIntSlider;
    case PF_Param_POPUP: return ParamKind::kPopup;
    case PF_Param_CHECKBOX: return ParamKind::kCheckbox;
    case PF_Param_COLOR: return ParamKind::kColor;
    case PF_Param_POINT: return ParamKind::kPoint;
    default: return std::nullopt;
  }
}

A_u_char RoundByte(double x) {
  // Saturating first gives the clamp a defined integer for any input: 254.5 becomes 255, 300
  // becomes 255, and -3 or NaN becomes 0.
  const A_long r = RoundSaturated(x);
  return A_u_char(std::clamp<A_long>(r, 0, 255));
}

// min <= slider_min <= slider_max <= max and min <= default <= max; false for NaN too.
template <class T>
bool RangesOrdered(T valid_min, T valid_max, T slider_min, T slider_max, T dephault) {
  return valid_min <= slider_min && slider_min <= slider_max && slider_max <= valid_max &&
         valid_min <= dephault && dephault <= valid_max;
}

std::vector<std::string> SplitItems(const std::string& text) {
  std::vector<std::string> items;
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = text.find('|', start);
    // At the last item bar is npos, and substr cuts the oversized count at the end of the text.
    // Each bar separates two items, so "A|B|" yields three, the last one empty.
    items.push_back(text.substr(start, bar - start));
    if (bar == std::string::npos) return items;
    start = bar + 1;
  }
}

// Bytes of the definition union that a kind uses.
std::size_t UnionBytes(ParamKind kind) {
  switch (kind) {
    case ParamKind::kLayer: return sizeof(PF_LayerDef);
    case ParamKind::kGroupStart:
    case ParamKind::kGroupEnd: return 0;
    case ParamKind::kFloatSlider: return sizeof(PF_FloatSliderDef);
    case ParamKind::kIntSlider: return sizeof(PF_SliderDef);
    case ParamKind::kPopup: return sizeof(PF_PopupDef);
    case ParamKind::kCheckbox: return sizeof(PF_CheckBoxDef);
    case ParamKind::kColor: return sizeof(PF_ColorDef);
    case ParamKind::kPoint: return sizeof(PF_PointDef);
  }
  return 0;
}

// The definition as the panel keeps it: what the effect registered in the header and in its
// kind's member of the union; poison in the unused word and the rest of the union, which every
// checkout hands back.
PF_ParamDef KeptDefinition(const PF_ParamDef& def, ParamKind kind) {
  PF_ParamDef kept = Poisoned<PF_ParamDef>();
  kept.uu = def.uu;
  kept.ui_flags = def.ui_flags;
  kept.ui_width = def.ui_width;
  kept.ui_height = def.ui_height;
  kept.param_type = def.param_type;
  std::memcpy(kept.name, def.name, sizeof kept.name);
  kept.flags = def.flags;
  // Pointers inside the union are copied as they are and still refer to the effect's memory;
  // AddChecked redirects those of popups and checkboxes afterwards.
  std::memcpy(static_cast<void*>(&kept.u), &def.u, UnionBytes(kind));
  return kept;
}

bool Interpolates(ParamKind kind) {
  return kind == ParamKind::kFloatSlider || kind == ParamKind::kIntSlider ||
         kind == ParamKind::kColor || kind == ParamKind::kPoint;
}

}  // namespace

const char* ParamKindName(ParamKind kind) {
  switch (kind) {
    case ParamKind::kLayer: return "layer";
    case ParamKind::kGroupStart: return "group start";
    case ParamKind::kGroupEnd: return "group end";
    case ParamKind::kFloatSlider: return "float slider";
    case ParamKind::kIntSlider: return "integer slider";
    case ParamKind::kPopup: return "popup";
    case ParamKind::kCheckbox: return "checkbox";
    case ParamKind::kColor: return "color";
    case ParamKind::kPoint: return "point";
  }
  return "unknown";
}

ParamStore::ParamStore() {
  PanelEntry& layer = entries_.emplace_back();
  layer.def.param_type = PF_Param_LAYER;
  layer.kind = ParamKind::kLayer;
}

// Entries are popped from the back because a PanelEntry holds an atomic and cannot be moved. Their
// strings go with them, so records from earlier checkouts must not be used after this. The
// add_param call number restarts, so a reject_add_param_call of 2 hits the second call after the
// clear; layer size and current time stay.
void ParamStore::Clear() {
  while (entries_.size() > 1) entries_.pop_back();
  add_param_calls_ = 0;
  add_param_log_.clear();
  open_groups_ = 0;
}

PF_Err ParamStore::Add(PF_ParamIndex index, const PF_ParamDef* def) {
  const PF_Err result = AddChecked(index, def);
  // Refused calls are logged too; a null definition appears with id 0 and type PF_Param_RESERVED.
  add_param_log_.push_back({index, def ? def->uu.id : 0, def ? def->param_type : PF_Param_RESERVED, result});
  return result;
}

PF_Err ParamStore::AddChecked(PF_ParamIndex index, const PF_ParamDef* def) {
  ++add_param_calls_;
  // The call is counted before any check, so calls that fail validation also advance the number
  // the fault waits for. Counting starts at 1, which is why 0 never matches.
  if (faults_.reject_add_param_call == add_param_calls_) return faults_.reject_add_param_error;
  if (def == nullptr || (index != -1 && index != size())) return kBadDefinitionError;

  const std::optional<ParamKind> kind = KindOf(def->param_type);
  if (!kind) return kBadDefinitionError;
  // The name needs a terminator inside its array, because the label is later read from it as a C
  // string.
  if (std::memchr(def->name, 0, sizeof def->name) == nullptr) return kBadDefinitionError;
  if (def->uu.id <= 0) return kBadDefinitionError;
  for (const PanelEntry& e : entries_) {
    if (e.kind != ParamKind::kLayer && e.def.uu.id == def->uu.id) return kBadDefinitionError;
  }

  switch (*kind) {
    case ParamKind::kFloatSlider: {
      const auto& fs = def->u.fs_d;
      if (!RangesOrdered(fs.valid_min, fs.valid_max, fs.slider_min, fs.slider_max, fs.dephault)) {
        return kBadDefinitionError;
      }
      break;
    }
    case ParamKind::kIntSlider: {
      const auto& sd = def->u.sd;
      if (!RangesOrdered(sd.valid_min, sd.valid_max, sd.slider_min, sd.slider_max, sd.dephault)) {
        return kBadDefinitionError;
      }
      break;
    }
    case ParamKind::kPopup: {
      const auto& pd = def->u.pd;
      // The null test must precede SplitItems, and num_choices must be known positive before its
      // cast to an unsigned size. "Low|High" passes with 2 choices and a default of 1 or 2, but is
      // refused with 3 choices.
      if (pd.namesptr == nullptr || pd.num_choices < 1 || pd.dephault < 1 ||
          pd.dephault > pd.num_choices ||
          SplitItems(pd.namesptr).size() != std::size_t(pd.num_choices)) {
        return kBadDefinitionError;
      }
      break;
    }
    case ParamKind::kGroupEnd:
      // This keeps open_groups_ from going below zero; a group left open is caught later by
      // CheckParamCount.
      if (open_groups_ == 0) return kBadDefinitionError;
      break;
    default:
      break;
  }

  // Nothing is appended until every check has passed, so a refused definition leaves the entries
  // and the group count as they were.
  PanelEntry& e = entries_.emplace_back();
  e.def = KeptDefinition(*def, *kind);
  e.kind = *kind;
  e.label = def->name;
  switch (*kind) {
    case ParamKind::kGroupStart: ++open_groups_; break;
    case ParamKind::kGroupEnd: --open_groups_; break;
    case ParamKind::kFloatSlider: e.value.v[0] = def->u.fs_d.value; break;
    case ParamKind::kIntSlider: e.value.v[0] = def->u.sd.value; break;
    case ParamKind::kPopup:
      e.popup_text = def->u.pd.namesptr;
      e.popup_items = SplitItems(e.popup_text);
      // The pointer is taken from the entry's own string, after it is assigned. It stays valid
      // because deque entries do not move; changing popup_text later would break it.
      e.def.u.pd.namesptr = e.popup_text.c_str();
      e.value.v[0] = def->u.pd.value;
      break;
    case ParamKind::kCheckbox:
      // A checkbox keeps its name in popup_text. A null name becomes a zero-length string, so
      // checkouts hand back a readable pointer.
      e.popup_text = def->u.bd.nameptr ? def->u.bd.nameptr : "";
      e.def.u.bd.nameptr = e.popup_text.c_str();
      e.value.v[0] = def->u.bd.value;
      break;
    case ParamKind::kColor: {
      const PF_Pixel& c = def->u.cd.value;
      e.value = {{double(c.red), double(c.green), double(c.blue), double(c.alpha)}};
      break;
    }
    // The default is turned into pixels only when read, so a later SetLayerSize still moves the
    // point.
    case ParamKind::kPoint: e.point_at_default = true; break;
    case ParamKind::kLayer: break;
  }
  return PF_Err_NONE;
}

PF_Err ParamStore::CheckParamCount(A_long num_params) const {
  // The layer counts as well: an effect that registered three parameters must report 4.
  return num_params == size() && open_groups_ == 0 ? PF_Err_NONE : kBadDefinitionError;
}

std::optional<int> ParamStore::FindLabel(std::string_view label) const {
  // The search skips the layer and group ends, and the first of several equal labels wins.
  for (int i = 1; i < size(); ++i) {
    const PanelEntry& e = entries_[std::size_t(i)];
    if (e.kind != ParamKind::kGroupEnd && EqualIgnoringCase(e.label, label)) return i;
  }
  return std::nullopt;
}

bool ParamStore::HasValue(int index) const {
  // An index outside the panel raises std::out_of_range from entry() instead of giving false.
  const ParamKind k = entry(index).kind;
  return k != ParamKind::kLayer && k != ParamKind::kGroupStart && k != ParamKind::kGroupEnd;
}

bool ParamStore::CanKeyframe(int index) const {
  return HasValue(index) && (entry(index).def.flags & PF_ParamFlag_CANNOT_TIME_VARY) == 0;
}

void ParamStore::SetLayerSize(A_long width, A_long height) {
  layer_width_ = width;
  layer_height_ = height;
}

void ParamStore::SetValue(int index, const ParamValue& value) {
  if (!HasValue(index)) throw std::invalid_argument("parameter carries no value");
  PanelEntry& e = entries_.at(std::size_t(index));
  e.value = value;
  // ValueAt prefers keyframes to the constant value, so old keys would hide the new one.
  e.keys.clear();
  e.point_at_default = false;
}

void ParamStore::SetKeyframes(int index, std::vector<Keyframe> keys) {
  if (!CanKeyframe(index)) throw std::invalid_argument("parameter cannot be keyframed");
  if (keys.empty()) throw std::invalid_argument("no keyframes");
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // Equal times are refused as well, which keeps the division in ValueAt from being by zero.
    if (!std::isfinite(keys[i].seconds) || (i > 0 && !(keys[i - 1].seconds < keys[i].seconds))) {
      throw std::invalid_argument("keyframe times must increase");
    }
  }
  PanelEntry& e = entries_.at(std::size_t(index));
  e.keys = std::move(keys);
  e.value = e.keys.front().value;
  e.point_at_default = false;
}

void ParamStore::SetCurrentTime(A_long time, A_u_long scale) {
  // Only CheckoutFails reads the current time; a checkout's value depends on the time passed to
  // it.
  current_time_ = time;
  current_scale_ = scale;
}

ParamValue ParamStore::ValueAt(int index, double seconds) const {
  const PanelEntry& e = entry(index);
  const std::vector<Keyframe>& keys = e.keys;
  if (keys.empty()) return Resolve(e, e.value);
  // Written as a negation so that NaN also takes the first key's value. Together with the next
  // test it guarantees a key on both sides of the time.
  if (!(seconds > keys.front().seconds)) return keys.front().value;
  if (seconds >= keys.back().seconds) return keys.back().value;
  // The first key after `seconds`; the one before it exists since seconds > the first key.
  const auto next = std::upper_bound(
      keys.begin(), keys.end(), seconds,
      [](double t, const Keyframe& k) { return t < k.seconds; });
  const Keyframe& a = *(next - 1);
  const Keyframe& b = *next;
  // The earlier key's interpolation governs the whole stretch; the later key's is not looked at.
  if (!Interpolates(e.kind) || a.interpolation == KeyInterpolation::kHold) return a.value;
  // With keys at 1 s and 3 s holding 10 and 20, a time of 1.5 s gives u = 0.25 and a value of
  // 12.5.
  const double u = (seconds - a.seconds) / (b.seconds - a.seconds);
  ParamValue v;
  for (int i = 0; i < 4; ++i) v.v[i] = a.value.v[i] + (b.value.v[i] - a.value.v[i]) * u;
  return v;
}

ParamValue ParamStore::Resolve(const PanelEntry& e, const ParamValue& v) const {
  if (!e.point_at_default) return v;
  // The registered default is a percentage of the layer's width and height.
  ParamValue p;
  // The percentage is 16.16 fixed point: 3276800 / 65536 is 50 percent, which on a layer 1920 wide
  // gives 960 pixels.
  p.v[0] = e.def.u.td.x_dephault / 65536.0 / 100.0 * layer_width_;
  p.v[1] = e.def.u.td.y_dephault / 65536.0 / 100.0 * layer_height_;
  return p;
}

bool ParamStore::CheckoutFails(PF_ParamIndex index, A_long what_time,
                               A_u_long time_scale) const {
  if (index != faults_.fail_checkout_index) return false;
  if (faults_.fail_checkout_when == ParamFaults::When::kAlways) return true;
  // Compare what_time / time_scale with the current time exactly, as fractions.
  bool at_current;
  if (time_scale == 0 || current_scale_ == 0) {
    const double t = time_scale ? double(what_time) / time_scale : 0.0;
    const double now = current_scale_ ? double(current_time_) / current_scale_ : 0.0;
    at_current = t == now;
  } else {
    // Cross-multiplying in 64 bits avoids rounding: 12/24 and 1/2 match because 12 * 2 equals 1 *
    // 24.
    at_current = int64_t(what_time) * int64_t(current_scale_) ==
                 int64_t(current_time_) * int64_t(time_scale);
  }
  // Only the two time-dependent settings get this far, so a time that is not current fails exactly
  // when the setting is kAtOtherTimes.
  return at_current == (faults_.fail_checkout_when == ParamFaults::When::kAtCurrentTime);
}

PF_Err ParamStore::Checkout(PF_ParamIndex index, A_long what_time, A_long /*time_step*/,
                            A_u_long time_scale, PF_ParamDef* out) const {
  // Counted before the checks, unlike checkouts_, which grows only on success. The error returns
  // below leave the output record untouched.
  checkout_calls_.fetch_add(1, std::memory_order_relaxed);
  if (out == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  if (index < 0 || index >= size()) return PF_Err_INVALID_INDEX;
  if (CheckoutFails(index, what_time, time_scale)) return faults_.fail_checkout_error;

  const PanelEntry& e = entries_[std::size_t(index)];
  *out = e.def;
  const double seconds = time_scale ? double(what_time) / double(time_scale) : 0.0;
  // The layer and the group markers skip this block; their stored definition goes out unchanged
  // and still counts as a checkout.
  if (HasValue(index)) {
    const ParamValue v = ValueAt(index, seconds);
    switch (e.kind) {
      case ParamKind::kFloatSlider: out->u.fs_d.value = v.v[0]; break;
      case ParamKind::kIntSlider: out->u.sd.value = RoundSaturated(v.v[0]); break;
      case ParamKind::kPopup: out->u.pd.value = RoundSaturated(v.v[0]); break;
      case ParamKind::kCheckbox: out->u.bd.value = RoundSaturated(v.v[0]); break;
      case ParamKind::kColor:
        // PF_Pixel starts with alpha, while a ParamValue keeps it last in v[3].
        out->u.cd.value = {RoundByte(v.v[3]), RoundByte(v.v[0]), RoundByte(v.v[1]),
                           RoundByte(v.v[2])};
        break;
      case ParamKind::kPoint:
        // Points go out as 16.16 fixed point, so 960 pixels becomes 62914560, and a coordinate of
        // 40000 saturates at the 32-bit limit.
        out->u.td.x_value = RoundSaturated(v.v[0] * 65536.0);
        out->u.td.y_value = RoundSaturated(v.v[1] * 65536.0);
        break;
      default: break;
    }
  }
  e.checkouts.fetch_add(1, std::memory_order_relaxed);
  checkouts_.fetch_add(1, std::memory_order_relaxed);
  if (ThreadTally* tally = CurrentTally()) ++tally->checkouts;
  return PF_Err_NONE;
}

PF_Err ParamStore::Checkin(PF_ParamDef* def) const {
  // Checkout allocates nothing, so there is nothing to release here; the record is only tested for
  // null and the check-in counted.
  if (def == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  checkins_.fetch_add(1, std::memory_order_relaxed);
  if (ThreadTally* tally = CurrentTally()) ++tally->checkins;
  return PF_Err_NONE;
}

}  // namespace refhost
