/*
 * Builds a ready host in a fixed order and throws at the first step that reports an error. The
 * module is probed, loaded, registered and taken through global and parameter setup; only then is
 * there a panel for the scene's sizes, times, values and keys to act on. A later write may replace
 * an earlier one, so the order of the option calls decides which wins. The faults meant for later
 * commands are switched on near the end.
 */
#include "cli/scene/open_scene.h"

#include "cli/options/tempo_map_option.h"
#include "cli/probe/module_probe.h"
#include "cli/scene/param_values.h"
#include "cli/support/cli_support.h"
#include "refhost/effect_params.h"
#include "refhost/error.h"
#include "refhost/layer_model.h"
#include "refhost/param_store.h"

namespace metronova_cli {

std::unique_ptr<refhost::Host> OpenScene(const SceneOptions& o, const Scene& scene) {
  const SceneFaults& faults = scene.faults;
  const std::filesystem::path path = ModulePathOf(o);
  const std::string file = path.string();
  ProbeModule(path);
  auto host = std::make_unique<refhost::Host>(path);

  // The unique_ptr already owns the host, so a throw from here on also destroys it.
  if (const PF_Err err = host->Register(); err != PF_Err_NONE) {
    throw refhost::RuntimeError(file + ": PluginDataEntryFunction2 returned error " +
                                std::to_string(err));
  }
  const refhost::GlobalSetupResult setup = host->GlobalSetup();
  if (setup.err != PF_Err_NONE) {
    throw refhost::RuntimeError(file + ": global setup returned error " +
                                std::to_string(setup.err));
  }
  ThrowOnViolations(file, setup.violations);
  // Has to be set before SetupParams, since the add_param calls it rejects happen in there.
  host->params().faults().reject_add_param_call = faults.reject_add_param;
  const refhost::ParamsSetupResult params = refhost::SetupParams(*host);
  if (params.err != PF_Err_NONE) {
    throw refhost::RuntimeError(file + ": parameter setup returned error " +
                                std::to_string(params.err) + " after " +
                                std::to_string(params.add_param_calls) + " add_param calls");
  }
  ThrowOnViolations(file, params.violations);
  if (params.count_check != PF_Err_NONE) {
    throw refhost::RuntimeError(file + ": parameter setup set num_params to " +
                                std::to_string(params.num_params) + " for a panel of " +
                                std::to_string(host->params().size()) + " parameters");
  }

  refhost::ParamStore& store = host->params();
  store.SetLayerSize(scene.layer_width, scene.layer_height);
  store.SetCurrentTime(scene.current_time, scene.time_scale);
  // Comes before the --set loop, so a --set on the same parameter is applied after the map's
  // value.
  if (scene.tempo_map) ApplyTempoMap(*host, *o.tempo_map, *scene.tempo_map);
  for (const std::string& argument : o.sets) ApplySet(*host, argument);
  refhost::LayerModel& layer = host->layer();
  layer.SetOffsetSeconds(scene.layer_offset_seconds, scene.time_scale);
  // The map's keys follow the time base and the origin just set; --key still wins over them.
  if (scene.tempo_map) {
    KeyTempoMap(*host, *o.tempo_map, *scene.tempo_map, scene.time_step, scene.time_scale);
  }
  for (const std::string& argument : o.keys) ApplyKey(*host, argument);

  // Written after SetOffsetSeconds, which is given the scene's real time scale, so that the zero
  // is what stays.
  if (faults.offset_scale_zero) layer.offset.scale = 0;
  if (faults.effect_layer) layer.effect_layer = *faults.effect_layer;
  if (faults.no_aegp_suites) refhost::WithdrawLayerSuites(host->suites());
  if (faults.no_layer_suite) host->suites().Remove(kAEGPLayerSuite, kAEGPLayerSuiteVersion_15);
  // The checkout faults are set once setup and the options are done, so they cannot disturb those
  // steps.
  store.faults().fail_checkout_index = faults.fail_checkout;
  store.faults().fail_checkout_when = faults.fail_checkout_when;
  host->throwing_callbacks().pixel_format = faults.pixel_format_throws;
  if (scene.tempo_map) WarnAboutTempoMap(*o.tempo_map, *scene.tempo_map);
  return host;
}

}  // namespace metronova_cli
