#include "cli/outputs/output.h"

#include "cli/outputs/file_outputs.h"
#include "cli/outputs/sound_output.h"
#include "cli/outputs/video_output.h"

namespace metronova_cli {

std::unique_ptr<Output> CreateOutput(const std::string& name, const Background& background) {
  if (const auto format = VideoFormatOf(name))
    return std::make_unique<VideoOutput>(name, *format, background);
  if (IsSoundOutputName(name)) return std::make_unique<SoundOutput>(name);
  if (SequencePattern::LooksLikePattern(name)) return std::make_unique<SequenceOutput>(name);
  return std::make_unique<ImageOutput>(name);
}

}  // namespace metronova_cli
