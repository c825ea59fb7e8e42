#include "tempomap/audio/audio_tempo_map.h"

#include <aubio/aubio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace tempomap {
namespace {

// ---- the tracker ----

struct AubioDeleter {
  void operator()(aubio_tempo_t* p) const { del_aubio_tempo(p); }
  void operator()(aubio_pvoc_t* p) const { del_aubio_pvoc(p); }
  void operator()(aubio_specdesc_t* p) const { del_aubio_specdesc(p); }
  void operator()(fvec_t* p) const { del_fvec(p); }
  void operator()(cvec_t* p) const { del_cvec(p); }
};
template <class T>
using AubioPtr = std::unique_ptr<T, AubioDeleter>;

template <class T>
AubioPtr<T> Made(T* made, const char* what) {
  if (made == nullptr) throw TempoMapError(std::string("aubio could not set up its ") + what);
  return AubioPtr<T>(made);
}

// About 11.6 ms at 44.1 kHz: fine enough to place a beat well inside a frame.
uint_t HopFor(double sample_rate) {
  const double hop = std::round(512.0 * sample_rate / 44100.0);
  return uint_t(std::clamp(hop, 64.0, 4096.0));
}

// ---- grids: beats at a + k x T ----

struct Member {
  long k;
  double t;
};

struct Grid {
  double a = 0, period = 0;
  std::vector<Member> members;
  long start = 0;  // the grid index where its stretch starts: its first member's

