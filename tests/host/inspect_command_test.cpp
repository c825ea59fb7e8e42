// `metronova inspect` and `metronova params` through the real module: the beat position of a
// frame for the tempo cases that matter, the scene options, and one clear line for bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "refhost/module_file.h"
#include "test_support.h"

namespace {

using host_test::TempDir;
using Json = nlohmann::json;

// What one command left: its exit status and both captured streams, held as strings so that they
// outlive the folder the command ran in.
struct Cli {
  int status;
  std::string out, err;
};

// The arguments go into a shell command line as written, so a case quotes its own spaces, as in
// --set 'Animate BPM=on'. The folder is new for each call, so two commands never share captured
// output.
Cli RunCli(const std::string& args) {
  TempDir dir;
  const host_test::RunResult r =
      host_test::Run(host_test::Quote(host_test::kCliPath.string()) + " " + args, dir.path());
  return {r.status, r.out, r.err};
}

// A failed command is recorded here with EXPECT, since gtest's ASSERT macros that return need a
// void function. The caller then gets an empty object, so contains("timing") tells it whether
// there is anything to read.
Json Inspect(const std::string& args) {
  const Cli cli = RunCli("inspect --json " + args);
  EXPECT_EQ(cli.status, 0) << args << "\n" << cli.err;
  if (cli.status != 0) return Json::object();
  // The parser throws unless stdout is exactly one JSON document, so stray text around it fails
  // the test too.
  return Json::parse(cli.out);
}

// One command line and the beat position it must report. Unless a row sets them, the tempo is 150
// BPM, a bar has 4 beats, the rate is 30 fps and the origin is layer time 0.
struct Row {
  const char* what;
  const char* args;
  // These follow from one another: beats is elapsed times BPM / 60, bar is the floor of beats / 4,
  // beat_in_bar is what remains, beat_fraction is its fractional part and bar_fraction is
  // beat_in_bar / 4. The floor matters before the origin: -0.5 beats is bar -1, beat 3.5,
  // fractions 0.5 and 0.875, so the fractions stay between 0 and 1.
  double elapsed, beats, bar, beat_in_bar, beat_fraction, bar_fraction;
  // Zero with a fixed tempo or at the origin itself. An integration reads the tempo at both ends
  // of its steps, so it makes one more checkout than steps: 2 s at 30 fps is 60 steps and 61
  // checkouts, while 7.5 frames round up to 8 steps and 9 checkouts. 1000 s would be 30000 steps,
  // so the cap of 20000 gives 20001.
  long long checkouts;   // parameter checkouts the timing made
  double tolerance = 0;  // 0: to 4 ulps
};

void ExpectNumber(const Json& j, const char* field, double expected, double tolerance) {
  // at() throws when the field is missing, which gtest reports as a failure. Whole numbers convert
  // as well, so bar_index can go through the same check.
  const double actual = j.at(field).get<double>();
  if (tolerance > 0) {
    EXPECT_NEAR(actual, expected, tolerance) << field;
  } else {
    EXPECT_DOUBLE_EQ(actual, expected) << field;
  }
}

// Runs each row through the command and checks the position, how the origin relates to it, and
// that the host got back what the effect took.
TEST(InspectTiming, BeatPositionRows) {
  // Worked through: 2 s at 150 BPM is 5 beats, one bar of 4 plus 1 beat, a quarter of the bar. A
  // ramp from 120 to 180 averages 150 and gives the same 5. With hold keys, 1.05 s at 2 beats a
  // second and 0.95 s at 3 make 2.1 + 2.85 = 4.95. That key falls at frame 31.5, so a step that
  // averages its ends, 120 and 180, still lands on the exact sum.
  const Row rows[] = {
      {"150 BPM at 2 s", "--time 2", 2, 5, 1, 1, 0, 0.25, 0},
      {"the same integrated, 60 steps", "--time 2 --set 'Animate BPM=on'", 2, 5, 1, 1, 0, 0.25, 61},
      {"120 to 180 BPM over 2 s", "--time 2 --set 'Animate BPM=on' --key 'BPM=0:120,2:180'", 2, 5,
       1, 1, 0, 0.25, 61, 1e-9},
      {"hold keys step from 120 to 180 BPM half way between frames 31 and 32",
       "--time 2 --set 'Animate BPM=on' --key 'BPM=0:120h,1.05:180h'", 2, 4.95, 1, 0.95, 0.95,
       0.2375, 61, 1e-9},
      {"60 frames before the origin", "--time 1 --set BPM=120 --set 'Origin Offset=60'", -1, -2, -1,
       2, 0, 0.5, 0},
      {"7.5 frames before the origin", "--time 0 --set BPM=120 --set 'Origin Offset=7.5'", -0.25,
       -0.5, -1, 3.5, 0.5, 0.875, 0},
      {"before the origin, integrated backwards",
       "--time 0 --set BPM=120 --set 'Origin Offset=7.5' --set 'Animate BPM=on'", -0.25, -0.5, -1,
       3.5, 0.5, 0.875, 9, 1e-12},
      {"Comp Start with the layer 4 s in", "--set 'Origin=Comp Start' --layer-offset 4", 4, 10, 2,
       2, 0, 0.5, 0},
      {"1000 s integrated, capped at 20000 steps",
       "--time 1000 --set BPM=120 --set 'Animate BPM=on'", 1000, 2000, 500, 0, 0, 0, 20001, 1e-9},
      {"time step 0 counts 30 frames a second",
       "--time-scale 30 --time-step 0 --set 'Origin Offset=30'", -1, -2.5, -1, 1.5, 0.5, 0.375, 0},
      {"5 frames at 24 fps take 5 steps", "--fps 24 --frame 5 --set 'Animate BPM=on'", 5.0 / 24,
       5.0 / 24 * 2.5, 0, 5.0 / 24 * 2.5, 5.0 / 24 * 2.5, 5.0 / 24 * 2.5 / 4, 6, 1e-12},
      {"at the origin nothing is integrated", "--set 'Animate BPM=on'", 0, 0, 0, 0, 0, 0, 0},
      {"time scale 0 counts as time 0",
       "--time-scale 0 --time-step 1 --frame 7 --set 'Origin Offset=30'", -1, -2.5, -1, 1.5, 0.5,
       0.375, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const Json out = Inspect(row.args);
    // Inspect has already reported the failure. The check must come first, because reading a
    // missing key from a const Json with [] is undefined.
    if (!out.contains("timing")) continue;
    const Json& t = out["timing"];
    ExpectNumber(t, "elapsed_seconds", row.elapsed, row.tolerance);
    ExpectNumber(t, "beat_position", row.beats, row.tolerance);
    // The bar is a whole number, so it gets no tolerance even where the row allows one: a rounding
    // slip across a bar line would be off by a full bar.
    ExpectNumber(t, "bar_index", row.bar, 0);
    ExpectNumber(t, "beat_in_bar", row.beat_in_bar, row.tolerance);
    ExpectNumber(t, "beat_fraction", row.beat_fraction, row.tolerance);
    ExpectNumber(t, "bar_fraction", row.bar_fraction, row.tolerance);
    // The origin is reported in layer time. With Origin Offset=60 at 1 s, elapsed is -1 s and the
    // origin lies at 1 - (-1) = 2 s.
    EXPECT_DOUBLE_EQ(t["origin_layer_time"].get<double>(),
                     t["layer_time"].get<double>() - t["elapsed_seconds"].get<double>());
    EXPECT_EQ(out["host"]["timing_checkouts"], row.checkouts);
    // Holds for integrated rows as well, where up to 20001 checkouts need their check-in.
    EXPECT_EQ(out["host"]["unpaired_checkouts"], 0);
    EXPECT_TRUE(out["host"]["suites_left_acquired"].empty());
  }
}

// One frame lasts a second here, so the offset of -1000000 frames puts the origin 1000000 s before
// time 0 and the elapsed time is 2148483647 s. At 9999 BPM with one beat per bar that is about
// 3.58e11 bars.
TEST(InspectTiming, HugeValuesGiveFiniteWholeBars) {
  // Bars beyond 32 bits, and an integration whose sample times run past the 32-bit tick range.
  for (const char* animate : {"off", "on"}) {
    SCOPED_TRACE(animate);
    const Json out =
        Inspect(std::string("--time-scale 1 --time-step 1 --frame 2147483647 ") +
                "--set BPM=9999 --set 'Origin Offset=-1000000' --set 'Beats per Bar=1' " +
                "--set 'Animate BPM=" + animate + "'");
    ASSERT_TRUE(out.contains("timing"));
    const double bar = out["timing"]["bar_index"].get<double>();
    // This is 2 to the 32nd, so a bar index squeezed through a 32-bit integer could not pass.
    EXPECT_GT(bar, 4294967296.0);
    // JSON has no infinity or NaN, so having read a number already rules those out. What is left
    // to check is that no fraction survived.
    EXPECT_EQ(bar, std::floor(bar));
    // Wrapped in std::string to compare the text, since animate is a plain pointer. The integrated
    // run hits the cap: 20000 steps and one more checkout.
    EXPECT_EQ(out["host"]["timing_checkouts"], std::string(animate) == "on" ? 20001 : 0);
  }
}

// Without an answer from the host, Comp Start falls back to the layer's start point.
TEST(InspectTiming, CompStartWithoutALayerOffset) {
  // Each fault breaks the lookup of the layer's offset at a different point, so each takes its own
  // way out and must still release the suites acquired by then.
  for (const char* fault : {"no-aegp-suites", "no-layer-suite", "no-effect-layer",
                            "null-effect-layer", "layer-offset-scale-0"}) {
    SCOPED_TRACE(fault);
    const Json out =
        Inspect(std::string("--time 2 --set Origin=1 --layer-offset 4 --fault ") + fault);
    ASSERT_TRUE(out.contains("timing"));
    // The 2 s from the layer start at 150 BPM are 5 beats. Had the offset of 4 s been used,
    // elapsed would be 6 s and the position 15, so the two origins cannot be confused.
    EXPECT_DOUBLE_EQ(out["timing"]["beat_position"].get<double>(), 5);
    EXPECT_DOUBLE_EQ(out["timing"]["layer_offset"].get<double>(), 0);
    EXPECT_TRUE(out["host"]["suites_left_acquired"].empty());
  }
}

// A BPM sample the host does not deliver is replaced by the current BPM.
TEST(InspectTiming, MissingBpmSamplesUseTheCurrentBpm) {
  // The fault fails the tempo at times other than the current one, where the ramp has reached 180.
  // Real samples would average 150 and give 5 beats, so 6 shows that the replacement was used.
  const Json out = Inspect(
      "--time 2 --set 'Animate BPM=on' --key 'BPM=0:120,2:180' "
      "--fault fail-checkout=2@other");
  ASSERT_TRUE(out.contains("timing"));
  EXPECT_NEAR(out["timing"]["beat_position"].get<double>(), 6, 1e-9);  // 180 BPM for 2 s
  // Failing at the current time too, the frame reads the table's 150.
  const Json all = Inspect(
      "--time 2 --set 'Animate BPM=on' --key 'BPM=0:120,2:180' "
      "--fault fail-checkout=2");
  // The ramp's own average is 150 too, so the 5 beats below would not tell the fallback from
  // delivered samples. This value does: it would be 180 had the checkout worked.
  EXPECT_DOUBLE_EQ(all["timing"]["bpm_now"].get<double>(), 150);
  EXPECT_NEAR(all["timing"]["beat_position"].get<double>(), 5, 1e-9);
  EXPECT_EQ(all["host"]["failed_param_checkouts"], 1);
}

TEST(InspectScene, RatesTimesAndValues) {
  // The rate becomes a scale in ticks per second and a step in ticks per frame. 29.97 is taken as
  // 30000/1001, so frame 3 is 3 x 1001 = 3003 ticks; 12.5 is 25/2, so frame 1 is tick 2. A time in
  // seconds is multiplied by the scale and rounded, halves going up even below zero.
  const struct {
    const char* args;
    long long scale, step, time;
  } scenes[] = {
      {"", 30, 1, 0},
      {"--fps 24 --frame 3", 24, 1, 3},
      {"--fps 29.97 --frame 3", 30000, 1001, 3003},
      {"--fps 30000/1001 --time 1", 30000, 1001, 30000},
      {"--fps 12.5 --frame 1", 25, 2, 2},
      {"--fps 30 --time-step 0 --time 0.05", 30, 0, 2},  // 1.5 ticks round up
      {"--fps 2 --time -0.25", 2, 1, 0},                 // -0.5 ticks round up to 0
      {"--fps 2 --time -0.75", 2, 1, -1},                // -1.5 ticks round up to -1
  };
  for (const auto& s : scenes) {
    SCOPED_TRACE(s.args);
    const Json scene = Inspect(s.args)["scene"];
    EXPECT_EQ(scene["time_scale"], s.scale);
    EXPECT_EQ(scene["time_step"], s.step);
    EXPECT_EQ(scene["current_time"], s.time);
  }
  // Labels and choice names match whatever their case. Choices are numbered from 1, a checkbox
  // reads as 0 or 1, and a color given without alpha gets 255.
  const Json values = Inspect(
      "--set 'origin=comp start' --set 'BASE COLOR=#FF8000' "
      "--set 'Tick Color=1, 2, 3' --set 'Position=10.5,-20' "
      "--set 'Beat Ring=off' --set 'Anchor=3' --layer 640x360")["params"];
  EXPECT_EQ(values["Origin"], 1);
  EXPECT_EQ(values["Base Color"], Json({255, 128, 0, 255}));
  EXPECT_EQ(values["Tick Color"], Json({1, 2, 3, 255}));
  EXPECT_EQ(values["Position"], Json({10.5, -20.0}));
  EXPECT_EQ(values["Beat Ring"], 0);
  EXPECT_EQ(values["Anchor"], 3);
  // A decimal at a float slider's bound means the bound, which is a single-precision number.
  const Json bounds =
      Inspect("--set 'Trail Falloff=0.1' --key 'Pulse Falloff=0:10,1:0.1'")["params"];
  EXPECT_EQ(bounds["Trail Falloff"], double(0.1f));
  // The frame is at time 0, so it reads the first key. The second key, 0.1, matters only in being
  // accepted although it is slightly below the single-precision bound.
  EXPECT_EQ(bounds["Pulse Falloff"], 10.0);
  // The default position is the bottom-left corner of the layer given.
  EXPECT_EQ(Inspect("--layer 640x360")["params"]["Position"], Json({0.0, 360.0}));
  // Keyframes reach the frame, colors and points included.
  const Json keyed = Inspect(
      "--time 0.5 --key 'Base Color=0:0,0,0,1:#FF0000' "
      "--key 'Position=0:0,0,1:100,50'")["params"];
  // Half way from 0 to 255 is 127.5, which rounds to 128. In the key list a comma separates both
  // components and keys, so the parser has to tell the start of the next T: from another channel.
  EXPECT_EQ(keyed["Base Color"], Json({128, 0, 0, 255}));
  EXPECT_EQ(keyed["Position"], Json({50.0, 25.0}));
  // A value ending in h holds until the next key.
  const Json held = Inspect(
      "--time 0.5 --key 'Base Color=0:0,0,0h,1:#FF0000' --key 'Position=0:0,0 h,1:100,50' "
      "--key 'BPM=0:120H,1:180'");
  // Without the hold, half way would read 128 red, 50,25 and 150 BPM. The three keys also cover
  // the ways to write the mark: h against the value, h after a space, and H.
  EXPECT_EQ(held["params"]["Base Color"], Json({0, 0, 0, 255}));
  EXPECT_EQ(held["params"]["Position"], Json({0.0, 0.0}));
  EXPECT_EQ(held["params"]["BPM"], 120);
  EXPECT_EQ(held["keys"]["BPM"], Json::parse(R"([{"time":0,"value":120,"interpolation":"hold"},
                                                 {"time":1,"value":180,"interpolation":"linear"}])"));
}

// The sentence counts bars and beats from 1 while the JSON counts from 0: 5 beats is bar 1, beat 1
// there and bar 2, beat 2 here. Half a beat before the origin is bar -1, beat 3.5 there, so it
// reads bar 0, beat 4.
TEST(InspectPlain, ReadsLikeAMusician) {
  Cli cli = RunCli("inspect --time 2");
  EXPECT_EQ(cli.status, 0);
  EXPECT_EQ(cli.out.substr(0, cli.out.find('\n')),
            "bar 2, beat 2 of 4, 150 BPM, 2.000 s after the origin");
  cli = RunCli("inspect --set BPM=120 --set 'Origin Offset=7.5'");
  EXPECT_EQ(cli.out.substr(0, cli.out.find('\n')),
            "bar 0, beat 4 of 4, 120 BPM, 0.250 s before the origin");
}

TEST(InspectErrors, OneLineNamingTheOptionAndExitTwo) {
  // The tick cases turn on seconds times scale having to fit 32 signed bits, at most 2147483647.
  // An offset of 3000000 s at scale 0, which the message counts as 1000, would be 3000000000
  // ticks. An offset of -1000000 s is within the plain limit but not at scale 4294967295.
  const struct {
    const char* args;
    const char* says;  // a piece of the one line
  } cases[] = {
      {"--set 'Nope=1'", "no parameter is labelled \"Nope\" (see metronova params)"},
      {"--set 'Szie=300'", "no parameter is labelled \"Szie\" (did you mean \"Size\"?)"},
      {"--set 'BPM'", "LABEL=VALUE"},
      {"--set 'BPM=0'", "BPM takes a number from 1 to 9999"},
      {"--set 'BPM=10000'", "1 to 9999"},
      {"--set 'BPM=fast'", "1 to 9999"},
      {"--set 'Beats per Bar=2.5'", "a whole number from 1 to 64"},
      {"--set 'Origin=Middle'", "\"Comp Start\", \"Layer Start Point\""},
      {"--set 'Origin=3'", "1 to 2"},
      {"--set 'Animate BPM=yes'", "on, off, 1 or 0"},
      {"--set 'Base Color=#12345'", "#RRGGBB or R,G,B"},
      {"--set 'Base Color=1,2'", "#RRGGBB or R,G,B"},
      {"--set 'Base Color=1,2,256'", "#RRGGBB or R,G,B"},
      {"--set 'Position=1'", "X,Y in layer pixels"},
      {"--set 'Position=1,y'", "X,Y in layer pixels"},
      {"--set 'Timing=1'", "is a group"},
      {"--key 'BPM=1:120,0:180'", "keyframe times must increase"},
      {"--key 'BPM=1:120,1:180'", "keyframe times must increase"},
      {"--key 'BPM=120'", "T:V"},
      {"--key 'BPM=x:120'", "is not a time in seconds"},
      {"--key 'BPM=0:120,1:0'", "1 to 9999"},
      {"--key 'Timing=0:1'", "is a group"},
      {"--key 'BPM=0:h'", "the hold mark h follows a value, e.g. 0:120h"},
      {"--key 'BPM=0:120hh'", "BPM takes a number from 1 to 9999"},
      {"--key 'BPM=120h'", "Vh for a hold key"},
      {"--fps 0", "--fps \"0\""},
      {"--fps fast", "30000/1001"},
      {"--fps 30/0", "--fps"},
      {"--fps 29.97x", "--fps"},
      {"--layer 0x1080", "--layer"},
      {"--layer -5x10", "--layer"},
      {"--layer 1920", "WxH"},
      {"--time soon", "--time"},
      {"--time 1e12", "32-bit tick"},
      {"--frame 1.5", "--frame"},
      {"--time-scale -1", "--time-scale"},
      {"--time-step x", "--time-step"},
      {"--layer-offset nan", "--layer-offset"},
      {"--fault everything", "--fault"},
      {"--set 'Trail Falloff=0.09'", "Trail Falloff takes a number from 0.1 to 10"},
      {"--key 'BPM=1:120,'", "\"BPM=1:120,\": a comma ends the list"},
      {"--key 'BPM=1:120,,2:130'", "two commas with nothing between them"},
      {"--time ''", "--time \"\": expected seconds"},
      {"--frame ''", "--frame \"\""},
      {"--time-scale ''", "--time-scale \"\""},
      {"--layer-offset=-1000000 --time-scale 4294967295",
       "--layer-offset \"-1000000\": expected seconds from -1000000 to 1000000 that fit the host's "
       "32-bit tick count at time scale 4294967295"},
      {"--layer-offset 3000000 --time-scale 0", "at time scale 1000"},
      // The option parser's own errors read the same way.
      {"--time 1 --frame 2", "metronova: --time excludes --frame (see metronova inspect --help)"},
      {"--path= --json", "--path \"\": expected smart or legacy"},
      {"--nonsense", "metronova: The following argument was not expected: --nonsense"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Cli cli = RunCli(std::string("inspect ") + c.args);
    EXPECT_EQ(cli.status, 2);
    EXPECT_NE(cli.err.find(c.says), std::string::npos) << cli.err;
    EXPECT_EQ(cli.err.rfind("metronova: ", 0), 0u) << cli.err;
    // Exactly one newline means that the message ends its line and has no break inside, even when
    // it quotes the user's text.
    EXPECT_EQ(std::count(cli.err.begin(), cli.err.end(), '\n'), 1) << cli.err;
    // A script that reads stdout must not mistake part of a result for an answer.
    EXPECT_TRUE(cli.out.empty()) << cli.out;
  }
}

TEST(CommandLine, AnUnknownSubcommandIsNamedWithTheNearestOne) {
  const std::pair<const char*, const char*> cases[] = {
      {"rendr -o x.png", "unknown subcommand \"rendr\" (did you mean \"render\"?)"},
      {"frobnicate", "unknown subcommand \"frobnicate\" (see metronova --help)"}};
  for (const auto& [args, says] : cases) {
    const Cli cli = RunCli(args);
    EXPECT_EQ(cli.status, 2);
    // Anchored at the start, so the subcommand is named before anything else. A name close to a
    // known one gets a suggestion; one that is close to none gets the pointer to the help.
    EXPECT_EQ(cli.err.rfind(std::string("metronova: ") + says, 0), 0u) << cli.err;
    EXPECT_EQ(std::count(cli.err.begin(), cli.err.end(), '\n'), 1) << cli.err;
  }
}

// Options that need no module are refused before the module is even read: a missing module
// file does not hide them.
TEST(InspectErrors, OptionsComeBeforeTheModule) {
  const struct {
    const char* args;
    const char* says;
  } cases[] = {
      {"--path fast", "--path \"fast\": expected smart or legacy"},
      {"--downsample 3/2", "--downsample \"3/2\""},
      {"--downsample 1/0", "--downsample \"1/0\""},
      {"--fps 0", "--fps \"0\""},
      {"--fault everything", "--fault \"everything\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    // Were the module opened first, the message would be about this path and the text of the case
    // would be absent.
    const Cli cli = RunCli(std::string("inspect --module /nonexistent/ZT_Metronova.so ") + c.args);
    EXPECT_EQ(cli.status, 2);
    EXPECT_NE(cli.err.find(c.says), std::string::npos) << cli.err;
    EXPECT_EQ(std::count(cli.err.begin(), cli.err.end(), '\n'), 1) << cli.err;
  }
}

// inspect runs the effect's code built into the command, so it takes only the module built from
// the same sources: another build's module is refused before it is loaded.
TEST(InspectModule, RefusesAModuleOfAnotherBuild) {
  TempDir dir;
  // Unlike RunCli, these commands share one folder, because the altered module written there has
  // to last through several of them.
  const auto run = [&](const std::string& args) {
    const host_test::RunResult r =
        host_test::Run(host_test::Quote(host_test::kCliPath.string()) + " " + args, dir.path());
    return Cli{r.status, r.out, r.err};
  };
  // The unaltered module is accepted first, so the refusals further down can only come from the
  // one changed byte.
  const Cli same = run("inspect --module " + host_test::Quote(host_test::kModulePath.string()));
  EXPECT_EQ(same.status, 0) << same.err;

  // The same module, its property list saying build 2 of the version.
  host_test::Bytes module = host_test::ReadBytes(host_test::kModulePath);
  // Zero would mean that no property list was found, and the offsets below would then point into
  // unrelated bytes.
  const uint64_t list = refhost::ReadModuleFile(host_test::kModulePath).property_list_offset;
  ASSERT_GT(list, 0u);
  // The sum, 174, is counted from the start of the list and depends on the sizes of the properties
  // ahead of this one. If the list changes, it has to be counted again; the two checks that follow
  // stop the test before it alters a wrong byte.
  const std::size_t version_value = 10 + 20 + 32 + 28 + 28 + 20 + 20 + 16;  // eVER's value
  ASSERT_EQ(module[list + version_value - 12], 'R');  // 'eVER' as stored: "REVe"
  ASSERT_EQ(module[list + version_value], 0x01);      // build 1
  // The value is stored low byte first, so this turns build 1 into build 2 and leaves the version
  // and stage as they were.
  module[list + version_value] = 0x02;
  const auto other = dir / "ZT_Metronova.so";
  host_test::WriteBytes(other, module);

  // The refusal must not depend on the form of the output or on the render path chosen.
  for (const char* args : {"", "--json", "--path legacy"}) {
    SCOPED_TRACE(args);
    const Cli cli = run("inspect --module " + host_test::Quote(other.string()) + " " + args);
    EXPECT_EQ(cli.status, 2);
    EXPECT_NE(cli.err.find("\": not the module this command was built with (its property list "
                           "differs at eVER; module version 1.0.0 stage 3 build 2, built in "
                           "1.0.0 stage 3 build 1)"),
              std::string::npos)
        << cli.err;
    EXPECT_EQ(std::count(cli.err.begin(), cli.err.end(), '\n'), 1) << cli.err;
    EXPECT_TRUE(cli.out.empty()) << cli.out;
  }
  // Commands that only drive the module through the host still take it.
  EXPECT_EQ(run("params --module " + host_test::Quote(other.string())).status, 0);
}

// At a downsample factor the frame is the one a downsampled render gets: the layer and the
// position scaled, the radius scaled by the horizontal factor.
TEST(InspectDownsample, ScalesTheFrameAsARenderDoes) {
  const Json full = Inspect("--layer 1921x1080 --time 2");
  const Json half = Inspect("--layer 1921x1080 --time 2 --downsample 1/2");
  const Json mixed = Inspect("--layer 1921x1080 --time 2 --downsample 1/2,1/4");
  ASSERT_TRUE(full.contains("dial") && half.contains("dial") && mixed.contains("dial"));
  EXPECT_EQ(full["scene"]["downsample"], Json({{1, 1}, {1, 1}}));
  // The first pair is the horizontal factor, the second the vertical. A single factor, as in the
  // half case, applies to both.
  EXPECT_EQ(mixed["scene"]["downsample"], Json({{1, 2}, {1, 4}}));
  // Anchor "Bottom Left" at the layer's bottom-left corner, Size 200.
  EXPECT_DOUBLE_EQ(full["dial"]["radius"].get<double>(), 100);
  // The dial sits inside the corner by its radius: x is 0 + 100 and y is 1080 - 100 = 980.
  EXPECT_DOUBLE_EQ(full["dial"]["center_x"].get<double>(), 100);
  EXPECT_DOUBLE_EQ(full["dial"]["center_y"].get<double>(), 980);
  EXPECT_DOUBLE_EQ(half["dial"]["radius"].get<double>(), 50);
  EXPECT_DOUBLE_EQ(half["dial"]["center_x"].get<double>(), 50);
  EXPECT_DOUBLE_EQ(half["dial"]["center_y"].get<double>(), 490);
  EXPECT_DOUBLE_EQ(mixed["dial"]["radius"].get<double>(), 50);
  // The layer is 1080 / 4 = 270 high here, but the radius follows the horizontal factor and stays
  // 50, so the center is at 220 rather than a quarter of 980.
  EXPECT_DOUBLE_EQ(mixed["dial"]["center_y"].get<double>(), 270 - 50);
  // 1921 x 1/2 rounds to 961.
  EXPECT_EQ(full["pre_render"]["max_result_rect"], Json({0, 0, 1921, 1080}));
  EXPECT_EQ(half["pre_render"]["max_result_rect"], Json({0, 0, 961, 540}));
  EXPECT_EQ(mixed["pre_render"]["result_rect"], Json({0, 0, 961, 270}));
  // The timing does not depend on it.
  EXPECT_EQ(half["timing"], full["timing"]);
}

TEST(ParamsCommand, JsonDescribesThePanel) {
  const Cli cli = RunCli("params --json");
  ASSERT_EQ(cli.status, 0) << cli.err;
  const Json out = Json::parse(cli.out);
  // The effect's count includes the input layer at index 0, which the list leaves out, hence 53
  // entries. An entry's place is therefore one less than its index: params[43] is parameter 44.
  EXPECT_EQ(out["num_params"], 54);
  ASSERT_EQ(out["params"].size(), 53u);
  ASSERT_EQ(out["groups"].size(), 7u);
  EXPECT_EQ(out["groups"][3],
            Json({{"label", "Text"}, {"start", 23}, {"collapsed", false}, {"end", 30}}));
  EXPECT_EQ(out["groups"][4]["collapsed"], true);
  const Json& decay = out["params"][43];
  EXPECT_EQ(decay["label"], "Pulse Decay");
  EXPECT_EQ(decay["kind"], "float slider");
  EXPECT_EQ(decay["default"].get<double>(), double(0.6f));  // reads back to the same double
  EXPECT_EQ(decay["valid"][0].get<double>(), double(0.01f));
  EXPECT_EQ(decay["precision"], 2);
  EXPECT_EQ(decay["percent"], false);
  const Json& opacity = out["params"][14];
  EXPECT_EQ(opacity["label"], "Base Opacity");
  EXPECT_EQ(opacity["percent"], true);
  const Json& lower = out["params"][25];
  EXPECT_EQ(lower["items"], Json({"Bar Pointer", "Bar:Beat+Tick", "BPM", "Time", "Frame", "Off"}));
  // Choices count from 1, so the default is Bar:Beat+Tick, not BPM.
  EXPECT_EQ(lower["default"], 2);
  // The default point is stored in percent of the layer: 0 across and 100 down is the bottom-left
  // corner, which is 0,360 on a 640x360 layer.
  EXPECT_EQ(out["params"][9]["default_percent"], Json({0.0, 100.0}));
  for (int i = 0; i < 53; ++i) {
    EXPECT_EQ(out["params"][std::size_t(i)]["index"], i + 1);
    EXPECT_EQ(out["params"][std::size_t(i)]["id"], i + 1);
  }
  const Cli plain = RunCli("params");
  EXPECT_EQ(plain.status, 0);
  EXPECT_NE(plain.out.find("[Pointers] (collapsed)"), std::string::npos);
  EXPECT_NE(plain.out.find("Pulse Decay"), std::string::npos);
}

}  // namespace
