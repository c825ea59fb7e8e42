#include "cli/support/message_line.h"

#include <cstdio>

namespace metronova_cli {

std::string MessageLine(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  std::string line;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\r') continue;
    if (c == '\n') {
      line += "; ";
    } else if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      line += escaped;
    } else {
      line += c;
    }
    if (line.size() > kLongestMessageLine) break;
  }
  if (line.size() <= kLongestMessageLine) return line;
  std::size_t end = kLongestMessageLine;
  // Not inside a UTF-8 sequence: back off over its continuation bytes.
  while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) --end;
  line.resize(end);
  return line + " [...cut]";
}

}  // namespace metronova_cli
