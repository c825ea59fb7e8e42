#include "cli/render/clip_input.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string_view>

#include "cli/images/image_io.h"
#include "cli/options/frame_range.h"
#include "cli/options/option_error.h"
#include "cli/options/render_settings.h"
#include "cli/support/numbers.h"
#include "refhost/error.h"

namespace metronova_cli {
namespace {

// Whether --layer names a file rather than a size: a picture's extension, or anything that is
// not WxH and exists (so that a file of another kind is named as such, not as a bad size).
bool IsLayerFile(const std::string& argument) {
  if (IsImagePath(argument)) return true;
  if (ParseSize(argument)) return false;
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(argument, ec));
}

// --frames all: every frame of the footage, from frame 0 (the footage's start) to the last
// frame that starts before it ends, at the render's rate.
std::string WholeFootageRange(const FootageInput* footage, const std::string& layer,
                              const Scene& scene) {
  if (footage == nullptr) {
    throw refhost::InputError(
        "--frames \"all\" takes the whole of a video given as --layer; for a picture or a size, "
        "give --frames A..B");
  }
  if (!footage->info().seconds) {
    throw OptionError("--layer", layer,
                      "ffprobe tells no length for it, so --frames \"all\" cannot be counted; "
                      "give --frames A..B");
  }
  if (scene.time_scale == 0 || scene.time_step <= 0) {
    throw refhost::InputError("--frames \"all\" needs a positive frame rate");
  }
  const double frames = *footage->info().seconds * double(scene.time_scale) / scene.time_step;
  // A length a rounding below a whole number of frames is that number.
  const long long count = std::max(1LL, (long long)std::ceil(frames - 1e-6));
  return "0.." + std::to_string(count - 1);
}

}  // namespace

ClipInput PrepareClip(const RenderOptions& options) {
  ClipInput input;
  SceneOptions checked = options.scene;
  if (IsFootagePath(options.scene.layer)) {
    input.footage = std::make_unique<FootageInput>(options.scene.layer);
    checked.layer = std::to_string(input.footage->info().width) + "x" +
                    std::to_string(input.footage->info().height);
    if (!options.given.contains("fps")) checked.fps = input.footage->info().rate;
  }
  input.layer_is_picture = !input.footage && IsLayerFile(options.scene.layer);
  if (input.layer_is_picture) checked.layer = "1x1";  // the picture's size, once its header is read
  input.scene = BuildScene(checked, kRenderFaultForms);
  const Scene& scene = input.scene;
  std::optional<std::string> frames = options.frames;
  if (frames == "all") frames = WholeFootageRange(input.footage.get(), options.scene.layer, scene);
  const std::optional<FrameRange> range =
      ParseFrameRange(frames, options.start, options.duration,
                      options.scene.frame || options.scene.time, scene.time_scale, scene.time_step);

  input.is_range = range.has_value();
  if (range) {
    input.shape.first = range->first;
    input.shape.count = range->count;
    const A_long step = scene.time_step;
    input.time_of = [step](long long frame) { return FrameTime(frame, step); };
  } else {
    if (scene.time_step != 0) input.shape.first = scene.current_time / scene.time_step;
    const A_long time = scene.current_time;
    input.time_of = [time](long long) { return time; };
  }
  // The frame rate for ffmpeg and for messages: "24", or "30000/1001".
  input.shape.rate = std::to_string(scene.time_scale) +
                     (scene.time_step == 1 ? "" : "/" + std::to_string(scene.time_step));
  input.shape.rate_is_usable = scene.time_scale != 0 && scene.time_step > 0;
  return input;
}

}  // namespace metronova_cli