  double At(double k) const { return a + k * period; }
  long NearestIndex(double t) const { return std::lround((t - a) / period); }
  // Least squares over the members' (k, t).
  void Fit() {
    const double n = double(members.size());
    double sk = 0, st = 0, skk = 0, skt = 0;
    for (const Member& m : members) {
      sk += double(m.k);
      st += m.t;
      skk += double(m.k) * double(m.k);
      skt += double(m.k) * m.t;
    }
    const double denominator = n * skk - sk * sk;
    if (denominator <= 0) return;
    period = (n * skt - sk * st) / denominator;
    a = (st - period * sk) / n;
  }
};

// How far a tracked beat may lie from its grid: aubio places beats to a hop (about 12 ms).
double Tolerance(double period) { return std::min(0.035, 0.1 * period); }

// Tempos a grid may have: a tracker's lock on a faster or slower pulse than this is noise.
constexpr double kShortestPeriod = 60.0 / 250, kLongestPeriod = 60.0 / 40;

// A grid through beats that follow one another at a steady pace, gaps the tracker left
// included; none when they do not.
std::optional<Grid> GridThrough(const std::vector<double>& beats) {
  if (beats.size() < 3) return std::nullopt;
  std::vector<double> gaps;
  for (size_t i = 1; i < beats.size(); ++i) gaps.push_back(beats[i] - beats[i - 1]);
  std::vector<double> sorted = gaps;
  std::sort(sorted.begin(), sorted.end());
  const double period = sorted.front();  // the shortest gap: the others may span missed beats
  if (period < kShortestPeriod || period > kLongestPeriod) return std::nullopt;
  Grid grid;
  grid.a = beats.front();
  grid.period = period;
  for (double t : beats) {
    const long k = grid.NearestIndex(t);
    if (!grid.members.empty() && k <= grid.members.back().k) return std::nullopt;
    if (std::fabs(t - grid.At(double(k))) > Tolerance(period)) return std::nullopt;
    grid.members.push_back({k, t});
  }
  grid.Fit();
  grid.start = grid.members.front().k;
  return grid;
}

// Splits the tracked beats into grids. A beat off the current grid waits; once the beats waiting
// from the last few seconds make a grid of their own, the tempo has changed where they start, and
// the old grid's members from there on were chance hits. Beats that wait longer go as strays.
std::vector<Grid> Segment(const std::vector<double>& beats) {
  constexpr double kWaitSeconds = 8.0;
  std::vector<Grid> grids;
  std::optional<Grid> current;
  std::vector<double> waiting;
  auto close = [&] {
    if (current && current->members.size() >= 4) grids.push_back(*current);
    current.reset();
  };
  for (double t : beats) {
    if (!current) {
      waiting.push_back(t);
      if (waiting.size() > 3) waiting.erase(waiting.begin());
      if (auto grid = GridThrough(waiting); grid && grid->members.back().k <= 4) {
        current = std::move(grid);
        waiting.clear();
      }
      continue;
    }
    const long k = current->NearestIndex(t);
    // Across a gap the tracker left, the grid's pace is known less well: 4 ms more per beat.
    const double gap = double(std::max(0L, k - current->members.back().k - 1));
    const double tolerance =
        std::min(Tolerance(current->period) + 0.004 * gap, 0.25 * current->period);
    const bool near = std::fabs(t - current->At(double(k))) <= tolerance;
    if (near && k > current->members.back().k) {
      current->members.push_back({k, t});
      current->Fit();
    } else if (!near) {
      waiting.push_back(t);
    }
    std::erase_if(waiting, [&](double w) { return w < t - kWaitSeconds; });
    if (waiting.size() < 4) continue;
    if (auto grid = GridThrough(waiting)) {
      const double change = waiting.front() - Tolerance(current->period);
      std::erase_if(current->members, [&](const Member& m) { return m.t >= change; });
      if (current->members.size() >= 2) current->Fit();
      close();
      current = std::move(grid);
      waiting.clear();
    } else {
      waiting.erase(waiting.begin());
    }
  }
  close();
  return grids;
}

// ---- half and double tempo ----

// The loudest hop within two hops of time t; 0 outside the sound.
double EnergyNear(const TrackedBeats& tracked, double t) {
  if (tracked.hop_seconds <= 0 || tracked.energy.empty()) return 0;
  const long center = std::lround(t / tracked.hop_seconds);
  double strongest = 0;
  for (long i = center - 2; i <= center + 2; ++i) {
    if (i >= 0 && i < long(tracked.energy.size())) {
      strongest = std::max(strongest, double(tracked.energy[size_t(i)]));
    }
  }
  return strongest;
}

constexpr double kMostBpm = 200, kLeastBpm = 50;

// A grid at twice its pace when its half-way points sound about as loud as its beats, at half
// when every other beat is faint (those then go): trackers often lock onto the half or the
// double of a song's tempo.
void SettleOctave(const TrackedBeats& tracked, Grid& grid) {
  const long first = grid.members.front().k, last = grid.members.back().k;
  double on = 0, half_way = 0, parity[2] = {0, 0};
  for (long k = first; k <= last; ++k) {
    const double beat = EnergyNear(tracked, grid.At(double(k)));
    on += beat;
    parity[(k - first) % 2] += beat;
    if (k < last) half_way += EnergyNear(tracked, grid.At(double(k) + 0.5));
  }
  if (on <= 0) return;
  const double bpm = 60.0 / grid.period;
  if (half_way >= 0.6 * on && 2 * bpm <= kMostBpm) {
    for (Member& m : grid.members) m.k = 2 * m.k;
    grid.Fit();
    grid.start = grid.members.front().k;
    return;
  }
  const int weak = parity[0] < parity[1] ? 0 : 1;
  if (last - first >= 4 && bpm / 2 >= kLeastBpm && parity[weak] <= 0.35 * parity[1 - weak]) {
    std::vector<Member> kept;
    for (const Member& m : grid.members) {
      if ((m.k - first) % 2 != weak) kept.push_back({(m.k - first) / 2, m.t});
    }
    if (kept.size() < 2) return;
    grid.members = std::move(kept);
    grid.Fit();
    grid.start = grid.members.front().k;
  }
}

// The sound's energy at time t, between hops; 0 outside the sound.
double EnergyAt(const TrackedBeats& tracked, double t) {
  if (tracked.hop_seconds <= 0) return 0;
  const double x = t / tracked.hop_seconds;
  const double i = std::floor(x);
  if (i < 0 || i + 1 >= double(tracked.energy.size())) return 0;
  const double f = x - i;
  return (1 - f) * tracked.energy[size_t(i)] + f * tracked.energy[size_t(i) + 1];
}

// The sound's spectral flux at time t, between hops: a hop's flux rises with sound that starts
// within it. 0 outside the sound.
double FluxAt(const TrackedBeats& tracked, double t) {
  if (tracked.hop_seconds <= 0) return 0;
  const double x = t / tracked.hop_seconds - 0.5;
  const double i = std::floor(x);
  if (i < 0 || i + 1 >= double(tracked.flux.size())) return 0;
  const double f = x - i;
  return (1 - f) * tracked.flux[size_t(i)] + f * tracked.flux[size_t(i) + 1];
}

// aubio places its beats to a hop, and within a run they drift and snap back, which tilts a fit
// through them and moves it off the beats. So the grid takes the pace (within a percent) at which
// its points, moved by up to 40 ms, meet the sound's energy best, and the phase (within a quarter
// beat, 100 ms at most, of its members': the tracker's beats can run that early for a whole song)
// at which they meet the onsets, where the spectral flux rises; the energy's broad peaks lie a
// little after them.
void AlignToSound(const TrackedBeats& tracked, Grid& grid) {
  if (tracked.energy.empty() || tracked.flux.empty() || tracked.hop_seconds <= 0) return;
  const long first = grid.members.front().k, last = grid.members.back().k;
  const double middle_k = 0.5 * double(first + last);
  auto score = [&](double middle, double period) {
    double sum = 0;
    for (long k = first; k <= last; ++k) {
      sum += EnergyAt(tracked, middle + (double(k) - middle_k) * period);
    }
    return sum;
  };
  const double middle0 = grid.At(middle_k), period0 = grid.period;
  double best_period = period0, best = score(middle0, period0);
  for (double pace = -0.01; pace <= 0.01; pace += 0.0001) {
    for (double shift = -0.04; shift <= 0.04; shift += tracked.hop_seconds / 4) {
      const double value = score(middle0 + shift, period0 * (1 + pace));
      if (value > best) {
        best = value;
        best_period = period0 * (1 + pace);
      }
    }
  }
  // The phase: where the beats' onsets are, within 40 ms of the members' fit.
  double phase = 0;
  for (const Member& m : grid.members) phase += m.t - double(m.k) * best_period;
  const double fitted = phase / double(grid.members.size());
  double best_a = fitted, best_rise = -1;
  const double reach = std::min(0.1, best_period / 4);
  for (double shift = -reach; shift <= reach; shift += tracked.hop_seconds / 4) {
    double rise = 0;
    for (long k = first; k <= last; ++k) {
      rise += FluxAt(tracked, fitted + shift + double(k) * best_period);
    }
    if (rise > best_rise) {
      best_rise = rise;
      best_a = fitted + shift;
    }
  }
  grid.period = best_period;
  grid.a = best_a;
}

// How much a grid's points within [from, to) sound above the song's mean energy: points on
// beats add, points between them take away.
double EnergyExcess(const TrackedBeats& tracked, const Grid& grid, double from, double to,
                   double mean) {
  double sum = 0;
  // A point at `from` itself counts, rounding aside.
  for (long k = long(std::ceil((from - grid.a) / grid.period - 1e-6)); grid.At(double(k)) < to;
       ++k) {
    sum += EnergyNear(tracked, grid.At(double(k))) - mean;
  }
  return sum;
}

// Trackers take seconds to follow a change of tempo, reporting beats of neither pace, or still
// of the old one, meanwhile. So the new grid is followed back beat by beat, up to 12 s before
// its first member, and its stretch starts where the energy agrees best with the old grid before
// and the new one after; the old grid's members from there on go.
void PlaceChange(const TrackedBeats& tracked, double mean, Grid& before, Grid& after) {
  constexpr double kBack = 12.0, kLook = 4.0;
  const double first_new = after.At(double(after.start));
  const double earliest =
      std::max(before.At(double(before.start)) + 2 * before.period, first_new - kBack);
  const double from = earliest - kLook, to = first_new + kLook;
  long best = after.start;
  double best_score = -1e300;
  for (long k = after.start; after.At(double(k)) > earliest; --k) {
    const double at = after.At(double(k));
    const double score = EnergyExcess(tracked, before, from, at - 0.5 * before.period, mean) +
                         EnergyExcess(tracked, after, at, to, mean);
    if (score >= best_score) {  // on a tie, the earlier change
      best_score = score;
      best = k;
    }
  }
  after.start = best;
  const double change = after.At(double(best)) - Tolerance(before.period);
  std::erase_if(before.members, [&](const Member& m) { return m.t >= change; });
  if (before.members.size() >= 2) before.Fit();
}

// ---- the map ----

std::vector<SteadyStretch> StretchesOf(const std::vector<Grid>& grids) {
  std::vector<SteadyStretch> stretches;
  for (size_t j = 0; j < grids.size(); ++j) {
    const Grid& g = grids[j];
    SteadyStretch s;
    s.first_beat = g.At(double(g.start));
    if (j + 1 < grids.size()) {
      const Grid& next = grids[j + 1];
      const double end = next.At(double(next.start));
      if (end <= s.first_beat) continue;
      s.beats = std::max(1, int(std::lround((end - s.first_beat) / g.period)));
      s.bpm = 60.0 * s.beats / (end - s.first_beat);
    } else {
      s.beats = int(g.members.back().k - g.start);
      s.bpm = 60.0 / g.period;
    }
    stretches.push_back(s);
  }
  return stretches;
}

// Next stretches whose tempos differ by less than 0.3 % are one.
std::vector<SteadyStretch> Merged(const std::vector<SteadyStretch>& stretches) {
  std::vector<SteadyStretch> merged;
  for (const SteadyStretch& s : stretches) {
    if (!merged.empty() && std::fabs(s.bpm - merged.back().bpm) < 0.003 * merged.back().bpm) {
      SteadyStretch& m = merged.back();
      const double end = s.first_beat + s.beats * 60.0 / s.bpm;
      m.beats += s.beats;
      m.bpm = 60.0 * m.beats / (end - m.first_beat);
      continue;
    }
    merged.push_back(s);
  }
  return merged;
}

std::string SecondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", seconds);
  return text;
}

}  // namespace

