#include "cli/options/background.h"

#include <string_view>

#include "cli/options/option_error.h"
#include "cli/support/numbers.h"
#include "refhost/error.h"
#include "refhost/text.h"

namespace metronova_cli {

using refhost::InputError;

Background ParseBackground(const std::string& text) {
  const auto bad = [&] {
    return OptionError(
        "--background", text,
        std::string("expected #RRGGBB, R,G,B with each part ") + "0 to 255, black or white");
  };
  const std::string lower = refhost::LowerAscii(text);
  if (lower == "black") return {0, 0, 0};
  if (lower == "white") return {1, 1, 1};
  int parts[3] = {0, 0, 0};
  if (!text.empty() && text.front() == '#') {
    if (text.size() != 7 ||
        text.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos)
      throw bad();
    for (int i = 0; i < 3; ++i)
      parts[i] = std::stoi(text.substr(std::size_t(1 + 2 * i), 2), nullptr, 16);
  } else {
    std::size_t start = 0;
    for (int i = 0; i < 3; ++i) {
      const std::size_t comma = text.find(',', start);
      if ((i < 2) == (comma == std::string::npos)) throw bad();
      const auto part = ParseInteger(std::string_view(text).substr(start, comma - start));
      if (!part || *part < 0 || *part > 255) throw bad();
      parts[i] = int(*part);
      start = comma + 1;
    }
  }
  return {parts[0] / 255.0, parts[1] / 255.0, parts[2] / 255.0};
}

}  // namespace metronova_cli
