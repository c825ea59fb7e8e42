// The outputs that write image files (images/image_io.h): one image, or an image sequence with
// one file per frame. Frames come in any order; each file is whole or not there at all.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "cli/images/image_io.h"
#include "cli/outputs/output.h"
#include "cli/outputs/sequence_pattern.h"

namespace metronova_cli {

// One image file, for a render of one frame.
class ImageOutput final : public Output {
 public:
  // Checks the destination and its extension.
  ImageOutput(const std::string& name, const ImageEncoding& encoding);

  void Check(const ClipShape& clip) override;
  void Start(const FrameShape& shape) override;  // the room it needs, where it can be told
  bool InOrder() const override { return false; }
  void WriteFrame(long long frame, const refhost::World& output, const refhost::World*) override;
  void Commit() override {}  // the file was committed as the frame was written
  void Abort() override {}   // an image not committed leaves nothing
  std::string Describe(const std::string& what) const override;

 private:
  std::string name_;
  OutputFile file_;
};

class SequenceStage;

// One image file per frame, named by a pattern (out_%04d.png), all or nothing: the frames wait in
// a hidden folder beside their names (".metronova-PID-XXXXXXXX.frames") and are moved into place
// together once every one is written. A failed or stopped render leaves an older sequence as it
// was and removes the folder (Ctrl-C and SIGTERM too); one left by a killed run is removed by the
// next run into the folder.
class SequenceOutput final : public Output {
 public:
  // Checks the pattern.
  SequenceOutput(const std::string& name, const ImageEncoding& encoding);
  ~SequenceOutput() override;

  void Check(const ClipShape& clip) override;
  void Start(const FrameShape&) override;
  bool InOrder() const override { return false; }
  void WriteFrame(long long frame, const refhost::World& output, const refhost::World*) override;
  void Commit() override;
  void Abort() override;
  std::string Describe(const std::string& what) const override;

 private:
  std::string name_;
  SequencePattern pattern_;
  ImageEncoding encoding_;
  ClipShape clip_;
  std::unique_ptr<SequenceStage> stage_;
};

}  // namespace metronova_cli
