// The options of `metronova render` that are the render's own (not the scene's), typed: parsed
// once, here, before anything is read or rendered. Each parser raises an input Error naming the
// option and the accepted form.
#pragma once

#include <chrono>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/images/image_io.h"
#include "cli/options/background.h"
#include "cli/options/render_options.h"
#include "refhost/render.h"
#include "refhost/worlds.h"

namespace metronova_cli {

// The faults --fault takes for a render besides the scene's, for messages.
inline constexpr char kRenderFaultForms[] =
    "no-world-suite, no-iterate-suite, fail-output-checkout[=CODE], output-no-world, "
    "fail-input-checkout[=CODE], no-pre-render-data";

// The most memory a frame may take, and how the limit was chosen (for messages).
struct MemoryLimit {
  uint64_t bytes = 0;  // 0: no limit known
  std::string text;    // "--max-memory 11.7 GiB (half of this machine's memory)"
};

struct RenderSettings {
  refhost::Depth depth = refhost::Depth::k8;
  PF_RationalScale downsample_x{1, 1}, downsample_y{1, 1};
  refhost::RenderPath path = refhost::RenderPath::kSmart;
  int threads = 0;     // the pixel loop's threads; 0: what the frame jobs leave
  int jobs_asked = 0;  // 0: one per core
  MemoryLimit memory;
  std::chrono::milliseconds child_timeout{60000};  // ffmpeg's and ffprobe's stall timeout
  Background background;
  ImageEncoding images;  // --exr
  refhost::RenderFaults faults;
  bool faults_given = false;  // any --fault, the scene's included
  std::optional<std::string> audio;  // the song the videos carry
  bool click = false;
  double click_gain_db = -6;
};

// Parses the render's options in the order they are documented, and takes the render's own
// faults out of `options.scene.faults` (the rest are the scene's). Also refuses a render that
// writes nothing (no -o and no --save-project).
RenderSettings ParseRenderSettings(RenderOptions& options);

// --max-memory: a size such as 8G (powers of 1024); empty: half the machine's memory.
MemoryLimit ParseMaxMemory(const std::string& text);

}  // namespace metronova_cli
