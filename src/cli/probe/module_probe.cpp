#include "cli/probe/module_probe.h"

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "cli/probe/crash_guard.h"
#include "cli/probe/probe_cache.h"
#include "cli/process/child_process.h"
#include "cli/support/numbers.h"
#include "refhost/error.h"
#include "refhost/module_file.h"
#include "refhost/module_loader.h"

namespace metronova_cli {
namespace {

constexpr double kDefaultTimeoutSeconds = 10;
// What the child prints is a few short lines; more is not read.
constexpr std::size_t kMaxProbeOutput = 64 * 1024;

double TimeoutSeconds() {
  const char* text = std::getenv("METRONOVA_PROBE_TIMEOUT");
  if (text == nullptr || *text == 0) return kDefaultTimeoutSeconds;
  const auto seconds = ParseNumber(text);
  if (!seconds || !(*seconds > 0) || *seconds > 86400) {
    throw refhost::InputError(std::string("METRONOVA_PROBE_TIMEOUT \"") + text +
                              "\": expected seconds above 0, at most 86400");
  }
  return *seconds;
}

// Where the child was: the last "stage" line, and whether it printed its verdict: "done", or the
// error the host raised ("input-error TEXT" or "error TEXT").
struct ChildReport {
  std::string stage;
  bool done = false;
  std::optional<refhost::Error> error;
};

ChildReport ReadReport(const std::string& output) {
  ChildReport report;
  size_t at = 0;
  while (at < output.size()) {
    size_t end = output.find('\n', at);
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(at, end - at);
    if (line.rfind("stage ", 0) == 0) report.stage = line.substr(6);
    if (line == "done") report.done = true;
    if (line.rfind("input-error ", 0) == 0) report.error = refhost::InputError(line.substr(12));
    if (line.rfind("error ", 0) == 0) report.error = refhost::RuntimeError(line.substr(6));
    at = end + 1;
  }
  return report;
}

// Where it happened, in words: after "crashed" and after "did not"; and whether it was the
// system loader's part (the file is not a usable module) or the module's own commands.
struct Place {
  std::string crashed;
  std::string stuck;
  bool loading;
};

Place PlaceOf(const std::string& stage) {
  if (stage == "register") {
    return {"in PluginDataEntryFunction2", "return from PluginDataEntryFunction2", false};
  }
  if (stage == "global-setup") return {"in its global setup", "finish its global setup", false};
  if (stage == "params-setup") {
    return {"in its parameter setup", "finish its parameter setup", false};
  }
  if (stage == "about") return {"in its about command", "finish its about command", false};
  if (stage == "unload") return {"while being unloaded", "finish unloading", true};
  return {"while being loaded", "finish loading", true};
}

std::string SecondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

// Runs this program as the probe's child on the module, for at most `seconds`; none when it
// cannot be started (then nothing is learned and the module is loaded as before).
std::optional<ChildEnd> RunProbeChild(const std::filesystem::path& module, double seconds,
                                      std::string& output) {
  const std::filesystem::path self = RunningProgram();
  if (self.empty()) return std::nullopt;
  try {
    ChildOptions options;
    options.drain = true;
    options.isolated = true;
    // The path as given (the child starts in this folder), so that its messages read the same.
    ChildProcess child(self, {kProbeCommand, "--", module.string()}, options);
    return child.Collect(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                             std::chrono::duration<double>(seconds)),
                         kMaxProbeOutput, output);
  } catch (const refhost::Error&) {
    return std::nullopt;
  }
}

}  // namespace

void ProbeModule(const std::filesystem::path& module) {
  // What the host refuses without running any code is refused here the same way.
  refhost::CheckLoadable(refhost::ReadModuleFile(module));
  const std::string file = module.string();
  GuardAgainstCrashes(file);
  const ProbeCache cache(module);
  if (cache.Passed()) return;

  const double seconds = TimeoutSeconds();
  std::string output;
  const std::optional<ChildEnd> ended = RunProbeChild(module, seconds, output);
  if (!ended) return;
  const ChildEnd& run = *ended;
  const ChildReport report = ReadReport(output);
  if (report.done && !run.crashed && !run.timed_out && run.exit_code == 0) {
    cache.RememberPassed();
    return;
  }
  // An ordinary error, as the host raised it in the child. Loading the module here to meet it
  // again could go another way: a damaged module need not fail the same way twice.
  if (report.error && !run.crashed && !run.timed_out) throw *report.error;

  const Place place = PlaceOf(report.stage);
  std::string what;
  if (run.timed_out) {
    what = "the module did not " + place.stuck + " within " + SecondsText(seconds) + " s";
  } else if (run.crashed) {
    what = "the module crashed " + place.crashed + " (" + run.crash + ")";
  } else if (report.stage.empty()) {
    return;  // the child did not get as far as the module: nothing learned, load as before
  } else {
    what = "the module ended the program " + place.crashed + " (exit status " +
           std::to_string(run.exit_code) + ")";
  }
  if (place.loading) {
    throw refhost::InputError(file + ": " + what +
                              "; the file is damaged or not a module for this system");
  }
  throw refhost::RuntimeError(file + ": " + what);
}

}  // namespace metronova_cli
