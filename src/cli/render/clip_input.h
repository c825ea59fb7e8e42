// What a render reads before the host is open: the scene the options describe, the kind of
// layer (a size, a picture or footage) and which frames make the clip.
#pragma once

#include <functional>
#include <memory>

#include "cli/options/render_options.h"
#include "cli/options/scene_options.h"
#include "cli/outputs/output.h"
#include "cli/video/footage_input.h"

namespace metronova_cli {

struct ClipInput {
  Scene scene;
  std::unique_ptr<FootageInput> footage;  // --layer names footage
  bool layer_is_picture = false;          // --layer names a picture, read once the budget is known
  bool is_range = false;                  // --frames or --start/--duration: frames are numbered
  ClipShape shape;
  std::function<A_long(long long frame)> time_of;  // the host's current time of a frame
};

// Probes footage (its size, and its rate unless --fps was given), builds the scene and works out
// the frames: a range, or the one frame of --frame or --time (numbered for a pattern by its
// frame). Raises an input Error naming the option at fault.
ClipInput PrepareClip(const RenderOptions& options);

}  // namespace metronova_cli
