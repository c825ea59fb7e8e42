// --tempo-map on `metronova inspect` and `render` through the real module: the keys a MIDI or
// CSV map sets, the readout they give, the warnings and the refusals; and a song-like map whose
// bars and beats land on the right frames, down to the rendered pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../tempomap/midi_writer.h"
#include "test_support.h"

namespace host_test {
namespace {

using Json = nlohmann::json;
using midi_writer::Track;

constexpr std::uint16_t kPpqn = 480;

RunResult RunCli(const TempDir& dir, const std::string& args) {
  return Run(Quote(kCliPath.string()) + " " + args, dir.path());
}

Json InspectJson(const TempDir& dir, const std::string& args) {
  const RunResult r = RunCli(dir, "inspect --json " + args);
  EXPECT_EQ(r.status, 0) << args << "\n" << r.err;
  if (r.status != 0) return Json::object();
  return Json::parse(r.out);
}

std::string Write(const TempDir& dir, const std::string& name, const midi_writer::Bytes& bytes) {
  WriteBytes(dir / name, bytes);
  return Quote((dir / name).string());
}

std::string Readout(const Json& out, const char* line) {
  const Json& l = out["readout"][line];
  return l["main_text"].get<std::string>() + l["suffix_text"].get<std::string>();
}

// Upper line bar:beat+tick, lower line the BPM.
constexpr char kReadouts[] = "--set 'Upper Text Mode=Bar:Beat+Tick' --set 'Lower Text Mode=BPM' ";

struct Key {
  double time, bpm;
};

TEST(TempoMapOption, SetsHoldKeysAndTheMeter) {
  TempDir dir;
  const struct {
    const char* what;
    midi_writer::Bytes file;
    const char* time;
    std::vector<Key> keys;
    int beats_per_bar;
    const char* upper;
    const char* lower;
  } cases[] = {
      {"format 0, 4/4, two changes",
       midi_writer::File(0, kPpqn,
                         {Track().Tempo(0, 500000).Tempo(960, 400000).Tempo(960, 1000000).End()}),
       "1.9",
       {{0, 120}, {1, 150}, {1.8, 60}},
       4,
       "2:1+1/4",
       "60"},
      // 120 quarter-note BPM in 6/8 is 240 eighths a minute, six to the bar: 1.3 s is 5.2
      // eighths, the sixth beat of bar 1.
      {"format 1, 6/8 in its own track",
       midi_writer::File(1, kPpqn, {Track().Meter(0, 6, 3).End(), Track().Tempo(0, 500000).End()}),
       "1.3",
       {{0, 240}},
       6,
       "1:6+1/4",
       "240"},
      {"7/8 with a change",
       midi_writer::File(0, kPpqn,
                         {Track().Meter(0, 7, 3).Tempo(0, 500000).Tempo(1680, 750000).End()}),
       "2",
       {{0, 240}, {1.75, 160}},
       7,
       "2:1+3/4",
       "160"},
      // 25 frames of 40 ticks a second: the change at tick 3000 lies at 3 s.
      {"SMPTE division",
       midi_writer::File(0, midi_writer::Smpte(25, 40),
                         {Track().Tempo(0, 600000).Tempo(3000, 400000).End()}),
       "3.25",
       {{0, 100}, {3, 150}},
       4,
       "2:2+3/4",
       "150"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string map = Write(dir, "map.mid", c.file);
    const Json out = InspectJson(
        dir, std::string(kReadouts) + "--tempo-map " + map + " --fps 100 --time " + c.time);
    ASSERT_TRUE(out.contains("keys"));
    // The map's tempo from half a frame before the frame that first samples its change, with
    // at most one compensating key per change around it; every key on a half frame.
    const Json& keys = out["keys"]["BPM"];
    EXPECT_LE(keys.size(), 2 * c.keys.size() - 1) << keys;
    EXPECT_DOUBLE_EQ(keys[0]["value"].get<double>(), c.keys[0].bpm);
    for (const Json& key : keys) {
      const double frames = key["time"].get<double>() * 100;
      EXPECT_NEAR(frames - std::floor(frames), 0.5, 1e-9) << key;
      EXPECT_EQ(key["interpolation"], "hold");
    }
    for (const Key& change : c.keys) {
      const auto holds = [&](const Json& key) {
        const double t = key["time"].get<double>();
        return key["value"].get<double>() == change.bpm && t > change.time - 0.015 &&
               t <= change.time + 0.01;
      };
      EXPECT_TRUE(std::any_of(keys.begin(), keys.end(), holds)) << change.time << " " << keys;
    }
    EXPECT_EQ(out["params"]["Animate BPM"], 1);
    EXPECT_EQ(out["params"]["Beats per Bar"], c.beats_per_bar);
    EXPECT_EQ(Readout(out, "upper"), c.upper);
    EXPECT_EQ(Readout(out, "lower"), c.lower);
  }
}

// The keys follow the scene's rate and origin; a project file keeps the map file, not the keys,
// so that they are computed again for the rate and origin of each run.
TEST(TempoMapOption, KeysFollowTheRateAndOriginAndProjectsKeepTheFile) {
  constexpr double kNoKey = -1e9;
  TempDir dir;
  const std::string csv = "0,120\n1.01,150\n";
  const std::string map = Write(dir, "map.csv", midi_writer::Bytes(csv.begin(), csv.end()));
  const auto key_times = [&](const std::string& scene) {
    const Json out = InspectJson(dir, "--tempo-map " + map + " " + scene);
    std::vector<double> times = {kNoKey};
    if (!out.contains("keys")) return times;
    for (const Json& key : out["keys"]["BPM"]) times.push_back(key["time"].get<double>());
    return times;
  };
  // The change at 1.01 s is first sampled on frame 25 at 24 fps, on frame 31 at 30 fps.
  EXPECT_NEAR(key_times("--fps 24").back(), 24.5 / 24, 1e-12);
  EXPECT_NEAR(key_times("--fps 30").back(), 30.5 / 30, 1e-12);
  // Ten frames of Origin Offset move every key ten frames later; with Origin "Comp Start" a
  // layer starting 2 s into the composition moves them 2 s earlier in the layer's time.
  EXPECT_NEAR(key_times("--fps 24 --set 'Origin Offset=10'").back(), 34.5 / 24, 1e-12);
  EXPECT_NEAR(key_times("--fps 24 --set 'Origin=Comp Start' --layer-offset 2").back(),
              24.5 / 24 - 2, 1e-12);

  const RunResult r = RunCli(dir, "render --fps 24 --tempo-map " + map + " --save-project " +
                                      Quote((dir / "song.json").string()));
  ASSERT_EQ(r.status, 0) << r.err;
  const Json project = Json::parse(ReadText(dir / "song.json"));
  EXPECT_EQ(project["tempo_map"], "map.csv");
  EXPECT_FALSE(project.contains("keyframes")) << project;
}

TEST(TempoMapOption, CsvMapAndOptionsThatOverrideIt) {
  TempDir dir;
  const std::string csv = "seconds,bpm,beats_per_bar\n0,120,3\n1.55,60\n";
  const std::string map = Write(dir, "map.csv", midi_writer::Bytes(csv.begin(), csv.end()));
  // 3.1 beats in 1.55 s, then 0.95 in the next 0.95 s: bar 2, beat 2. The change lies half way
  // between two frames, where the once-a-frame samples of the steps count exactly.
  Json out = InspectJson(dir, std::string(kReadouts) + "--tempo-map " + map + " --time 2.5");
  EXPECT_EQ(out["params"]["Beats per Bar"], 3);
  // A hair above the exact count, so that the dial's own rounding never shows a beat late.
  EXPECT_NEAR(out["timing"]["beat_position"].get<double>(), 4.05 + 1e-7, 1e-9);
  EXPECT_EQ(Readout(out, "upper"), "2:2+1/4");
  // --set and --key given with the map win over it.
  out = InspectJson(dir, "--tempo-map " + map + " --set 'Beats per Bar=4' --key 'BPM=0:90'");
  EXPECT_EQ(out["params"]["Beats per Bar"], 4);
  EXPECT_EQ(out["keys"]["BPM"], Json::parse(R"([{"time":0,"value":90,"interpolation":"linear"}])"));
}

// A map whose file says nothing of its tempo, or changes meter later, is read with one warning
// line each; the frame is still shown.
TEST(TempoMapOption, WarnsInOneLine) {
  TempDir dir;
  const std::string no_tempo =
      Write(dir, "no_tempo.mid", midi_writer::File(0, kPpqn, {Track().NoteOn(0, 60).End()}));
  RunResult r = RunCli(dir, "inspect --tempo-map " + no_tempo);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "metronova: warning: --tempo-map \"" + (dir / "no_tempo.mid").string() +
                       "\": no tempo event (FF 51) in any track, so the Standard MIDI File "
                       "default of 120 BPM in quarter notes applies; add a tempo event at the "
                       "start of the song to set its tempo\n");
  EXPECT_NE(r.out.find(", 120 BPM,"), std::string::npos) << r.out;

  const std::string meters =
      Write(dir, "meters.mid",
            midi_writer::File(0, kPpqn,
                              {Track().Meter(0, 4, 2).Tempo(0, 500000).Meter(3840, 3, 2).End()}));
  r = RunCli(dir, "inspect --tempo-map " + meters);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_NE(r.err.find("warning: --tempo-map \"" + (dir / "meters.mid").string() +
                       "\": the meter changes to 3/4 at 4 s (byte "),
            std::string::npos)
      << r.err;
}

// A file that cannot be read whole, or asks for more than the dial's parameters take, is
// refused in one line naming it, the byte and the fix, with exit status 2; render writes nothing.
TEST(TempoMapOption, RefusesDamagedFilesBeforeAnythingRuns) {
  TempDir dir;
  const midi_writer::Bytes whole =
      midi_writer::File(0, kPpqn, {Track().Tempo(0, 500000).Tempo(960, 400000).End()});
  const struct {
    const char* name;
    midi_writer::Bytes file;
    const char* says;
  } cases[] = {
      {"cut.mid", midi_writer::Bytes(whole.begin(), whole.end() - 3),
       "\": byte 14: track 1 (an MTrk chunk) declares 19 bytes, but the file ends 16 bytes into "
       "it: the file is cut short or the chunk length at byte 18 is wrong; copy the file again "
       "or export it from the sequencer again"},
      {"zero.mid", midi_writer::File(0, kPpqn, {Track().Tempo(0, 0).End()}),
       "\": byte 23: a tempo of 0 microseconds per quarter note"},
      // 1 microsecond a quarter note is 60 million BPM.
      {"fast.mid", midi_writer::File(0, kPpqn, {Track().Tempo(0, 500000).Tempo(10, 1).End()}),
       "\": byte 30: a tempo of 60000000 BPM, outside the 1 to 9999 BPM the dial takes; set a "
       "tempo in that range there"},
      {"wide.mid", midi_writer::File(0, kPpqn, {Track().Meter(0, 65, 2).End()}),
       "\": byte 23: 65 beats per bar, outside the 1 to 64 the dial counts"},
      {"late.csv", midi_writer::Bytes{'0', ',', '1', '2', '0', '\n', '0', ',', '9', '0'},
       "\": line 2 (byte 6): 0 s does not come after 0 s on the line before"},
      {"missing.mid", {}, "\": no such file"},
      {"", {}, "\": expected a MIDI, CSV or sound file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = *c.name ? dir / c.name : std::filesystem::path();
    if (!c.file.empty()) WriteBytes(path, c.file);
    for (const std::string& command :
         {std::string("inspect"), "render -o " + Quote((dir / "out.pam").string())}) {
      SCOPED_TRACE(command);
      const RunResult r = RunCli(dir, command + " --tempo-map " + Quote(path.string()));
      EXPECT_EQ(r.status, 2);
      const std::string start = "metronova: --tempo-map \"" + path.string() + c.says;
      EXPECT_EQ(r.err.substr(0, start.size()), start) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      EXPECT_TRUE(r.out.empty()) << r.out;
      EXPECT_FALSE(std::filesystem::exists(dir / "out.pam"));
    }
  }
  // The file is read before the module: a damaged one is told first.
  const RunResult r = RunCli(dir, "inspect --module /nonexistent/ZT_Metronova.so --tempo-map " +
                                      Quote((dir / "zero.mid").string()));
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("zero.mid\": byte 23: a tempo of 0"), std::string::npos) << r.err;
}

// What a file brings into the one error line is shown safely: control bytes escaped (they could
// retitle or clear a terminal), and a long field quoted in part.
TEST(TempoMapOption, ErrorLinesShowFileBytesSafely) {
  TempDir dir;
  const std::string escape = "0,12\x1b]0;owned\x07\n";
  const std::string csv_escape =
      Write(dir, "escape.csv", midi_writer::Bytes(escape.begin(), escape.end()));
  const std::string huge = "0," + std::string(4000, '7') + "x\n";
  const std::string csv_huge = Write(dir, "huge.csv", midi_writer::Bytes(huge.begin(), huge.end()));
  for (const std::string& map : {csv_escape, csv_huge}) {
    SCOPED_TRACE(map);
    const RunResult r = RunCli(dir, "inspect --tempo-map " + map);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\x07'), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_LE(r.err.size(), 600u);
  }
  EXPECT_NE(RunCli(dir, "inspect --tempo-map " + csv_escape).err.find("\\x1b]0;owned\\x07"),
            std::string::npos);
  EXPECT_NE(RunCli(dir, "inspect --tempo-map " + csv_huge).err.find(" [...cut]\" is not a BPM"),
            std::string::npos);
}

// ---- a song ----
//
// 4/4 at 25 frames a second. Every tempo change lies half way between two frames, where
// sampling the steps once a frame costs the beat count nothing, so each bar starts on the frame
// the exact tempo map gives.
struct Segment {
  std::uint32_t microseconds_per_quarter;
  std::uint32_t beats;  // until the next change; the last runs on
};
const Segment kSong[] = {
    {481250, 16},  // 124.675 BPM: 7.7 s, the change at frame 192.5
    {600000, 16},  // 100 BPM: 9.6 s
    {400000, 16},  // 150 BPM: 6.4 s
    {800000, 10},  // 75 BPM: 8 s, ending half way through bar 15
    {480000, 14},  // 125 BPM
};
constexpr double kFps = 25;

midi_writer::Bytes SongFile() {
  Track tempo;
  std::uint32_t delta = 0;
  for (const Segment& s : kSong) {
    tempo.Tempo(delta, s.microseconds_per_quarter);
    delta = s.beats * kPpqn;
  }
  tempo.End(delta);
  Track notes = Track().Meter(0, 4, 2);
  for (int beat = 0; beat < 72; ++beat) notes.NoteOn(beat == 0 ? 0 : kPpqn, 60);
  return midi_writer::File(1, kPpqn, {notes.End(), tempo});
}

// Seconds at which beat `n` (counted from 0) starts.
double BeatStart(int n) {
  double seconds = 0;
  for (const Segment& s : kSong) {
    const int here = std::min<int>(n, int(s.beats));
    seconds += here * s.microseconds_per_quarter / 1e6;
    n -= here;
    if (n == 0) break;
  }
  return seconds;
}

std::string BarBeat(int beat) {  // 1-based, as the readout counts
  return std::to_string(beat / 4 + 1) + ":" + std::to_string(beat % 4 + 1);
}

// The frame before a bar's first beat shows the bar before at its fourth beat, the frame from
// which it starts shows the bar at its first beat: for a bar inside each stretch of one tempo, the
// bars that start at a change, and the beats of bar 15, where 75 BPM gives way to 125 half way
// through.
TEST(TempoMapSong, BarsAndBeatsLandOnTheirFrames) {
  TempDir dir;
  const std::string map = Write(dir, "song.mid", SongFile());
  for (int beat : {4, 16, 24, 32, 40, 48, 52, 57, 58, 59, 60, 68}) {
    const int first = int(std::ceil(BeatStart(beat) * kFps));
    SCOPED_TRACE("beat " + std::to_string(beat) + " from frame " + std::to_string(first));
    const std::string scene = std::string(kReadouts) + "--fps 25 --tempo-map " + map;
    const Json before = InspectJson(dir, scene + " --frame " + std::to_string(first - 1));
    const Json at = InspectJson(dir, scene + " --frame " + std::to_string(first));
    ASSERT_TRUE(before.contains("readout") && at.contains("readout"));
    const std::string upper_before = Readout(before, "upper");
    EXPECT_EQ(upper_before.substr(0, upper_before.find('+')), BarBeat(beat - 1));
    EXPECT_EQ(Readout(at, "upper"), BarBeat(beat) + "+1/4");
  }
}

// The module draws the same: a frame of the song matches, pixel for pixel, a frame of a steady
// tempo that reads the same bar, beat, tick and BPM, and differs from one a beat earlier. Only
// the readout and the ticks are drawn, so nothing else tells the two scenes apart.
TEST(TempoMapSong, TheModuleDrawsTheReadout) {
  TempDir dir;
  const std::string map = Write(dir, "song.mid", SongFile());
  const std::string dial =
      "--layer 160x160 --set Anchor=Center --set Position=80,80 --set Size=150 "
      "--set 'Beat Pointer Length=0' --set 'Bar Pointer Length=0' --set 'Beat Ring=off' "
      "--set 'Bar Ring=off' " +
      std::string(kReadouts);
  const auto render = [&](const std::string& args, const std::string& name) {
    const RunResult r =
        RunCli(dir, "render " + dial + args + " -o " + Quote((dir / name).string()));
    EXPECT_EQ(r.status, 0) << r.err;
    return ReadBytes(dir / name);
  };
  // Bar 16 starts at frame 816.5: frame 817 reads 16:1+1/4 at 125 BPM, and so does a steady
  // 125 BPM 60 beats and a bit (0.1) in.
  const Bytes song = render("--fps 25 --frame 817 --tempo-map " + map, "song.pam");
  const Bytes same =
      render("--fps 1000 --time " + std::to_string(60.1 * 60 / 125) + " --set BPM=125", "same.pam");
  const Bytes beat_earlier = render(
      "--fps 1000 --time " + std::to_string(59.1 * 60 / 125) + " --set BPM=125", "earlier.pam");
  ASSERT_FALSE(song.empty());
  EXPECT_TRUE(song == same);
  EXPECT_FALSE(song == beat_earlier);
}

// The README's example map, shipped in examples/, reads as the README says.
TEST(TempoMapSong, TheShippedExampleReadsAsTheReadmeSays) {
  TempDir dir;
  const std::string map = Quote(std::string(METRONOVA_SOURCE_DIR) + "/examples/song.mid");
  const RunResult r = RunCli(dir, "inspect --tempo-map " + map + " --fps 25 --frame 817");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
            "bar 16, beat 1 of 4, 125 BPM, 32.680 s after the origin");
}

}  // namespace
}  // namespace host_test
