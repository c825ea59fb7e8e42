// The host's effect panel: the parameter definitions the effect registered, each with a constant
// value or a list of keyframes, answering checkouts at any time.
//
// Registration and editing happen before rendering; during a render the store is only read, so
// concurrent checkouts from render threads need no lock and allocate nothing (the definitions'
// strings are owned here and handed out by pointer; only the counters change, atomically).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hostapi/ae_effect.h"

namespace refhost {

// The error returned for a definition the panel cannot take (unknown type, bad id, name too
// long, ranges out of order, default outside the valid range, malformed popup list, unbalanced
// group) and for a misused callback argument (null record, index other than -1 or the next one).
inline constexpr PF_Err kBadDefinitionError = PF_Err_BAD_CALLBACK_PARAM;

// The kinds of parameter the panel models.
enum class ParamKind {
  kLayer,
  kGroupStart,
  kGroupEnd,
  kFloatSlider,
  kIntSlider,
  kPopup,
  kCheckbox,
  kColor,
  kPoint,
};

const char* ParamKindName(ParamKind kind);  // "float slider", "group start", ...

// One value of any kind: sliders, popups and checkboxes use v[0]; colors red, green, blue,
// alpha in 0..255; points x, y in layer pixels.
struct ParamValue {
  double v[4] = {0, 0, 0, 0};
};

// How the value runs from a keyframe to the next one: a straight line, or held at the key's
// value until the next key replaces it. Popups and checkboxes always hold.
enum class KeyInterpolation { kLinear, kHold };

struct Keyframe {
  double seconds = 0;
  ParamValue value;
  KeyInterpolation interpolation = KeyInterpolation::kLinear;
};

struct PanelEntry {
  PF_ParamDef def{};  // as registered; name and item pointers point into this entry
  ParamKind kind = ParamKind::kLayer;
  std::string label;
  std::string popup_text;                // the item list as registered, owned here
  std::vector<std::string> popup_items;  // split at '|'
  ParamValue value;                      // the value when there are no keyframes
  bool point_at_default = false;         // a point still at its default (a fraction of the layer)
  std::vector<Keyframe> keys;            // strictly increasing in time
  mutable std::atomic<long long> checkouts{0};
};

// Fault injection for the panel's callbacks.
struct ParamFaults {
  int reject_add_param_call = 0;  // 1-based call number to reject, 0 = none
  PF_Err reject_add_param_error = PF_Err_OUT_OF_MEMORY;

  enum class When { kAlways, kAtCurrentTime, kAtOtherTimes };
  int fail_checkout_index = -1;  // -1 = none
  When fail_checkout_when = When::kAlways;
  PF_Err fail_checkout_error = PF_Err_BAD_CALLBACK_PARAM;
};

class ParamStore {
 public:
  // The panel starts with the input layer at index 0.
  ParamStore();
  ParamStore(const ParamStore&) = delete;
  // Back to an empty panel (the input layer only), counters and faults kept.
  void Clear();
  ParamStore& operator=(const ParamStore&) = delete;

  // ---- registration (add_param) ----
  // Appends a copy of the definition; `index` must be -1 or the next free index.
  PF_Err Add(PF_ParamIndex index, const PF_ParamDef* def);
  int add_param_calls() const { return add_param_calls_; }
  // Every add_param call in order: the index argument, the definition's id and the answer.
  struct AddParamCall {
    PF_ParamIndex index;
    A_long id;
    PF_ParamType type;
    PF_Err result;
  };
  const std::vector<AddParamCall>& add_param_log() const { return add_param_log_; }
  // The effect's num_params against the panel: 0 when they agree, else kBadDefinitionError.
  PF_Err CheckParamCount(A_long num_params) const;

  // ---- the panel ----
  int size() const { return int(entries_.size()); }
  const PanelEntry& entry(int index) const { return entries_.at(std::size_t(index)); }
  // The index whose label matches, ignoring ASCII case; none for an unknown label.
  std::optional<int> FindLabel(std::string_view label) const;
  // Whether the parameter carries a value that can change over time.
  bool CanKeyframe(int index) const;
  bool HasValue(int index) const;

  // ---- editing (not while rendering) ----
  void SetLayerSize(A_long width, A_long height);
  void SetValue(int index, const ParamValue& value);
  // Raises std::invalid_argument unless the times are strictly increasing and the parameter can
  // be keyframed.
  void SetKeyframes(int index, std::vector<Keyframe> keys);
  void SetCurrentTime(A_long time, A_u_long scale);
  ParamFaults& faults() { return faults_; }

  // ---- reading ----
  ParamValue ValueAt(int index, double seconds) const;
  // Fills `out` with the definition and its value at what_time / time_scale seconds (a scale of
  // 0 counts as time 0). Allocates nothing.
  PF_Err Checkout(PF_ParamIndex index, A_long what_time, A_long time_step, A_u_long time_scale,
                  PF_ParamDef* out) const;
  PF_Err Checkin(PF_ParamDef* def) const;

  long long checkout_calls() const { return checkout_calls_.load(); }  // failed ones included
  long long checkouts() const { return checkouts_.load(); }            // successful ones
  long long checkins() const { return checkins_.load(); }
  long long unpaired_checkouts() const { return checkouts() - checkins(); }
  long long checkouts_of(int index) const { return entry(index).checkouts.load(); }

 private:
  PF_Err AddChecked(PF_ParamIndex index, const PF_ParamDef* def);
  ParamValue Resolve(const PanelEntry& e, const ParamValue& v) const;
  bool CheckoutFails(PF_ParamIndex index, A_long what_time, A_u_long time_scale) const;

  std::deque<PanelEntry> entries_;  // a deque: entries never move once added
  int add_param_calls_ = 0;
  std::vector<AddParamCall> add_param_log_;
  int open_groups_ = 0;
  A_long layer_width_ = 1920, layer_height_ = 1080;
  A_long current_time_ = 0;
  A_u_long current_scale_ = 1;
  ParamFaults faults_;
  mutable std::atomic<long long> checkout_calls_{0};
  mutable std::atomic<long long> checkouts_{0};
  mutable std::atomic<long long> checkins_{0};
};

}  // namespace refhost