TrackedBeats TrackBeats(std::span<const float> mono, double sample_rate) {
  if (!(sample_rate >= 8000 && sample_rate <= 384000)) {
    throw TempoMapError("the sound's rate of " + std::to_string(sample_rate) +
                        " Hz is outside 8000 to 384000 Hz");
  }
  const uint_t hop = HopFor(sample_rate), window = 2 * hop;
  const uint_t rate = uint_t(std::lround(sample_rate));
  auto tempo = Made(new_aubio_tempo("default", window, hop, rate), "beat tracker");
  auto pvoc = Made(new_aubio_pvoc(window, hop), "phase vocoder");
  auto energy = Made(new_aubio_specdesc("energy", window), "energy descriptor");
  auto flux = Made(new_aubio_specdesc("specflux", window), "onset descriptor");
  auto input = Made(new_fvec(hop), "buffers");
  auto beat = Made(new_fvec(2), "buffers");
  auto level = Made(new_fvec(1), "buffers");
  auto rise = Made(new_fvec(1), "buffers");
  auto spectrum = Made(new_cvec(window), "buffers");

  TrackedBeats tracked;
  tracked.hop_seconds = double(hop) / sample_rate;
  tracked.length_seconds = double(mono.size()) / sample_rate;
  for (size_t at = 0; at < mono.size(); at += hop) {
    const size_t count = std::min<size_t>(hop, mono.size() - at);
    std::copy_n(mono.begin() + long(at), count, input->data);
    std::fill(input->data + count, input->data + hop, 0.0f);
    aubio_tempo_do(tempo.get(), input.get(), beat.get());
    if (beat->data[0] != 0) {
      const double t = aubio_tempo_get_last_s(tempo.get());
      if (tracked.beats.empty() || t > tracked.beats.back()) tracked.beats.push_back(t);
    }
    aubio_pvoc_do(pvoc.get(), input.get(), spectrum.get());
    aubio_specdesc_do(energy.get(), spectrum.get(), level.get());
    aubio_specdesc_do(flux.get(), spectrum.get(), rise.get());
    tracked.energy.push_back(level->data[0]);
    tracked.flux.push_back(rise->data[0]);
  }
  // A hop's spectral energy describes the window ending there: it is moved back to the window's
  // middle, where the sound lies.
  const size_t lag = window / hop / 2;
  if (tracked.energy.size() > lag) {
    tracked.energy.erase(tracked.energy.begin(), tracked.energy.begin() + long(lag));
  }
  return tracked;
}

