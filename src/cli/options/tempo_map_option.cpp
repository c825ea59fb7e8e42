#include "cli/options/tempo_map_option.h"

#include <cstdio>
#include <iostream>
#include <vector>

#include "cli/options/option_error.h"
#include "cli/support/numbers.h"
#include "refhost/error.h"
#include "refhost/param_store.h"

namespace metronova_cli {
namespace {

std::string TempoMapPrefix(const std::string& file) { return "--tempo-map \"" + file + "\": "; }

// The parameter the map sets, which must be of the kind the effect registers it as.
int RequireParam(refhost::Host& host, const std::string& file, const char* label,
                 refhost::ParamKind kind) {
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
  if (file.empty()) throw refhost::InputError("--tempo-map \"\": expected a MIDI or CSV file");
  try {
    return tempomap::ReadTempoMapFile(file);
  } catch (const tempomap::TempoMapError& e) {
    throw OptionError("--tempo-map", file, e.what());
  }
}

void ApplyTempoMap(refhost::Host& host, const std::string& file, const tempomap::TempoMap& map) {
  refhost::ParamStore& store = host.params();
  using refhost::ParamKind;
  const int animate = RequireParam(host, file, "Animate BPM", ParamKind::kCheckbox);
  const int bpm = RequireParam(host, file, "BPM", ParamKind::kFloatSlider);
  const int beats_per_bar = RequireParam(host, file, "Beats per Bar", ParamKind::kIntSlider);

  const PF_FloatSliderDef& bpm_range = store.entry(bpm).def.u.fs_d;
  std::vector<refhost::Keyframe> keys;
  for (const tempomap::TempoChange& change : map.changes) {
    if (change.bpm < bpm_range.valid_min || change.bpm > bpm_range.valid_max) {
      throw OptionError("--tempo-map", file,
                        change.source + ": a tempo of " + DecimalsText(change.bpm, 4) + " BPM, " +
                            "outside the " + DecimalsText(bpm_range.valid_min, 4) + " to " +
                            DecimalsText(bpm_range.valid_max, 4) +
                            " BPM the dial takes; set a tempo in that range there");
    }
    refhost::ParamValue value;
    value.v[0] = change.bpm;
    keys.push_back({change.seconds, value, refhost::KeyInterpolation::kHold});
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
  store.SetKeyframes(bpm, std::move(keys));
  refhost::ParamValue beats;
  beats.v[0] = map.beats_per_bar;
  store.SetValue(beats_per_bar, beats);
}

void WarnAboutTempoMap(const std::string& file, const tempomap::TempoMap& map) {
  for (const std::string& warning : map.warnings) {
    std::cerr << "metronova: warning: " << TempoMapPrefix(file) << warning << "\n";
  }
  std::cerr.flush();
}

}  // namespace metronova_cli
