// ASCII case folding for what a user types: parameter labels, popup items, file extensions.
#pragma once

#include <string>
#include <string_view>

namespace refhost {

// The text with A-Z turned into a-z; every other byte as it is.
inline std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return lower;
}

inline bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && LowerAscii(a) == LowerAscii(b);
}

}  // namespace refhost
