// Rendering one frame of the effect as a host does: the legacy protocol (PF_Cmd_RENDER with the
// whole parameter array and the input layer in params[0]) or the smart protocol
// (PF_Cmd_SMART_PRE_RENDER, then PF_Cmd_SMART_RENDER, then freeing the pre-render data through
// the effect's delete function), with the host's side of every callback, checks that the effect
// paired its checkouts, and fault injection.
//
// Coordinates: the host works in "downsampled layer pixels", the layer's pixel grid scaled by the
// downsample factors: a layer of W × H at factors sx, sy spans trunc(W × sx + 0.5) ×
// trunc(H × sy + 0.5) of them (at least 1 × 1). The input world a render gets holds the layer's
// pixels point-sampled onto that grid: pixel (X, Y) is layer pixel (floor((X + 0.5) / sx),
// floor((Y + 0.5) / sy)). During a downsampled render, point parameters reach the effect scaled by
// the same factors (a layer position (x, y) arrives as (x × sx, y × sy)), so that a preview shows
// the same picture at its own size. PF_InData width and height stay the full-resolution layer
// size.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hostapi/ae_effect.h"
#include "refhost/host.h"
#include "refhost/worlds.h"

namespace refhost {

enum class RenderPath { kSmart, kLegacy };

const char* RenderPathName(RenderPath path);  // "smart", "legacy"

// Host faults for one frame. A failed parameter checkout is the parameter store's own fault
// (params().faults()); a missing basic suite is Host::set_basic_suite_available.
struct RenderFaults {
  bool no_world_suite = false;          // "PF World Suite" v2 is withdrawn for the frame
  bool no_iterate_suite = false;        // the iterate suite of the frame's depth is withdrawn
  PF_Err output_checkout_error = 0;     // checkout_output answers this error
  bool output_checkout_no_world = false;  // checkout_output answers 0 but hands out no world
  PF_Err input_checkout_error = 0;      // checkout_layer_pixels answers this error
  bool no_pre_render_data = false;      // the smart render is handed no pre-render data
};

struct FrameSettings {
  RenderPath path = RenderPath::kSmart;
  Depth depth = Depth::k8;
  // Time base, current time, the layer's full-resolution size and the downsample factors.
  // num_params and output_origin_x/y are the driver's.
  InDataOptions in_data;
  // The area to render, in downsampled layer pixels; absent: the whole downsampled layer. On
  // the smart path it is the output_request; the output world covers the effect's result_rect.
  // On the legacy path the output world covers it and in_data's output origin is its top-left.
  std::optional<PF_LRect> request;
  // The layer's pixels at full resolution and at the render depth; null: transparent black. When
  // the frame needs the whole layer as it is (factors 1/1, no input padding, no answer
  // override), the host hands this world itself to the effect, as a host hands out the layer
  // buffer it holds, instead of a copy; the effect must not write into it.
  const World* layer = nullptr;
  // A world to render into, of the output's size and depth, instead of a new one (report.output
  // then stays null); output_fill does not apply to it.
  World* output_world = nullptr;
  A_long output_row_padding = 0;  // bytes after each row of the output world
  A_long input_row_padding = 0;   // bytes after each row of the input world
  // Every byte of the output's pixels before the render, to see what a render left alone.
  unsigned char output_fill = 0;

  // Smart path: answer the input checkout with this result_rect instead of the requested area
  // clipped to the layer, and hand out an input world of this size instead of the rectangle's.
  // The input world holds the layer from the rectangle's top-left corner on.
  std::optional<PF_LRect> input_result_rect;
  std::optional<std::pair<A_long, A_long>> input_world_size;

  RenderFaults faults;

  // Called after the pre-render with the output record as the effect left it.
  std::function<void(const PF_PreRenderOutput&)> on_pre_render;
};

// One checkout_layer call of a pre-render, as made and as answered.
struct LayerCheckoutCall {
  PF_ParamIndex index = 0;
  A_long checkout_id = 0;
  PF_RenderRequest request{};
  A_long what_time = 0;
  A_long time_step = 0;
  A_u_long time_scale = 0;
  PF_Err result = 0;
  PF_CheckoutResult answer{};
};

struct PreRenderReport {
  PF_Err err = 0;
  PF_PreRenderOutput output{};  // as the effect left it
  bool had_data = false;        // pre_render_data was set
  bool had_delete_function = false;
  std::vector<LayerCheckoutCall> layer_checkouts;
  // The raw bytes of every GuidMixInPtr call, in order.
  std::vector<std::vector<unsigned char>> mix_ins;
  // The frame's render cache key: 64-bit FNV-1a over what the host itself keys a frame on
  // (time, downsample, area, depth) followed by every mixed-in block.
  uint64_t cache_key = 0;
};

struct FrameReport {
  RenderPath path = RenderPath::kSmart;
  Depth depth = Depth::k8;
  PF_Err err = 0;             // the render command's result (the pre-render's when it failed)
  bool rendered = false;      // the render command was sent
  PreRenderReport pre_render;  // smart path
  PF_LRect output_rect{};     // where the output world lies, downsampled layer pixels
  std::unique_ptr<World> output;

