/*
 * Renders one frame of an effect, or runs only its pre-render, by sending it commands and
 * recording in a report what it did. RenderFrame checks the settings, sets up a FrameState and
 * takes the smart path (a pre-render, then a render that fetches its worlds through callbacks) or
 * the legacy path (one command with the worlds passed in). The callbacks find that FrameState
 * through the extra record of the running command, and rectangles answered in the pre-render wait
 * there, by checkout id, for the render. Mistakes of the effect become violations in the report,
 * while unusable settings are thrown.
 */
#include "refhost/render.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>

#include "hostapi/ae_suites.h"
#include "refhost/effect_params.h"
#include "refhost/error.h"
#include "refhost/iterate_suites.h"
#include "refhost/numbers.h"
#include "refhost/param_store.h"
#include "refhost/poison.h"
#include "refhost/suites.h"
#include "refhost/text.h"
#include "refhost/thread_tally.h"

namespace refhost {
namespace {

// ---- coordinates ----

double FactorOf(const PF_RationalScale& f) {
  // A denominator below 1 counts as 1, which rules out a division by zero: 1/2 gives 0.5 and 1/0
  // gives 1.
  return double(f.num) / (f.den < 1 ? 1.0 : double(f.den));
}

// The full-resolution pixel that downsampled pixel `at` samples, within 0 .. extent - 1.
A_long SampledPixel(A_long at, const PF_RationalScale& factor, A_long extent) {
  const double f = FactorOf(factor);
  // Maps the centre of the downsampled pixel back to full resolution. At factor 1/2 pixel 3
  // samples (3 + 0.5) / 0.5 = 7; in a layer 5 wide, pixel 2 would land on 5 and is clamped to 4. A
  // factor of zero or less samples pixel 0.
  const double full = f > 0 ? std::floor((at + 0.5) / f) : 0.0;
  return A_long(std::clamp(full, 0.0, double(std::max<A_long>(extent - 1, 0))));
}

// Rectangles that do not meet give a right edge left of the left edge, or a bottom above the top.
// Test the result with IsEmpty before taking its width or height.
PF_LRect Intersect(const PF_LRect& a, const PF_LRect& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
}

bool IsEmpty(const PF_LRect& r) { return r.right <= r.left || r.bottom <= r.top; }

// ---- the frame being rendered ----

struct FrameState {
  Host* host = nullptr;
  // Borrowed from the caller of RenderFrame or PreRenderFrame, and so outlives the frame state.
  const FrameSettings* settings = nullptr;
  A_long layer_w = 0, layer_h = 0;  // downsampled layer size
  // Points into the FrameReport for a full render and at a report of its own in PreRenderFrame; it
  // must be set before SendPreRender runs.
  PreRenderReport* pre = nullptr;
  FrameReport* report = nullptr;  // null for a pre-render only
  // Not owned: it is either the caller's world or the one held by report.output. Set on the smart
  // path for CheckoutOutput to hand out.
  World* output = nullptr;
  // Made by the first pixel checkout on the smart path, or ahead of the render command on the
  // legacy path.
  std::unique_ptr<World> input;
  SpareWorlds* spare = nullptr;  // worlds of an earlier frame to take again; may be null
  std::map<A_long, PF_LRect> reserved;  // checkout id -> the rectangle answered in the pre-render
  int input_open = 0;                   // input checkouts not yet checked in
};

// The extra record of a command, followed by the frame it belongs to: the host finds its frame
// from the extra pointer that the call context keeps.
template <class Extra>
struct ExtraWithFrame {
  // Has to stay the first member: the call context keeps only this address, and FrameOf casts it
  // back to the whole record to reach the frame.
  Extra extra;
  FrameState* frame;
};

// Returns null for a null effect reference, for a command other than the expected one and for a
// command without an extra record. The command is compared before the cast because it alone tells
// which type lies behind the pointer. Extra must therefore be the type that command is sent with,
// as SendPreRender and RenderSmart do.
template <class Extra>
FrameState* FrameOf(PF_ProgPtr effect_ref, PF_Cmd expected) {
  if (effect_ref == nullptr) return nullptr;
  const CallContext& context = Host::ContextOf(effect_ref);
  if (context.cmd != expected || context.extra == nullptr) return nullptr;
  return reinterpret_cast<ExtraWithFrame<Extra>*>(context.extra)->frame;
}

// A frame that is only pre-rendered has no report, and its violations are dropped.
void Violation(FrameState& frame, const std::string& line) {
  if (frame.report != nullptr) frame.report->violations.push_back(line);
}

// A new world, or a runtime Error naming it (`what`) and the memory it needed.
std::unique_ptr<World> NewWorld(const char* what, A_long width, A_long height, Depth depth,
                                A_long row_padding) {
  try {
    return std::make_unique<World>(width, height, depth, row_padding);
  } catch (const std::bad_alloc&) {
    // Only a failed allocation is reworded here; other exceptions from the World constructor pass
    // through unchanged.
    throw RuntimeError(std::string("out of memory for the ") + what + ": " + std::to_string(width) +
                       "x" + std::to_string(height) + " pixels at " + DepthName(depth) + " need " +
                       MemoryText(WorldBytes(width, height, depth, row_padding)));
  }
}

// `spare` when it is of this size, depth and row padding and its padding is intact, every
// channel set to `fill` so that it is what a new world filled so would be; otherwise a new world.
std::unique_ptr<World> ReusedOrNewWorld(std::unique_ptr<World>* spare, const char* what,
                                        A_long width, A_long height, Depth depth,
                                        A_long row_padding, unsigned char fill) {
  // A spare with damaged padding is turned down, since the padding check after this frame could
  // otherwise blame the effect for what an earlier one wrote.
  if (spare != nullptr && *spare && (*spare)->width() == width && (*spare)->height() == height &&
      (*spare)->depth() == depth && (*spare)->row_padding() == row_padding &&
      (*spare)->PaddingIntact()) {
    // Leaves *spare null, so the world keeps a single owner.
    std::unique_ptr<World> world = std::move(*spare);
    world->FillBytes(fill);
    return world;
  }
  if (spare != nullptr) spare->reset();  // before the new one takes its memory
  auto world = NewWorld(what, width, height, depth, row_padding);
  // The pixels come zeroed from the system: only another fill needs writing.
  if (fill != 0) world->FillBytes(fill);
  return world;
}

// A world of the frame's depth covering `rect` of the downsampled layer (width × height pixels
// from its top-left corner), holding the layer's pixels where it overlaps the layer.
std::unique_ptr<World> MakeLayerWorld(const FrameState& frame, const PF_LRect& rect, A_long width,
                                      A_long height) {
  const FrameSettings& s = *frame.settings;
  // Pixel (i, j) of this world stands for pixel (rect.left + i, rect.top + j) of the downsampled
  // layer. The fill of 0 is what remains wherever the world reaches beyond the layer, and
  // everywhere when there is no layer. Negative sizes are raised to 0.
  auto world = ReusedOrNewWorld(frame.spare != nullptr ? &frame.spare->input : nullptr,
                                "input world", std::max<A_long>(width, 0),
                                std::max<A_long>(height, 0), s.depth, s.input_row_padding, 0);
  if (s.layer == nullptr) return world;
  const std::size_t size = PixelSize(s.depth);
  for (A_long j = 0; j < world->height(); ++j) {
    // The sum is done in 64 bits because a rectangle near the limit of A_long would overflow it.
    const int64_t y = int64_t(rect.top) + j;
    if (y < 0 || y >= frame.layer_h) continue;
    const A_long ly = SampledPixel(A_long(y), s.in_data.downsample_y, s.layer->height());
    unsigned char* out = world->Row<unsigned char>(j);
    const unsigned char* in = s.layer->Row<unsigned char>(ly);
    for (A_long i = 0; i < world->width(); ++i) {
      const int64_t x = int64_t(rect.left) + i;
      if (x < 0 || x >= frame.layer_w) continue;
      const A_long lx = SampledPixel(A_long(x), s.in_data.downsample_x, s.layer->width());
      // Copies one whole pixel, without averaging its neighbours; this works for all depths
      // because the two worlds share the same one.
      std::memcpy(out + std::size_t(i) * size, in + std::size_t(lx) * size, size);
    }
  }
  return world;
}

// ---- callbacks of the smart commands ----

PF_Err CheckoutLayer(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long checkout_id,
                     const PF_RenderRequest* request, A_long what_time, A_long time_step,
                     A_u_long time_scale, PF_CheckoutResult* result) {
  // Answers with geometry only; the pixels follow in CheckoutLayerPixels. A call with usable
  // arguments is recorded in the report even when its index is refused.
  FrameState* frame = FrameOf<PF_PreRenderExtra>(effect_ref, PF_Cmd_SMART_PRE_RENDER);
  if (frame == nullptr || request == nullptr || result == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  LayerCheckoutCall call;
  call.index = index;
  call.checkout_id = checkout_id;
  call.request = *request;
  call.what_time = what_time;
  call.time_step = time_step;
  call.time_scale = time_scale;
  if (index != 0) {
    // The input layer is the only layer parameter.
    call.result = PF_Err_INVALID_INDEX;
  } else {
    const PF_LRect bounds{0, 0, frame->layer_w, frame->layer_h};
    PF_CheckoutResult answer = Poisoned<PF_CheckoutResult>();  // the reserved words
    // The answer is the part of the request that lies on the layer: a request from 10 to 200
    // across a layer 100 wide gives 10 to 100. An input_result_rect in the settings replaces it as
    // it stands, without clipping.
    answer.result_rect = frame->settings->input_result_rect.value_or(Intersect(request->rect, bounds));
    answer.max_result_rect = bounds;
    answer.par = PF_RationalScale{1, 1};
    answer.solid = 0;
    answer.ref_width = frame->layer_w;
    answer.ref_height = frame->layer_h;
    *result = answer;
    call.answer = answer;
    // The render names its input by id alone, so the rectangle is kept under that id. Using an id
    // again replaces its earlier rectangle.
    frame->reserved[checkout_id] = answer.result_rect;
  }
  frame->pre->layer_checkouts.push_back(call);
  return call.result;
}

// Copies the block, so the effect may reuse its buffer at once. SendPreRender hashes the blocks in
// the order of these calls, so a different order gives a different key.
PF_Err GuidMixIn(PF_ProgPtr effect_ref, A_u_long size, const void* buffer) {
  FrameState* frame = FrameOf<PF_PreRenderExtra>(effect_ref, PF_Cmd_SMART_PRE_RENDER);
  // A null buffer is accepted with size 0 and recorded as an empty block.
  if (frame == nullptr || (buffer == nullptr && size > 0)) return PF_Err_BAD_CALLBACK_PARAM;
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  frame->pre->mix_ins.emplace_back(bytes, bytes + size);
  return PF_Err_NONE;
}

PF_Err CheckoutLayerPixels(PF_ProgPtr effect_ref, A_long checkout_id, PF_EffectWorld** pixels) {
  FrameState* frame = FrameOf<PF_SmartRenderExtra>(effect_ref, PF_Cmd_SMART_RENDER);
  if (frame == nullptr || pixels == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  const auto reserved = frame->reserved.find(checkout_id);
  // Only ids answered during the pre-render of this same frame are known here.
  if (reserved == frame->reserved.end()) {
    Violation(*frame, "checkout_layer_pixels of checkout id " + std::to_string(checkout_id) +
                          ", which the pre-render did not reserve");
    return PF_Err_BAD_CALLBACK_PARAM;
  }
  const FrameSettings& s = *frame->settings;
  // A checkout failed on request returns before the counters move, so no check-in is expected for
  // it.
  if (s.faults.input_checkout_error != PF_Err_NONE) return s.faults.input_checkout_error;
  const PF_LRect& r = reserved->second;
  // The layer's own world can stand in for a copy only when the copy would hold the same pixels in
  // the same place: the full rectangle, no downsampling, no extra row padding and no overridden
  // size or rectangle. For a 1920 x 1080 layer at full resolution that is 0, 0, 1920, 1080, while
  // a crop gets a world of its own.
  const bool whole_layer = s.layer != nullptr && r.left == 0 && r.top == 0 &&
                           r.right == s.layer->width() && r.bottom == s.layer->height() &&
                           frame->layer_w == s.layer->width() &&
                           frame->layer_h == s.layer->height() && s.input_row_padding == 0 &&
                           !s.input_world_size && !s.input_result_rect;
  if (whole_layer) {
    *pixels = const_cast<PF_EffectWorld*>(s.layer->get());
  } else {
    // Made on demand, so a render that never asks for its input needs no memory for it.
    if (!frame->input) {
      const auto size = s.input_world_size.value_or(
          std::pair<A_long, A_long>{r.right - r.left, r.bottom - r.top});
      // Nothing may be thrown into the effect: a host that cannot make the world says so with
      // an error code, as a real host does.
      try {
        frame->input = MakeLayerWorld(*frame, r, size.first, size.second);
      } catch (const std::exception& e) {
        // Kept apart from the violations because the fault lies with the host and not with the
        // effect.
        frame->report->host_failures.push_back(e.what());
        return PF_Err_OUT_OF_MEMORY;
      }
    }
    *pixels = frame->input->get();
  }
  // Counted only once a world has been handed out, so each increment calls for one check-in.
  ++frame->input_open;
  ++frame->report->input_checkouts;
  return PF_Err_NONE;
}

PF_Err CheckinLayerPixels(PF_ProgPtr effect_ref, A_long checkout_id) {
  FrameState* frame = FrameOf<PF_SmartRenderExtra>(effect_ref, PF_Cmd_SMART_RENDER);
  if (frame == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  // Counts refused check-ins as well, whereas input_open goes down only for accepted ones. After
  // one checkout, a second check-in finds input_open at 0 and is refused.
  ++frame->report->input_checkins;
  if (frame->input_open == 0 || !frame->reserved.contains(checkout_id)) {
    Violation(*frame, "checkin_layer_pixels of checkout id " + std::to_string(checkout_id) +
                          ", which is not checked out");
    return PF_Err_BAD_CALLBACK_PARAM;
  }
  --frame->input_open;
  return PF_Err_NONE;
}

PF_Err CheckoutOutput(PF_ProgPtr effect_ref, PF_EffectWorld** output) {
  FrameState* frame = FrameOf<PF_SmartRenderExtra>(effect_ref, PF_Cmd_SMART_RENDER);
  if (frame == nullptr || output == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  const RenderFaults& faults = frame->settings->faults;
  if (faults.output_checkout_error != PF_Err_NONE) return faults.output_checkout_error;
  // Reports success with a null world, and does not count it as a checkout.
  if (faults.output_checkout_no_world) {
    *output = nullptr;
    return PF_Err_NONE;
  }
  *output = frame->output->get();
  ++frame->report->output_checkouts;
  return PF_Err_NONE;
}

// Point parameters reach a downsampled render scaled by the frame's factors.
PF_Err CheckoutParamScaled(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long what_time,
                           A_long time_step, A_u_long time_scale, PF_ParamDef* param) {
  if (effect_ref == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  Host& host = Host::FromEffectRef(effect_ref);
  // Calls the host's own callback directly. FrameInData puts this function in its place in the
  // frame's in_data, so going through in_data here would recurse.
  const PF_Err err = host.interact_callbacks().checkout_param(effect_ref, index, what_time,
                                                              time_step, time_scale, param);
  const PF_InData* in_data = Host::ContextOf(effect_ref).in_data;
  if (err == PF_Err_NONE && param->param_type == PF_Param_POINT && in_data != nullptr) {
    // A PF_Fixed has 16 fraction bits, and scaling the raw number scales the value: 100.0 is
    // stored as 6553600 and at factor 1/2 becomes 3276800, which is 50.0.
    const auto scale = [](PF_Fixed v, const PF_RationalScale& f) {
      return PF_Fixed(RoundSaturated(double(v) * FactorOf(f)));
    };
    param->u.td.x_value = scale(param->u.td.x_value, in_data->downsample_x);
    param->u.td.y_value = scale(param->u.td.y_value, in_data->downsample_y);
  }
  return err;
}

// ---- checks around a frame ----

// Withdraws a suite for the lifetime of the object when asked, offering it again afterwards.
class SuiteWithdrawal {
 public:
  SuiteWithdrawal(SuiteRegistry& registry, bool withdraw, const char* name, A_long version,
                  const void* table)
      : registry_(registry), name_(name), version_(version), table_(table) {
    // Remembers whether the suite was really taken out, so the destructor does not offer one that
    // the registry lacked before.
    if (withdraw && registry_.Has(name, version)) {
      registry_.Remove(name, version);
      withdrawn_ = true;
    }
  }
  ~SuiteWithdrawal() {
    if (withdrawn_) registry_.Add(name_, version_, table_);
  }
  // A copy would add the same suite a second time when it is destroyed.
  SuiteWithdrawal(const SuiteWithdrawal&) = delete;
  SuiteWithdrawal& operator=(const SuiteWithdrawal&) = delete;

 private:
  SuiteRegistry& registry_;
  const char* name_;
  A_long version_;
  const void* table_;
  bool withdrawn_ = false;
};

// The pairing of a frame is counted on the frame's own thread (ThreadTally), so that frames
// rendered side by side on one host each answer for their own suites and parameters.
void CheckBalances(const ThreadTally& tally, std::vector<std::string>& violations) {
  for (const auto& [key, counts] : tally.suites) {
    // Any difference counts, so one release too many is reported just like a missing one.
    if (counts.acquired != counts.released) {
      violations.push_back(key.name + " v" + std::to_string(key.version) + ": acquired " +
                           std::to_string(counts.acquired) + " times and released " +
                           std::to_string(counts.released) + " times during the frame");
    }
  }
  if (tally.checkouts != tally.checkins) {
    violations.push_back("parameters: " + std::to_string(tally.checkouts) + " checked out and " +
                         std::to_string(tally.checkins) + " checked in during the frame");
  }
}

// A running total for this thread: callers read it before and after a command and use the
// difference. Without a tally both readings are 0.
long long TalliedCheckouts() {
  const ThreadTally* tally = CurrentTally();
  return tally != nullptr ? tally->checkouts : 0;
}

// Takes each byte in turn, xor first and then a multiplication modulo 2^64, so the result depends
// on the order of the bytes. An empty block leaves the hash as it was.
void MixHash(uint64_t& hash, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) {
    hash ^= bytes[i];
    hash *= 0x100000001b3ull;
  }
}

// Hashes the value's bytes as they lie in memory. T must have no padding, whose bytes would make
// equal values hash differently.
template <class T>
void MixValue(uint64_t& hash, const T& value) {
  MixHash(hash, &value, sizeof value);
}

// Relies on the enumerators of Depth having their bit count as value.
A_short BitDepth(Depth depth) { return A_short(int(depth)); }

// The whole frame of `rect`, every channel; the unused and reserved bytes are poison.
PF_RenderRequest OutputRequest(const PF_LRect& rect) {
  PF_RenderRequest request = Poisoned<PF_RenderRequest>();
  request.rect = rect;
  request.field = 0;
  request.channel_mask = 0xF;
  request.preserve_rgb_of_zero_alpha = 0;
  return request;
}

// Sends the pre-render; fills frame.pre. The caller frees the data.
void SendPreRender(Host& host, FrameState& frame, PF_InData& in_data, const PF_LRect& request) {
  const FrameSettings& s = *frame.settings;
  PreRenderReport& pre = *frame.pre;
  PF_PreRenderInput input = Poisoned<PF_PreRenderInput>();
  input.output_request = OutputRequest(request);
  input.bitdepth = BitDepth(s.depth);
  input.gpu_data = nullptr;  // a CPU render
  input.what_gpu = 0;
  input.device_index = 0;
  // Zeroed and not poisoned: an effect that sets no data or no delete function must leave null
  // pointers for the checks below.
  PF_PreRenderOutput output{};
  PF_PreRenderCallbacks callbacks{&CheckoutLayer, &GuidMixIn};
  // The address of the inner extra goes to the effect, and FrameOf finds &frame right behind it.
  // Both live on this stack frame, so they are good only until the call returns.
  ExtraWithFrame<PF_PreRenderExtra> extra{{&input, &output, &callbacks}, &frame};
  PF_OutData out_data = Host::MakeOutData();
  CommandResult call =
      host.Call(PF_Cmd_SMART_PRE_RENDER, in_data, out_data, nullptr, nullptr, &extra.extra);
  pre.err = call.err;
  for (std::string& line : call.violations) Violation(frame, line);
  // Copied even when the effect returned an error, because it may have handed out data that still
  // has to be freed.
  pre.output = output;
  pre.had_data = output.pre_render_data != nullptr;
  pre.had_delete_function = output.delete_pre_render_data_func != nullptr;

  // The key covers time, downsampling, the requested rectangle, the depth and the effect's own
  // blocks. Parameter values enter it only if the effect mixes them in through GuidMixIn.
  uint64_t key = 0xcbf29ce484222325ull;
  MixValue(key, in_data.current_time);
  MixValue(key, in_data.time_scale);
  MixValue(key, in_data.downsample_x);
  MixValue(key, in_data.downsample_y);
  MixValue(key, request);
  MixValue(key, input.bitdepth);
  for (const auto& block : pre.mix_ins) MixHash(key, block.data(), block.size());
  pre.cache_key = key;
}

// The host frees the pre-render data through the effect's function, once.
void FreePreRenderData(FrameState& frame) {
  // The pointer stays in pre.output after the data is gone, so this may run only once for each
  // pre-render and nothing may follow the pointer afterwards.
  const PF_PreRenderOutput& out = frame.pre->output;
  if (out.pre_render_data == nullptr) return;
  if (out.delete_pre_render_data_func == nullptr) {
    Violation(frame, "the pre-render handed out data without a delete function; it cannot be freed");
    return;
  }
  out.delete_pre_render_data_func(out.pre_render_data);
  if (frame.report != nullptr) ++frame.report->pre_render_data_frees;
}

// The caller's world, or one owned by the report: the spare output world or a new one.
World* OutputWorld(const FrameState& frame, FrameReport& report, A_long width, A_long height) {
  const FrameSettings& s = *frame.settings;
  // A caller's world is used as it is, without output_fill. It has to match the size exactly,
  // which on the smart path depends on the rectangle that the effect answered.
  if (s.output_world != nullptr) {
    if (s.output_world->width() != width || s.output_world->height() != height ||
        s.output_world->depth() != s.depth) {
      throw std::invalid_argument("the output world must be of the frame's output size and depth");
    }
    return s.output_world;
  }
  report.output = ReusedOrNewWorld(frame.spare != nullptr ? &frame.spare->output : nullptr,
                                   "output world", width, height, s.depth, s.output_row_padding,
                                   s.output_fill);
  return report.output.get();
}

void RenderSmart(Host& host, FrameState& frame, const PF_LRect& request) {
  const FrameSettings& s = *frame.settings;
  FrameReport& report = *frame.report;
  // The same record serves the pre-render and the render. The origin stays at 0, 0 here, while
  // RenderLegacy passes the corner of its area.
  PF_InData in_data = FrameInData(host, s, 0, 0);
  SendPreRender(host, frame, in_data, request);
  // Runs before the error check and before any free, so the hook sees failed pre-renders too and
  // can still read the data.
  if (s.on_pre_render) s.on_pre_render(frame.pre->output);
  if (frame.pre->err != PF_Err_NONE) {
    report.err = frame.pre->err;
    FreePreRenderData(frame);
    return;
  }

  // The output covers what the effect said it produces of the requested area.
  report.output_rect = Intersect(frame.pre->output.result_rect, request);
  // A request from 0 to 100 with a result from 100 to 150 meets at left 100 and right 100, which
  // is empty. The render command is then not sent and no output world is made.
  if (IsEmpty(report.output_rect)) {
    FreePreRenderData(frame);
    return;
  }
  // OutputWorld may throw for lack of memory or a caller's world of the wrong size; the effect's
  // data has to be freed before the exception goes on.
  try {
    frame.output = OutputWorld(frame, report, report.output_rect.right - report.output_rect.left,
                               report.output_rect.bottom - report.output_rect.top);
  } catch (...) {
    FreePreRenderData(frame);
    throw;
  }

  PF_SmartRenderInput input = Poisoned<PF_SmartRenderInput>();
  input.output_request = OutputRequest(request);
  input.bitdepth = BitDepth(s.depth);
  input.gpu_data = nullptr;
  input.what_gpu = 0;
  input.device_index = 0;
  // The fault hides the data from the effect only. pre.output still holds the pointer, so
  // FreePreRenderData frees it as usual.
  input.pre_render_data = s.faults.no_pre_render_data ? nullptr : frame.pre->output.pre_render_data;
  PF_SmartRenderCallbacks callbacks{&CheckoutLayerPixels, &CheckinLayerPixels, &CheckoutOutput};
  ExtraWithFrame<PF_SmartRenderExtra> extra{{&input, &callbacks}, &frame};
  PF_OutData out_data = Host::MakeOutData();
  // Read just before the command, so that checkouts made during the pre-render are left out of the
  // count.
  const long long checkouts = TalliedCheckouts();
  report.rendered = true;
  CommandResult call =
      host.Call(PF_Cmd_SMART_RENDER, in_data, out_data, nullptr, nullptr, &extra.extra);
  report.err = call.err;
  for (std::string& line : call.violations) Violation(frame, line);
  report.render_param_checkouts = TalliedCheckouts() - checkouts;
  // Uses input_open and not the two counters, since a refused check-in raises its counter without
  // closing a checkout.
  if (frame.input_open > 0) {
    Violation(frame, "the input layer was checked out " + std::to_string(report.input_checkouts) +
                         " times and checked in " + std::to_string(report.input_checkins) +
                         " times");
  }
  // Comes after the render because the effect reads this data while it runs.
  FreePreRenderData(frame);
}

void RenderLegacy(Host& host, FrameState& frame, const PF_LRect& area) {
  const FrameSettings& s = *frame.settings;
  FrameReport& report = *frame.report;
  report.output_rect = area;
  // An area turned inside out gives a world of size 0, and the command is still sent.
  const A_long width = std::max<A_long>(area.right - area.left, 0);
  const A_long height = std::max<A_long>(area.bottom - area.top, 0);
  World* output = OutputWorld(frame, report, width, height);
  frame.input = MakeLayerWorld(frame, area, width, height);
  World* input = frame.input.get();

  // The worlds start at the corner of the area, so the origin tells the effect where they lie in
  // the layer. For an area from 40, 20 to 140, 80 they are 100 x 60 pixels with origin 40, 20.
  PF_InData in_data = FrameInData(host, s, area.left, area.top);
  PF_OutData out_data = Host::MakeOutData();
  // The input layer parameter: its world, and poison in what the host does not model.
  PF_ParamDef layer = Poisoned<PF_ParamDef>();
  layer.uu.id = 0;
  layer.param_type = PF_Param_LAYER;
  // Copies the world's record and not its pixels, so frame.input has to stay alive until the
  // command returns.
  layer.u.ld = *input->get();
  // The host checks the parameters out itself, within the render command so that points are
  // scaled as the effect's own checkouts would be.
  host.RunAs(PF_Cmd_RENDER, in_data, out_data, [&] {
    ParamCheckout params(in_data, host.params().size());
    params.data()[0] = &layer;
    // Read after the host's own checkouts above, so that only those of the effect are counted.
    const long long checkouts = TalliedCheckouts();
    report.rendered = true;
    CommandResult call =
        host.Call(PF_Cmd_RENDER, in_data, out_data, params.data(), output->get());
    report.err = call.err;
    for (std::string& line : call.violations) Violation(frame, line);
    report.render_param_checkouts = TalliedCheckouts() - checkouts;
    params.data()[0] = nullptr;  // the layer is not a checked-out parameter
  });
}

void CheckSettings(const Host& host, const FrameSettings& s) {
  // EffectRenderDepth falls back to 8 bits for a depth the effect does not declare, so any
  // difference means it is not supported. An 8-bit frame passes for every effect.
  if (EffectRenderDepth(host.property_list(), s.depth) != s.depth) {
    throw std::invalid_argument(std::string("the effect does not declare ") + DepthName(s.depth) +
                                " color in its global flags");
  }
  // The layer is compared at full resolution, because MakeLayerWorld does the downsampling itself.
  if (s.layer != nullptr &&
      (s.layer->width() != s.in_data.width || s.layer->height() != s.in_data.height ||
       s.layer->depth() != s.depth)) {
    throw std::invalid_argument("the layer's pixels must be of the frame's layer size and depth");
  }
}

// In downsampled pixels, like the rectangles of the report; without a request it is the whole
// layer.
PF_LRect RequestOf(const FrameSettings& s, const FrameState& frame) {
  return s.request.value_or(PF_LRect{0, 0, frame.layer_w, frame.layer_h});
}

// Leaves pre, report and spare null; the caller sets those it needs before it sends a command.
FrameState MakeFrame(Host& host, const FrameSettings& s) {
  FrameState frame;
  frame.host = &host;
  frame.settings = &s;
  frame.layer_w = DownsampledExtent(s.in_data.width, s.in_data.downsample_x);
  frame.layer_h = DownsampledExtent(s.in_data.height, s.in_data.downsample_y);
  return frame;
}

}  // namespace

Depth EffectRenderDepth(const PropertyList& list, Depth project_depth) {
  switch (project_depth) {
    case Depth::k16:
      return (list.global_flags & PF_OutFlag_DEEP_COLOR_AWARE) != 0 ? Depth::k16 : Depth::k8;
    case Depth::k32: {
      const uint32_t needed = PF_OutFlag2_FLOAT_COLOR_AWARE | PF_OutFlag2_SUPPORTS_SMART_RENDER;
      // Both flags are needed, so the masked value is compared with the mask: != 0 would accept
      // either one alone. An effect lacking one drops to 8 bits and not to 16.
      return (list.global_flags2 & needed) == needed ? Depth::k32 : Depth::k8;
    }
    case Depth::k8:
      break;
  }
  return Depth::k8;
}

const char* RenderPathName(RenderPath path) {
  return path == RenderPath::kSmart ? "smart" : "legacy";
}

PF_InData FrameInData(Host& host, const FrameSettings& s, A_long origin_x, A_long origin_y) {
  InDataOptions options = s.in_data;
  options.num_params = host.params().size();
  options.output_origin_x = origin_x;
  options.output_origin_y = origin_y;
  PF_InData in_data = host.MakeInData(options);
  // Replaces the host's callback so that the effect's own checkouts get scaled points as well.
  in_data.inter.checkout_param = &CheckoutParamScaled;
  return in_data;
}

A_long DownsampledExtent(A_long extent, const PF_RationalScale& factor) {
  // Adding a half rounds to the nearest pixel: 5 at factor 1/2 gives 2.5 + 0.5 = 3. The result is
  // at least 1, so a tiny layer does not vanish at a small factor.
  return std::max<A_long>(SaturateToLong(double(extent) * FactorOf(factor) + 0.5), 1);
}

FrameReport RenderFrame(Host& host, const FrameSettings& s, SpareWorlds* spare) {
  CheckSettings(host, s);
  FrameReport report;
  report.path = s.path;
  report.depth = s.depth;
  FrameState frame = MakeFrame(host, s);
  frame.pre = &report.pre_render;
  frame.report = &report;
  frame.spare = spare;

  // Starts before any command and outlives the block below, so that the whole frame is counted
  // when CheckBalances reads it.
  const TallyScope tally;
  {
    SuiteRegistry& suites = host.suites();
    // The four withdrawals last until the end of this block, also when the render throws, so the
    // host has its suites back for the next frame.
    SuiteWithdrawal world(suites, s.faults.no_world_suite, kPFWorldSuite, kPFWorldSuiteVersion2,
                          &WorldSuite());
    // Only the iterate suite of the frame's own depth is withdrawn; the other two stay on offer.
    SuiteWithdrawal iterate8(suites, s.faults.no_iterate_suite && s.depth == Depth::k8,
                             kPFIterate8Suite, kPFIterate8SuiteVersion2, &Iterate8Suite());
    SuiteWithdrawal iterate16(suites, s.faults.no_iterate_suite && s.depth == Depth::k16,
                              kPFIterate16Suite, kPFIterate16SuiteVersion2, &Iterate16Suite());
    SuiteWithdrawal iterate_float(suites, s.faults.no_iterate_suite && s.depth == Depth::k32,
                                  kPFIterateFloatSuite, kPFIterateFloatSuiteVersion1,
                                  &IterateFloatSuite());
    const PF_LRect request = RequestOf(s, frame);
    if (s.path == RenderPath::kSmart) {
      RenderSmart(host, frame, request);
    } else {
      RenderLegacy(host, frame, request);
    }
  }
  CheckBalances(tally.tally(), report.violations);
  // report.output is null when the caller brought its own world, so this looks only at a world
  // made or reused here.
  if (report.output && !report.output->PaddingIntact()) {
    report.violations.push_back("the render wrote into the output world's row padding");
  }
  if (frame.input && !frame.input->PaddingIntact()) {
    report.violations.push_back("the render wrote into the input world's row padding");
  }
  // Has to follow the padding check, because the move empties frame.input. The output world leaves
  // with the report instead.
  if (spare != nullptr && frame.input) spare->input = std::move(frame.input);
  return report;
}

// Works from the settings alone, without calling the effect, and takes it that the effect produces
// and asks for the whole requested area.
FrameWorldBytes FrameWorldsNeed(const FrameSettings& s, bool with_layer) {
  const A_long layer_w = DownsampledExtent(s.in_data.width, s.in_data.downsample_x);
  const A_long layer_h = DownsampledExtent(s.in_data.height, s.in_data.downsample_y);
  const PF_LRect area = s.request.value_or(PF_LRect{0, 0, layer_w, layer_h});
  const A_long width = std::max<A_long>(area.right - area.left, 0);
  const A_long height = std::max<A_long>(area.bottom - area.top, 0);
  FrameWorldBytes bytes;
  if (s.output_world == nullptr)
    bytes.output = WorldBytes(width, height, s.depth, s.output_row_padding);
  // As CheckoutLayerPixels decides, with the whole layer asked for.
  const bool layer_handed_out = s.path == RenderPath::kSmart && with_layer &&
                                layer_w == s.in_data.width && layer_h == s.in_data.height &&
                                area.left <= 0 && area.top <= 0 && area.right >= layer_w &&
                                area.bottom >= layer_h && s.input_row_padding == 0 &&
                                !s.input_world_size && !s.input_result_rect;
  // The legacy path always copies its input, so it comes here even for a full-size layer. Without
  // input_world_size the copy is as large as the area.
  if (!layer_handed_out) {
    const auto size = s.input_world_size.value_or(std::pair<A_long, A_long>{width, height});
    bytes.input = WorldBytes(size.first, size.second, s.depth, s.input_row_padding);
  }
  return bytes;
}

PreRenderReport PreRenderFrame(Host& host, const FrameSettings& s) {
  CheckSettings(host, s);
  PreRenderReport pre;
  FrameState frame = MakeFrame(host, s);
  // frame.report stays null, which makes Violation drop its lines and FreePreRenderData skip its
  // counter.
  frame.pre = &pre;
  PF_InData in_data = FrameInData(host, s, 0, 0);
  SendPreRender(host, frame, in_data, RequestOf(s, frame));
  // The last moment at which the effect's data can be read: it is freed next, and the pointer in
  // the returned report must not be followed.
  if (s.on_pre_render) s.on_pre_render(pre.output);
  FreePreRenderData(frame);
  return pre;
}

std::optional<CacheKeyFields> DecodeCacheKeyBlock(const PreRenderReport& report) {
  // Accepts exactly one block of 16 bytes: the mode in bytes 0 to 3, the zero field in 4 to 7 and
  // the offset in 8 to 15. Anything else gives no value.
  if (report.mix_ins.size() != 1 || report.mix_ins[0].size() != 16) return std::nullopt;
  const unsigned char* b = report.mix_ins[0].data();
  // Little-endian fields, read byte by byte so that the host's own byte order does not matter.
  uint32_t mode = 0, zero = 0;
  uint64_t bits = 0;
  // Runs from the highest byte down, so that byte 0 ends up lowest: 02 00 00 00 gives 2.
  for (int i = 3; i >= 0; --i) mode = (mode << 8) | b[i];
  for (int i = 7; i >= 4; --i) zero = (zero << 8) | b[i];
  for (int i = 15; i >= 8; --i) bits = (bits << 8) | b[i];
  CacheKeyFields fields;
  fields.origin_mode = int32_t(mode);
  fields.zero = zero;
  // Carries the bit pattern over unchanged, where an assignment would convert the integer's value.
  // layer_offset must be 8 bytes wide for this.
  std::memcpy(&fields.layer_offset, &bits, sizeof bits);
  return fields;
}

}  // namespace refhost
