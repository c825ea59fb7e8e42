// metronova beats [scene options] --tempo-map FILE [--to SECONDS] [--json]: every beat of a tempo
// map in the scene: its exact time, its true frame (the first frame at or after it) and the frame
// on which the dial first shows it, as the effect's own code counts on each frame.
#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "cli/commands/commands.h"
#include "cli/inspect/built_in_module.h"
#include "cli/inspect/frame_probe.h"
#include "cli/options/option_error.h"
#include "cli/options/scene_options.h"
#include "cli/options/tempo_map_option.h"
#include "cli/scene/open_scene.h"
#include "cli/support/json_text.h"
#include "cli/support/numbers.h"
#include "refhost/error.h"
#include "tempomap/beat_clock.h"

namespace metronova_cli {
namespace {

// `to` stays as text until RunBeats parses it, so that an error can quote what was typed and a
// missing option differs from 0.
struct BeatsOptions {
  SceneOptions scene;
  std::optional<std::string> to;
  bool json = false;
};

// How far from its true frame a beat is looked for before it counts as not shown.
constexpr int kSearchFrames = 64;

// Bars after the last tempo change that are listed when --to is not given.
constexpr int kBarsAfterLastChange = 4;

struct BeatRow {
  long long beat = 0;           // counted from 0 at the origin
  double seconds = 0;           // after the song's start
  double layer_time = 0;        // seconds
  long long true_frame = 0;     // the first frame at or after the beat
  std::optional<long long> shown_frame;  // the first frame the dial counts it on
};

// The dial's whole beats on each frame, asked of the effect's code once per frame.
class DialCounts {
 public:
  // Keeps a reference to the host, which must outlive this object. The frame is copied and serves
  // as a template in which only the current time changes.
  DialCounts(refhost::Host& host, const refhost::InDataOptions& frame)
      : host_(host), frame_(frame) {}

  // The searches for neighbouring beats visit many of the same frames, so each count is kept and a
  // frame is probed once.
  double BeatsOn(long long frame) {
    const auto found = counts_.find(frame);
    if (found != counts_.end()) return found->second;
    refhost::InDataOptions in = frame_;
    // Multiplied in 64 bits and checked before narrowing to the host's 32-bit time. With a time
    // step of 1001, frame 2145338 still fits and 2145339 throws.
    const long long ticks = frame * frame_.time_step;
    if (ticks < INT32_MIN || ticks > INT32_MAX) {
      throw refhost::InputError("frame " + std::to_string(frame) + " lies beyond the host's " +
                                "32-bit tick count; list fewer beats with --to");
    }
    in.current_time = A_long(ticks);
    // Rounds down, also below zero: 3.98 counts as 3, so beat 4 is not shown yet, and -0.25 counts
    // as -1, before beat 0.
    const double beats = std::floor(ProbeFrame(host_, in).timing.beat_position);
    counts_.emplace(frame, beats);
    return beats;
  }

