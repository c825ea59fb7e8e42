// Where the frames of `metronova render` go: each -o is one Output, chosen by its name as
// CreateOutput tells. The render drives every output through the same steps:
//
//   Check (before anything renders) -> Start (the host is open, the frame size known)
//   -> WriteFrame for each frame -> Commit;  or Abort on any failure (the destructor of an
//   output not committed aborts too).
//
// An output appears whole under its name or not at all: images and sequence files through
// AtomicOutputFile, videos written by ffmpeg into an unnamed file named once ffmpeg succeeded.
#pragma once

#include <memory>
#include <string>

#include "cli/images/image_io.h"
#include "cli/options/background.h"
#include "refhost/worlds.h"

namespace metronova_cli {

class ClipSound;

// The frames a render makes, as the outputs need to know them before it starts.
struct ClipShape {
  long long first = 0;  // frame numbers first .. first + count - 1
  long long count = 1;
  std::string rate;            // frames per second for a video: "24", "30000/1001"
  bool rate_is_usable = true;  // a positive rate (a video needs one)
};

// What each frame holds once the host is open.
struct FrameShape {
  A_long width = 0, height = 0;
  refhost::Depth depth = refhost::Depth::k8;
};

class Output {
 public:
  virtual ~Output() = default;

  // Refuses, with an input Error naming -o, a clip this output cannot hold (a range into one
  // image; a video without a frame rate), and checks the destination before anything renders.
  virtual void Check(const ClipShape& clip) = 0;
  // Whether the output holds sound (--audio, --click): a video but a GIF, a .wav.
  virtual bool CarriesSound() const { return false; }
  // The clip's sound, given before Start to an output that carries sound; it outlives the output.
  virtual void TakeSound(const ClipSound& /*sound*/) {}
  // Called once the host is open, before the first frame (a video starts its encoder).
  virtual void Start(const FrameShape& frame) = 0;
  // Whether frames must come in order, on the calling thread (a video); otherwise they come in
  // any order, each on the job that rendered it.
  virtual bool InOrder() const = 0;
  // One rendered frame. `under`, for in-order outputs, is the frame's input layer (null: none),
  // for formats that composite the frame over it.
  virtual void WriteFrame(long long frame, const refhost::World& output,
                          const refhost::World* under) = 0;
  // Finishes the output: it appears under its name.
  virtual void Commit() = 0;
  // Stops and discards what was written; the destination is as it was.
  virtual void Abort() = 0;
  // The line the render prints for it: "wrote NAME: " and what was written, `what` being the
  // frames' size, depth and render path.
  virtual std::string Describe(const std::string& what) const = 0;
};

// The output -o `name` calls for: a video for .mov, .webm, .mp4 and .gif (ffmpeg; `background`
// is what an .mp4 is composited over), the click as sound for .wav, an image sequence for a name
// holding %, one image file otherwise (pictures encoded as `images` says). Raises an input Error
// naming -o for a name no output takes.
std::unique_ptr<Output> CreateOutput(const std::string& name, const Background& background,
                                     const ImageEncoding& images = {});

// What the summary line of -o `name` adds when files it writes for `clip` exist already (they
// are replaced): "; it replaced an older file", "; 12 older files were replaced", or nothing.
std::string ReplacedNote(const std::string& name, const ClipShape& clip);

}  // namespace metronova_cli
