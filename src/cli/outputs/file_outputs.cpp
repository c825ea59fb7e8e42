#include "cli/outputs/file_outputs.h"

#include "refhost/error.h"

namespace metronova_cli {

ImageOutput::ImageOutput(const std::string& name) : name_(name), file_(name) {}

void ImageOutput::Check(const ClipShape& clip) {
  if (clip.count > 1) {
    throw refhost::InputError("-o \"" + name_ + "\": " + std::to_string(clip.count) +
                              " frames need a file name pattern with %d (e.g. frame_%04d.png) " +
                              "or a video (.mov, .webm, .mp4, .gif)");
  }
}

void ImageOutput::WriteFrame(long long, const refhost::World& output, const refhost::World*) {
  file_.Commit(output);
}

std::string ImageOutput::Describe(const std::string& what) const {
  return "wrote " + name_ + ": " + what;
}

SequenceOutput::SequenceOutput(const std::string& name) : name_(name), pattern_(name) {}

void SequenceOutput::Check(const ClipShape& clip) {
  // The folder and the extension; the names of the first and the last frame (which may have
  // more digits) are checked too.
  OutputFile(pattern_.FileOf(clip.first));
  if (clip.count > 1) OutputFile(pattern_.FileOf(clip.first + clip.count - 1));
  clip_ = clip;
}

void SequenceOutput::WriteFrame(long long frame, const refhost::World& output,
                                const refhost::World*) {
  OutputFile(pattern_.FileOf(frame)).Commit(output);
}

std::string SequenceOutput::Describe(const std::string& what) const {
  return "wrote " + std::to_string(clip_.count) + (clip_.count == 1 ? " frame" : " frames") +
         " to " + name_ + " (" + pattern_.FileOf(clip_.first) + " to " +
         pattern_.FileOf(clip_.first + clip_.count - 1) + "): " + what;
}

}  // namespace metronova_cli
