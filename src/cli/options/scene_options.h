// The scene a subcommand sets up in the reference host: the layer, the time base and the current
// time, the layer's place in the composition, parameter values and keyframes, and faults to
// inject. Shared by every subcommand that runs the effect on a frame.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hostapi/ae_effect.h"
#include "refhost/host.h"
#include "refhost/layer_model.h"
#include "refhost/param_store.h"
#include "refhost/render.h"
#include "tempomap/tempo_map.h"

// CLI11 is named, not included: a file that includes it takes seconds longer to compile, and
// most of those that need the scene's options never parse a command line.
namespace CLI {
class App;
}  // namespace CLI

namespace metronova_cli {

// The options as given on the command line; parsed and checked by BuildScene and ApplyScene.
struct SceneOptions {
  std::string module;
  std::string layer = "1920x1080";
  std::string fps = "30";
  std::optional<std::string> time_scale;  // none: from --fps
  std::optional<std::string> time_step;   // none: from --fps
  std::optional<std::string> time;        // seconds; none: frame 0 unless --frame
  std::optional<std::string> frame;
  std::string layer_offset = "0";
  std::vector<std::string> sets;
  std::vector<std::string> keys;
  std::vector<std::string> faults;
  std::optional<std::string> tempo_map;  // a file
  std::optional<std::string> beats_per_bar;  // the tempo map's meter, over the file's
};

// Adds --module, --layer, --fps, --time-scale, --time-step, --time, --frame, --layer-offset,
// --set, --key, --fault, --tempo-map and --beats-per-bar to
// `command`.
void AddSceneOptions(CLI::App& command, SceneOptions& options);

// The host faults of --fault that the scene injects (render adds its own).
struct SceneFaults {
  int reject_add_param = 0;
  int fail_checkout = -1;
  refhost::ParamFaults::When fail_checkout_when = refhost::ParamFaults::When::kAlways;
  bool no_aegp_suites = false;
  bool no_layer_suite = false;
  std::optional<refhost::LayerModel::EffectLayer> effect_layer;
  bool offset_scale_zero = false;
  refhost::ThrowKind pixel_format_throws = refhost::ThrowKind::kNone;
};

// What the options fix before the effect is loaded.
struct Scene {
  A_long layer_width = 1920;
  A_long layer_height = 1080;
  A_u_long time_scale = 30;
  A_long time_step = 1;
  A_long current_time = 0;
  double layer_offset_seconds = 0;
  SceneFaults faults;
  std::optional<tempomap::TempoMap> tempo_map;  // read whole from --tempo-map

  // The PF_InData values of a command on this frame (layer size, time base, current time).
  refhost::InDataOptions InData() const;
};

// Parses --layer, --fps, --time-scale, --time-step, --time, --frame, --layer-offset and --fault,
// all that can be checked without the module, and reads the --tempo-map file. Raises a refhost
// input Error (exit status 2) with one line naming the option and the accepted form.
// `more_fault_forms` lists the faults a subcommand takes out of --fault before (they are named
// where a fault is refused).
Scene BuildScene(const SceneOptions& options, const char* more_fault_forms = nullptr);

// --module, or the module built beside this program.
std::filesystem::path ModulePathOf(const SceneOptions& options);

// --downsample "N/D" or "N/D,N/D": the host's factors for x and y, each at most 1 (a preview,
// never an enlargement). Raises an input Error naming the option.
std::pair<PF_RationalScale, PF_RationalScale> ParseDownsample(const std::string& text);
inline constexpr char kDownsampleHelp[] =
    "The host's downsample factors, N/D or N/D,N/D for x,y (default 1/1)";

// --path "smart" or "legacy". Raises an input Error naming the option.
refhost::RenderPath ParseRenderPath(const std::string& text);

}  // namespace metronova_cli
