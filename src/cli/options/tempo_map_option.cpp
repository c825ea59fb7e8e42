/*
 * Turns a tempo map file into settings of the effect's parameters, in steps that build on each
 * other. ReadTempoMapOption makes a TempoMap without touching the host, ApplyTempoMap checks that
 * map against the parameters' ranges and sets the two values that hold for the whole song, and
 * KeyTempoMap keys BPM over time. The keys are placed from SongStartInLayerTime, so changing the
 * origin, the layer offset or the time base afterwards leaves them out of place. A map that does
 * not fit the module is an error naming the option, while beats that may miss their frame only
 * draw a warning.
 */
#include "cli/options/tempo_map_option.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <span>
#include <vector>

#include "cli/audio/sound_tempo_map.h"
#include "cli/options/option_error.h"
#include "cli/support/input_file.h"
#include "cli/support/message_line.h"
#include "cli/support/numbers.h"
#include "effect/timing/beat_timing.h"
#include "refhost/error.h"
#include "refhost/param_store.h"
#include "tempomap/beat_clock.h"

namespace metronova_cli {
namespace {

std::string TempoMapPrefix(const std::string& file) { return "--tempo-map \"" + file + "\": "; }

// The parameter the map sets, which must be of the kind the effect registers it as.
int RequireParam(refhost::Host& host, const std::string& file, const char* label,
                 refhost::ParamKind kind) {
  // The kind is checked as well as the label because the callers go on to read the matching member
  // of the def union (fs_d or sd).
  const auto index = host.params().FindLabel(label);
  if (!index || host.params().entry(*index).kind != kind) {
    throw OptionError("--tempo-map", file,
                      std::string("the module has no ") + refhost::ParamKindName(kind) +
                          " labelled \"" + label + "\" to take the tempo map");
  }
  return *index;
}

}  // namespace

tempomap::TempoMap ReadTempoMapOption(const std::string& file) {
  if (file.empty()) {
    throw refhost::InputError("--tempo-map \"\": expected a MIDI, CSV or sound file");
  }
  try {
    // A regular file of a sane size before its first bytes tell its kind (a FIFO would block).
    CheckInputFile(file, InputKind::kAnyTempoMap);
  } catch (const InputFileError& e) {
    throw OptionError("--tempo-map", file, e.what());
  }
  // This call stands outside both try blocks, so whatever ReadSoundTempoMap throws reaches the
  // caller as it is.
  if (IsSoundTempoMap(file)) return ReadSoundTempoMap(file);
  try {
    const std::string bytes = ReadInputFile(file, InputKind::kTempoMap);
    // The span points into bytes, which ends with this block, so the returned map must not keep a
    // view of it.
    return tempomap::ParseTempoMapFile(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), file);
  } catch (const InputFileError& e) {
    throw OptionError("--tempo-map", file, e.what());
  } catch (const tempomap::TempoMapError& e) {
    throw OptionError("--tempo-map", file, e.what());
  }
}

void ApplyTempoMap(refhost::Host& host, const std::string& file, const tempomap::TempoMap& map) {
  refhost::ParamStore& store = host.params();
  using refhost::ParamKind;
  // All three lookups and both range checks come before the first SetValue, so a refused map
  // leaves the store as it was. BPM is needed here only for its range.
  const int animate = RequireParam(host, file, "Animate BPM", ParamKind::kCheckbox);
  const int bpm = RequireParam(host, file, "BPM", ParamKind::kFloatSlider);
  const int beats_per_bar = RequireParam(host, file, "Beats per Bar", ParamKind::kIntSlider);

  const PF_FloatSliderDef& bpm_range = store.entry(bpm).def.u.fs_d;
  for (const tempomap::TempoChange& change : map.changes) {
    // Both ends of the range are allowed: if the dial takes 20 to 300, a change to 300 passes and
    // one to 300.5 is refused.
    if (change.bpm < bpm_range.valid_min || change.bpm > bpm_range.valid_max) {
      throw OptionError("--tempo-map", file,
                        change.source + ": a tempo of " + DecimalsText(change.bpm, 4) + " BPM, " +
                            "outside the " + DecimalsText(bpm_range.valid_min, 4) + " to " +
                            DecimalsText(bpm_range.valid_max, 4) +
                            " BPM the dial takes; set a tempo in that range there");
    }
  }
  const PF_SliderDef& beats_range = store.entry(beats_per_bar).def.u.sd;
  if (map.beats_per_bar < beats_range.valid_min || map.beats_per_bar > beats_range.valid_max) {
    throw OptionError("--tempo-map", file,
                      map.beats_per_bar_source + ": " + std::to_string(map.beats_per_bar) +
                          " beats per bar, outside the " + std::to_string(beats_range.valid_min) +
                          " to " + std::to_string(beats_range.valid_max) + " the dial counts");
  }

  refhost::ParamValue on;
  on.v[0] = 1;
  store.SetValue(animate, on);
  refhost::ParamValue beats;
  beats.v[0] = map.beats_per_bar;
  store.SetValue(beats_per_bar, beats);
}