 private:
  refhost::Host& host_;
  refhost::InDataOptions frame_;
  std::map<long long, double> counts_;
};

// Searches outward from the true frame, backward if the dial already counts the beat there and
// forward if not. It stops at the first change, so it relies on the count not falling from one
// frame to the next.
std::optional<long long> ShownFrame(DialCounts& counts, long long beat, long long true_frame) {
  const auto shows = [&](long long frame) { return counts.BeatsOn(frame) >= double(beat); };
  long long frame = true_frame;
  if (shows(frame)) {
    // Walks back to the earliest frame of the run: if the true frame is 30 and 28 and 29 show the
    // beat but 27 does not, the result is 28, two frames early. If the frame before is still
    // showing it after 64 steps, the beat counts as not shown.
    for (int i = 0; i < kSearchFrames && shows(frame - 1); ++i) --frame;
    return shows(frame - 1) ? std::nullopt : std::optional<long long>(frame);
  }
  for (int i = 0; i < kSearchFrames; ++i) {
    // Steps before it tests, since the true frame has already failed; the latest possible answer
    // is 64 frames late.
    if (shows(++frame)) return frame;
  }
  return std::nullopt;
}

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// "bar:beat" of a beat counted from 0, both counted from 1.
std::string BarBeat(long long beat, double beats_per_bar) {
  // Beat 5 at 4 beats per bar: 5 / 4 rounds down to bar 1, leaving beat 1, printed as "2:2".
  // `beats_per_bar` must not be 0.
  const double bar = std::floor(double(beat) / beats_per_bar);
  return std::to_string(static_cast<long long>(bar) + 1) + ":" +
         std::to_string(static_cast<long long>(double(beat) - bar * beats_per_bar) + 1);
}

// How the beats landed: on their true frame, early, late, or not shown; the worst offset.
struct BeatSummary {
  // The first four add up to the number of rows. `worst` keeps its sign: below 0 is early, above 0
  // late.
  long long on_frame = 0, early = 0, late = 0, missing = 0, worst = 0;
  double share = 100.0;  // percent on their true frame
};

// A beat that is not shown has no offset and cannot be the worst, but it still lowers the share: 8
// of 10 on their frame, 1 late and 1 missing gives 80 %. With no rows the share stays at 100.
BeatSummary Summarize(const std::vector<BeatRow>& rows) {
  BeatSummary sum;
  for (const BeatRow& row : rows) {
    if (!row.shown_frame) {
      ++sum.missing;
      continue;
    }
    const long long off = *row.shown_frame - row.true_frame;
    (off == 0 ? sum.on_frame : off < 0 ? sum.early : sum.late) += 1;
    // Strictly greater, so on a tie the first beat wins: -2 followed by +2 stays -2.
    if (std::llabs(off) > std::llabs(sum.worst)) sum.worst = off;
  }
  if (!rows.empty()) sum.share = 100.0 * double(sum.on_frame) / double(rows.size());
  return sum;
}

// What beats prints: the song's start, each beat's row and the summary.
struct BeatReport {
  std::vector<BeatRow> rows;
  BeatSummary summary;
  double beats_per_bar = 4, frame_rate = 0, start = 0;
};

void PrintBeatsJson(const BeatReport& report) {
  using Json = nlohmann::ordered_json;
  // Made an array explicitly, so that an empty list prints as [] and not as null.
  Json beats = Json::array();
  for (const BeatRow& row : report.rows) {
    beats.push_back({{"beat", row.beat},
                     {"bar_beat", BarBeat(row.beat, report.beats_per_bar)},
                     {"seconds", row.seconds},
                     {"layer_time", row.layer_time},
                     {"true_frame", row.true_frame},
                     {"shown_frame", row.shown_frame ? Json(*row.shown_frame) : Json(nullptr)}});
  }
  const BeatSummary& sum = report.summary;
  const Json out = {{"frame_rate", report.frame_rate},
                    {"song_start_layer_time", report.start},
                    {"beats", beats},
                    {"summary",
                     {{"beats", report.rows.size()},
                      {"on_true_frame", sum.on_frame},
                      {"early", sum.early},
                      {"late", sum.late},
                      {"not_shown", sum.missing},
                      {"worst_frames_off", sum.worst}}}};
  std::cout << JsonText(out) << "\n";
}

void PrintBeatsTable(const BeatReport& report) {
  std::cout << "beat  bar:beat  seconds       layer time    true frame  shown on  off\n";
  for (const BeatRow& row : report.rows) {
    char line[160];
    const std::string shown = row.shown_frame ? std::to_string(*row.shown_frame) : "-";
    const std::string off =
        row.shown_frame ? std::to_string(*row.shown_frame - row.true_frame) : "-";
    // The strings behind these c_str() calls are temporaries that live until the statement ends,
    // long enough for snprintf to copy them into `line`.
    std::snprintf(line, sizeof line, "%4lld  %-8s  %-12s  %-12s  %10lld  %8s  %3s\n", row.beat,
                  BarBeat(row.beat, report.beats_per_bar).c_str(), Fixed(row.seconds, 6).c_str(),
                  Fixed(row.layer_time, 6).c_str(), row.true_frame, shown.c_str(), off.c_str());
    std::cout << line;
  }
  const BeatSummary& sum = report.summary;
  std::cout << report.rows.size() << " beats at " << Fixed(report.frame_rate, 3)
            << " fps: " << sum.on_frame << " on their true frame (" << Fixed(sum.share, 1)
            << " %), " << sum.early << " early, " << sum.late << " late";
  if (sum.missing > 0) {
    std::cout << ", " << sum.missing << " not shown within " << kSearchFrames << " frames";
  }
  if (sum.worst != 0)
    std::cout << "; worst " << (sum.worst > 0 ? "+" : "") << sum.worst << " frames";
  std::cout << "\n";
}

// Checks the options and the scene first, then opens the host, and builds the whole report before
// printing, so an error on a late beat leaves no partial table.
void RunBeats(const BeatsOptions& options) {
  if (!options.scene.tempo_map) {
    throw refhost::InputError("beats: expected --tempo-map FILE, the song whose beats to list");
  }
  std::optional<double> to;
  if (options.to) {
    to = ParseNumber(*options.to);
    if (!to || *to < 0) {
      throw OptionError("--to", *options.to, "expected seconds after the song's start, 0 or more");
    }
  }
  const Scene scene = BuildScene(options.scene);
  // With a step of 0 every frame would fall on the same tick, and the scale is what turns ticks
  // into seconds.
  if (scene.time_step <= 0 || scene.time_scale == 0) {
    throw refhost::InputError("--time-step " + std::to_string(scene.time_step) + " --time-scale " +
                              std::to_string(scene.time_scale) +
                              ": beats counts frames; expected a time step and a time scale " +
                              "above 0");
  }
  RequireBuiltInModule(ModulePathOf(options.scene), "beats");
  std::unique_ptr<refhost::Host> host = OpenScene(options.scene, scene);

  const tempomap::TempoMap& map = *scene.tempo_map;
  const tempomap::BeatClock clock(map);
  const refhost::InDataOptions frame = scene.InData();
  const tempomap::FrameGrid grid{frame.time_step, frame.time_scale};
  BeatReport report;
  report.start = SongStartInLayerTime(*host, grid.time_step, grid.time_scale);
  DialCounts counts(*host, frame);
  // Probed once, at the scene's own frame; the bar length and frame rate found there are used for
  // every row.
  const metronova::BeatTiming at_start = ProbeFrame(*host, frame).timing;
  report.beats_per_bar = at_start.beats_per_bar;
  report.frame_rate = at_start.frame_rate;
  // If the last change falls on beat 15.2 with 4 beats per bar, the list ends at 16 + 4 * 4 = beat
  // 32. This reads the last change, so the map must hold at least one.
  const double last_beat = to ? clock.BeatsAt(*to)
                              : std::ceil(clock.BeatsAt(map.changes.back().seconds)) +
                                    kBarsAfterLastChange * report.beats_per_bar;

  // The end is included, and the small margin keeps a beat whose position comes out a rounding
  // error too high. At a steady 120 BPM, --to 2 lists beats 0 to 4, five rows.
  for (long long beat = 0; double(beat) <= last_beat + 1e-9; ++beat) {
    BeatRow row;
    row.beat = beat;
    row.seconds = clock.SecondsOfBeat(double(beat));
    // The clock counts from the song's start and the frame grid from layer time 0, so the start is
    // added before the true frame is looked up.
    row.layer_time = report.start + row.seconds;
    row.true_frame = grid.FirstFrameFrom(row.layer_time);
    row.shown_frame = ShownFrame(counts, beat, row.true_frame);
    report.rows.push_back(row);
  }
  report.summary = Summarize(report.rows);
  if (options.json) {
    PrintBeatsJson(report);
  } else {
    PrintBeatsTable(report);
  }
  std::cout.flush();
}

}  // namespace

// The shared pointer keeps the options alive for the callback, which runs after this function has
// returned.
void AddBeatsCommand(CLI::App& app) {
  auto options = std::make_shared<BeatsOptions>();
  CLI::App* command = app.add_subcommand(
      "beats",
      "List every beat of a tempo map: its time, its true frame and the frame the dial "
      "shows it on");
  AddSceneOptions(*command, options->scene);
  command->add_option("--to", options->to,
                      "List the beats up to this many seconds after the song's start (default: "
                      "four bars after the last tempo change)");
  command->add_flag("--json", options->json, "Print JSON; numbers read back to the same double");
  command->callback([options] { RunBeats(*options); });
}

}  // namespace metronova_cli
