/*
 * Turns the text of --set and --key into values of the host's parameters. Both options take the
 * same path: the argument is cut at its equals sign, the label is looked up in the panel, and the
 * text is read by the rules of that parameter's kind and range. A --key list is first cut into
 * time and value pairs, and a hold mark is taken off each value before it is read. The store is
 * written only after the whole argument has been read, so a bad one throws and changes nothing.
 */
#include "cli/scene/param_values.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <vector>

#include "cli/options/option_error.h"
#include "cli/support/nearest_name.h"
#include "cli/support/numbers.h"
#include "refhost/error.h"
#include "refhost/param_store.h"
#include "refhost/text.h"

namespace metronova_cli {
namespace {

using refhost::InputError;
using refhost::ParamKind;
using refhost::ParamValue;

// A point's coordinates travel as 16.16 fixed point in 32 bits.
constexpr double kPointLimit = 32767.0;

// Strips spaces and tabs only; other white space stays in the text.
std::string Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return std::string(text);
}

// to_chars without a precision gives the shortest decimal that reads back to the same double, so
// 0.5 prints as 0.5 and not with trailing zeros.
std::string Number(double value) {
  char text[32];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  return ec == std::errc() ? std::string(text, end) : std::string("?");
}

// `entry` is borrowed from the host's panel and must not be used after the host is gone.
struct ParamTarget {
  int index;
  const refhost::PanelEntry* entry;
};

// Resolves a label to its index and panel entry. An unknown label raises an error with a near
// match when DidYouMean finds one, otherwise with a pointer to the params command.
ParamTarget FindParam(refhost::Host& host, const std::string& option, const std::string& argument,
                      const std::string& label) {
  const auto index = host.params().FindLabel(label);
  if (!index) {
    std::vector<std::string> labels;
    for (int i = 0; i < host.params().size(); ++i) labels.push_back(host.params().entry(i).label);
    const std::string hint = DidYouMean(label, labels);
    throw OptionError(option, argument,
                      "no parameter is labelled \"" + label + "\"" +
                          (hint.empty() ? " (see metronova params)" : hint));
  }
  const refhost::PanelEntry& entry = host.params().entry(*index);
  // Groups have labels too, so the lookup can find one; it is refused here, before a value is
  // parsed for it.
  if (!host.params().HasValue(*index)) {
    throw OptionError(option, argument,
                      "\"" + entry.label + "\" is a group and holds " + "no value");
  }
  return {*index, &entry};
}

std::string RangeText(double lo, double hi) { return Number(lo) + " to " + Number(hi); }

// A float slider's bounds are single-precision numbers widened: shown as the shortest decimal
// that reads back to the same float (0.1, not 0.10000000149011612).
std::string FloatText(double value) {
  char text[32];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, float(value));
  return ec == std::errc() ? std::string(text, end) : std::string("?");
}

// Whether a typed decimal means the single-precision bound: it rounds to the same float.
bool SameFloat(double typed, double bound) {
  // The size test comes first because converting a double beyond the float range to float is
  // undefined.
  constexpr double kFloatMax = 3.4028234663852886e38;
  return std::fabs(typed) <= kFloatMax && float(typed) == float(bound);
}