// Turns the offset from frames into seconds, then takes off the layer's offset when Origin is 1.
// At 30 fps an Origin Offset of 15 gives 0.5 s, and a layer offset of 60/30 moves that to -1.5 s.
// Both parameters are read at time 0, and one the module lacks changes nothing.
double SongStartInLayerTime(refhost::Host& host, A_long time_step, A_u_long time_scale) {
  const refhost::ParamStore& store = host.params();
  const double frame_rate = metronova::FrameRateOf(time_step, time_scale);
  double start = 0;
  if (const auto offset = store.FindLabel("Origin Offset")) {
    start += store.ValueAt(*offset, 0).v[0] / frame_rate;
  }
  const auto origin = store.FindLabel("Origin");
  const A_Time& layer_offset = host.layer().offset;
  if (origin && store.ValueAt(*origin, 0).v[0] == 1 && layer_offset.scale != 0) {
    start -= double(layer_offset.value) / double(layer_offset.scale);  // "Comp Start"
  }
  return start;
}

void KeyTempoMap(refhost::Host& host, const std::string& file, const tempomap::TempoMap& map,
                 A_long time_step, A_u_long time_scale) {
  refhost::ParamStore& store = host.params();
  const int bpm = RequireParam(host, file, "BPM", refhost::ParamKind::kFloatSlider);
  const PF_FloatSliderDef& bpm_range = store.entry(bpm).def.u.fs_d;
  // The dial's own frame rate when the time base gives none.
  const bool usable =
      time_step > 0 && time_scale > 0 &&
      metronova::FrameRateOf(time_step, time_scale) == double(time_scale) / double(time_step);
  const tempomap::FrameGrid grid =
      usable ? tempomap::FrameGrid{time_step, time_scale} : tempomap::FrameGrid{1, 30};
  // Uses the grid and not the arguments, so that after the fallback to 1/30 the origin and the
  // keys still share one frame length.
  const double start = SongStartInLayerTime(host, grid.time_step, grid.time_scale);

  std::vector<refhost::Keyframe> keys;
  for (const tempomap::HoldKey& key :
       tempomap::DialKeys(map, grid, {bpm_range.valid_min, bpm_range.valid_max})) {
    refhost::ParamValue value;
    value.v[0] = key.bpm;
    // Key times count from the start of the song, so adding start moves them into layer time,
    // where they can be negative.
    keys.push_back({start + key.seconds, value, refhost::KeyInterpolation::kHold});
  }
  store.SetKeyframes(bpm, std::move(keys));

  // The keys count once per frame from the origin; an origin between frames or a song longer
  // than the dial's steps make the dial sample elsewhere.
  const double start_frames = start / grid.FrameSeconds();
  std::vector<std::string> warnings;
  // floor(x + 0.5) is the nearest whole frame: at 30 fps a start of 0.51 s is 15.3 frames, 0.3
  // off, and warns. The tolerance absorbs rounding in the division.
  if (std::fabs(start_frames - std::floor(start_frames + 0.5)) > 1e-6) {
    warnings.push_back("the beat origin lies between two frames (" + DecimalsText(start, 4) +
                       " s in the layer), so the dial does not sample the tempo on the frames; " +
                       "beats may show a frame off: set a whole Origin Offset and a layer " +
                       "offset of whole frames");
  }
  // Takes the last entry for the latest change, so the list must be in time order and hold at
  // least one.
  const double last_change = map.changes.back().seconds;
  if (grid.FirstFrameFrom(last_change) > metronova::MAX_INTEGRATION_STEPS) {
    warnings.push_back(
        "the map changes tempo later than " + std::to_string(metronova::MAX_INTEGRATION_STEPS) +
        " frames after the beat origin (at " + DecimalsText(last_change, 4) + " s), where the " +
        "dial adds up its tempo in steps longer than a frame; beats after that may show a frame "
        "off");
  }
  for (const std::string& warning : warnings) {
    std::cerr << "metronova: warning: " << MessageLine(TempoMapPrefix(file) + warning) << "\n";
  }
  std::cerr.flush();
}

void WarnAboutTempoMap(const std::string& file, const tempomap::TempoMap& map) {
  for (const std::string& warning : map.warnings) {
    std::cerr << "metronova: warning: " << MessageLine(TempoMapPrefix(file) + warning) << "\n";
  }
  std::cerr.flush();
}

}  // namespace metronova_cli
