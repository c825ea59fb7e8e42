/*
 * Turns the option texts of a render into typed RenderSettings, with small parsers that throw as
 * soon as a text does not fit. ParseRenderSettings calls them in a fixed order, so with several
 * bad options the first in that order is the one reported. It also changes its argument: the
 * render's faults are moved out of options.scene.faults. BuildScene should therefore get the scene
 * options only afterwards, since its fault parser throws on names it does not know. ParseMaxMemory
 * can also be called on its own.
 */
#include "cli/options/render_settings.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <tuple>

#include "cli/options/option_error.h"
#include "cli/options/scene_options.h"
#include "cli/support/cli_support.h"
#include "cli/support/numbers.h"
#include "refhost/error.h"
#include "refhost/text.h"

namespace metronova_cli {
namespace {

using refhost::InputError;

refhost::Depth ParseDepth(const std::string& text) {
  if (text == "8") return refhost::Depth::k8;
  if (text == "16") return refhost::Depth::k16;
  if (text == "32") return refhost::Depth::k32;
  throw OptionError("--depth", text, "expected 8, 16 or 32");
}

ExrChannels ParseExrChannels(const std::string& text) {
  if (text == "float") return ExrChannels::kFloat;
  if (text == "half") return ExrChannels::kHalf;
  throw OptionError("--exr", text, "expected float or half");
}

int ParseThreads(const std::string& text) {
  const auto n = ParseInteger(text);
  if (!n || *n < 0 || *n > 64) {
    throw OptionError("--threads", text,
                      std::string("expected a whole number from 0 to 64 (0: one ") + "per core)");
  }
  return int(*n);
}

// Takes the render's own faults out of the --fault list; the rest are the scene's.
refhost::RenderFaults TakeRenderFaults(std::vector<std::string>& faults) {
  refhost::RenderFaults out;
  std::vector<std::string> rest;
  for (const std::string& argument : faults) {
    const std::size_t eq = argument.find('=');
    const std::string name = argument.substr(0, eq);
    // None and an empty text are kept apart: "fail-input-checkout" has no value, while
    // "fail-input-checkout=" has an empty one, which still goes to ParseInteger as a code.
    const std::optional<std::string> value =
        eq == std::string::npos ? std::nullopt : std::optional(argument.substr(eq + 1));
    const auto code = [&]() -> PF_Err {
      // A bare fault name gets a default error code, so =CODE can be left out.
      if (!value) return PF_Err_OUT_OF_MEMORY;
      const auto n = ParseInteger(*value);
      // 0 would mean no error, and so no fault; the bounds are those of a signed 32-bit code.
      if (!n || *n == 0 || *n < -2147483648LL || *n > 2147483647LL) {
        throw OptionError("--fault", argument,
                          "expected a non-zero error code, e.g. " + name + "=4");
      }
      return PF_Err(*n);
    };
    // A switch written with a value, such as "no-world-suite=1", matches no branch here and ends
    // up in rest, where the scene's ParseFaults rejects it as unknown.
    if (name == "no-world-suite" && !value) out.no_world_suite = true;
    else if (name == "no-iterate-suite" && !value) out.no_iterate_suite = true;
    else if (name == "fail-output-checkout") out.output_checkout_error = code();
    else if (name == "output-no-world" && !value) out.output_checkout_no_world = true;
    else if (name == "fail-input-checkout") out.input_checkout_error = code();
    else if (name == "no-pre-render-data" && !value) out.no_pre_render_data = true;
    else rest.push_back(argument);
  }
  faults = std::move(rest);
  return out;
}

int ParseJobs(const std::optional<std::string>& text) {
  if (!text) return 0;
  const auto n = ParseInteger(*text);
  if (!n || *n < 0 || *n > 256) {
    throw OptionError("--jobs", *text,
                      std::string("expected a whole number from 0 to 256 (0: one ") + "per core)");
  }
  return int(*n);
}

// --child-timeout: seconds, a tenth of a second to a day.
std::chrono::milliseconds ParseChildTimeout(const std::string& text) {
  double seconds = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // The whole text must be used up, so "5s" fails. The range test is negated because from_chars
  // also reads "nan", for which both comparisons are false.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
      !(seconds >= 0.1 && seconds <= 86400)) {
    throw OptionError("--child-timeout", text, "expected seconds from 0.1 to 86400");
  }
  return std::chrono::milliseconds(std::llround(seconds * 1000));
}

}  // namespace

