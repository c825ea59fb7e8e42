// Where the beats of a tempo map fall, and the hold keys that make a dial sampling its BPM once
// per frame count them on their frames.
//
// The dial adds up its BPM frame by frame by the trapezoid rule, so a tempo that changes between
// two frames counts as if it changed half-way: each change moves every later beat by
// (new - old BPM) x (u - 1/2) / (60 f) beats, u the part of the frame before the change. The
// keys here hold the map's tempo and, on one frame next to each change, a value that makes the
// dial's sum whole again on the frames after it.
//
// Plain arithmetic on the map: nothing here knows the effect or the host.
#pragma once

#include <cstdint>
#include <vector>

#include "tempomap/tempo_map.h"

namespace tempomap {

// The beats of a map counted from 0 s, the song's start: each tempo held until the next change,
// the first one also before its time.
class BeatClock {
 public:
  explicit BeatClock(const TempoMap& map);

  // Beats from 0 s to `seconds`; negative before 0 s.
  double BeatsAt(double seconds) const;
  // The time of beat `beat`, counted from 0 at 0 s.
  double SecondsOfBeat(double beat) const;
  // The tempo in force at `seconds`.
  double TempoAt(double seconds) const;

 private:
  struct Segment {
    double seconds;  // where the tempo starts
    double bpm;
    double beats;  // beats from 0 s to `seconds`
  };
  const Segment& SegmentAt(double seconds) const;
  std::vector<Segment> segments_;
};

// Frames counted from the beat origin: frame m lies m x time_step / time_scale seconds after it.
struct FrameGrid {
  std::int32_t time_step = 1;       // ticks per frame, above 0
  std::uint32_t time_scale = 30;    // ticks per second, above 0
  double FrameSeconds() const { return double(time_step) / double(time_scale); }
  double SecondsOfFrame(std::int64_t frame) const {
    return double(frame) * double(time_step) / double(time_scale);
  }
  // The first frame at or after `seconds`; a time within rounding of a frame is on it.
  std::int64_t FirstFrameFrom(double seconds) const;
};

// A hold key: from `seconds` (after the song's start) on, the BPM is `bpm`.
struct HoldKey {
  double seconds = 0;
  double bpm = 0;
};

// How far above the exact beat count the keys aim the dial's sum: enough to lift the dial's own
// rounding over a beat due on a frame, too little to show a beat that is not yet due.
inline constexpr double kAimAboveBeats = 1e-7;

struct DialKeyLimits {
  double min_bpm = 0;  // the range a key's value must stay in
  double max_bpm = 1e300;
};

// Hold keys, each half a frame before the frame it first holds for, such that a dial sampling
// them once per frame of `grid` from the origin (frame 0) and summing by the trapezoid rule shows
// on every frame the beat count of the map at that frame's time: exact up to the first change,
// kAimAboveBeats above the exact count after it. On the one frame next to each change that
// carries the compensating value, the count is off by a part of a frame's beats; of the frame
// before and the frame after the change, the keys use the one where that part does not cross a
// whole beat (or the value leave `limits`). Keys are few: about two per change.
std::vector<HoldKey> DialKeys(const TempoMap& map, const FrameGrid& grid,
                              const DialKeyLimits& limits = {});

}  // namespace tempomap