// Reads `text` by the kind of the target. Numbers, the popup's position and the checkbox state go
// into v[0]; colors and points fill further slots. Text that does not fit throws an error that
// states what is accepted.
ParamValue ParseValue(const ParamTarget& target, const std::string& option,
                      const std::string& argument, const std::string& text) {
  const refhost::PanelEntry& e = *target.entry;
  // "Size takes a number from 1 to 100"; from a project, "expected a number from 1 to 100".
  const auto takes = [&](const std::string& accepted) {
    return OptionError(option, argument, e.label + " takes " + accepted, "expected " + accepted);
  };
  ParamValue value;
  switch (e.kind) {
    case ParamKind::kFloatSlider: {
      const double lo = e.def.u.fs_d.valid_min, hi = e.def.u.fs_d.valid_max;
      auto v = ParseNumber(text);
      // "0.1" at a bound of 0.1f means the bound, as the panel shows it.
      if (v && SameFloat(*v, lo)) v = lo;
      // The upper bound needs this when the float lies below the decimal: 0.7f widens to
      // 0.699999988, so a typed 0.7 would otherwise count as too large.
      if (v && SameFloat(*v, hi)) v = hi;
      if (!v || *v < lo || *v > hi) {
        throw takes("a number from " + FloatText(lo) + " to " + FloatText(hi));
      }
      value.v[0] = *v;
      return value;
    }
    case ParamKind::kIntSlider: {
      const double lo = e.def.u.sd.valid_min, hi = e.def.u.sd.valid_max;
      const auto v = ParseInteger(text);
      // Compared as doubles, so a number too big for the slider is refused rather than cut down to
      // fit.
      if (!v || double(*v) < lo || double(*v) > hi) {
        throw takes("a whole number from " + RangeText(lo, hi));
      }
      value.v[0] = double(*v);
      return value;
    }
    case ParamKind::kPopup: {
      const int count = int(e.popup_items.size());
      // Text that reads as a whole number is taken as a position only: with three items, 5 goes
      // straight to the error and is not tried as a name.
      if (const auto v = ParseInteger(text)) {
        if (*v >= 1 && *v <= count) {
          value.v[0] = double(*v);
          return value;
        }
      } else {
        for (int i = 0; i < count; ++i) {
          if (refhost::EqualIgnoringCase(e.popup_items[std::size_t(i)], text)) {
            // Popup values count from 1, so the item at index 0 is stored as 1. The first match
            // wins if names repeat.
            value.v[0] = i + 1;
            return value;
          }
        }
      }
      std::string items;
      for (const std::string& item : e.popup_items)
        items += (items.empty() ? "\"" : ", \"") + item + "\"";
      throw takes("one of " + items + " or its number 1 to " + std::to_string(count));
    }
    case ParamKind::kCheckbox: {
      const std::string t = refhost::LowerAscii(text);
      // The comma operator stores the number first and then returns the whole value.
      if (t == "on" || t == "1") return value.v[0] = 1, value;
      if (t == "off" || t == "0") return value.v[0] = 0, value;
      throw takes("on, off, 1 or 0");
    }
    case ParamKind::kColor: {
      const auto rgb = ParseRgb(text);
      if (!rgb) throw takes("#RRGGBB or R,G,B with each part 0 to 255");
      for (int i = 0; i < 3; ++i) value.v[i] = (*rgb)[std::size_t(i)];
      // The accepted forms have three parts, so the fourth slot is fixed at 255.
      value.v[3] = 255;
      return value;
    }
    case ParamKind::kPoint: {
      // Cut at the first comma, so 1,2,3 leaves "2,3" as the text of Y. Without a comma both parts
      // stay empty and the error below is raised.
      const std::size_t comma = text.find(',');
      const auto x = comma == std::string::npos
                         ? std::nullopt
                         : ParseNumber(Trim(std::string_view(text).substr(0, comma)));
      const auto y = comma == std::string::npos
                         ? std::nullopt
                         : ParseNumber(Trim(std::string_view(text).substr(comma + 1)));
      // 32767 times 65536 is 2147418112, which fits a signed 32-bit number; 32768 would give
      // 2147483648, one too many.
      if (!x || !y || std::fabs(*x) > kPointLimit || std::fabs(*y) > kPointLimit) {
        throw takes("X,Y in layer pixels, each from " + RangeText(-kPointLimit, kPointLimit));
      }
      value.v[0] = *x;
      value.v[1] = *y;
      return value;
    }
    default: throw OptionError(option, argument, "\"" + e.label + "\" holds no value");
  }
}

// Only the first equals sign separates, so a value may contain more of them but a label cannot. An
// empty value passes, and the later parsing decides on it.
std::pair<std::string, std::string> SplitAssignment(const std::string& option,
                                                    const std::string& argument, const char* form) {
  const std::size_t eq = argument.find('=');
  if (eq == std::string::npos || eq == 0) {
    throw OptionError(option, argument, std::string("expected ") + form);
  }
  return {Trim(std::string_view(argument).substr(0, eq)),
          Trim(std::string_view(argument).substr(eq + 1))};
}

}  // namespace

void ApplySet(refhost::Host& host, const std::string& argument) {
  const auto [label, text] = SplitAssignment("--set", argument, "LABEL=VALUE");
  const ParamTarget target = FindParam(host, "--set", argument, label);
  host.params().SetValue(target.index, ParseValue(target, "--set", argument, text));
}