AudioTempoMap TempoMapFromBeats(const TrackedBeats& tracked, int beats_per_bar) {
  std::vector<Grid> grids = Segment(tracked.beats);
  for (Grid& grid : grids) {
    SettleOctave(tracked, grid);
    AlignToSound(tracked, grid);
  }
  // A grid of a few beats between two others is the tracker passing from one to the other.
  if (grids.size() > 1) {
    std::erase_if(grids, [](const Grid& g) { return g.members.size() < 6; });
  }
  double mean = 0;
  for (float e : tracked.energy) mean += e;
  if (!tracked.energy.empty()) mean /= double(tracked.energy.size());
  for (size_t j = 0; j + 1 < grids.size(); ++j) PlaceChange(tracked, mean, grids[j], grids[j + 1]);
  std::vector<SteadyStretch> stretches = StretchesOf(grids);
  if (stretches.empty()) {
    throw TempoMapError("no steady beat found (the tracker reported " +
                        std::to_string(tracked.beats.size()) +
                        " beats); the sound may have no clear pulse");
  }
  stretches = Merged(stretches);

  AudioTempoMap result;
  result.stretches = stretches;
  result.map.beats_per_bar = beats_per_bar;
  for (size_t j = 0; j < stretches.size(); ++j) {
    const SteadyStretch& s = stretches[j];
    result.map.changes.push_back({s.first_beat, s.bpm, "beat at " + SecondsText(s.first_beat)});
    // The last tempo holds to the end of the sound, as the dial keeps it.
    const bool last = j + 1 == stretches.size();
    for (int i = 0;; ++i) {
      const double beat = s.first_beat + i * 60.0 / s.bpm;
      const bool in_stretch = i < s.beats || (last && i == s.beats);
      if (!in_stretch && !(last && beat <= tracked.length_seconds)) break;
      result.beats.push_back(beat);
    }
  }
  return result;
}

}  // namespace tempomap
