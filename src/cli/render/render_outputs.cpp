/*
 * Connects a set of outputs to a clip render, then commits them or, on a failure, aborts them
 * together. A writer callback is set on the plan only when some output takes frames that way.
 */
#include "cli/render/render_outputs.h"

#include <algorithm>

namespace metronova_cli {
namespace {

// The callbacks hold `outputs` by reference, so it must outlive the plan's use.
void WireWriters(ClipPlan& plan, Outputs& outputs) {
  const auto any = [&](bool in_order) {
    return std::any_of(outputs.begin(), outputs.end(),
                       [&](const auto& output) { return output->InOrder() == in_order; });
  };
  if (any(false)) {
    plan.write_any_order = [&outputs](long long frame, const refhost::World& output) {
      for (auto& o : outputs)
        if (!o->InOrder()) o->WriteFrame(frame, output, nullptr);
    };
  }
  if (any(true)) {
    plan.write_in_order = [&outputs](long long frame, const refhost::World& output,
                                     const refhost::World* under) {
      for (auto& o : outputs)
        if (o->InOrder()) o->WriteFrame(frame, output, under);
    };
  }
}

}  // namespace

void RenderIntoOutputs(refhost::Host& host, ClipPlan plan, Outputs& outputs) {
  WireWriters(plan, outputs);
  try {
    RenderClip(host, plan);
    if (plan.progress != nullptr) plan.progress->Clear();
    for (auto& output : outputs) output->Commit();
  } catch (...) {
    // A throw from Commit lands here too, so outputs already committed also get Abort.
    for (auto& output : outputs) output->Abort();
    throw;
  }
}

}  // namespace metronova_cli
