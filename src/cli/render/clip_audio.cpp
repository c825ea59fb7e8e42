/*
 * Decides whether a clip needs sound and, if so, builds a ClipSound as long as the clip.
 * PrepareClipSound checks the output names first, then sorts out which outputs carry sound, and
 * only then adds the song. Lengths and start times are frame counts multiplied by the seconds of
 * one frame.
 */
#include "cli/render/clip_audio.h"

#include <iostream>

#include "cli/outputs/sound_output.h"
#include "cli/support/message_line.h"
#include "refhost/error.h"

namespace metronova_cli {
namespace {

// A step of 1001 at a scale of 30000 gives about 0.0334 s; the scale must not be 0.
double ClipFrameSeconds(const ClipInput& input) {
  return double(input.scene.time_step) / double(input.scene.time_scale);
}

}  // namespace

std::unique_ptr<ClipSound> PrepareClipSound(const RenderSettings& settings, const ClipInput& input,
                                            const Outputs& outputs,
                                            std::span<const std::string> names) {
  // Comes before the early return below, so a .wav name is refused even when neither sound option
  // is given.
  if (!settings.click) {
    for (const std::string& name : names) {
      if (IsSoundOutputName(name)) {
        throw refhost::InputError("-o \"" + name + "\": a .wav output holds the click; give " +
                                  "--click");
      }
    }
  }
  if (!settings.audio && !settings.click) return nullptr;
  std::string silent;
  bool any = false;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    if (outputs[i]->CarriesSound()) any = true;
    else silent += (silent.empty() ? "" : ", ") + names[i];
  }
  // Told once the sound is known to be good, so that a bad one is the only line.
  const auto note_silent = [&] {
    if (silent.empty()) return;
    std::cerr << "metronova: note: "
              << MessageLine(std::string(settings.audio ? "--audio" : "--click") +
                             ": images and GIFs carry no sound; " + silent + " without it")
              << "\n";
  };
  if (!any || !input.shape.rate_is_usable) {
    note_silent();
    return nullptr;
  }
  auto sound = std::make_unique<ClipSound>(double(input.shape.count) * ClipFrameSeconds(input));
  if (settings.audio) {
    // With first frame 48 at 24 frames a second and a layer offset of 0.5 s, this passes 2.5 s.
    sound->AddSong(*settings.audio, ClipLayerStart(input) + input.scene.layer_offset_seconds);
  }
  note_silent();
  return sound;
}

double ClipLayerStart(const ClipInput& input) {
  return double(input.shape.first) * ClipFrameSeconds(input);
}

}  // namespace metronova_cli
