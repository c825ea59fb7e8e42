/*
 * Runs the effect's own beat timing and dial building for one frame, as if inside a smart render
 * command, and records their results with the host calls they made. Both work from one set of
 * checked-out parameters, which is also copied into the probe. Call counts are differences between
 * counter readings taken before and after a step, so the order of the readings matters.
 */
#include "cli/frame_probe.h"

#include "effect/host/build_dial_state.h"
#include "effect/host/frame_timing.h"

#include "refhost/effect_params.h"
#include "refhost/layer_model.h"
#include "refhost/param_store.h"
#include "refhost/render.h"

namespace metronova_cli {

FrameProbe ProbeFrame(refhost::Host& host, const refhost::InDataOptions& frame,
                      std::optional<double> handed_layer_offset) {
  refhost::FrameSettings settings;
  settings.in_data = frame;
  PF_InData in_data = refhost::FrameInData(host, settings, 0, 0);
  PF_OutData out_data = refhost::Host::MakeOutData();

  FrameProbe probe;
  const refhost::ParamStore& store = host.params();
  const long offset_queries = host.layer().offset_queries.load();
  long dial_offset_queries = 0;
  // The effect's code runs here as if inside a smart render command of this host.
  host.RunAs(PF_Cmd_SMART_RENDER, in_data, out_data, [&] {
    refhost::ParamCheckout params(in_data, store.size());
    probe.failed_param_checkouts = params.failed();
    // Slot i holds parameter i; slot 0, and a parameter whose pointer is null, keep their initial
    // value.
    probe.params.resize(std::size_t(store.size()));
    for (int i = 1; i < store.size(); ++i) {
      if (const PF_ParamDef* def = params.data()[i]) probe.params[std::size_t(i)] = *def;
    }
    const long long before = store.checkout_calls();
    probe.timing = metronova::ComputeBeatTiming(&in_data, params.data(), handed_layer_offset);
    probe.timing_checkouts = store.checkout_calls() - before;
    // The build computes its own timing; its offset lookups are not counted as the frame's.
    const long before_dial = host.layer().offset_queries.load();
    metronova::BuildDialState(&in_data, params.data(), &probe.dial, handed_layer_offset,
                              &probe.readout);
    dial_offset_queries = host.layer().offset_queries.load() - before_dial;
  });
  // Read after the lambda has ended and its ParamCheckout has gone out of scope.
  probe.unpaired_checkouts = store.unpaired_checkouts();
  probe.suites_left_acquired = host.suites().Imbalances();
  // With 10 queries before, 13 after and 1 made by the dial, the frame counts 2.
  probe.layer_offset_queries =
      host.layer().offset_queries.load() - offset_queries - dial_offset_queries;
  return probe;
}

}  // namespace metronova_cli
