/*
 * Splits a name such as out_%04d.png into the text around the number, a width and a padding
 * choice, then maps frame numbers to file names and back. The constructor does all the parsing and
 * throws on bad text, so the other methods can rely on a single conversion. FrameOf accepts a
 * number only when FileOf rebuilds the same name from it.
 */
#include "cli/outputs/sequence_pattern.h"

#include <filesystem>

#include "refhost/error.h"

namespace metronova_cli {

namespace fs = std::filesystem;
using refhost::InputError;

bool SequencePattern::LooksLikePattern(const std::string& text) {
  return text.find('%') != std::string::npos;
}

SequencePattern::SequencePattern(const std::string& pattern) {
  const auto bad = [&](const std::string& why) {
    return InputError("-o \"" + pattern + "\": " + why + "; expected one %d for the frame " +
                      "number, e.g. out_%04d.png (%% for a percent sign)");
  };
  int conversions = 0;
  // Literal text goes to before_ until the conversion is found, then to after_.
  std::string* side = &before_;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      *side += pattern[i];
      continue;
    }
    if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
      *side += '%';
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    const bool zero = j < pattern.size() && pattern[j] == '0';
    std::string digits;
    while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9') digits += pattern[j++];
    if (j >= pattern.size() || pattern[j] != 'd') {
      throw bad("\"" + pattern.substr(i, j - i + 1) + "\" is not a %d conversion");
    }
    // The leading zero is one of the two characters allowed: %04d gives "04" and width 4, while
    // %010d is refused.
    if (digits.size() > 2) throw bad("a field width of " + digits + " is too wide");
    if (++conversions > 1) throw bad("more than one %d");
    zero_pad_ = zero;
    width_ = digits.empty() ? 0 : std::stoi(digits);
    side = &after_;
    i = j;
  }
  if (conversions == 0) throw bad("no %d");
  if (fs::path(after_).has_parent_path() || after_.find('/') != std::string::npos) {
    throw bad("the frame number must be in the file name, not in a folder");
  }
}

std::string SequencePattern::FileOf(long long frame) const {
  std::string number = std::to_string(frame < 0 ? -frame : frame);
  // The sign takes one column of the width. Frame -7 becomes "-007" with %04d and "  -7" with %4d.
  const int digits = width_ - (frame < 0 ? 1 : 0);
  if (int(number.size()) < digits) {
    number.insert(0, std::size_t(digits) - number.size(), zero_pad_ ? '0' : ' ');
  }
  if (frame < 0) number.insert(zero_pad_ ? 0 : number.find_first_not_of(' '), 1, '-');
  // Appended piece by piece: a chain of + draws a false -Wrestrict from GCC 12 at -O3.
  std::string name = before_;
  name += number;
  name += after_;
  return name;
}

std::optional<long long> SequencePattern::FrameOf(const std::string& file) const {
  // The strict size test leaves at least one character for the number and keeps before_ and after_
  // from overlapping.
  if (file.size() <= before_.size() + after_.size() || !file.starts_with(before_) ||
      !file.ends_with(after_)) {
    return std::nullopt;
  }
  std::string number = file.substr(before_.size(), file.size() - before_.size() - after_.size());
  number.erase(0, number.find_first_not_of(' '));
  const bool negative = number.starts_with('-');
  if (negative) number.erase(0, 1);
  // Eighteen digits fit in a long long, so std::stoll cannot overflow.
  if (number.empty() || number.size() > 18 ||
      number.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const long long frame = (negative ? -1 : 1) * std::stoll(number);
  if (FileOf(frame) != file) return std::nullopt;  // another width, padding or sign
  return frame;
}

}  // namespace metronova_cli