// --max-memory: bytes, or a number with K, M, G or T (powers of 1024), optionally followed by B
// or iB; "1.5G" and "512m" too.
MemoryLimit ParseMaxMemory(const std::string& text) {
  MemoryLimit limit;
  if (text.empty()) {
    limit.bytes = PhysicalMemoryBytes() / 2;
    limit.text =
        "--max-memory " + refhost::MemoryText(limit.bytes) + " (half of this machine's memory)";
    return limit;
  }
  const auto bad = [&] {
    return OptionError(
        "--max-memory", text,
        std::string("expected a size such as 8G, 512M or ") + "1.5G (K, M, G, T: powers of 1024)");
  };
  double number = 0;
  // Reading stops at the first character that is not part of the number, so end marks where the
  // unit starts: "1.5G" gives 1.5 and "G".
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (ec != std::errc() || !std::isfinite(number) || number <= 0) throw bad();
  const std::string unit = refhost::LowerAscii(std::string_view(end, text.data() + text.size()));
  const std::string prefixes = "kmgt";
  double scale = 1;
  if (!unit.empty() && unit != "b") {
    const std::size_t power = prefixes.find(unit[0]);
    const std::string rest = unit.substr(1);
    if (power == std::string::npos || !(rest.empty() || rest == "b" || rest == "ib")) throw bad();
    // The prefix's place gives the power: g is at index 2, so "1.5G" is 1.5 × 1024^3 = 1610612736
    // bytes.
    scale = std::pow(1024.0, double(power + 1));
  }
  const double bytes = std::floor(number * scale);
  // Checked while still a double, because converting a value beyond uint64_t's range is undefined.
  // A fraction of a byte, such as "0.5", is floored to 0 and refused.
  if (bytes < 1 || bytes > 9.0e18) throw bad();
  limit.bytes = uint64_t(bytes);
  limit.text = "--max-memory " + refhost::MemoryText(limit.bytes);
  return limit;
}

static double ParseClickGain(const std::string& text) {
  const auto db = ParseNumber(text);
  if (!db || *db < -60 || *db > 0) {
    throw OptionError("--click-gain", text,
                      "expected decibels from -60 to 0, the click's peak against full scale");
  }
  return *db;
}

RenderSettings ParseRenderSettings(RenderOptions& options) {
  RenderSettings settings;
  settings.depth = ParseDepth(options.depth);
  std::tie(settings.downsample_x, settings.downsample_y) = ParseDownsample(options.downsample);
  settings.path = ParseRenderPath(options.path);
  settings.threads = ParseThreads(options.threads);
  settings.jobs_asked = ParseJobs(options.jobs);
  settings.memory = ParseMaxMemory(options.max_memory);
  settings.child_timeout = ParseChildTimeout(options.child_timeout);
  settings.background = ParseBackground(options.background);
  settings.images.exr = ParseExrChannels(options.exr);
  // Must be read before the next line, which empties the list when it holds only render faults.
  settings.faults_given = !options.scene.faults.empty();
  settings.faults = TakeRenderFaults(options.scene.faults);
  if (options.audio && options.audio->empty()) {
    throw OptionError("--audio", "", "expected a sound file (.wav, .flac, .mp3, .m4a, .ogg, ...)");
  }
  settings.audio = options.audio;
  settings.click = options.click;
  settings.click_gain_db = ParseClickGain(options.click_gain);
  // --save-project alone is enough, since the options can be written to a file without naming an
  // output.
  if (options.outputs.empty() && !options.save_project) {
    throw InputError(
        "--output is required: -o names the image (.png, .exr, .pam, .f32), image sequence " +
        std::string("(out_%04d.png) or video (.mov, .webm, .mp4, .gif) to write"));
  }
  return settings;
}

}  // namespace metronova_cli
