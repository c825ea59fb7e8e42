// --background: what a video without alpha (.mp4) is composited over.
#pragma once

#include <string>

namespace metronova_cli {

// A straight-alpha color; from "#RRGGBB", "R,G,B" (0 to 255) or a few names. Raises an input
// Error naming --background.
struct Background {
  double red = 0, green = 0, blue = 0;
};
Background ParseBackground(const std::string& text);

}  // namespace metronova_cli
