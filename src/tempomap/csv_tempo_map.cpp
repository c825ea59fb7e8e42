// A tempo map written by hand or by a script: one change per line, "seconds,bpm" or
// "seconds,bpm,beats_per_bar".
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "tempomap/tempo_map.h"

namespace tempomap {
namespace {

// Turns "seconds,bpm[,beats_per_bar]" text into a TempoMap, throwing TempoMapError with the line
// number and byte offset at the first row it cannot accept. ParseCsvTempoMap cuts the text into
// lines; Trim and Fields split each into views of the caller's text, and ParseNumber and
// ParseWhole accept a field when the whole of it is a number. A row that passes becomes a tempo
// change unless it repeats the tempo in force. A change of meter is no error: the first one is
// kept aside and becomes a warning after the last line.
constexpr char kForm[] = "seconds,bpm or seconds,bpm,beats_per_bar";

// The carriage return is dropped at the end alone, so lines ending in CR LF read like lines ending
// in LF.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// Gives at least one field and keeps empty ones: "1,120," yields three, the last empty, which
// ParseWhole then refuses. Quotes have no meaning here, so a comma between them still splits.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t comma = line.find(',');
    fields.push_back(Trim(line.substr(0, comma)));
    if (comma == std::string_view::npos) return fields;
    line.remove_prefix(comma + 1);
  }
}

// The match is exact, case and order included; a heading spelled otherwise is read as a row and
// fails as a bad time.
bool NamesTheColumns(const std::vector<std::string_view>& fields) {
  static constexpr std::string_view kNames[] = {"seconds", "bpm", "beats_per_bar"};
  if (fields.size() < 2 || fields.size() > 3) return false;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i] != kNames[i]) return false;
  }
  return true;
}

// from_chars takes no leading plus, so it is stripped first. The end check refuses "120bpm", where
// parsing stops early, and isfinite refuses "inf" and "nan", which from_chars accepts.
bool ParseNumber(std::string_view text, double& value) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size() &&
         std::isfinite(value);
}

// "4.5" stops at the point and is refused, as is a number too large for int.
bool ParseWhole(std::string_view text, int& value) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

// A field as a message quotes it: its first 200 bytes at most, marked when cut.
std::string Quoted(std::string_view field) {
  constexpr std::size_t kLongest = 200;
  if (field.size() <= kLongest) return "\"" + std::string(field) + "\"";
  // Byte `end` is the first one dropped. While it is a UTF-8 continuation byte the cut moves back,
  // so no character is split: one that starts at byte 199 and runs on past 200 is left out whole.
  std::size_t end = kLongest;
  while (end > 0 && (static_cast<unsigned char>(field[end]) & 0xC0) == 0x80) --end;
  return "\"" + std::string(field.substr(0, end)) + " [...cut]\"";
}

std::string Number(double value) {
  char text[32];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  return ec == std::errc() ? std::string(text, end) : std::string("?");
}

}  // namespace

TempoMap ParseCsvTempoMap(std::string_view text) {
  TempoMap map;
  int line_number = 0;
  bool first_line = true;
  bool meter_changes = false;
  std::string first_meter_change;
  // The meter of the latest row; a row without a third field leaves it as it was, so 4, none, 4 is
  // no change.
  int beats_now = 0;
  bool any_row = false;
  double last_seconds = 0;
  // Spreadsheet programs start their CSV with a UTF-8 byte-order mark; offsets stay the file's.
  std::size_t start = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  while (start < text.size()) {
    const std::size_t newline = text.find('\n', start);
    const std::size_t end = newline == std::string_view::npos ? text.size() : newline;
    const std::string_view line = Trim(text.substr(start, end - start));
    const std::string where =
        "line " + std::to_string(++line_number) + " (byte " + std::to_string(start) + ")";
    // Moves on before any `continue` below can skip the rest; `where` already holds the old
    // offset.
    start = end + 1;
    if (line.size() > kLongestCsvLine) {
      throw TempoMapError(where + ": a line of " + std::to_string(line.size()) + " bytes, " +
                          "longer than the " + std::to_string(kLongestCsvLine) + " a tempo " +
                          "change takes; the file is not a tempo map of " + kForm);
    }
    // Skipped lines still count in line_number but leave first_line set, so column names may
    // follow comments.
    if (line.empty() || line.front() == '#') continue;
    const std::vector<std::string_view> fields = Fields(line);
    if (first_line && NamesTheColumns(fields)) {
      first_line = false;
      continue;
    }
    first_line = false;
    const auto fail = [&](const std::string& what) -> TempoMapError {
      return TempoMapError(where + ": " + what);
    };
    if (fields.size() < 2 || fields.size() > 3) {
      throw fail("expected " + std::string(kForm) + ", found " + std::to_string(fields.size()) +
                 (fields.size() == 1 ? " field" : " fields"));
    }
    double seconds = 0, bpm = 0;
    if (!ParseNumber(fields[0], seconds)) {
      throw fail(Quoted(fields[0]) + " is not a time in seconds; expected " + kForm);
    }
    if (!ParseNumber(fields[1], bpm) || !(bpm > 0)) {
      throw fail(Quoted(fields[1]) + " is not a BPM above 0; expected " + kForm);
    }
    // Compared with the last row, not the last change kept: after 0,120 and 10,120 a row at 5 s is
    // refused, although the second row added no change.
    if (any_row && !(last_seconds < seconds)) {
      throw fail(Number(seconds) + " s does not come after " + Number(last_seconds) +
                 " s on the line before; list the changes in time order, each time once");
    }
    any_row = true;
    last_seconds = seconds;
    if (fields.size() == 3) {
      int beats = 0;
      if (!ParseWhole(fields[2], beats) || beats < 1) {
        throw fail(Quoted(fields[2]) + " is not a whole number of beats per bar " +
                   "of at least 1; expected " + kForm);
      }
      // No change is stored yet, so this is the first row, and its meter becomes the map's.
      if (map.changes.empty()) {
        map.beats_per_bar = beats;
        map.beats_per_bar_source = where;
      } else if (beats != beats_now && !meter_changes) {
        meter_changes = true;
        first_meter_change = "the meter changes to " + std::to_string(beats) + " beats per " +
                             "bar at " + Number(seconds) + " s (" + where + ")";
      }
      beats_now = beats;
    } else if (map.changes.empty()) {
      beats_now = map.beats_per_bar;
    }
    // Must come after the meter check above, or 8,120,3 following 0,120,4 would lose its warning.
    if (!map.changes.empty() && map.changes.back().bpm == bpm) continue;
    if (map.changes.size() == kMostTempoEvents) {
      throw fail("more than " + std::to_string(kMostTempoEvents) + " tempo changes, far more " +
                 "than a song's tempo map holds; the file is not a tempo map");
    }
    map.changes.push_back({seconds, bpm, where});
  }
  // Reached by an empty text and by one with nothing but comments or column names.
  if (map.changes.empty()) {
    throw TempoMapError("byte " + std::to_string(text.size()) + ": the file holds no tempo " +
                        "change; write one per line as " + kForm);
  }
  if (meter_changes) {
    map.warnings.push_back(first_meter_change + ", but the dial counts every bar in one meter: " +
                           "it counts the whole song in " + std::to_string(map.beats_per_bar) +
                           " beats per bar");
  }
  return map;
}

}  // namespace tempomap
