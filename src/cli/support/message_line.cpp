/*
 * Makes text fit for a one-line message by replacing control bytes and bounding the length, with
 * CutAt doing the shortening for both public functions.
 */
#include "cli/support/message_line.h"

#include <cstdio>
#include <utility>

namespace metronova_cli {

namespace {

// The limit covers the kept text only; the marker is added on top of it.
std::string CutAt(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  // Not inside a UTF-8 sequence: back off over its continuation bytes.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text + " [...cut]";
}

}  // namespace

std::string Excerpt(std::string_view text) {
  // Takes one byte beyond the limit so that CutAt can tell a longer text from one that just fits,
  // without copying all of it.
  return CutAt(std::string(text.substr(0, kLongestExcerpt + 1)), kLongestExcerpt);
}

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
    // One byte over the limit already settles that the line will be cut, so the rest need not be
    // scanned.
    if (line.size() > kLongestMessageLine) break;
  }
  return CutAt(std::move(line), kLongestMessageLine);
}

}  // namespace metronova_cli
