// Renders the frames of a clip through one reference host: the module loaded and set up once,
// each frame sent through the same smart or legacy render as a single frame, several frames in
// flight at once on frame jobs of their own. What comes out goes to the outputs that take
// frames in any order (image files, written on the frame's own job) and to those that need them
// in order (videos, fed by the calling thread while later frames render).
#pragma once

#include <functional>
#include <memory>

#include "cli/render/progress_line.h"
#include "refhost/host.h"
#include "refhost/render.h"

namespace metronova_cli {

class FootageInput;

struct ClipPlan {
  refhost::FrameSettings settings;  // the frame's settings but its time and its layer
  long long first = 0;              // frame numbers first .. first + count - 1
  long long count = 1;
  std::function<A_long(long long frame)> time_of;  // the host's current time of a frame
  // The layer: a picture for every frame, or a video giving each frame its own; or neither.
  const refhost::World* picture = nullptr;
  FootageInput* footage = nullptr;
  int jobs = 1;
  // Jobs of one frame at a time also move the panel's current time to each frame, for the
  // faults that fail a checkout at the current time only.
  bool move_panel_time = false;

  // Raises an Error when a rendered frame cannot be used (the effect failed or broke a rule).
  std::function<void(const refhost::FrameReport& report, long long frame)> check;
  // Called on the frame's job as soon as the frame is rendered, frames in any order.
  std::function<void(long long frame, const refhost::World& output)> write_any_order;
  // Called on the calling thread, frames in order, with the frame's layer (null: none).
  std::function<void(long long frame, const refhost::World& output, const refhost::World* layer)>
      write_in_order;
  ProgressLine* progress = nullptr;
};

// Renders every frame of the plan; returns once every frame is written. The first error (of the
// earliest failing frame) stops the clip: frames in flight finish, no new frame starts, and it
// is raised here.
void RenderClip(refhost::Host& host, const ClipPlan& plan);

}  // namespace metronova_cli
