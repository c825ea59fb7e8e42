/*
 * Declares the scene options on a CLI11 command, and turns their texts into a Scene of typed
 * sizes, ticks, faults and tempo map. Control runs in two stages: parsing the command line fills
 * SceneOptions, then BuildScene checks it and throws at the first value that does not fit. Time is
 * kept as whole host ticks: the rate yields a scale (ticks per second) and a step (ticks per
 * frame), so both must be settled before --time, --frame and --layer-offset can be converted.
 * Scene::InData copies the result into the host's input, and ParseDownsample and ParseRenderPath
 * serve the render's own options.
 */
#include "cli/options/scene_options.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <numeric>
#include <optional>
#include <string_view>

#include "cli/options/option_error.h"
#include "cli/options/tempo_map_option.h"
#include "cli/support/cli_support.h"
#include "cli/support/numbers.h"
#include "refhost/error.h"
#include "refhost/layer_model.h"
#include "refhost/param_store.h"

namespace metronova_cli {
namespace {

// The bounds of the host's signed 32-bit values, held as long long so that wider results can be
// compared with them before narrowing.
constexpr long long kLongMax = 2147483647;
constexpr long long kLongMin = -2147483648LL;
constexpr long long kScaleMax = 4294967295LL;

// Seconds as the host's time value at `scale`, floor(seconds × scale + 0.5); none when the text
// is not a number or the ticks do not fit 32 bits.
std::optional<A_long> TicksOf(const std::string& text, A_u_long scale) {
  const auto seconds = ParseNumber(text);
  if (!seconds) return std::nullopt;
  // Adding 0.5 before the floor rounds to the nearest tick, with halves going up, also below zero:
  // 0.25 s at scale 30 is 7.5 ticks and becomes 8, while -0.25 s becomes -7. At scale 0 a finite
  // time becomes tick 0.
  const double ticks = std::floor(*seconds * double(scale) + 0.5);
  if (ticks < double(kLongMin) || ticks > double(kLongMax)) return std::nullopt;
  return A_long(ticks);
}

// A frame lasts step / scale seconds: 30000 and 1001 give about 29.97 frames per second.
struct Rate {
  A_u_long scale;
  A_long step;
};

// 30 -> 30/1; 30000/1001 as given; a decimal as its exact fraction, except that the NTSC
// rates written with two or three decimals (29.97, 23.976, 59.94, ...) mean N*1000/1001.
std::optional<Rate> ParseRate(const std::string& text) {
  long long num = 0, den = 0;
  if (const auto slash = text.find('/'); slash != std::string::npos) {
    const auto n = ParseInteger(std::string_view(text).substr(0, slash));
    const auto d = ParseInteger(std::string_view(text).substr(slash + 1));
    if (!n || !d) return std::nullopt;
    // A fraction is kept as written, not reduced: "60/2" gives scale 60 and step 2, while "30"
    // gives 30 and 1. The frame length is the same but the ticks are finer.
    num = *n;
    den = *d;
  } else if (const auto whole = ParseInteger(text)) {
    num = *whole;
    den = 1;
  } else {
    const auto dot = text.find('.');
    // At most six decimals, so den below is at most 1000000 and the products in the NTSC test stay
    // small.
    if (dot == std::string::npos || text.size() - dot - 1 > 6) return std::nullopt;
    const std::string digits = text.substr(0, dot) + text.substr(dot + 1);
    // Dropping the dot turns "29.97" into "2997". Demanding digits alone here refuses signs,
    // exponents, a second dot and a lone ".".
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) {
      return std::nullopt;
    }
    const auto n = ParseInteger(digits);
    if (!n) return std::nullopt;
    num = *n;
    den = 1;
    for (std::size_t i = dot + 1; i < text.size(); ++i) den *= 10;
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
      // Cross-multiplying compares the fractions exactly, without doubles. "23.976" has been
      // reduced to 2997/125, and 2997 × 1000 equals 23976 × 125, so it becomes 24000/1001. The
      // bound on num is tested first to keep the product within 64 bits. "29.970" matches as well
      // as "29.97".
      if (num <= kScaleMax && num * ntsc.den == ntsc.num * den) return Rate{ntsc.scale, 1001};
    }
  }
  if (num < 1 || num > kScaleMax || den < 1 || den > kLongMax) return std::nullopt;
  return Rate{A_u_long(num), A_long(den)};
}

