/*
 * Serialises a JSON tree to indented text by walking it recursively and appending to one string.
 * Append handles the layout and passes both keys and string values to AppendString, which copies
 * valid UTF-8 and escapes the rest. Utf8Length decides which of the two applies at each byte from
 * 0x80 up.
 */
#include "cli/support/json_text.h"

#include <cstdio>

namespace metronova_cli {
namespace {

bool Continuation(const std::string& s, size_t at, unsigned char lo = 0x80,
                  unsigned char hi = 0xBF) {
  // A sequence cut off by the end of the string counts as invalid, which also lets callers probe
  // past the end.
  if (at >= s.size()) return false;
  const auto c = static_cast<unsigned char>(s[at]);
  return c >= lo && c <= hi;
}

// The length of the valid UTF-8 sequence starting at `at`, or 0 when the byte there starts none
// (no overlong forms, no surrogates, nothing past U+10FFFF).
size_t Utf8Length(const std::string& s, size_t at) {
  const auto c = static_cast<unsigned char>(s[at]);
  // Starts at C2 because C0 and C1 could only begin overlong forms of ASCII.
  if (c >= 0xC2 && c <= 0xDF) return Continuation(s, at + 1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    // After E0 a second byte below A0 would be overlong; after ED one above 9F would encode a
    // surrogate.
    const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;
    const unsigned char hi = c == 0xED ? 0x9F : 0xBF;
    return Continuation(s, at + 1, lo, hi) && Continuation(s, at + 2) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    // After F0 a second byte below 90 would be overlong; after F4 one above 8F would pass
    // U+10FFFF.
    const unsigned char lo = c == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;
    return Continuation(s, at + 1, lo, hi) && Continuation(s, at + 2) && Continuation(s, at + 3)
               ? 4
               : 0;
  }
  return 0;
}

void AppendEscape(std::string& out, unsigned char byte) {
  char escape[8];
  std::snprintf(escape, sizeof escape, "\\u%04x", byte);
  out += escape;
}

void AppendString(std::string& out, const std::string& s) {
  out += '"';
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const size_t length = Utf8Length(s, i);
      if (length == 0) {
        AppendEscape(out, c);
        ++i;
      } else {
        out.append(s, i, length);
        i += length;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          AppendEscape(out, c);
        } else {
          out += char(c);
        }
    }
    ++i;
  }
  out += '"';
}

void Append(std::string& out, const nlohmann::ordered_json& value, int depth) {
  // Items sit one level deeper than the closing bracket: at depth 1 they get four spaces and the
  // bracket two.
  const std::string indent(size_t(depth + 1) * 2, ' ');
  const std::string closing_indent(size_t(depth) * 2, ' ');
  if (value.is_object()) {
    if (value.empty()) {
      out += "{}";
      return;
    }
    out += "{\n";
    bool first = true;
    for (const auto& [key, item] : value.items()) {
      if (!first) out += ",\n";
      first = false;
      out += indent;
      AppendString(out, key);
      out += ": ";
      Append(out, item, depth + 1);
    }
    out += "\n" + closing_indent + "}";
  } else if (value.is_array()) {
    if (value.empty()) {
      out += "[]";
      return;
    }
    out += "[\n";
    bool first = true;
    for (const auto& item : value) {
      if (!first) out += ",\n";
      first = false;
      out += indent;
      Append(out, item, depth + 1);
    }
    out += "\n" + closing_indent + "]";
  } else if (value.is_string()) {
    // Strings must not reach dump() below, which by default throws on invalid UTF-8.
    AppendString(out, value.get_ref<const std::string&>());
  } else {
    out += value.dump();  // numbers, booleans and null as nlohmann writes them
  }
}

}  // namespace

std::string JsonText(const nlohmann::ordered_json& value) {
  std::string out;
  Append(out, value, 0);
  return out;
}

}  // namespace metronova_cli
