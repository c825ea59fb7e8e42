// Sound in and out of the command: a song muxed into every video, cut to the clip; the click on
// the dial's beats, measured in the decoded sound; a tempo map found in a synthesized song; and
// bad sound files in each role. Needs ffmpeg and ffprobe (the tests skip without them).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../tempomap/synthesized_song.h"
#include "test_support.h"

namespace host_test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr int kRate = 48000;

// The command run in `dir`, where the test's files are.
RunResult RunIn(const TempDir& dir, const std::string& args) {
  return Run("cd " + Quote(dir.path().string()) + " && " + Quote(kCliPath.string()) + " " + args,
             dir.path());
}

bool HaveFfmpeg() {
  return std::system("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") ==
         0;
}

#define SKIP_WITHOUT_FFMPEG() \
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed (./build.sh installs it)"

std::string Capture(const std::string& command_line) {
  std::string text;
  if (std::FILE* pipe = popen(command_line.c_str(), "r")) {
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    pclose(pipe);
  }
  return text;
}

// The first audio stream of `file`, decoded to mono 16-bit samples at 48 kHz.
std::vector<int16_t> DecodedSound(const fs::path& file) {
  const std::string bytes = Capture("ffmpeg -v error -i " + Quote(file.string()) +
                                    " -map 0:a:0 -ac 1 -ar 48000 -f s16le - 2>/dev/null");
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// Where sound starts: the first sample above a hundredth of `level` after at least 5 ms below
// it, when a sample above a quarter of `level` follows within 5 ms.
std::vector<std::size_t> Onsets(const std::vector<int16_t>& sound, double level) {
  std::vector<std::size_t> onsets;
  const auto loudness = [&](std::size_t i) { return std::fabs(double(sound[i])); };
  std::size_t quiet = 0;
  for (std::size_t i = 0; i < sound.size(); ++i) {
    if (quiet >= kRate / 200 && loudness(i) >= level / 100) {
      for (std::size_t j = i; j < std::min(sound.size(), i + kRate / 200); ++j) {
        if (loudness(j) > level / 4) {
          onsets.push_back(i);
          break;
        }
      }
    }
    quiet = loudness(i) < level / 100 ? quiet + 1 : 0;
  }
  return onsets;
}

// "codec_name,codec_type" of each stream.
std::vector<std::string> Streams(const fs::path& file) {
  const std::string text = Capture("ffprobe -v error -show_entries stream=codec_type,codec_name " +
                                   std::string("-of csv=p=0 ") + Quote(file.string()));
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

TEST(SoundCli, EveryVideoCarriesTheSongFromTheCompositionsTimeCutToTheClip) {
  SKIP_WITHOUT_FFMPEG();
  TempDir dir;
  // Silence with one burst at 1.5 s of the composition.
  ASSERT_EQ(std::system(("ffmpeg -v error -f lavfi -i \"aevalsrc='if(between(t,1.5,1.52),"
                         "0.8*sin(2*PI*1000*t),0)':d=4:s=44100\" -y " +
                         Quote((dir / "song.flac").string()))
                            .c_str()),
            0);
  // Frames 12..35 at 24 fps of a layer starting 0.5 s into the composition: 1.0 s to 2.0 s.
  const RunResult run =
      RunIn(dir,
            "render --layer 32x18 --fps 24 --frames 12..35 --layer-offset 0.5 --audio song.flac "
            "-q -o a.mov -o a.webm -o a.mp4");
  ASSERT_EQ(run.status, 0) << run.err;
  struct Case {
    const char* file;
    const char* video;
    const char* audio;
  };
  for (const Case& c :
       {Case{"a.mov", "prores,video", "pcm_s16le,audio"}, Case{"a.webm", "vp9,video", "opus,audio"},
        Case{"a.mp4", "h264,video", "aac,audio"}}) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(Streams(dir / c.file), (std::vector<std::string>{c.video, c.audio}));
    const std::vector<int16_t> sound = DecodedSound(dir / c.file);
    EXPECT_NEAR(double(sound.size()) / kRate, 1.0, 1.0 / 24);
    // The burst, 0.5 s into the clip.
    const std::vector<std::size_t> onsets = Onsets(sound, 0.8 * 32767);
    ASSERT_FALSE(onsets.empty());
    EXPECT_NEAR(double(onsets.front()) / kRate, 0.5, 0.005);  // lossy codecs smear a little
  }
}

TEST(SoundCli, ClickOnsetsLieOnTheDialsBeatsHigherOnEachBar) {
  SKIP_WITHOUT_FFMPEG();
  TempDir dir;
  {
    std::ofstream map(dir / "map.csv");
    map << "0,100,4\n2.013,137\n";  // beats between frames, and a change between frames
  }
  const std::string scene = "--fps 24 --tempo-map map.csv --set \"Origin Offset=3\"";
  const RunResult run = RunIn(
      dir, "render --layer 16x16 " + scene + " --frames 0..95 --click -q -o click.wav -o c.mov");
  ASSERT_EQ(run.status, 0) << run.err;
  const RunResult beats = RunIn(dir, "beats " + scene + " --to 4 --json");
  ASSERT_EQ(beats.status, 0) << beats.err;
  std::vector<std::pair<double, bool>> truth;  // layer time, bar start
  const Json listed = Json::parse(beats.out);
  for (const Json& beat : listed["beats"]) {
    const double t = beat["layer_time"].get<double>();
    if (t < 4.0) truth.emplace_back(t, beat["beat"].get<long long>() % 4 == 0);
  }
  ASSERT_GT(truth.size(), 6u);
  const double peak = 32767 * std::pow(10.0, -6.0 / 20);  // --click-gain's default
  for (const char* file : {"click.wav", "c.mov"}) {
    SCOPED_TRACE(file);
    const std::vector<int16_t> sound = DecodedSound(dir / file);
    EXPECT_NEAR(double(sound.size()) / kRate, 4.0, 1.0 / 24);
    const std::vector<std::size_t> onsets = Onsets(sound, peak);
    ASSERT_EQ(onsets.size(), truth.size());
    for (std::size_t i = 0; i < onsets.size(); ++i) {
      EXPECT_NEAR(double(onsets[i]) / kRate, truth[i].first, 0.001) << "beat " << i;
      // A quarter period of the beat's 1 kHz is half a period of the bar's 2 kHz.
      const double later = sound[onsets[i] + 12] / peak;
      if (truth[i].second) {
        EXPECT_LT(later, -0.5) << "beat " << i;
      } else {
        EXPECT_NEAR(later, 0.0, 0.1) << "beat " << i;
      }
    }
  }
}

TEST(SoundCli, ATempoMapFoundInASongPutsItsBeatsOnTheirFrames) {
  SKIP_WITHOUT_FFMPEG();
  TempDir dir;
  // 120 BPM from 0.5 s: a pickup of one beat before the first beat heard (or more before a later
  // one), so that beat n lies at 0.5 + (n - 1) x 0.5 s.
  const std::vector<double> truth = synthesized::BeatsOf(0.5, {{20, 120}});
  synthesized::WriteWav(dir / "song.wav", synthesized::Song(truth));
  const RunResult run =
      RunIn(dir, "beats --fps 30 --tempo-map song.wav --beats-per-bar 3 --to 20 --json");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("beats found in the sound: 1"), std::string::npos) << run.err;
  const Json report = Json::parse(run.out);
  EXPECT_EQ(report["summary"]["on_true_frame"], report["summary"]["beats"]);
  int heard = 0;
  for (const Json& beat : report["beats"]) {
    const double t = beat["layer_time"].get<double>();
    if (t < 0.45) continue;
    const long long n = beat["beat"].get<long long>();
    EXPECT_NEAR(t, 0.5 + double(n - 1) * 0.5, 1.0 / 30) << n << "\n" << run.err;
    if (n == 3) {
      EXPECT_EQ(beat["bar_beat"], "2:1");
    }
    ++heard;
  }
  EXPECT_GE(heard, 38);
}