namespace {

// A value ending in "h" is a hold key: it stays until the next key. A popup item that itself
// ends in "h" is matched whole first.
std::pair<std::string, refhost::KeyInterpolation> SplitHoldSuffix(const refhost::PanelEntry& e,
                                                                  const std::string& text) {
  using refhost::KeyInterpolation;
  if (text.empty() || (text.back() != 'h' && text.back() != 'H')) {
    return {text, KeyInterpolation::kLinear};
  }
  for (const std::string& item : e.popup_items) {
    if (refhost::EqualIgnoringCase(item, text)) return {text, KeyInterpolation::kLinear};
  }
  // 120h becomes 120 with a hold. For a popup item "Smooth", the text Smooth stays linear and
  // Smoothh holds it.
  return {Trim(std::string_view(text).substr(0, text.size() - 1)), KeyInterpolation::kHold};
}

// "T:V,T:V,..." where a value may itself hold commas (colors R,G,B and points X,Y): a part
// without a colon continues the value before it.
}  // namespace

// Works in two passes: the list is cut into time and value texts, then each pair is parsed and
// checked. For a color, 0:255,0,0,2:0,0,255 first becomes the pairs 0 with 255,0,0 and 2 with
// 0,0,255.
void ApplyKey(refhost::Host& host, const std::string& argument) {
  const char* form = "LABEL=T:V,T:V,... with times in seconds, Vh for a hold key";
  const auto [label, list] = SplitAssignment("--key", argument, form);
  const ParamTarget target = FindParam(host, "--key", argument, label);
  if (!host.params().CanKeyframe(target.index)) {
    throw OptionError("--key", argument, "\"" + target.entry->label + "\" cannot change over time");
  }
  std::vector<std::pair<std::string, std::string>> parts;  // time text, value text
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = list.find(',', start);
    // On the last part `comma` is npos, so the count is huge and substr stops at the end of the
    // list. `start` is at most the list's length, which substr accepts.
    const std::string part = Trim(std::string_view(list).substr(start, comma - start));
    // A wholly empty list is let through here, to get the plain "expected" error below instead of
    // one about commas.
    if (part.empty() && !(start == 0 && comma == std::string::npos)) {
      throw OptionError("--key", argument,
                        std::string("") +
                            (comma == std::string::npos ? "a comma ends the list"
                             : start == 0               ? "a comma starts the list"
                                                        : "two commas with nothing between them") +
                            "; expected " + form);
    }
    const std::size_t colon = part.find(':');
    if (colon != std::string::npos) {
      parts.emplace_back(Trim(std::string_view(part).substr(0, colon)),
                         Trim(std::string_view(part).substr(colon + 1)));
    } else if (!parts.empty()) {
      // Parts were trimmed, so "10, 20" is joined again as "10,20".
      parts.back().second += "," + part;
    } else {
      throw OptionError("--key", argument, std::string("expected ") + form);
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  std::vector<refhost::Keyframe> keys;
  for (const auto& [time_text, value_text] : parts) {
    const auto seconds = ParseNumber(time_text);
    if (!seconds) {
      throw OptionError("--key", argument,
                        "\"" + time_text + "\" is not a time in seconds; expected " + form);
    }
    // Written as a negated less-than so that equal times are refused as well as falling ones.
    if (!keys.empty() && !(keys.back().seconds < *seconds)) {
      throw OptionError("--key", argument,
                        std::string("keyframe times must increase, each used ") + "once (" +
                            Number(*seconds) + " s follows " + Number(keys.back().seconds) + " s)");
    }
    const auto [held_text, interpolation] = SplitHoldSuffix(*target.entry, value_text);
    // Catches 0:h, where nothing is left once the mark is taken off.
    if (interpolation == refhost::KeyInterpolation::kHold && held_text.empty()) {
      throw OptionError("--key", argument,
                        std::string("the hold mark h follows a value, e.g. ") + "0:120h");
    }
    keys.push_back({*seconds, ParseValue(target, "--key", argument, held_text), interpolation});
  }
  host.params().SetKeyframes(target.index, std::move(keys));
}

}  // namespace metronova_cli
