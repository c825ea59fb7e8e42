// Image sequences: a -o name holding a %d conversion names one file per frame.
#pragma once

#include <optional>
#include <string>

namespace metronova_cli {

// A -o pattern's one %d conversion ("%d", "%4d", "%04d"); "%%" is a literal percent sign.
class SequencePattern {
 public:
  // Raises an input Error naming -o unless the text holds exactly one %d conversion and no
  // other % conversion.
  explicit SequencePattern(const std::string& pattern);
  // Whether the text holds a % at all (then it is meant as a pattern).
  static bool LooksLikePattern(const std::string& text);

  std::string FileOf(long long frame) const;
  // The frame whose file `file` is (FileOf(frame) == file), or none.
  std::optional<long long> FrameOf(const std::string& file) const;

 private:
  std::string before_, after_;
  int width_ = 0;
  bool zero_pad_ = false;
};

}  // namespace metronova_cli
