// ASCII case folding for what a user types: parameter labels, popup items, file extensions; and
// memory sizes as messages show them.
#pragma once

#include <cstdint>
#include <cstdio>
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

// "13.4 GiB", "512.0 MiB", "64.0 KiB", "700 bytes": binary units, one decimal.
inline std::string MemoryText(uint64_t bytes) {
  static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  double value = double(bytes) / 1024;
  int unit = 0;
  while (value >= 1024 && unit < 5) value /= 1024, ++unit;
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

}  // namespace refhost
