// `metronova beats` on tempo maps made here at random, MIDI and CSV: every beat's true frame is
// worked out again in exact fractions from the file's own numbers (ticks, microseconds per
// quarter note, decimal seconds and BPM), and every beat must show on that frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "../tempomap/midi_writer.h"
#include "test_support.h"

namespace host_test {
namespace {

using Json = nlohmann::json;
using midi_writer::Track;
using Int = __int128;

Int Gcd(Int a, Int b) {
  if (a < 0) a = -a;
  if (b < 0) b = -b;
  while (b != 0) {
    const Int r = a % b;
    a = b;
    b = r;
  }
  return a;
}

// An exact fraction, kept in lowest terms with a positive denominator.
struct Fraction {
  Int num = 0, den = 1;
  Fraction(Int n = 0, Int d = 1) : num(n), den(d) {
    if (den < 0) num = -num, den = -den;
    const Int g = Gcd(num, den);
    if (g > 1) num /= g, den /= g;
  }
  friend Fraction operator+(Fraction a, Fraction b) {
    return {a.num * b.den + b.num * a.den, a.den * b.den};
  }
  friend Fraction operator-(Fraction a, Fraction b) {
    return {a.num * b.den - b.num * a.den, a.den * b.den};
  }
  friend Fraction operator*(Fraction a, Fraction b) { return {a.num * b.num, a.den * b.den}; }
  friend Fraction operator/(Fraction a, Fraction b) { return {a.num * b.den, a.den * b.num}; }
  friend bool operator<=(Fraction a, Fraction b) { return a.num * b.den <= b.num * a.den; }
  long long Ceil() const {
    Int q = num / den;
    if (q * den < num) ++q;
    return (long long)q;
  }
};

// A tempo held from `start` on: `seconds_per_beat` of the map's beat unit.
struct Stretch {
  Fraction start, seconds_per_beat;
};

// The time of beat `beat`, counted from 0 at 0 s, walking the stretches beat by beat.
Fraction BeatTime(const std::vector<Stretch>& stretches, long long beat) {
  Fraction beats_at_start;  // beats from 0 s to the stretch's start
  for (std::size_t i = 0;; ++i) {
    const Stretch& s = stretches[i];
    const bool last = i + 1 == stretches.size();
    const Fraction at = s.start + (Fraction(beat) - beats_at_start) * s.seconds_per_beat;
    if (last || at <= stretches[i + 1].start) return at;
    beats_at_start = beats_at_start + (stretches[i + 1].start - s.start) / s.seconds_per_beat;
  }
}

struct GeneratedMap {
  std::string what, file;
  midi_writer::Bytes bytes;
  std::vector<Stretch> stretches;
};

// A MIDI map: `changes` tempo changes at arbitrary ticks in the meter numerator / 2^power.
// `smpte_frames` > 0 writes an SMPTE time division of that many frames (29: 30000/1001) and 40
// ticks each.
GeneratedMap MidiMap(std::mt19937& random, int changes, int numerator, int power,
                     int smpte_frames, std::uint32_t longest_gap) {
  const int ppqn = 384;
  const int denominator = 1 << power;
  // Seconds per tick: a tempo's share in metrical files, a fixed fraction in SMPTE ones.
  const Fraction smpte_tick =
      smpte_frames == 29 ? Fraction(1001, 30000 * 40) : Fraction(1, Int(smpte_frames) * 40);
  Track tempo = Track().Meter(0, numerator, power);
  std::vector<Stretch> stretches;
  Fraction at;
  std::uint32_t delta = 0;
  std::uint32_t previous = 0;
  for (int i = 0; i <= changes; ++i) {
    std::uint32_t microseconds;
    do microseconds = 300000 + random() % 800000; while (microseconds == previous);
    if (i > 0) {
      at = at + Fraction(delta) * (smpte_frames > 0 ? smpte_tick : Fraction(previous, Int(ppqn) * 1000000));
    }
    tempo.Tempo(delta, microseconds);
    // A beat of the meter's unit is 4 / denominator quarter notes.
    stretches.push_back({at, Fraction(Int(microseconds) * 4, Int(1000000) * denominator)});
    previous = microseconds;
    delta = 97 + random() % longest_gap;
  }
  GeneratedMap map;
  map.what = "MIDI " + std::to_string(numerator) + "/" + std::to_string(denominator) + ", " +
             std::to_string(changes) + " changes" + (smpte_frames ? ", SMPTE" : "");
  map.file = "map.mid";
  map.bytes = midi_writer::File(
      0, smpte_frames > 0 ? midi_writer::Smpte(smpte_frames, 40) : std::uint16_t(ppqn),
      {tempo.End(delta)});
  map.stretches = stretches;
  return map;
}

// A CSV map: times and tempi with three decimals, read exactly as the decimals say.
GeneratedMap CsvMap(std::mt19937& random, int changes, int beats_per_bar) {
  GeneratedMap map;
  map.what = "CSV, " + std::to_string(beats_per_bar) + " beats per bar";
  map.file = "map.csv";
  std::string text = "seconds,bpm,beats_per_bar\n";
  long long millis = 0;
  for (int i = 0; i <= changes; ++i) {
    if (i > 0) millis += 300 + random() % 5000;
    const long long milli_bpm = 50000 + random() % 150000;
    char line[64];
    std::snprintf(line, sizeof line, "%lld.%03lld,%lld.%03lld,%d\n", millis / 1000, millis % 1000,
                  milli_bpm / 1000, milli_bpm % 1000, beats_per_bar);
    text += line;
    map.stretches.push_back({Fraction(millis, 1000), Fraction(60000, milli_bpm)});
  }
  map.bytes = midi_writer::Bytes(text.begin(), text.end());
  return map;
}

// The scene: a time base and where the song starts in the layer.
struct Scene {
  const char* what;
  long long scale, step;
  long long origin_offset_frames;
  long long layer_offset_frames;  // with Origin "Comp Start"; 0 leaves Layer Start Point
};

void ExpectEveryBeatOnItsFrame(const TempDir& dir, const GeneratedMap& map, const Scene& scene) {
  SCOPED_TRACE(map.what + " at " + scene.what);
  WriteBytes(dir / map.file, map.bytes);
  std::string args = "beats --json --time-scale " + std::to_string(scene.scale) +
                     " --time-step " + std::to_string(scene.step) + " --tempo-map " +
                     Quote((dir / map.file).string()) + " --set 'Origin Offset=" +
                     std::to_string(scene.origin_offset_frames) + "'";
  // The song starts origin offset frames after the layer's start, or after the composition's,
  // which lies layer offset frames before the layer's start.
  Fraction frame_seconds(scene.step, scene.scale);
  Fraction song_start = Fraction(scene.origin_offset_frames) * frame_seconds;
  if (scene.layer_offset_frames != 0) {
    const Fraction offset = Fraction(scene.layer_offset_frames) * frame_seconds;
    char seconds[64];
    std::snprintf(seconds, sizeof seconds, "%.12f", double(offset.num) / double(offset.den));
    args += " --set 'Origin=Comp Start' --layer-offset " + std::string(seconds);
    song_start = song_start - offset;
  }
  const RunResult r = Run(Quote(kCliPath.string()) + " " + args, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const Json out = Json::parse(r.out);
  const Json& beats = out["beats"];
  ASSERT_GT(beats.size(), 20u);
  int wrong = 0;
  for (const Json& row : beats) {
    const long long beat = row["beat"].get<long long>();
    const long long true_frame = ((song_start + BeatTime(map.stretches, beat)) / frame_seconds).Ceil();
    if (row["true_frame"] == true_frame && row["shown_frame"] == true_frame) continue;
    if (++wrong <= 3) ADD_FAILURE() << "beat " << beat << " due on frame " << true_frame << ": " << row;
  }
  EXPECT_EQ(wrong, 0) << "of " << beats.size() << " beats";
  EXPECT_EQ(out["summary"]["on_true_frame"], beats.size() - (unsigned)wrong);
}

// Maps of a few changes at every rate the command offers, with the song starting on the layer's
// first frame, later, before it, and with the composition's start as the origin.
TEST(BeatsCommand, GeneratedMapsShowEveryBeatOnItsTrueFrame) {
  TempDir dir;
  std::mt19937 random(20);
  const std::vector<GeneratedMap> maps = {
      MidiMap(random, 6, 4, 2, 0, 3000), MidiMap(random, 6, 6, 3, 0, 3000),
      MidiMap(random, 6, 3, 2, 0, 3000), MidiMap(random, 6, 7, 3, 0, 3000),
      MidiMap(random, 5, 4, 2, 29, 2400), CsvMap(random, 6, 4), CsvMap(random, 6, 7)};
  const Scene scenes[] = {{"23.976 fps", 24000, 1001, 0, 0}, {"24 fps", 24, 1, 0, 0},
                          {"25 fps, 12 frames in", 25, 1, 12, 0},
                          {"29.97 fps, comp start", 30000, 1001, 3, 40},
                          {"30 fps, 7 frames before", 30, 1, -7, 0},
                          {"60 fps, comp start", 60, 1, 0, -25}};
  for (std::size_t i = 0; i < maps.size(); ++i) {
    // Each map at two of the scenes, so that every map and every scene is tried.
    ExpectEveryBeatOnItsFrame(dir, maps[i], scenes[i % 6]);
    ExpectEveryBeatOnItsFrame(dir, maps[i], scenes[(i + 3) % 6]);
  }
}

// A four-minute song with 30 changes, through both readers.
TEST(BeatsCommand, FourMinuteSongWithThirtyChanges) {
  TempDir dir;
  std::mt19937 random(24);
  const GeneratedMap midi = MidiMap(random, 30, 4, 2, 0, 8000);
  ASSERT_GT(double(midi.stretches.back().start.num) / double(midi.stretches.back().start.den), 200);
  ExpectEveryBeatOnItsFrame(dir, midi, {"29.97 fps", 30000, 1001, 0, 0});
  const GeneratedMap csv = CsvMap(random, 30, 4);
  ExpectEveryBeatOnItsFrame(dir, csv, {"24 fps", 24, 1, 0, 0});
}

// The table ends in one summary line; without a map or frames the command says what it needs.
TEST(BeatsCommand, TableSummaryAndMissingMap) {
  TempDir dir;
  WriteBytes(dir / "map.csv", Ascii("0,120\n1.02,90\n"));
  RunResult r = host_test::Run(Quote(kCliPath.string()) + " beats --fps 24 --to 4 --tempo-map " +
                        Quote((dir / "map.csv").string()),
                    dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, 4), "beat");
  EXPECT_NE(r.out.find("\n7 beats at 24.000 fps: 7 on their true frame (100.0 %), 0 early, 0 late\n"),
            std::string::npos)
      << r.out;
  r = host_test::Run(Quote(kCliPath.string()) + " beats --fps 24", dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("expected --tempo-map FILE"), std::string::npos) << r.err;
  r = host_test::Run(Quote(kCliPath.string()) + " beats --time-scale 30 --time-step 0 --tempo-map " +
                         Quote((dir / "map.csv").string()),
                     dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("beats counts frames"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace host_test
