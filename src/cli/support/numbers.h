// Numbers as the command reads and writes them, one way wherever they come from (the command
// line, a project file, a picture's header): each parser takes the whole text or nothing.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace metronova_cli {

// A whole decimal number: an optional sign ('+' or '-') and digits, nothing else; none when it
// is anything else or does not fit 64 bits.
std::optional<long long> ParseInteger(std::string_view text);

// A decimal number ("2", "-0.5", "+1e3"): an optional sign and what std::from_chars reads, all of
// the text; none for anything else or a value that is not finite.
std::optional<double> ParseNumber(std::string_view text);

// A size "WxH" (or "WXH"): two whole numbers, not checked for range.
struct PixelSize {
  long long width = 0, height = 0;
};
std::optional<PixelSize> ParseSize(std::string_view text);

// A color "#RRGGBB" or "R,G,B" (each part 0 to 255, blanks around it allowed).
std::optional<std::array<int, 3>> ParseRgb(std::string_view text);

// `value` with up to `decimals` places, without trailing zeros or an exponent: 150, 150.5,
// 140.0001; never "-0".
std::string DecimalsText(double value, int decimals);

}  // namespace metronova_cli
