// Tempo maps found in sound: songs synthesized from beat times the test chooses
// (synthesized_song.h), so that the true beats are known; and the fitting of tracked beats on its
// own, with the faults trackers have.
#include "tempomap/audio/audio_tempo_map.h"

#include "synthesized_song.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tempomap {
namespace {

using synthesized::BeatsOf;
using synthesized::kRate;
using synthesized::Song;

constexpr double kFrame = 1.0 / 30;  // a frame at 30 fps

// The share of `found` beats within a frame of a true beat.
double ShareOnTime(const std::vector<double>& found, const std::vector<double>& truth) {
  int on_time = 0;
  for (double f : found) {
    const auto at = std::lower_bound(truth.begin(), truth.end(), f);
    double nearest = 1e9;
    if (at != truth.end()) nearest = *at - f;
    if (at != truth.begin()) nearest = std::min(nearest, f - *(at - 1));
    on_time += nearest <= kFrame ? 1 : 0;
  }
  return found.empty() ? 0.0 : double(on_time) / double(found.size());
}

TEST(AudioTempoMap, SteadySongsFrom70To180Bpm) {
  for (double bpm = 70; bpm <= 180; bpm += 10) {
    SCOPED_TRACE(bpm);
    const std::vector<double> truth = BeatsOf(0.5, {{20, bpm}});
    const std::vector<float> sound = Song(truth);
    const AudioTempoMap found = TempoMapFromBeats(TrackBeats(sound, kRate), 4);
    EXPECT_GE(ShareOnTime(found.beats, truth), 0.95);
    // A steady song is one tempo, the true one, and its beats go on to the end of the sound.
    ASSERT_EQ(found.map.changes.size(), 1u);
    EXPECT_NEAR(found.map.changes[0].bpm, bpm, 0.5);
    EXPECT_GE(found.beats.back(), truth.back());
    EXPECT_EQ(found.map.beats_per_bar, 4);
  }
}

// On this song aubio's beats run some 60 ms early throughout; the map follows the onsets.
TEST(AudioTempoMap, BeatsOnTheOnsetsWhereTheTrackerRunsEarly) {
  const std::vector<double> truth = BeatsOf(0.9, {{20, 120}});
  const AudioTempoMap found = TempoMapFromBeats(TrackBeats(Song(truth), kRate), 4);
  EXPECT_GE(ShareOnTime(found.beats, truth), 0.95);
  ASSERT_EQ(found.map.changes.size(), 1u);
  EXPECT_NEAR(found.map.changes[0].bpm, 120, 0.5);
}

// The map's tempo at time t.
double MapBpmAt(const TempoMap& map, double t) {
  double bpm = map.changes.front().bpm;
  for (const TempoChange& c : map.changes) {
    if (c.seconds <= t) bpm = c.bpm;
  }
  return bpm;
}

TEST(AudioTempoMap, ThreeTempoChanges) {
  // Each change falls on the first beat at or after 20, 40 and 60 s from the first beat.
  const std::vector<double> truth = BeatsOf(0.3, {{20, 100}, {20, 132}, {20, 86}, {20, 160}});
  const AudioTempoMap found = TempoMapFromBeats(TrackBeats(Song(truth), kRate), 4);
  EXPECT_GE(ShareOnTime(found.beats, truth), 0.95);
  ASSERT_EQ(found.map.changes.size(), 4u);
  const double tempos[] = {100, 132, 86, 160};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(tempos[i]);
    EXPECT_NEAR(MapBpmAt(found.map, 10.3 + 20 * i), tempos[i], 0.5);
    if (i > 0) {  // on the true beat where the tempo changes
      const double change = found.map.changes[size_t(i)].seconds;
      const auto at = std::lower_bound(truth.begin(), truth.end(), 0.3 + 20 * i - 1e-9);
      EXPECT_NEAR(change, *at, kFrame);
    }
  }
}

TEST(AudioTempoMap, FittingFillsGapsDropsStraysAndKeepsTheCount) {
  // 120 BPM from 1 s: the tracker settles on a wrong pace first, misses beats, repeats one and
  // reports one stray between beats.
  TrackedBeats tracked;
  tracked.beats = {0.10, 0.31, 0.52};
  for (int i = 0; i < 40; ++i) {
    if (i % 7 == 3 || i % 11 == 5) continue;  // missed
    tracked.beats.push_back(1.0 + i * 0.5 + (i % 3 - 1) * 0.008);
  }
  tracked.beats.push_back(8.27);  // a stray
  std::sort(tracked.beats.begin(), tracked.beats.end());
  const AudioTempoMap found = TempoMapFromBeats(tracked, 3);
  ASSERT_EQ(found.map.changes.size(), 1u);
  EXPECT_NEAR(found.map.changes[0].seconds, 1.0, 0.01);
  EXPECT_NEAR(found.map.changes[0].bpm, 120.0, 0.1);
  EXPECT_EQ(found.map.beats_per_bar, 3);
  ASSERT_EQ(found.beats.size(), 40u);  // no sound was given, so none beyond the last beat
  for (size_t i = 0; i < found.beats.size(); ++i) {
    EXPECT_NEAR(found.beats[i], 1.0 + double(i) * 0.5, 0.01) << i;
  }
}

TEST(AudioTempoMap, NoPulseIsAnError) {
  TrackedBeats tracked;
  tracked.beats = {0.4, 1.9, 2.2, 4.1};
  EXPECT_THROW(TempoMapFromBeats(tracked, 4), TempoMapError);
  EXPECT_THROW(TrackBeats(std::vector<float>(100, 0.0f), 10), TempoMapError);
}

}  // namespace
}  // namespace tempomap