TEST(SoundCli, ASongEndingBeforeTheClipIsPaddedAndImagesGoWithoutWithANote) {
  SKIP_WITHOUT_FFMPEG();
  TempDir dir;
  ASSERT_EQ(std::system(("ffmpeg -v error -f lavfi -i sine=f=440:d=1 -y " +
                         Quote((dir / "short.wav").string()))
                            .c_str()),
            0);
  const RunResult run = RunIn(dir,
                              "render --layer 16x16 --fps 24 --frames 0..47 --audio short.wav "
                              "-q -o a.mov -o f_%02d.png");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("\"short.wav\": the sound ends 1 s into the 2 s clip"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("carry no sound; f_%02d.png without it"), std::string::npos) << run.err;
  const std::vector<int16_t> sound = DecodedSound(dir / "a.mov");
  ASSERT_NEAR(double(sound.size()) / kRate, 2.0, 1.0 / 24);
  int loud_after = 0;
  for (std::size_t i = kRate + kRate / 100; i < sound.size(); ++i) loud_after += sound[i] != 0;
  EXPECT_EQ(loud_after, 0);
}

TEST(SoundCli, BadSoundInAnyRoleIsOneLineNamingTheFileAndNothingIsWritten) {
  SKIP_WITHOUT_FFMPEG();
  TempDir dir;
  {
    std::ofstream(dir / "notes.txt") << "not a sound\n";
    std::ofstream(dir / "noise.wav") << "RIFF....WAVEnot really";
  }
  synthesized::WriteWav(dir / "silence.wav", std::vector<float>(44100 * 3, 0.0f));
  const std::string picture = (fs::path(METRONOVA_SOURCE_DIR) / "docs" / "test_layer.png").string();
  struct Case {
    std::string args;
    std::string named;
  };
  const Case cases[] = {
      {"--audio missing.flac -o x.mov", "missing.flac"},
      {"--audio notes.txt -o x.mov", "notes.txt"},
      {"--audio " + Quote(picture) + " -o x.mov", "test_layer.png\": holds no audio stream"},
      {"--tempo-map noise.wav -o x.mov", "noise.wav"},
      {"--tempo-map silence.wav -o x.mov", "silence.wav\": no steady beat"},
      {"--click -o x.mov -o no/such/folder/click.wav", "click.wav"},
      {"-o x.mov -o click.wav", "click.wav\": a .wav output holds the click; give --click"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const RunResult run = RunIn(dir, "render --layer 16x16 --frames 0..5 -q " + c.args);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_FALSE(fs::exists(dir / "x.mov"));
    EXPECT_FALSE(fs::exists(dir / "click.wav"));
  }
}

}  // namespace
}  // namespace host_test
