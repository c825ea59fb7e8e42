// The legacy render, the smart pre-render and the smart render.
#include "effect/host/render_commands.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "effect/host/build_dial_state.h"
#include "effect/host/commands.h"
#include "effect/host/frame_timing.h"
#include "effect/host/run_pixel_pass.h"
#include "effect/numbers.h"
#include "effect/params/param_index.h"

namespace metronova {
namespace {

// Output size along one axis at the host's downsample factor, at least one pixel.
A_long ScaledExtent(A_long extent, const PF_RationalScale& factor) {
  // Adding 0.5 rounds halves up: 1081 at a factor of 1 / 2 gives 540.5 + 0.5 = 541.
  const double den = factor.den < 1 ? 1.0 : double(factor.den);
  const double scaled = double(extent) * double(factor.num) / den + 0.5;
  return std::max<A_long>(SaturateToInt32(scaled), 1);
}

// A 64-bit difference of two coordinates stops at the 32-bit limits instead of wrapping around.
A_long ClampToLong(int64_t v) { return A_long(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The host holds the record as a void pointer, so the cast back to its real type is needed for the
// delete that matches the new in SmartPreRender.
void DeletePreRenderData(void* data) { delete static_cast<PreRenderData*>(data); }

// Moves a state built in layer pixels into the frame of an output buffer whose top-left corner
// lies at (ox, oy) of the layer.
void MoveIntoOutputFrame(DialState& state, double ox, double oy) {
  state.center_x -= ox;
  state.center_y -= oy;
  // Without glyphs the text box still holds its inverted empty values, which are left as they are.
  if (state.glyph_count <= 0) return;
  for (int i = 0; i < state.glyph_count; ++i) {
    GlyphInstance& g = state.glyphs[i];
    g.origin_x -= ox;
    g.box_min_x -= ox;
    g.box_max_x -= ox;
    g.baseline_y -= oy;
    g.box_min_y -= oy;
    g.box_max_y -= oy;
  }
  state.text_min_x -= ox;
  state.text_max_x -= ox;
  state.text_min_y -= oy;
  state.text_max_y -= oy;
}

// Checks in every parameter it holds when it goes out of scope, in increasing index order.
class CheckedOutParams {
 public:
  explicit CheckedOutParams(PF_InData* in_data) : in_data_(in_data) {
    std::memset(defs_, 0, sizeof defs_);
    for (auto& entry : list_) entry = nullptr;
    // Index 0 is the input layer, which InputCheckout handles, so the loop starts at 1. A failed
    // checkout leaves a null entry, which reads as the parameter's default and is skipped at
    // checkin.
    for (int i = 1; i < PARAM_COUNT; ++i) {
      if (in_data_->inter.checkout_param(in_data_->effect_ref, i, in_data_->current_time,
                                         CheckoutStep(*in_data_), in_data_->time_scale,
                                         &defs_[i]) == PF_Err_NONE) {
        list_[i] = &defs_[i];
      }
    }
  }
  ~CheckedOutParams() { CheckIn(); }
  // The list points into this object's own defs_, so a copy would refer to the wrong records and
  // check them in twice.
  CheckedOutParams(const CheckedOutParams&) = delete;
  CheckedOutParams& operator=(const CheckedOutParams&) = delete;

  PF_ParamDef** List() { return list_; }
  void CheckIn() {
    for (int i = 1; i < PARAM_COUNT; ++i) {
      if (list_[i] != nullptr) {
        in_data_->inter.checkin_param(in_data_->effect_ref, list_[i]);
        // Clearing the entry keeps a later call, such as the destructor's, from checking it in
        // again.
        list_[i] = nullptr;
      }
    }
  }

 private:
  PF_InData* in_data_;
  PF_ParamDef defs_[PARAM_COUNT];
  PF_ParamDef* list_[PARAM_COUNT];
};

// Checks the input layer back in on every way out of the smart render.
class InputCheckout {
 public:
  InputCheckout(PF_InData* in_data, PF_SmartRenderCallbacks* cb) : in_data_(in_data), cb_(cb) {
    status_ = cb_->checkout_layer_pixels(in_data_->effect_ref, PARAM_INPUT, &world_);
  }
  ~InputCheckout() {
    // Only a checkout that succeeded is paired with a checkin.
    if (status_ == PF_Err_NONE) cb_->checkin_layer_pixels(in_data_->effect_ref, PARAM_INPUT);
  }
  InputCheckout(const InputCheckout&) = delete;
  InputCheckout& operator=(const InputCheckout&) = delete;

  PF_Err status() const { return status_; }
  PF_EffectWorld* world() const { return world_; }

 private:
  PF_InData* in_data_;
  PF_SmartRenderCallbacks* cb_;
  PF_EffectWorld* world_ = nullptr;
  PF_Err status_;
};

}  // namespace

PF_Err Render(PF_InData* in_data, PF_ParamDef* params[], PF_LayerDef* output) {
  // With nothrow a failed allocation yields null, so the command can answer with an error code of
  // its own.
  std::unique_ptr<DialState> state(new (std::nothrow) DialState{});
  if (!state) return PF_Err_OUT_OF_MEMORY;
  // No pre-render ran for this command, so there is no offset to hand over; ComputeBeatTiming asks
  // the host if the origin needs it.
  BuildDialState(in_data, params, state.get(), std::nullopt);
  return RunPixelPass(in_data, *state, &params[PARAM_INPUT]->u.ld, output);
}

// Settles the output area, requests the input for that area and mixes the layer offset into the
// host's cache key. The input rectangle and the offset then travel to SmartRender in a
// PreRenderData record.
PF_Err SmartPreRender(PF_InData* in_data, PF_PreRenderExtra* extra) {
  const A_long max_w = ScaledExtent(in_data->width, in_data->downsample_x);
  const A_long max_h = ScaledExtent(in_data->height, in_data->downsample_y);
  const PF_LRect& request = extra->input->output_request.rect;
  PF_PreRenderOutput& out = *extra->output;
  // The request is cut to the scaled layer: a request from -20 to 500 on a width of 480 becomes 0
  // to 480.
  out.result_rect = {std::max<A_long>(request.left, 0), std::max<A_long>(request.top, 0),
                     std::min(request.right, max_w), std::min(request.bottom, max_h)};
  out.max_result_rect = {0, 0, max_w, max_h};
  out.solid = 0;

  PF_RenderRequest input_request = extra->input->output_request;
  input_request.rect = out.result_rect;
  PF_CheckoutResult input_result;
  // Cleared first, so a checkout that writes nothing leaves an empty rectangle.
  std::memset(&input_result, 0, sizeof input_result);
  extra->cb->checkout_layer(in_data->effect_ref, PARAM_INPUT, 0, &input_request,
                            in_data->current_time, CheckoutStep(*in_data), in_data->time_scale,
                            &input_result);

  CacheKeyBlock key;
  // The key is mixed in as raw bytes, so any padding must be zero too; stray bytes would give
  // equal frames different keys.
  std::memset(&key, 0, sizeof key);
  // This value stands when the origin cannot be checked out; not being 1, it leaves the layer
  // offset out.
  key.origin_mode = 2;
  bool has_layer_offset = false;
  PF_ParamDef origin;
  std::memset(&origin, 0, sizeof origin);
  if (in_data->inter.checkout_param(in_data->effect_ref, PARAM_ORIGIN, in_data->current_time,
                                    CheckoutStep(*in_data), in_data->time_scale,
                                    &origin) == PF_Err_NONE) {
    key.origin_mode = origin.u.pd.value;
    if (key.origin_mode == 1) {
      if (const std::optional<double> offset = QueryLayerOffset(in_data)) {
        // The flag tells a real offset of 0 from one the host could not give.
        has_layer_offset = true;
        key.layer_offset = *offset;
      }
    }
    in_data->inter.checkin_param(in_data->effect_ref, &origin);
  }
  // The layer's place in the composition is not a parameter, so without this the host could reuse
  // a cached frame after the layer has moved.
  extra->cb->GuidMixInPtr(in_data->effect_ref, sizeof key, &key);

  auto* data = new (std::nothrow) PreRenderData;
  // Without the record SmartRender gets no handed offset, and ComputeBeatTiming asks the host for
  // it instead.
  if (data == nullptr) return PF_Err_NONE;
  std::memset(data, 0, sizeof *data);
  data->input_rect = input_result.result_rect;
  data->has_layer_offset = has_layer_offset ? 1 : 0;
  data->layer_offset = key.layer_offset;
  out.pre_render_data = data;
  // From here the host owns the record and frees it through this function.
  out.delete_pre_render_data_func = &DeletePreRenderData;
  return PF_Err_NONE;
}

PF_Err SmartRender(PF_InData* in_data, PF_SmartRenderExtra* extra) {
  // Declared before the rest, so it is destroyed last and the input stays checked out until the
  // pixel pass has returned.
  InputCheckout input(in_data, extra->cb);
  PF_EffectWorld* output = nullptr;
  const PF_Err output_status = extra->cb->checkout_output(in_data->effect_ref, &output);
  if (output_status != PF_Err_NONE || output == nullptr) return output_status;

  std::unique_ptr<DialState> state;
  {
    CheckedOutParams params(in_data);
    state.reset(new (std::nothrow) DialState{});
    if (!state) return PF_Err_INTERNAL_STRUCT_DAMAGED;

    const auto* pre = static_cast<const PreRenderData*>(extra->input->pre_render_data);
    std::optional<double> handed_offset;
    if (pre != nullptr && pre->has_layer_offset == 1) handed_offset = pre->layer_offset;
    BuildDialState(in_data, params.List(), state.get(), handed_offset);

    const PF_LRect& request = extra->input->output_request.rect;
    // This corner must be clipped as result_rect is in SmartPreRender, or the dial would be drawn
    // out of place. With a left edge of 300, a center at x = 500 lands at 200 in the buffer.
    const double ox = std::max<A_long>(request.left, 0);
    const double oy = std::max<A_long>(request.top, 0);
    MoveIntoOutputFrame(*state, ox, oy);
    state->input_from_world = 1;
    state->input_world = input.world();
    if (input.status() == PF_Err_NONE && input.world() != nullptr && pre != nullptr) {
      const PF_LRect& r = pre->input_rect;
      // An input starting at 10 with a buffer starting at 50 gives -40, so the input begins 40
      // pixels left of the buffer.
      state->input_left = ClampToLong(int64_t(r.left) - int64_t(ox));
      state->input_top = ClampToLong(int64_t(r.top) - int64_t(oy));
      const int64_t rect_w = int64_t(r.right) - r.left, rect_h = int64_t(r.bottom) - r.top;
      // The smaller of rectangle and world keeps the size within the pixels the world has, and an
      // inverted rectangle counts as 0.
      state->input_width =
          ClampToLong(std::max<int64_t>(0, std::min<int64_t>(rect_w, input.world()->width)));
      state->input_height =
          ClampToLong(std::max<int64_t>(0, std::min<int64_t>(rect_h, input.world()->height)));
    }
  }  // parameters are checked in before the pass, which reads only the state
  // The input travels in the state, marked by input_from_world, whereas Render passes its input
  // layer as an argument.
  return RunPixelPass(in_data, *state, output, output);
}

}  // namespace metronova
