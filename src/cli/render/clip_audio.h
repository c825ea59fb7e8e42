// The clip's sound for the outputs that carry it: the song of --audio cut to the clip and the
// click of --click on the dial's beats.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "cli/audio/clip_sound.h"
#include "cli/options/render_settings.h"
#include "cli/render/clip_input.h"
#include "cli/render/render_outputs.h"

namespace metronova_cli {

// Before the host opens: none without --audio and --click, or when no output carries sound
// (then one note names the outputs that go without). Otherwise the clip's length of silence
// with the song laid in from the composition time of the clip's first frame. Raises an input
// Error for a .wav output without --click, and an OptionError naming --audio and the file for a
// song that cannot be decoded. `names` are the -o names, one for each output.
std::unique_ptr<ClipSound> PrepareClipSound(const RenderSettings& settings, const ClipInput& input,
                                            const Outputs& outputs,
                                            std::span<const std::string> names);

// The layer time of the clip's first frame, in seconds.
double ClipLayerStart(const ClipInput& input);

}  // namespace metronova_cli
