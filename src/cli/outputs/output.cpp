#include "cli/outputs/output.h"

#include <filesystem>

#include "cli/images/image_io.h"
#include "cli/outputs/file_outputs.h"
#include "cli/outputs/video_output.h"
#include "refhost/error.h"

namespace metronova_cli {

std::unique_ptr<Output> CreateOutput(const std::string& name, const Background& background) {
  if (const auto format = VideoFormatOf(name))
    return std::make_unique<VideoOutput>(name, *format, background);
  if (SequencePattern::LooksLikePattern(name)) return std::make_unique<SequenceOutput>(name);
  // A folder given as -o is told as such by the image output's destination check.
  std::error_code ec;
  if (!IsWritableImagePath(name) && !std::filesystem::is_directory(name, ec)) {
    const std::string ext = std::filesystem::path(name).extension().string();
    throw refhost::InputError(
        "-o \"" + name + "\": " +
        (ext.empty() ? std::string("the name has no extension")
                     : "unknown output type \"" + ext + "\"") +
        "; expected a picture (" + WritableImageExtensions() + "), a video (" +
        VideoExtensions() + ") or a numbered sequence of pictures such as frame_####.png");
  }
  return std::make_unique<ImageOutput>(name);
}

}  // namespace metronova_cli
