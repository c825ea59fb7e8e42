// What the effect computes for one frame, obtained by calling the effect's own functions (linked
// into this program from the same objects as the module) with the reference host's real
// PF_InData, callbacks and checked-out parameters, as a render command would.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "effect/dial/dial_state.h"
#include "effect/dial/readout_format.h"
#include "effect/timing/beat_timing.h"
#include "refhost/host.h"

namespace metronova_cli {

struct FrameProbe {
  metronova::BeatTiming timing;
  long long timing_checkouts = 0;    // parameter checkouts made while computing the timing
  long long unpaired_checkouts = 0;  // checkouts not checked in once the frame is done
  int failed_param_checkouts = 0;    // parameters the frame had to read as defaults
  long layer_offset_queries = 0;     // AEGP_GetLayerOffset calls made for the frame
  std::vector<std::string> suites_left_acquired;  // one line per suite not given back
  // The parameter records the frame was given, by index; absent where the checkout failed.
  std::vector<std::optional<PF_ParamDef>> params;
  // The dial BuildDialState makes from the same records (in downsampled layer pixels, before a
  // smart render moves it into its output frame), with its two readout lines as laid out.
  metronova::DialState dial{};
  metronova::ReadoutLine readout[2];
};

// The frame's PF_InData values (time base, layer size, downsample factors) are `frame`'s, with
// the output's origin at the layer's top-left corner as on the smart path; the parameters reach
// the effect as a render of this host hands them out (points scaled by the downsample factors).
// `handed_layer_offset` stands for an offset a pre-render already found.
FrameProbe ProbeFrame(refhost::Host& host, const refhost::InDataOptions& frame,
                      std::optional<double> handed_layer_offset = std::nullopt);

}  // namespace metronova_cli