  // What the render command did with the host's records.
  int input_checkouts = 0;
  int input_checkins = 0;
  int output_checkouts = 0;
  long long render_param_checkouts = 0;  // successful parameter checkouts by the render command
  int pre_render_data_frees = 0;
  // Every broken rule, one line each: a checkout not checked in, a check-in of nothing, a suite
  // acquired and not released, pre-render data that could not be freed. Empty when all is well.
  std::vector<std::string> violations;
  // What the host itself could not do while the effect ran, one line each (it ran out of memory
  // for the input world it was asked for, and answered the callback with PF_Err_OUT_OF_MEMORY).
  // The frame is not what was asked for when this is not empty, whatever the effect returned.
  std::vector<std::string> host_failures;
};

// The PF_InData of the frame's render commands, the output's top-left corner at (origin_x,
// origin_y) of the downsampled layer: its checkout_param hands point parameters out scaled by
// the downsample factors, while the command's effect_ref points at a context of the frame.
PF_InData FrameInData(Host& host, const FrameSettings& settings, A_long origin_x, A_long origin_y);

// The downsampled layer size for a full-resolution extent at one factor.
A_long DownsampledExtent(A_long extent, const PF_RationalScale& factor);

// Worlds kept from one frame to the next, as a host keeps its frame buffers, so that a clip does
// not take fresh pages from the system (each zeroed on its first touch) for every frame.
struct SpareWorlds {
  std::unique_ptr<World> output;  // put back by the caller once done with a frame's output
  std::unique_ptr<World> input;   // left here by RenderFrame
};

// The depth the host renders an effect's frames at in a project of `project_depth`: 16 bits only
// for an effect whose global flags declare deep color, 32-bit float only for one that declares
// float color and smart render. Any other depth is rendered at 8 bits, as the real host does; it
// converts the frame to the project's depth afterwards.
Depth EffectRenderDepth(const PropertyList& list, Depth project_depth);

// Renders one frame. Raises std::invalid_argument when the settings contradict themselves (a
// layer of another size or depth than the frame's, a depth the effect does not take: see
// EffectRenderDepth), and a runtime Error naming the world and the
// memory it needed when the host cannot allocate a world outside the effect's callbacks. Frames
// may be rendered on several threads of one host at once: each frame's pairing checks count what
// its own thread acquired and checked out (thread_tally.h). Suite faults withdraw the suite for
// every frame in flight, so frames with suite faults are rendered one at a time.
// With `spare`, the frame takes its output and input worlds from there when they are of the size,
// depth and row padding it needs (their pixels set as a new world's would be: output_fill, or
// zero and the layer), and leaves its input world there; an unfit spare is freed.
FrameReport RenderFrame(Host& host, const FrameSettings& settings, SpareWorlds* spare = nullptr);

// The bytes of the worlds the host makes for a frame at most: the output world (unless the
// caller gives one) and the input world, which it builds unless it can hand out the layer world
// itself (see FrameSettings::layer). `with_layer`: the frame will have a layer world, whose own
// bytes are the caller's and not counted here.
struct FrameWorldBytes {
  uint64_t output = 0;
  uint64_t input = 0;
};
FrameWorldBytes FrameWorldsNeed(const FrameSettings& settings, bool with_layer);

// Only the smart pre-render: sends it, frees its data, reports what it wrote and asked.
PreRenderReport PreRenderFrame(Host& host, const FrameSettings& settings);

// The 16 bytes mixed into the cache key, decoded: origin_mode (int32 at 0) and layer_offset
// (double at 8), little-endian. Absent unless exactly one 16-byte block was mixed in.
struct CacheKeyFields {
  int32_t origin_mode = 0;
  uint32_t zero = 0;
  double layer_offset = 0;
};
std::optional<CacheKeyFields> DecodeCacheKeyBlock(const PreRenderReport& report);

}  // namespace refhost
