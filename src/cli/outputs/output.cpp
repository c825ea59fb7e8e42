/*
 * Turns the text of a -o option into the output object that will write it, and words the note
 * about older files for the summary line. Both functions test for a video extension before a %
 * sign, so clip%d.mp4 is one video and not a sequence of files.
 */
#include "cli/outputs/output.h"

#include <filesystem>

#include "cli/images/image_io.h"
#include "cli/outputs/file_outputs.h"
#include "cli/outputs/sound_output.h"
#include "cli/outputs/video_output.h"
#include "refhost/error.h"

namespace metronova_cli {

std::unique_ptr<Output> CreateOutput(const std::string& name, const Background& background,
                                     const ImageEncoding& images) {
  if (const auto format = VideoFormatOf(name))
    return std::make_unique<VideoOutput>(name, *format, background);
  if (IsSoundOutputName(name)) return std::make_unique<SoundOutput>(name);
  if (SequencePattern::LooksLikePattern(name))
    return std::make_unique<SequenceOutput>(name, images);
  // A folder given as -o is told as such by the image output's destination check.
  std::error_code ec;
  if (!IsWritableImagePath(name) && !std::filesystem::is_directory(name, ec)) {
    const std::string ext = std::filesystem::path(name).extension().string();
    throw refhost::InputError(
        "-o \"" + name + "\": " +
        (ext.empty() ? std::string("the name has no extension")
                     : "unknown output type \"" + ext + "\"") +
        "; expected a picture (" + WritableImageExtensions() + "), a video (" +
        VideoExtensions() + "), the click alone (.wav) or a numbered sequence of pictures such "
        "as frame_%04d.png");
  }
  return std::make_unique<ImageOutput>(name, images);
}

std::string ReplacedNote(const std::string& name, const ClipShape& clip) {
  std::error_code ec;
  const auto exists = [&](const std::string& file) {
    // symlink_status does not follow links, so a link whose target is gone still counts as an
    // older file. A path that cannot be examined counts as absent.
    return std::filesystem::exists(std::filesystem::symlink_status(file, ec));
  };
  if (VideoFormatOf(name) || !SequencePattern::LooksLikePattern(name))
    return exists(name) ? "; it replaced an older file" : "";
  // The folder's names, not the range's: a range may be far longer than any folder.
  const SequencePattern pattern(name);
  // One frame is enough to find the folder, since the pattern's constructor refuses a number
  // outside the file name.
  const std::filesystem::path folder =
      std::filesystem::path(pattern.FileOf(clip.first)).parent_path();
  long long existing = 0;
  for (const auto& entry : std::filesystem::directory_iterator(
           folder.empty() ? std::filesystem::path(".") : folder, ec)) {
    // FrameOf compares text, so the path is rebuilt in the pattern's own spelling: with no folder,
    // "./out_3.png" becomes "out_3.png".
    const auto frame = pattern.FrameOf((folder / entry.path().filename()).string());
    // With first 10 and count 5, frames 10 to 14 count and 15 does not.
    existing += frame && *frame >= clip.first && *frame < clip.first + clip.count ? 1 : 0;
  }
  if (existing == 0) return "";
  return "; " + std::to_string(existing) +
         (existing == 1 ? " older file was replaced" : " older files were replaced");
}

}  // namespace metronova_cli
