/*
 * Turns the text of the scene options into numbers, then opens a plugin host set up to match them.
 * AddSceneOptions binds the command line to a SceneOptions, BuildScene checks it and works out
 * sizes, ticks and faults without touching a host, and OpenScene loads the module, sets up its
 * panel and applies the scene. --set and --key wait until OpenScene, because their labels and
 * ranges come from the panel the module builds. Input that cannot be read raises an InputError
 * that names the option, while a module that fails its setup calls raises a RuntimeError.
 * OpenScene expects the Scene that BuildScene made from the same options.
 */
#include "cli/scene_options.h"

#include <charconv>
#include <cmath>
#include <numeric>
#include <optional>
#include <string_view>

#include "cli/cli_support.h"
#include "cli/module_probe.h"
#include "cli/tempo_map_option.h"
#include "refhost/effect_params.h"
#include "refhost/error.h"
#include "refhost/layer_model.h"
#include "refhost/param_store.h"
#include "refhost/text.h"

namespace metronova_cli {
namespace {

using refhost::InputError;
using refhost::ParamKind;
using refhost::ParamValue;

// Limits of the host's signed 32-bit times and steps and of its unsigned 32-bit scale. They are
// held as long long so that a parsed number is compared before it is narrowed.
constexpr long long kLongMax = 2147483647;
constexpr long long kLongMin = -2147483648LL;
constexpr long long kScaleMax = 4294967295LL;
// A point's coordinates travel as 16.16 fixed point in 32 bits.
constexpr double kPointLimit = 32767.0;

// Takes the whole text or nothing: no blanks are skipped and no unit may follow the number, so
// callers trim first where blanks are allowed.
std::optional<double> ParseDouble(std::string_view text) {
  // std::from_chars accepts a leading minus but not a plus, so the plus is dropped here.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses "5s", where from_chars stops after the 5. The finite check is needed
  // because from_chars also reads "inf" and "nan".
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
      !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// Seconds as the host's time value at `scale`, floor(seconds × scale + 0.5); none when the text
// is not a number or the ticks do not fit 32 bits.
std::optional<A_long> TicksOf(const std::string& text, A_u_long scale) {
  const auto seconds = ParseDouble(text);
  if (!seconds) return std::nullopt;
  // Halves round upwards, for negative times too: at scale 1, 2.5 gives 3 and -2.5 gives -2. At
  // scale 0 any finite time gives 0 ticks.
  const double ticks = std::floor(*seconds * double(scale) + 0.5);
  // Compared as doubles before the cast, since converting a double that does not fit the integer
  // type is undefined.
  if (ticks < double(kLongMin) || ticks > double(kLongMax)) return std::nullopt;
  return A_long(ticks);
}

std::string Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return std::string(text);
}

// Shortest decimal that reads back to the same double, so 30.0 is shown as 30 in messages.
std::string Number(double value) {
  char text[32];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  return ec == std::errc() ? std::string(text, end) : std::string("?");
}

std::string Quoted(const std::string& option, const std::string& argument) {
  return option + " \"" + argument + "\"";
}

// A frame rate as the host counts it: scale ticks per second and step ticks per frame, so frames
// per second are scale / step.
struct Rate {
  A_u_long scale;
  A_long step;
};

// 30 -> 30/1; 30000/1001 as given; a decimal as its exact fraction, except that the NTSC
// rates written with two or three decimals (29.97, 23.976, 59.94, ...) mean N*1000/1001.
std::optional<Rate> ParseRate(const std::string& text) {
  long long num = 0, den = 0;
  // A fraction keeps its terms unreduced, because they become the time scale and step themselves:
  // 60/2 gives scale 60 and step 2, not 30 and 1.
  if (const auto slash = text.find('/'); slash != std::string::npos) {
    const auto n = ParseInteger(std::string_view(text).substr(0, slash));
    const auto d = ParseInteger(std::string_view(text).substr(slash + 1));
    if (!n || !d) return std::nullopt;
    num = *n;
    den = *d;
  } else if (const auto whole = ParseInteger(text)) {
    num = *whole;
    den = 1;
  } else {
    const auto dot = text.find('.');
    // At most six decimals, which keeps den at 1000000 or below and the products further down
    // within 64 bits.
    if (dot == std::string::npos || text.size() - dot - 1 > 6) return std::nullopt;
    // With the dot taken out the digits are the numerator and the decimals set the power of ten:
    // 12.5 becomes 125/10, then 25/2. A sign or a second dot is still among the digits and fails
    // the next test.
    const std::string digits = text.substr(0, dot) + text.substr(dot + 1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) {
      return std::nullopt;
    }
    const auto n = ParseInteger(digits);
    if (!n) return std::nullopt;
    num = *n;
    den = 1;
    for (std::size_t i = dot + 1; i < text.size(); ++i) den *= 10;
    // Reduced to lowest terms, so that 12.50 and 12.5 give the same scale and step.
    const long long g = std::gcd(num, den);
    if (g > 0) num /= g, den /= g;
    // The NTSC rates as they are usually written: N x 1000/1001.
    constexpr struct {
      long long num, den;
      A_u_long scale;
    } kNtsc[] = {{23976, 1000, 24000},
                 {2997, 100, 30000},
                 {47952, 1000, 48000},
                 {5994, 100, 60000},
                 {11988, 100, 120000}};
    for (const auto& ntsc : kNtsc) {
      // Cross-multiplied, so that the reduced fraction matches the table's unreduced one: 23.976
      // is 2997/125 by now, and 2997 * 1000 equals 23976 * 125. The bound on num comes first to
      // keep the product from overflowing.
      if (num <= kScaleMax && num * ntsc.den == ntsc.num * den) return Rate{ntsc.scale, 1001};
    }
  }
  // Shared by all three spellings: zero and negative rates end here, as do terms too large for the
  // fields of Rate.
  if (num < 1 || num > kScaleMax || den < 1 || den > kLongMax) return std::nullopt;
  return Rate{A_u_long(num), A_long(den)};
}

// ---- parameter values ----

struct ParamTarget {
  // The parameter's place in the store, which the setters take, and its panel entry, which tells
  // how to read a value. The entry is borrowed from the host, so a target must not outlive the
  // host's panel.
  int index;
  const refhost::PanelEntry* entry;
};

// Looks the label up and refuses a group, so that callers get a parameter that can hold a value.
// The option and argument are passed along for the messages.
ParamTarget FindParam(refhost::Host& host, const std::string& option, const std::string& argument,
                      const std::string& label) {
  const auto index = host.params().FindLabel(label);
  if (!index) {
    throw InputError(Quoted(option, argument) + ": no parameter is labelled \"" + label +
                     "\" (see metronova params)");
  }
  const refhost::PanelEntry& entry = host.params().entry(*index);
  if (!host.params().HasValue(*index)) {
    throw InputError(Quoted(option, argument) + ": \"" + entry.label + "\" is a group and holds " +
                     "no value");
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
  // The largest finite float. The magnitude is tested before the cast, because narrowing a double
  // beyond the float range is undefined.
  constexpr double kFloatMax = 3.4028234663852886e38;
  return std::fabs(typed) <= kFloatMax && float(typed) == float(bound);
}

// Reads one value by the parameter's kind and does not touch the host, so --set and --key can both
// check their text before they store anything. A number, popup item or checkbox goes in v[0], a
// point in v[0] and v[1], and a color in v[0] to v[2] with v[3] fixed.
ParamValue ParseValue(const ParamTarget& target, const std::string& option,
                      const std::string& argument, const std::string& text) {
  const refhost::PanelEntry& e = *target.entry;
  const std::string where = Quoted(option, argument) + ": " + e.label + " takes ";
  ParamValue value;
  switch (e.kind) {
    case ParamKind::kFloatSlider: {
      const double lo = e.def.u.fs_d.valid_min, hi = e.def.u.fs_d.valid_max;
      auto v = ParseDouble(text);
      // "0.1" at a bound of 0.1f means the bound, as the panel shows it.
      if (v && SameFloat(*v, lo)) v = lo;
      // The upper bound needs the same care: 0.7f widens to about 0.69999999, so a typed 0.7 would
      // count as above it.
      if (v && SameFloat(*v, hi)) v = hi;
      if (!v || *v < lo || *v > hi) {
        // Bounds are printed with FloatText, and SameFloat accepts them when they are typed back
        // as printed.
        throw InputError(where + "a number from " + FloatText(lo) + " to " + FloatText(hi));
      }
      value.v[0] = *v;
      return value;
    }
    case ParamKind::kIntSlider: {
      const double lo = e.def.u.sd.valid_min, hi = e.def.u.sd.valid_max;
      const auto v = ParseInteger(text);
      if (!v || double(*v) < lo || double(*v) > hi) {
        throw InputError(where + "a whole number from " + RangeText(lo, hi));
      }
      value.v[0] = double(*v);
      return value;
    }
    case ParamKind::kPopup: {
      const int count = int(e.popup_items.size());
      // A whole number is taken as an item's number, counted from 1, and is not tried as an item's
      // name. Any other text is compared with the names.
      if (const auto v = ParseInteger(text)) {
        if (*v >= 1 && *v <= count) {
          value.v[0] = double(*v);
          return value;
        }
      } else {
        for (int i = 0; i < count; ++i) {
          if (refhost::EqualIgnoringCase(e.popup_items[std::size_t(i)], text)) {
            // The loop counts from 0 and the stored value from 1, so the second item is stored as
            // 2. The first match wins if two items share a name.
            value.v[0] = i + 1;
            return value;
          }
        }
      }
      std::string items;
      for (const std::string& item : e.popup_items)
        items += (items.empty() ? "\"" : ", \"") + item + "\"";
      throw InputError(where + "one of " + items + " or its number 1 to " + std::to_string(count));
    }
    case ParamKind::kCheckbox: {
      const std::string t = refhost::LowerAscii(text);
      // The comma expression stores the number and then returns the whole ParamValue.
      if (t == "on" || t == "1") return value.v[0] = 1, value;
      if (t == "off" || t == "0") return value.v[0] = 0, value;
      throw InputError(where + "on, off, 1 or 0");
    }
    case ParamKind::kColor: {
      const std::string form = where + "#RRGGBB or R,G,B with each part 0 to 255";
      // Neither form can give a fourth part, so it is set to 255 for both.
      value.v[3] = 255;
      if (!text.empty() && text.front() == '#') {
        // Length and digits are checked before std::stoi, which would otherwise throw its own
        // exception or accept a sign or a blank. #FF8000 then reads as 255, 128, 0.
        if (text.size() != 7 ||
            text.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos) {
          throw InputError(form);
        }
        for (int i = 0; i < 3; ++i)
          value.v[i] = std::stoi(text.substr(std::size_t(1 + 2 * i), 2), nullptr, 16);
        return value;
      }
      std::size_t start = 0;
      for (int i = 0; i < 3; ++i) {
        const std::size_t comma = text.find(',', start);
        // The first two parts must be followed by a comma and the third must not, so both "1,2"
        // and "1,2,3,4" are refused.
        if ((i < 2) == (comma == std::string::npos)) throw InputError(form);
        // On the last part comma is npos, and the difference is still larger than the rest of the
        // text, so substr takes everything up to the end.
        const auto part = ParseInteger(Trim(std::string_view(text).substr(start, comma - start)));
        if (!part || *part < 0 || *part > 255) throw InputError(form);
        value.v[i] = double(*part);
        start = comma + 1;
      }
      return value;
    }
    case ParamKind::kPoint: {
      const std::string form =
          where + "X,Y in layer pixels, each from " + RangeText(-kPointLimit, kPointLimit);
      // Split at the first comma. A third coordinate stays in the Y text, where ParseDouble
      // refuses it.
      const std::size_t comma = text.find(',');
      if (comma == std::string::npos) throw InputError(form);
      const auto x = ParseDouble(Trim(std::string_view(text).substr(0, comma)));
      const auto y = ParseDouble(Trim(std::string_view(text).substr(comma + 1)));
      if (!x || !y || std::fabs(*x) > kPointLimit || std::fabs(*y) > kPointLimit) {
        throw InputError(form);
      }
      value.v[0] = *x;
      value.v[1] = *y;
      return value;
    }
    // Kinds without a value of their own are refused here as well, should one get past the check
    // in FindParam.
    default: throw InputError(Quoted(option, argument) + ": \"" + e.label + "\" holds no value");
  }
}

// Splits at the first equals sign, so a value may contain one but a label may not. An empty value
// passes and is left for the caller's parsing to judge.
std::pair<std::string, std::string> SplitAssignment(const std::string& option,
                                                    const std::string& argument, const char* form) {
  const std::size_t eq = argument.find('=');
  if (eq == std::string::npos || eq == 0) {
    throw InputError(Quoted(option, argument) + ": expected " + form);
  }
  return {Trim(std::string_view(argument).substr(0, eq)),
          Trim(std::string_view(argument).substr(eq + 1))};
}

void ApplySet(refhost::Host& host, const std::string& argument) {
  const auto [label, text] = SplitAssignment("--set", argument, "LABEL=VALUE");
  const ParamTarget target = FindParam(host, "--set", argument, label);
  // The value is parsed before SetValue is called, so a refused argument leaves the parameter as
  // it was.
  host.params().SetValue(target.index, ParseValue(target, "--set", argument, text));
}

// A value ending in "h" is a hold key: it stays until the next key. A popup item that itself
// ends in "h" is matched whole first.
std::pair<std::string, refhost::KeyInterpolation> SplitHoldSuffix(const refhost::PanelEntry& e,
                                                                  const std::string& text) {
  using refhost::KeyInterpolation;
  // No hold mark, so the key runs linearly to the next one.
  if (text.empty() || (text.back() != 'h' && text.back() != 'H')) {
    return {text, KeyInterpolation::kLinear};
  }
  // With an item "Arch", the text "Arch" is that item on a linear key, and "Archh" is the same
  // item held.
  for (const std::string& item : e.popup_items) {
    if (refhost::EqualIgnoringCase(item, text)) return {text, KeyInterpolation::kLinear};
  }
  // Takes off one letter and any blanks before it: "120 h" gives "120". A bare "h" gives an empty
  // text, which ApplyKey refuses.
  return {Trim(std::string_view(text).substr(0, text.size() - 1)), KeyInterpolation::kHold};
}

// "T:V,T:V,..." where a value may itself hold commas (colors R,G,B and points X,Y): a part
// without a colon continues the value before it.
void ApplyKey(refhost::Host& host, const std::string& argument) {
  const char* form = "LABEL=T:V,T:V,... with times in seconds, Vh for a hold key";
  const auto [label, list] = SplitAssignment("--key", argument, form);
  const ParamTarget target = FindParam(host, "--key", argument, label);
  // Checked before the list is read, so that a parameter that cannot be animated is reported as
  // such whatever its keys look like.
  if (!host.params().CanKeyframe(target.index)) {
    throw InputError(Quoted("--key", argument) + ": \"" + target.entry->label +
                     "\" cannot change over time");
  }
  // Kept as text until the whole list is split, since a value is not complete until the next part
  // with a colon or the end of the list.
  std::vector<std::pair<std::string, std::string>> parts;  // time text, value text
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = list.find(',', start);
    const std::string part = Trim(std::string_view(list).substr(start, comma - start));
    // A list that is empty altogether is let through here, because no comma is at fault. It has no
    // colon either and ends in the plain "expected" error below.
    if (part.empty() && !(start == 0 && comma == std::string::npos)) {
      throw InputError(Quoted("--key", argument) + ": " +
                       (comma == std::string::npos ? "a comma ends the list"
                        : start == 0               ? "a comma starts the list"
                                                   : "two commas with nothing between them") +
                       "; expected " + form);
    }
    const std::size_t colon = part.find(':');
    if (colon != std::string::npos) {
      // For 0:255,0,0,1:0,0,255 the parts with a colon open the keys at 0 and 1, and the others
      // are joined on, leaving "0" with "255,0,0" and "1" with "0,0,255".
      parts.emplace_back(Trim(std::string_view(part).substr(0, colon)),
                         Trim(std::string_view(part).substr(colon + 1)));
    } else if (!parts.empty()) {
      // The comma is put back, so that ParseValue sees the value as it was typed.
      parts.back().second += "," + part;
    } else {
      // The first part must carry a time, as there is no earlier value for it to continue.
      throw InputError(Quoted("--key", argument) + ": expected " + form);
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  std::vector<refhost::Keyframe> keys;
  for (const auto& [time_text, value_text] : parts) {
    const auto seconds = ParseDouble(time_text);
    if (!seconds) {
      throw InputError(Quoted("--key", argument) + ": \"" + time_text +
                       "\" is not a time in seconds; expected " + form);
    }
    // Keys must come in strictly rising order. They are not sorted, so an equal or earlier time is
    // an error that shows both times.
    if (!keys.empty() && !(keys.back().seconds < *seconds)) {
      throw InputError(Quoted("--key", argument) + ": keyframe times must increase, each used " +
                       "once (" + Number(*seconds) + " s follows " + Number(keys.back().seconds) +
                       " s)");
    }
    const auto [held_text, interpolation] = SplitHoldSuffix(*target.entry, value_text);
    // Caught before ParseValue, whose message would describe the parameter's range and not the
    // misplaced mark.
    if (interpolation == refhost::KeyInterpolation::kHold && held_text.empty()) {
      throw InputError(Quoted("--key", argument) + ": the hold mark h follows a value, e.g. " +
                       "0:120h");
    }
    keys.push_back({*seconds, ParseValue(target, "--key", argument, held_text), interpolation});
  }
  // Reached once all keys have parsed, so a bad key leaves the parameter untouched. The list holds
  // at least one key, since the first part either opens one or throws.
  host.params().SetKeyframes(target.index, std::move(keys));
}

// Shown in both the --fault help and the error text. It must be kept in step with the names
// ParseFaults compares.
constexpr char kFaultForms[] =
    "reject-add-param=N, fail-checkout=INDEX[@now|@other], no-aegp-suites, no-layer-suite, "
    "no-effect-layer, null-effect-layer, layer-offset-scale-0, "
    "throw-from-pixel-format=error|memory|other";

// Faults add up over repeated options, but where two set the same field the later one wins, as
// with no-effect-layer and null-effect-layer. more_forms, which may be null, extends the error
// text and adds nothing to what is accepted here.
SceneFaults ParseFaults(const std::vector<std::string>& given, const char* more_forms) {
  SceneFaults f;
  for (const std::string& argument : given) {
    const std::size_t eq = argument.find('=');
    const std::string name = argument.substr(0, eq);
    // A name without an equals sign gets an empty argument. The plain switches test for that, so
    // no-layer-suite=1 is refused.
    const std::string arg = eq == std::string::npos ? "" : argument.substr(eq + 1);
    // Builds the error without throwing it, so that each throw stays visible in the branches
    // below.
    auto bad = [&] {
      return InputError(Quoted("--fault", argument) + ": expected one of " + kFaultForms +
                        (more_forms != nullptr ? std::string(", ") + more_forms : ""));
    };
    if (name == "reject-add-param") {
      const auto n = ParseInteger(arg);
      // The upper bound keeps the cast to int in range. This count starts at 1, while the
      // fail-checkout index below may be 0.
      if (!n || *n < 1 || *n > kLongMax) throw bad();
      f.reject_add_param = int(*n);
    } else if (name == "fail-checkout") {
      const std::size_t at = arg.find('@');
      const auto index = ParseInteger(arg.substr(0, at));
      if (!index || *index < 0 || *index > kLongMax) throw bad();
      f.fail_checkout = int(*index);
      // "3@now" gives index 3 and "now". Without a qualifier the text is empty, which means the
      // checkout fails at all times.
      const std::string when = at == std::string::npos ? "" : arg.substr(at + 1);
      using When = refhost::ParamFaults::When;
      if (when.empty()) f.fail_checkout_when = When::kAlways;
      else if (when == "now") f.fail_checkout_when = When::kAtCurrentTime;
      else if (when == "other") f.fail_checkout_when = When::kAtOtherTimes;
      else throw bad();
    } else if (name == "no-aegp-suites" && arg.empty()) {
      f.no_aegp_suites = true;
    } else if (name == "no-layer-suite" && arg.empty()) {
      f.no_layer_suite = true;
    } else if (name == "no-effect-layer" && arg.empty()) {
      f.effect_layer = refhost::LayerModel::EffectLayer::kMissing;
    } else if (name == "null-effect-layer" && arg.empty()) {
      f.effect_layer = refhost::LayerModel::EffectLayer::kNullHandle;
    } else if (name == "layer-offset-scale-0" && arg.empty()) {
      f.offset_scale_zero = true;
    } else if (name == "throw-from-pixel-format") {
      using Kind = refhost::ThrowKind;
      if (arg == "error") f.pixel_format_throws = Kind::kHostError;
      else if (arg == "memory") f.pixel_format_throws = Kind::kOutOfMemory;
      else if (arg == "other") f.pixel_format_throws = Kind::kOther;
      else throw bad();
    } else {
      throw bad();
    }
  }
  return f;
}

}  // namespace

// CLI11 keeps references to the fields of o and fills them when it parses, so o must stay in place
// until then. Ranges are checked later, in BuildScene and OpenScene.
void AddSceneOptions(CLI::App& command, SceneOptions& o) {
  command.add_option("--module", o.module,
                     "The module file (default: the one beside this program)");
  command.add_option("--layer", o.layer, "The input layer's size, WxH (default 1920x1080)");
  command.add_option("--fps", o.fps,
                     "Frame rate: 30, 24, 29.97 (= 30000/1001) or N/D (time scale N, step D)");
  command.add_option("--time-scale", o.time_scale, "The host's ticks per second (overrides --fps)");
  command.add_option("--time-step", o.time_step,
                     "The host's ticks per frame, 0 or below allowed (overrides --fps)");
  auto* time = command.add_option("--time", o.time, "Current time in seconds (default 0)");
  auto* frame = command.add_option("--frame", o.frame, "Current time as a frame number");
  // The command line cannot carry both, so BuildScene can test --time and then --frame without
  // having to rank them.
  time->excludes(frame);
  frame->excludes(time);
  command.add_option("--layer-offset", o.layer_offset,
                     "Seconds from the composition's start to the layer's start (default 0)");
  // A vector option would by default also take the arguments that follow it. One value per use,
  // with all uses kept, makes --set repeatable in the order given; --key and --fault are set up
  // the same way.
  command.add_option("--set", o.sets, "A parameter value, \"LABEL=VALUE\" (repeatable)")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  command
      .add_option("--key", o.keys,
                  "Keyframes, \"LABEL=T:V,T:V,...\" with T in seconds; a value ending in h "
                  "(0:120h) holds until the next key")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  command
      .add_option("--fault", o.faults, std::string("A host fault to inject, one of ") + kFaultForms)
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  command.add_option("--tempo-map", o.tempo_map, kTempoMapHelp);
}

// The frame step serves as the local step too, so the layer's time advances at the composition's
// rate.
refhost::InDataOptions Scene::InData() const {
  refhost::InDataOptions in;
  in.current_time = current_time;
  in.time_step = time_step;
  in.local_time_step = time_step;
  in.time_scale = time_scale;
  in.width = layer_width;
  in.height = layer_height;
  return in;
}

// The steps are ordered by need: the rate gives scale and step, the overrides replace them, and
// the current time and layer offset are then measured in the final values.
Scene BuildScene(const SceneOptions& o, const char* more_fault_forms) {
  Scene scene;
  {
    const std::size_t x = o.layer.find_first_of("xX");
    const auto w = x == std::string::npos ? std::nullopt : ParseInteger(o.layer.substr(0, x));
    const auto h = x == std::string::npos ? std::nullopt : ParseInteger(o.layer.substr(x + 1));
    if (!w || !h || *w < 1 || *h < 1 || *w > 30000 || *h > 30000) {
      throw InputError("--layer \"" + o.layer + "\": expected WxH with whole numbers from 1 to " +
                       "30000, e.g. 1920x1080");
    }
    scene.layer_width = A_long(*w);
    scene.layer_height = A_long(*h);
  }
  // Parsed even when both overrides are given, so a bad --fps is still an error.
  const auto rate = ParseRate(o.fps);
  if (!rate) {
    throw InputError("--fps \"" + o.fps + "\": expected a positive rate such as 30, 24, 29.97 " +
                     "or 30000/1001");
  }
  scene.time_scale = rate->scale;
  scene.time_step = rate->step;
  // Replaces the scale alone: --fps 29.97 with --time-scale 600 leaves the step at 1001. Zero is
  // allowed here, though a rate cannot give it.
  if (o.time_scale) {
    const auto s = ParseInteger(*o.time_scale);
    if (!s || *s < 0 || *s > kScaleMax) {
      throw InputError("--time-scale \"" + *o.time_scale + "\": expected a whole number from 0 " +
                       "to 4294967295");
    }
    scene.time_scale = A_u_long(*s);
  }
  if (o.time_step) {
    const auto s = ParseInteger(*o.time_step);
    if (!s || *s < kLongMin || *s > kLongMax) {
      throw InputError("--time-step \"" + *o.time_step + "\": expected a whole number from " +
                       "-2147483648 to 2147483647");
    }
    scene.time_step = A_long(*s);
  }
  if (o.time) {
    // At 29.97 the scale is 30000, so 1.5 seconds become 45000 ticks.
    const auto ticks = TicksOf(*o.time, scene.time_scale);
    if (!ticks) {
      throw InputError("--time \"" + *o.time + "\": expected seconds that fit the host's 32-bit " +
                       "tick count at time scale " + std::to_string(scene.time_scale));
    }
    scene.current_time = *ticks;
  } else if (o.frame) {
    const auto n = ParseInteger(*o.frame);
    // Within 32 bits both factors are small enough for the product not to overflow 64 bits.
    const bool fits = n && *n >= kLongMin && *n <= kLongMax;
    // Frame 10 at 29.97 is 10 * 1001 = 10010 ticks. With a step of 0 all frames fall at time 0,
    // and a negative step turns positive frames into negative times.
    const long long ticks = fits ? *n * scene.time_step : 0;
    if (!fits || ticks < kLongMin || ticks > kLongMax) {
      throw InputError("--frame \"" + *o.frame + "\": expected a whole frame number whose time " +
                       "fits the host's 32-bit tick count at time step " +
                       std::to_string(scene.time_step));
    }
    scene.current_time = A_long(ticks);
  }
  {
    // The host records the offset in ticks of the time scale, or of milliseconds when the scale
    // is 0 (LayerModel::SetOffsetSeconds).
    const A_u_long scale = scene.time_scale == 0 ? 1000 : scene.time_scale;
    const auto seconds = ParseDouble(o.layer_offset);
    // TicksOf is called for its range check alone; the scene keeps the seconds. At scale 30000 the
    // tick limit comes first, near 71582 seconds, while at 1000 ticks per second the limit of
    // 1000000 seconds does.
    if (!seconds || std::fabs(*seconds) > 1e6 || !TicksOf(o.layer_offset, scale)) {
      throw InputError("--layer-offset \"" + o.layer_offset + "\": expected seconds from " +
                       "-1000000 to 1000000 that fit the host's 32-bit tick count at time " +
                       "scale " + std::to_string(scale));
    }
    scene.layer_offset_seconds = *seconds;
  }
  scene.faults = ParseFaults(o.faults, more_fault_forms);
  // Last, so that a bad option is told before a warning about the file.
  if (o.tempo_map) scene.tempo_map = ReadTempoMapOption(*o.tempo_map);
  return scene;
}

std::filesystem::path ModulePathOf(const SceneOptions& options) {
  return options.module.empty() ? DefaultModulePath() : std::filesystem::path(options.module);
}

// Gives the two factors in the order written, or one factor twice when there is no comma. The
// terms are not reduced, so 2/4 stays 2/4.
std::pair<PF_RationalScale, PF_RationalScale> ParseDownsample(const std::string& text) {
  const auto bad = [&] {
    return InputError("--downsample \"" + text + "\": expected N/D or N/D,N/D with 1 <= N <= D " +
                      "<= 1000, e.g. 1/2 or 1/2,1/4");
  };
  const auto factor = [&](const std::string& part) {
    const std::size_t slash = part.find('/');
    if (slash == std::string::npos) throw bad();
    const auto n = ParseInteger(std::string_view(part).substr(0, slash));
    const auto d = ParseInteger(std::string_view(part).substr(slash + 1));
    // N is at least 1 and D at least N, so a factor cannot enlarge and its denominator cannot be
    // 0.
    if (!n || !d || *n < 1 || *d < *n || *d > 1000) throw bad();
    return PF_RationalScale{A_long(*n), A_u_long(*d)};
  };
  const std::size_t comma = text.find(',');
  if (comma == std::string::npos) {
    const PF_RationalScale f = factor(text);
    return {f, f};
  }
  return {factor(text.substr(0, comma)), factor(text.substr(comma + 1))};
}

refhost::RenderPath ParseRenderPath(const std::string& text) {
  if (text == "smart") return refhost::RenderPath::kSmart;
  if (text == "legacy") return refhost::RenderPath::kLegacy;
  throw InputError("--path \"" + text + "\": expected smart or legacy");
}

// Runs the module through registration, global setup and parameter setup, then applies the scene
// and last the faults. The caller owns the host; if a step throws, the unique_ptr destroys it.
std::unique_ptr<refhost::Host> OpenScene(const SceneOptions& o, const Scene& scene) {
  const SceneFaults& faults = scene.faults;
  const std::filesystem::path path = ModulePathOf(o);
  const std::string file = path.string();
  ProbeModule(path);
  auto host = std::make_unique<refhost::Host>(path);

  if (const PF_Err err = host->Register(); err != PF_Err_NONE) {
    throw refhost::RuntimeError(file + ": PluginDataEntryFunction2 returned error " +
                                std::to_string(err));
  }
  const refhost::GlobalSetupResult setup = host->GlobalSetup();
  if (setup.err != PF_Err_NONE) {
    throw refhost::RuntimeError(file + ": global setup returned error " +
                                std::to_string(setup.err));
  }
  ThrowOnViolations(file, setup.violations);
  // Has to be set before SetupParams, which is where the add_param calls are made. The other
  // faults wait until the scene has been applied.
  host->params().faults().reject_add_param_call = faults.reject_add_param;
  const refhost::ParamsSetupResult params = refhost::SetupParams(*host);
  if (params.err != PF_Err_NONE) {
    throw refhost::RuntimeError(file + ": parameter setup returned error " +
                                std::to_string(params.err) + " after " +
                                std::to_string(params.add_param_calls) + " add_param calls");
  }
  ThrowOnViolations(file, params.violations);
  // The module can report success and still give a parameter count that differs from the panel it
  // built, so this is checked apart from its error code.
  if (params.count_check != PF_Err_NONE) {
    throw refhost::RuntimeError(file + ": parameter setup set num_params to " +
                                std::to_string(params.num_params) + " for a panel of " +
                                std::to_string(host->params().size()) + " parameters");
  }

  // The panel is complete from here on, so labels can be looked up.
  refhost::ParamStore& store = host->params();
  store.SetLayerSize(scene.layer_width, scene.layer_height);
  store.SetCurrentTime(scene.current_time, scene.time_scale);
  if (scene.tempo_map) ApplyTempoMap(*host, *o.tempo_map, *scene.tempo_map);
  // Runs after the map's values, so --set writes last where both reach the same parameter.
  for (const std::string& argument : o.sets) ApplySet(*host, argument);
  refhost::LayerModel& layer = host->layer();
  layer.SetOffsetSeconds(scene.layer_offset_seconds, scene.time_scale);
  // The map's keys follow the time base and the origin just set; --key still wins over them.
  if (scene.tempo_map) {
    KeyTempoMap(*host, *o.tempo_map, *scene.tempo_map, scene.time_step, scene.time_scale);
  }
  for (const std::string& argument : o.keys) ApplyKey(*host, argument);

  // Must follow SetOffsetSeconds, which would otherwise write the offset again over the zero
  // scale.
  if (faults.offset_scale_zero) layer.offset.scale = 0;
  if (faults.effect_layer) layer.effect_layer = *faults.effect_layer;
  if (faults.no_aegp_suites) refhost::WithdrawLayerSuites(host->suites());
  if (faults.no_layer_suite) host->suites().Remove(kAEGPLayerSuite, kAEGPLayerSuiteVersion_15);
  // Armed after all values and keys are in, so that the fault meets the later render and not this
  // setup.
  store.faults().fail_checkout_index = faults.fail_checkout;
  store.faults().fail_checkout_when = faults.fail_checkout_when;
  host->throwing_callbacks().pixel_format = faults.pixel_format_throws;
  if (scene.tempo_map) WarnAboutTempoMap(*o.tempo_map, *scene.tempo_map);
  return host;
}

}  // namespace metronova_cli
