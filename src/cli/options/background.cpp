/*
 * Turns the text of --background into red, green and blue fractions, trying the two names before
 * the numeric forms.
 */
#include "cli/options/background.h"

#include "cli/options/option_error.h"
#include "cli/support/numbers.h"
#include "refhost/text.h"

namespace metronova_cli {

Background ParseBackground(const std::string& text) {
  const std::string lower = refhost::LowerAscii(text);
  if (lower == "black") return {0, 0, 0};
  if (lower == "white") return {1, 1, 1};
  const auto rgb = ParseRgb(text);
  if (!rgb) {
    throw OptionError("--background", text,
                      "expected #RRGGBB, R,G,B with each part 0 to 255, black or white");
  }
  // Scales 0 to 255 down to 0 to 1: 51 becomes 0.2.
  return {(*rgb)[0] / 255.0, (*rgb)[1] / 255.0, (*rgb)[2] / 255.0};
}

}  // namespace metronova_cli