// This list is only message text; a fault added to ParseFaults has to be added here by hand to
// appear in the help and in errors.
constexpr char kFaultForms[] =
    "reject-add-param=N, fail-checkout=INDEX[@now|@other], no-aegp-suites, no-layer-suite, "
    "no-effect-layer, null-effect-layer, layer-offset-scale-0, "
    "throw-from-pixel-format=error|memory|other";

// Reads the faults one by one into a single record, so when a fault is repeated the later one
// replaces the earlier. more_forms only lengthens the error message with the names the caller
// handles itself, and may be null.
SceneFaults ParseFaults(const std::vector<std::string>& given, const char* more_forms) {
  SceneFaults f;
  for (const std::string& argument : given) {
    const std::size_t eq = argument.find('=');
    const std::string name = argument.substr(0, eq);
    const std::string arg = eq == std::string::npos ? "" : argument.substr(eq + 1);
    auto bad = [&] {
      return OptionError("--fault", argument,
                         std::string("expected one of ") + kFaultForms +
                             (more_forms != nullptr ? std::string(", ") + more_forms : ""));
    };
    if (name == "reject-add-param") {
      const auto n = ParseInteger(arg);
      if (!n || *n < 1 || *n > kLongMax) throw bad();
      f.reject_add_param = int(*n);
    } else if (name == "fail-checkout") {
      // "3@now" splits into index 3 and "now"; without an @ the whole text is the index and the
      // fault holds at all times.
      const std::size_t at = arg.find('@');
      const auto index = ParseInteger(arg.substr(0, at));
      if (!index || *index < 0 || *index > kLongMax) throw bad();
      f.fail_checkout = int(*index);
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

// CLI11 keeps references to the fields of o and writes them when the command line is parsed, so o
// must outlive the parse. A field whose option is not given keeps the value it had.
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
  time->excludes(frame);
  frame->excludes(time);
  command.add_option("--layer-offset", o.layer_offset,
                     "Seconds from the composition's start to the layer's start (default 0)");
  // expected(1) takes one value per --set, so arguments after it are not swallowed into the list,
  // and TakeAll keeps the values of every repeat.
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
  command.add_option("--beats-per-bar", o.beats_per_bar,
                     "The meter of --tempo-map: beats per bar, over what the file says (default: "
                     "the file's; 4 for a song's sound)");
}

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

Scene BuildScene(const SceneOptions& o, const char* more_fault_forms) {
  Scene scene;
  {
    const auto size = ParseSize(o.layer);
    if (!size || size->width < 1 || size->height < 1 || size->width > 30000 ||
        size->height > 30000) {
      throw OptionError(
          "--layer", o.layer,
          std::string("expected WxH with whole numbers from 1 to ") + "30000, e.g. 1920x1080");
    }
    scene.layer_width = A_long(size->width);
    scene.layer_height = A_long(size->height);
  }
  const auto rate = ParseRate(o.fps);
  if (!rate) {
    throw OptionError(
        "--fps", o.fps,
        std::string("expected a positive rate such as 30, 24, 29.97 ") + "or 30000/1001");
  }
  scene.time_scale = rate->scale;
  scene.time_step = rate->step;
  // Each override replaces just its half of the rate: --fps 24 with --time-step 2 keeps scale 24
  // and gives 12 frames per second. The --fps text has been checked by then, so a bad one fails
  // even if both halves are overridden.
  if (o.time_scale) {
    const auto s = ParseInteger(*o.time_scale);
    if (!s || *s < 0 || *s > kScaleMax) {
      throw OptionError("--time-scale", *o.time_scale,
                        std::string("expected a whole number from 0 ") + "to 4294967295");
    }
    scene.time_scale = A_u_long(*s);
  }
  if (o.time_step) {
    const auto s = ParseInteger(*o.time_step);
    if (!s || *s < kLongMin || *s > kLongMax) {
      throw OptionError("--time-step", *o.time_step,
                        std::string("expected a whole number from ") + "-2147483648 to 2147483647");
    }
    scene.time_step = A_long(*s);
  }
  if (o.time) {
    const auto ticks = TicksOf(*o.time, scene.time_scale);
    if (!ticks) {
      throw OptionError("--time", *o.time,
                        std::string("expected seconds that fit the host's 32-bit ") +
                            "tick count at time scale " + std::to_string(scene.time_scale));
    }
    scene.current_time = *ticks;
  } else if (o.frame) {
    const auto n = ParseInteger(*o.frame);
    // Within 32 bits both factors are small enough for the product not to overflow 64 bits.
    const bool fits = n && *n >= kLongMin && *n <= kLongMax;
    // With fps 30000/1001, frame 100 is tick 100 × 1001 = 100100. The 0 is only a filler for a
    // frame number that does not fit, which the next test refuses.
    const long long ticks = fits ? *n * scene.time_step : 0;
    if (!fits || ticks < kLongMin || ticks > kLongMax) {
      throw OptionError("--frame", *o.frame,
                        std::string("expected a whole frame number whose time ") +
                            "fits the host's 32-bit tick count at time step " +
                            std::to_string(scene.time_step));
    }
    scene.current_time = A_long(ticks);
  }
  {
    // The host records the offset in ticks of the time scale, or of milliseconds when the scale
    // is 0 (LayerModel::SetOffsetSeconds).
    const A_u_long scale = scene.time_scale == 0 ? 1000 : scene.time_scale;
    const auto seconds = ParseNumber(o.layer_offset);
    // The offset stays in seconds in the scene; the tick conversion here is only a test that it
    // fits.
    if (!seconds || std::fabs(*seconds) > 1e6 || !TicksOf(o.layer_offset, scale)) {
      throw OptionError("--layer-offset", o.layer_offset,
                        std::string("expected seconds from ") +
                            "-1000000 to 1000000 that fit the host's 32-bit tick count at time " +
                            "scale " + std::to_string(scale));
    }
    scene.layer_offset_seconds = *seconds;
  }
  scene.faults = ParseFaults(o.faults, more_fault_forms);
  // Last, so that a bad option is told before a warning about the file.
  std::optional<long long> beats_per_bar;
  if (o.beats_per_bar) {
    beats_per_bar = ParseInteger(*o.beats_per_bar);
    // A meter without --tempo-map is refused here, since the code below writes it into the map
    // that was read.
    if (!o.tempo_map || !beats_per_bar || *beats_per_bar < 1 || *beats_per_bar > 64) {
      throw OptionError("--beats-per-bar", *o.beats_per_bar,
                        "expected a whole number of beats from 1 to 64, the meter of --tempo-map");
    }
  }
  if (o.tempo_map) scene.tempo_map = ReadTempoMapOption(*o.tempo_map);
  if (beats_per_bar) {
    // Comes after the file is read, so the option replaces the meter it gave; the source text
    // records where the number came from.
    scene.tempo_map->beats_per_bar = int(*beats_per_bar);
    scene.tempo_map->beats_per_bar_source = "--beats-per-bar";
  }
  return scene;
}

std::filesystem::path ModulePathOf(const SceneOptions& options) {
  return ModuleToLoad(options.module);
}

std::pair<PF_RationalScale, PF_RationalScale> ParseDownsample(const std::string& text) {
  const auto bad = [&] {
    return OptionError(
        "--downsample", text,
        std::string("expected N/D or N/D,N/D with 1 <= N <= D ") + "<= 1000, e.g. 1/2 or 1/2,1/4");
  };
  // Demanding 1 <= N <= D allows shrinking or full size but no enlarging, and rules out a zero
  // denominator.
  const auto factor = [&](const std::string& part) {
    const std::size_t slash = part.find('/');
    if (slash == std::string::npos) throw bad();
    const auto n = ParseInteger(std::string_view(part).substr(0, slash));
    const auto d = ParseInteger(std::string_view(part).substr(slash + 1));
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
  throw OptionError("--path", text, "expected smart or legacy");
}

}  // namespace metronova_cli
