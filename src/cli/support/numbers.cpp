/*
 * Turns text into numbers, sizes and colors, and numbers back into short text. The parsers share
 * one pattern: a leading plus sign is dropped, std::from_chars reads the rest, and the result
 * counts when it used up the text. ParseSize and the comma form of ParseRgb split their text first
 * and hand the pieces to ParseInteger, so its rules hold for the pieces too.
 */
#include "cli/support/numbers.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace metronova_cli {

namespace {

// Drops a leading '+', which std::from_chars does not take; false for a second sign after it.
bool DropPlus(std::string_view& text) {
  if (text.empty() || text.front() != '+') return true;
  text.remove_prefix(1);
  // Without this check "+-5" would lose its plus sign and be read as -5.
  return text.empty() || text.front() != '-';
}

}  // namespace

std::optional<long long> ParseInteger(std::string_view text) {
  if (!DropPlus(text)) return std::nullopt;
  long long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<double> ParseNumber(std::string_view text) {
  if (!DropPlus(text)) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
      !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

std::optional<PixelSize> ParseSize(std::string_view text) {
  const std::size_t x = text.find_first_of("xX");
  if (x == std::string_view::npos) return std::nullopt;
  const auto width = ParseInteger(text.substr(0, x));
  const auto height = ParseInteger(text.substr(x + 1));
  if (!width || !height) return std::nullopt;
  return PixelSize{*width, *height};
}

std::optional<std::array<int, 3>> ParseRgb(std::string_view text) {
  std::array<int, 3> rgb{};
  if (!text.empty() && text.front() == '#') {
    // Checking the digits here lets the loop below ignore the results of std::from_chars, which
    // would otherwise accept a minus sign.
    if (text.size() != 7 || text.find_first_not_of("0123456789abcdefABCDEF", 1) != text.npos)
      return std::nullopt;
    // Pair i starts at offset 1 + 2 * i, so "#FF8000" gives 255, 128, 0.
    for (std::size_t i = 0; i < 3; ++i)
      std::from_chars(text.data() + 1 + 2 * i, text.data() + 3 + 2 * i, rgb[i], 16);
    return rgb;
  }
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t comma = text.find(',');
    // The first two parts must end at a comma and the third must not: "1,2" fails at i = 1,
    // "1,2,3,4" at i = 2.
    if ((i < 2) == (comma == text.npos)) return std::nullopt;
    std::string_view part = text.substr(0, comma);
    while (!part.empty() && (part.front() == ' ' || part.front() == '\t')) part.remove_prefix(1);
    while (!part.empty() && (part.back() == ' ' || part.back() == '\t')) part.remove_suffix(1);
    const auto value = ParseInteger(part);
    if (!value || *value < 0 || *value > 255) return std::nullopt;
    rgb[i] = int(*value);
    text.remove_prefix(comma == text.npos ? text.size() : comma + 1);
  }
  return rgb;
}

std::string DecimalsText(double value, int decimals) {
  // The largest double has 309 digits before the point, which leaves room for 88 decimals.
  char text[400];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  std::string s = text;
  // Zeros go only when there is a point; with no decimals, "150" would shrink to "15".
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  // A small negative such as -0.00001 at three places prints "-0.000" and is cut to "-0".
  return s == "-0" ? "0" : s;
}

}  // namespace metronova_cli
