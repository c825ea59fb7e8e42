// The one updating line a long render shows on a terminal: "frame 12 of 96, 23.5 fps, ETA 0:04".
// Only when standard error is a terminal and --quiet is not given; never into a file or a pipe.
#pragma once

#include <chrono>

namespace metronova_cli {

class ProgressLine {
 public:
  ProgressLine(long long total, bool quiet);
  ~ProgressLine();  // clears the line
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  bool shown() const { return shown_; }
  // `done` frames of the total are finished; redraws at most ten times a second (and at the
  // end).
  void Update(long long done);
  // Takes the line away, so that what follows starts on a clean line.
  void Clear();

 private:
  long long total_;
  bool shown_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point last_draw_;
};

}  // namespace metronova_cli
