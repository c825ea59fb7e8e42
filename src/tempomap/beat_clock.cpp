#include "tempomap/beat_clock.h"

#include <algorithm>
#include <cmath>

namespace tempomap {
namespace {

// A time within this share of a frame from a frame is on it: times formed from ticks come back a
// few ulps either side.
constexpr double kOnFrameTolerance = 1e-9;

}  // namespace

BeatClock::BeatClock(const TempoMap& map) {
  if (map.changes.empty()) throw TempoMapError("the tempo map holds no tempo change");
  double beats = 0;
  for (std::size_t i = 0; i < map.changes.size(); ++i) {
    const TempoChange& change = map.changes[i];
    if (i > 0) {
      const TempoChange& before = map.changes[i - 1];
      beats += before.bpm * (change.seconds - before.seconds) / 60.0;
    }
    segments_.push_back({change.seconds, change.bpm, beats});
  }
  // Counted from the first change so far; the song's start counts 0.
  const double at_start = BeatsAt(0.0);
  for (Segment& segment : segments_) segment.beats -= at_start;
}

const BeatClock::Segment& BeatClock::SegmentAt(double seconds) const {
  const auto after = std::upper_bound(
      segments_.begin(), segments_.end(), seconds,
      [](double t, const Segment& segment) { return t < segment.seconds; });
  return after == segments_.begin() ? segments_.front() : *(after - 1);
}

double BeatClock::BeatsAt(double seconds) const {
  const Segment& segment = SegmentAt(seconds);
  return segment.beats + segment.bpm * (seconds - segment.seconds) / 60.0;
}

double BeatClock::TempoAt(double seconds) const { return SegmentAt(seconds).bpm; }

double BeatClock::SecondsOfBeat(double beat) const {
  const auto after = std::upper_bound(
      segments_.begin(), segments_.end(), beat,
      [](double b, const Segment& segment) { return b < segment.beats; });
  const Segment& segment = after == segments_.begin() ? segments_.front() : *(after - 1);
  return segment.seconds + (beat - segment.beats) * 60.0 / segment.bpm;
}

std::int64_t FrameGrid::FirstFrameFrom(double seconds) const {
  const double frames = seconds * double(time_scale) / double(time_step);
  const double nearest = std::floor(frames + 0.5);
  if (std::fabs(frames - nearest) <= kOnFrameTolerance * std::max(1.0, std::fabs(nearest))) {
    return std::int64_t(nearest);
  }
  return std::int64_t(std::ceil(frames));
}

namespace {

// The changes that the dial first samples on one frame: it holds `bpm_before` on the frame
// before and `bpm_after` on this one.
struct ChangeGroup {
  std::int64_t frame;
  double bpm_before, bpm_after;
  std::size_t first, last;  // indices into the map's changes
};

// What a compensating key does to one frame: the value it adds to the frame's BPM sample, and
// how far it moves the dial's count on that frame (it is exact again on the next).
struct Compensation {
  std::int64_t frame;
  double bpm;
  double beats;  // the count on this frame less the exact one
};

}  // namespace

std::vector<HoldKey> DialKeys(const TempoMap& map, const FrameGrid& grid,
                              const DialKeyLimits& limits) {
  const BeatClock clock(map);
  const double frame_seconds = grid.FrameSeconds();

  // The tempo the dial samples at the origin, and the changes grouped by the frame that first
  // samples them.
  double start_bpm = map.changes.front().bpm;
  std::vector<ChangeGroup> groups;
  double now = start_bpm;
  for (std::size_t i = 0; i < map.changes.size(); ++i) {
    const TempoChange& change = map.changes[i];
    const std::int64_t frame = grid.FirstFrameFrom(change.seconds);
    if (frame <= 0) {
      start_bpm = now = change.bpm;
    } else if (!groups.empty() && groups.back().frame == frame) {
      groups.back().bpm_after = change.bpm;
      groups.back().last = i;
    } else {
      groups.push_back({frame, now, change.bpm, i, i});
    }
    now = change.bpm;
  }

  // Whether frame `frame` still shows the beat it should with its count `beats` off the exact one.
  const auto shows_its_beat = [&](std::int64_t frame, double beats) {
    if (frame <= 0) return true;  // the dial counts 0 at the origin, whatever it samples there
    const double exact = clock.BeatsAt(grid.SecondsOfFrame(frame));
    const double margin = kAimAboveBeats / 2;
    const double due = std::floor(exact + kAimAboveBeats);
    return std::floor(exact + beats - margin) == due && std::floor(exact + beats + margin) == due;
  };
  const auto in_range = [&](double bpm) {
    return bpm >= limits.min_bpm && bpm <= limits.max_bpm;
  };

  // Up to the first change the dial sums a steady tempo, exact up to its rounding, which it
  // settles itself. The first compensation also lifts every later count by the aim.
  double aim = 0;
  std::vector<Compensation> compensations;
  for (const ChangeGroup& group : groups) {
    // The map's beats over the frame the changes fall in, against the trapezoid's.
    const double start = grid.SecondsOfFrame(group.frame - 1);
    const double end = grid.SecondsOfFrame(group.frame);
    double exact = 0, at = start, bpm = group.bpm_before;
    for (std::size_t i = group.first; i <= group.last; ++i) {
      const double change_at = std::clamp(map.changes[i].seconds, start, end);
      exact += bpm * (change_at - at);
      at = change_at;
      bpm = map.changes[i].bpm;
    }
    exact += bpm * (end - at);
    const double surplus = ((group.bpm_before + group.bpm_after) * 0.5 * (end - start) - exact) / 60;
    // What the compensation takes off every later frame's count.
    const double removed = surplus - (kAimAboveBeats - aim);
    if (removed == 0) continue;
    // A sample raised by x adds x / 120 frames' worth of beats to its own frame's count and
    // twice that to every later one.
    const double correction = -removed * 60.0 / (end - start);

    // The frame before the change keeps its offset less half of what is removed; the frame of
    // the change has the surplus on top.
    const bool shared = !compensations.empty() && compensations.back().frame == group.frame - 1;
    const double before_beats = (shared ? compensations.back().beats : aim) - removed / 2;
    const double before_bpm =
        group.bpm_before + correction + (shared ? compensations.back().bpm : 0.0);
    const double after_beats = aim + surplus - removed / 2;
    const bool before_works = shows_its_beat(group.frame - 1, before_beats) && in_range(before_bpm);
    const bool after_works = shows_its_beat(group.frame, after_beats) &&
                             in_range(group.bpm_after + correction);
    if (before_works || !after_works) {
      if (shared) {
        compensations.back().bpm += correction;
        compensations.back().beats = before_beats;
      } else {
        compensations.push_back({group.frame - 1, correction, before_beats});
      }
    } else {
      compensations.push_back({group.frame, correction, after_beats});
    }
    aim = kAimAboveBeats;
  }

  // The dial's sample on a frame: the map's tempo there plus any compensation.
  const auto sample = [&](std::int64_t frame) {
    const auto group = std::upper_bound(
        groups.begin(), groups.end(), frame,
        [](std::int64_t f, const ChangeGroup& g) { return f < g.frame; });
    double bpm = group == groups.begin() ? start_bpm : (group - 1)->bpm_after;
    const auto compensation = std::lower_bound(
        compensations.begin(), compensations.end(), frame,
        [](const Compensation& c, std::int64_t f) { return c.frame < f; });
    if (compensation != compensations.end() && compensation->frame == frame) {
      bpm += compensation->bpm;
    }
    return bpm;
  };
  std::vector<std::int64_t> frames = {0};
  for (const ChangeGroup& group : groups) frames.push_back(group.frame);
  for (const Compensation& c : compensations) {
    frames.push_back(c.frame);
    frames.push_back(c.frame + 1);
  }
  std::sort(frames.begin(), frames.end());
  frames.erase(std::unique(frames.begin(), frames.end()), frames.end());

  std::vector<HoldKey> keys;
  const auto key_for = [&](std::int64_t frame) {
    return grid.SecondsOfFrame(frame) - frame_seconds / 2;
  };
  // Before the origin the dial samples the first key's value: the map's opening tempo.
  if (sample(0) != start_bpm) keys.push_back({key_for(-1), start_bpm});
  for (const std::int64_t frame : frames) {
    if (frame < 0) continue;
    const double bpm = sample(frame);
    if (keys.empty() || keys.back().bpm != bpm) keys.push_back({key_for(frame), bpm});
  }
  return keys;
}

}  // namespace tempomap
