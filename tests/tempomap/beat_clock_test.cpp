// The beat count of a map and the hold keys for a dial that samples its BPM once a frame: the
// keys are checked by summing them as such a dial does, frame by frame, against the map's count.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tempomap/beat_clock.h"

namespace tempomap {
namespace {

TempoMap MapOf(std::vector<TempoChange> changes) {
  TempoMap map;
  map.changes = std::move(changes);
  return map;
}

TEST(BeatClock, CountsFromTheSongStartBothWays) {
  // 60 BPM until 2 s, then 120: the first tempo also holds before its time.
  const BeatClock clock(MapOf({{1, 60, ""}, {2, 120, ""}}));
  struct Case {
    double seconds, beats;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {2.5, 3}, {-1, -1}, {10, 18}};
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(clock.BeatsAt(c.seconds), c.beats) << c.seconds;
    EXPECT_DOUBLE_EQ(clock.SecondsOfBeat(c.beats), c.seconds) << c.beats;
  }
  EXPECT_EQ(clock.TempoAt(0), 60);
  EXPECT_EQ(clock.TempoAt(2), 120);
  EXPECT_THROW(BeatClock(MapOf({})), TempoMapError);
}

// The dial's count on frames 0 .. last: trapezoids over the keys' values sampled on each frame.
std::vector<double> DialCounts(const std::vector<HoldKey>& keys, const FrameGrid& grid,
                               std::int64_t last) {
  const auto sample = [&](std::int64_t frame) {
    const double t = grid.SecondsOfFrame(frame);
    double bpm = keys.front().bpm;
    for (const HoldKey& key : keys) {
      if (key.seconds <= t) bpm = key.bpm;
    }
    return bpm;
  };
  std::vector<double> counts = {0};
  double previous = sample(0);
  for (std::int64_t frame = 1; frame <= last; ++frame) {
    const double bpm = sample(frame);
    counts.push_back(counts.back() + (bpm + previous) * 0.5 * grid.FrameSeconds() / 60);
    previous = bpm;
  }
  return counts;
}

// Changes between frames, exactly on frames, two inside one frame, on neighbouring frames and
// beats due exactly on frames: every frame counts the beats due by its time.
TEST(DialKeys, EveryFrameCountsTheBeatsDueByIt) {
  const struct {
    const char* what;
    TempoMap map;
    FrameGrid grid;
  } cases[] = {
      {"between frames", MapOf({{0, 120, ""}, {1.01, 150, ""}, {2.3333, 97.5, ""}}), {1, 24}},
      {"on frames", MapOf({{0, 120, ""}, {1, 150, ""}, {1.8, 60, ""}}), {1, 100}},
      {"two in one frame", MapOf({{0, 100, ""}, {0.51, 200, ""}, {0.52, 50, ""}}), {1, 25}},
      {"neighbouring frames", MapOf({{0, 90, ""}, {0.49, 180, ""}, {0.53, 45, ""}, {0.57, 170, ""}}),
       {1, 25}},
      {"29.97 fps", MapOf({{0, 128, ""}, {3.1, 131.25, ""}, {7, 64, ""}}), {1001, 30000}},
      {"a map starting late", MapOf({{1.5, 140, ""}, {4.2, 70, ""}}), {1, 30}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<HoldKey> keys = DialKeys(c.map, c.grid);
    EXPECT_LE(keys.size(), 2 * c.map.changes.size() + 1);
    const BeatClock clock(c.map);
    const std::int64_t last = c.grid.FirstFrameFrom(c.map.changes.back().seconds + 3);
    const std::vector<double> counts = DialCounts(keys, c.grid, last);
    int wrong = 0;
    for (std::int64_t frame = 1; frame <= last; ++frame) {
      const double due = std::floor(clock.BeatsAt(c.grid.SecondsOfFrame(frame)) + 1e-9);
      if (std::floor(counts[std::size_t(frame)]) != due) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
    // Past the last change the count is the exact one, a hair above.
    const double exact = clock.BeatsAt(c.grid.SecondsOfFrame(last));
    EXPECT_NEAR(counts.back() - exact, kAimAboveBeats, 1e-9);
  }
}

// A compensating value that would leave the BPM's range goes on the change's other side.
TEST(DialKeys, CompensationsStayInTheRange) {
  // 9999 down to 9000 BPM nine tenths into a frame: on the frame before, the value would rise
  // above 9999.
  const TempoMap map = MapOf({{0, 9999, ""}, {25.9 / 25, 9000, ""}});
  const FrameGrid grid{1, 25};
  double highest = 0;
  for (const HoldKey& key : DialKeys(map, grid)) highest = std::max(highest, key.bpm);
  EXPECT_GT(highest, 9999);
  const std::vector<HoldKey> kept = DialKeys(map, grid, {1, 9999});
  for (const HoldKey& key : kept) EXPECT_LE(key.bpm, 9999) << key.seconds;
  const std::vector<double> counts = DialCounts(kept, grid, 30);
  EXPECT_NEAR(counts.back() - BeatClock(map).BeatsAt(grid.SecondsOfFrame(30)), kAimAboveBeats,
              1e-9);
}

}  // namespace
}  // namespace tempomap
