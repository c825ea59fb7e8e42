// metronova inspect [scene options] [--downsample] [--path] [--json]: what the effect computes
// for one frame. The effect's functions are built into this program and called directly, so it
// works only with the module built from the same sources.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/commands/commands.h"
#include "cli/inspect/built_in_module.h"
#include "cli/inspect/dial_json.h"
#include "cli/inspect/frame_probe.h"
#include "cli/options/scene_options.h"
#include "cli/scene/open_scene.h"
#include "cli/support/cli_support.h"
#include "cli/support/json_text.h"
#include "cli/support/numbers.h"
#include "effect/resource/property_list.h"
#include "refhost/error.h"
#include "refhost/param_store.h"
#include "refhost/render.h"

namespace metronova_cli {
namespace {

struct InspectOptions {
  SceneOptions scene;
  bool json = false;
  std::string path = "smart";
  std::string downsample = "1/1";
};

using Json = nlohmann::ordered_json;

// JSON writes doubles in their shortest form that reads back to the same value.
Json TimingJson(const metronova::BeatTiming& t) {
  return {{"frame_rate", t.frame_rate},
          {"layer_time", t.layer_time},
          {"layer_offset", t.layer_offset},
          {"elapsed_seconds", t.elapsed_seconds},
          {"origin_layer_time", t.origin_layer_time},
          {"bpm_now", t.bpm_now},
          {"beat_position", t.beat_position},
          {"beats_per_bar", t.beats_per_bar},
          {"bar_index", t.bar_index},
          {"beat_in_bar", t.beat_in_bar},
          {"beat_fraction", t.beat_fraction},
          {"bar_fraction", t.bar_fraction}};
}

// The value of each parameter the frame was given, by label; null where the checkout failed.
Json ValuesJson(refhost::Host& host, const FrameProbe& probe) {
  Json values = Json::object();
  refhost::ParamStore& store = host.params();
  for (int i = 1; i < store.size(); ++i) {
    const refhost::PanelEntry& e = store.entry(i);
    if (!store.HasValue(i)) continue;
    const std::optional<PF_ParamDef>& def = probe.params[std::size_t(i)];
    Json& v = values[e.label];
    if (!def) continue;  // stays null
    switch (e.kind) {
      case refhost::ParamKind::kFloatSlider: v = def->u.fs_d.value; break;
      case refhost::ParamKind::kIntSlider: v = def->u.sd.value; break;
      case refhost::ParamKind::kPopup: v = def->u.pd.value; break;
      case refhost::ParamKind::kCheckbox: v = def->u.bd.value; break;
      case refhost::ParamKind::kColor: {
        const PF_Pixel& c = def->u.cd.value;
        v = {c.red, c.green, c.blue, c.alpha};
        break;
      }
      case refhost::ParamKind::kPoint:
        v = {def->u.td.x_value / 65536.0, def->u.td.y_value / 65536.0};
        break;
      default: break;
    }
  }
  return values;
}

// The keyframes the scene set, by label: time, value (as in "params") and interpolation. Only
// parameters with keys are listed.
Json KeysJson(const refhost::ParamStore& store) {
  Json keys = Json::object();
  for (int i = 1; i < store.size(); ++i) {
    const refhost::PanelEntry& e = store.entry(i);
    if (e.keys.empty()) continue;
    Json& list = keys[e.label] = Json::array();
    for (const refhost::Keyframe& k : e.keys) {
      Json value = k.value.v[0];
      if (e.kind == refhost::ParamKind::kColor) {
        value = {k.value.v[0], k.value.v[1], k.value.v[2], k.value.v[3]};
      } else if (e.kind == refhost::ParamKind::kPoint) {
        value = {k.value.v[0], k.value.v[1]};
      }
      list.push_back({{"time", k.seconds},
                      {"value", value},
                      {"interpolation",
                       k.interpolation == refhost::KeyInterpolation::kHold ? "hold" : "linear"}});
    }
  }
  return keys;
}

// "bar 2, beat 2 of 4, 150 BPM, 2.000 s after the origin": bars and beats counted from 1, so
// the bar before the origin is bar 0.
std::string MusicianLine(const metronova::BeatTiming& t) {
  char line[256];
  const double bar = t.bar_index + 1;
  const double beat = std::floor(t.beat_in_bar) + 1;
  const double seconds = t.elapsed_seconds;
  std::snprintf(line, sizeof line, "bar %s, beat %s of %s, %s BPM, %.3f s %s the origin",
                DecimalsText(bar, 0).c_str(), DecimalsText(beat, 0).c_str(),
                DecimalsText(t.beats_per_bar, 0).c_str(), DecimalsText(t.bpm_now, 3).c_str(),
                std::fabs(seconds), seconds < 0 ? "before" : "after");
  return line;
}

void RunInspect(const InspectOptions& options) {
  // Every option is checked before the module is read.
  const refhost::RenderPath path = ParseRenderPath(options.path);
  const auto [downsample_x, downsample_y] = ParseDownsample(options.downsample);
  const Scene scene = BuildScene(options.scene);
  RequireBuiltInModule(ModulePathOf(options.scene), "inspect");

  std::unique_ptr<refhost::Host> host = OpenScene(options.scene, scene);
  refhost::InDataOptions frame = scene.InData();
  frame.downsample_x = downsample_x;
  frame.downsample_y = downsample_y;
  const FrameProbe probe = ProbeFrame(*host, frame);
  const metronova::BeatTiming& t = probe.timing;

  if (options.json) {
    Json out = {
        {"scene",
         {{"layer", {scene.layer_width, scene.layer_height}},
          {"time_scale", scene.time_scale},
          {"time_step", scene.time_step},
          {"current_time", scene.current_time},
          {"layer_offset", scene.layer_offset_seconds},
          {"downsample",
           {{downsample_x.num, downsample_x.den}, {downsample_y.num, downsample_y.den}}}}},
        {"timing", TimingJson(t)},
        {"host",
         {{"timing_checkouts", probe.timing_checkouts},
          {"unpaired_checkouts", probe.unpaired_checkouts},
          {"failed_param_checkouts", probe.failed_param_checkouts},
          {"layer_offset_queries", probe.layer_offset_queries},
          {"suites_left_acquired", probe.suites_left_acquired}}},
        {"params", ValuesJson(*host, probe)},
        {"keys", KeysJson(host->params())},
        {"dial", DialJson(probe.dial)},
        {"readout", ReadoutJson(probe.readout)},
    };
    if (path == refhost::RenderPath::kSmart) {
      // What the smart pre-render answers for the whole layer, sent after the probe so that its
      // lookups are not counted above.
      refhost::FrameSettings settings;
      settings.in_data = frame;
      out["pre_render"] = PreRenderJson(refhost::PreRenderFrame(*host, settings));
    }
    std::cout << JsonText(out) << "\n";
  } else {
    std::cout << MusicianLine(t) << "\n"
              << "beat position " << DecimalsText(t.beat_position, 6) << " (beat fraction "
              << DecimalsText(t.beat_fraction, 6) << ", bar fraction "
              << DecimalsText(t.bar_fraction, 6) << "), layer time "
              << DecimalsText(t.layer_time, 6) << " s at " << DecimalsText(t.frame_rate, 6)
              << " frames per second\n";
    // The readout as the dial draws it: the main text, then its smaller suffix.
    const char* names[2] = {"upper", "lower"};
    for (int i = 0; i < 2; ++i) {
      const metronova::ReadoutLine& line = probe.readout[i];
      std::cout << names[i] << " readout: "
                << (line.present ? std::string(line.main_text) + line.suffix_text : "(off)")
                << "\n";
    }
  }
  std::cout.flush();
}

}  // namespace

void AddInspectCommand(CLI::App& app) {
  auto options = std::make_shared<InspectOptions>();
  CLI::App* command = app.add_subcommand("inspect", "Show what the effect computes for one frame");
  AddSceneOptions(*command, options->scene);
  command->add_flag("--json", options->json, "Print JSON; numbers read back to the same double");
  command->add_option("--path", options->path,
                      "Render path the frame is inspected for: smart (the default; adds what the "
                      "pre-render answers) or legacy");
  command->add_option("--downsample", options->downsample, kDownsampleHelp);
  command->callback([options] { RunInspect(*options); });
}

}  // namespace metronova_cli
