// metronova render over ranges of frames: the same pixels as single frames, image sequences,
// videos through ffmpeg whose decoded frames match the pictures, footage as the input layer,
// project files, and renders that fail or are stopped leaving nothing behind.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <sstream>
#include <thread>

#include "test_support.h"

namespace host_test {
namespace {

namespace fs = std::filesystem;

std::string Render(const std::string& args) { return Quote(kCliPath.string()) + " render " + args; }

bool HaveFfmpeg() {
  return std::system("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") ==
         0;
}

#define SKIP_WITHOUT_FFMPEG() \
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed (./build.sh installs it)"

// An 8-bit RGBA picture.
struct Picture {
  int width = 0, height = 0;
  Bytes rgba;
  const uint8_t* At(int x, int y) const {
    return &rgba[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
  }
};

Picture ReadPam8(const fs::path& path) {
  const Bytes bytes = ReadBytes(path);
  const std::string text(bytes.begin(), bytes.end());
  const std::size_t end = text.find("ENDHDR\n");
  Picture p;
  std::istringstream header(text.substr(0, end));
  std::string key, value;
  header >> key;
  while (header >> key >> value) {
    if (key == "WIDTH") p.width = std::stoi(value);
    if (key == "HEIGHT") p.height = std::stoi(value);
    if (key == "MAXVAL") {
      EXPECT_EQ(value, "255");
    }
  }
  p.rgba.assign(bytes.begin() + long(end + 7), bytes.end());
  EXPECT_EQ(p.rgba.size(), std::size_t(p.width) * std::size_t(p.height) * 4) << path;
  return p;
}

// Frame `index` of a video decoded by ffmpeg as 8-bit RGBA (VP9 through libvpx, which keeps the
// alpha plane).
Picture DecodeFrame(const fs::path& video, int index, int width, int height, const fs::path& dir) {
  const fs::path raw = dir / "decoded.rgba";
  const bool vp9 = video.extension() == ".webm";
  const std::string command = std::string("ffmpeg -v error -y ") + (vp9 ? "-c:v libvpx-vp9 " : "") +
                              "-i " + Quote(video.string()) + " -vf 'select=eq(n\\," +
                              std::to_string(index) + ")' -frames:v 1 -f rawvideo -pix_fmt rgba " +
                              Quote(raw.string());
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  Picture p{width, height, ReadBytes(raw)};
  EXPECT_EQ(p.rgba.size(), std::size_t(width) * std::size_t(height) * 4) << video;
  fs::remove(raw);
  return p;
}

// How far a decoded frame is from the picture: the mean and the largest difference of
// premultiplied color (color under transparent pixels means nothing) and of alpha, in 8-bit
// steps. `over_black`: the video has no alpha and holds the picture over black.
struct Difference {
  double mean_color = 0, mean_alpha = 0;
  int max_alpha = 0;
};
Difference Compare(const Picture& expected, const Picture& decoded, bool over_black) {
  Difference d;
  const std::size_t pixels = std::size_t(expected.width) * std::size_t(expected.height);
  for (std::size_t i = 0; i < pixels; ++i) {
    const uint8_t* e = &expected.rgba[i * 4];
    const uint8_t* g = &decoded.rgba[i * 4];
    const double alpha = e[3] / 255.0;
    const double got_alpha = over_black ? 1.0 : g[3] / 255.0;
    for (int c = 0; c < 3; ++c) d.mean_color += std::fabs(e[c] * alpha - g[c] * got_alpha);
    const int alpha_error = over_black ? 0 : std::abs(int(e[3]) - int(g[3]));
    d.mean_alpha += alpha_error;
    d.max_alpha = std::max(d.max_alpha, alpha_error);
  }
  d.mean_color /= double(pixels) * 3;
  d.mean_alpha /= double(pixels);
  return d;
}

// Files in the folder besides the captured output.
std::vector<std::string> Leftovers(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name != "stdout.txt" && name != "stderr.txt" && name != "bin") names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

void ExpectOneLine(const RunResult& r) {
  EXPECT_EQ(r.err.rfind("metronova: ", 0), 0u) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

// A small dial whose readout changes from frame to frame (a BPM ramp, the frame number below).
constexpr char kClip[] =
    "--layer 64x48 --fps 24 --set Anchor=Center --set Position=32,24 --set Size=44 "
    "--set 'Animate BPM=on' --key BPM=0:90,1:180 --set 'Lower Text Mode=Frame'";

TEST(RenderClip, ManyJobsWriteASequence) {
  // Far more jobs than cores: every job may be writing its frame's file at the same moment.
  TempDir dir;
  const RunResult r = host_test::Run(
      Render(std::string(kClip) + " --frames 0..79 --jobs 64 -q -o " +
             Quote((dir / "m_%02d.png").string())),
      dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("wrote 80 frames"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(dir / "m_00.png"));
  EXPECT_TRUE(fs::exists(dir / "m_79.png"));
}

TEST(RenderClip, RangeRendersTheSamePixelsAsSingleFrames) {
  TempDir dir;
  for (const char* options : {"--path smart --depth 8", "--path legacy --depth 16"}) {
    SCOPED_TRACE(options);
    const std::string base = std::string(kClip) + " " + options;
    // More jobs than cores, so frames certainly render side by side on the one host.
    RunResult r = host_test::Run(
        Render(base + " --frames 3..8 --jobs 3 -o " + Quote((dir / "r_%03d.pam").string())),
        dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("wrote 6 frames"), std::string::npos) << r.out;
    for (int frame = 3; frame <= 8; ++frame) {
      const fs::path single = dir / "single.pam";
      r = host_test::Run(
          Render(base + " --frame " + std::to_string(frame) + " -o " + Quote(single.string())),
          dir.path());
      ASSERT_EQ(r.status, 0) << r.err;
      char name[32];
      std::snprintf(name, sizeof name, "r_%03d.pam", frame);
      EXPECT_EQ(ReadBytes(dir / name), ReadBytes(single)) << name;
    }
    EXPECT_FALSE(fs::exists(dir / "r_002.pam"));
    EXPECT_FALSE(fs::exists(dir / "r_009.pam"));
    // --start and --duration in seconds: 0.125 s to 0.375 s at 24 fps are frames 3 to 8.
    r = host_test::Run(
        Render(base + " --start 0.125 --duration 0.25 -o " + Quote((dir / "t_%03d.pam").string())),
        dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    for (int frame = 3; frame <= 8; ++frame) {
      char a[32], b[32];
      std::snprintf(a, sizeof a, "r_%03d.pam", frame);
      std::snprintf(b, sizeof b, "t_%03d.pam", frame);
      EXPECT_EQ(ReadBytes(dir / a), ReadBytes(dir / b)) << b;
    }
    EXPECT_FALSE(fs::exists(dir / "t_009.pam"));
    for (const std::string& name : Leftovers(dir.path())) fs::remove(dir / name);
  }
}

// An output over existing files replaces them and its summary line says how many.
TEST(RenderClip, ReplacedFilesAreCountedOnTheSummaryLine) {
  TempDir dir;
  struct Case {
    std::string args;
    const char* tail;  // how the summary line ends
  } const cases[] = {
      {"-o one.pam", "smart path\n"},
      {"-o one.pam", "smart path; it replaced an older file\n"},
      {"--frames 0..3 -o f_%d.pam", "smart path\n"},
      {"--frames 2..5 -o f_%d.pam", "smart path; 2 older files were replaced\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const RunResult r =
        host_test::Run("cd " + Quote(dir.path().string()) + " && " +
                           Render("--layer 16x16 -q " + c.args),
                       dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_GE(r.out.size(), std::string(c.tail).size());
    EXPECT_EQ(r.out.substr(r.out.size() - std::string(c.tail).size()), c.tail) << r.out;
  }
}

TEST(RenderClip, RangeAndPatternErrorsComeFirst) {
  TempDir dir;
  const std::string x = Quote((dir / "x.png").string());
  struct Case {
    std::string args;
    const char* message;
  } const cases[] = {
      {"--frames 5..2 -o " + Quote((dir / "f_%d.png").string()),
       "--frames \"5..2\": expected A..B"},
      {"--frames 0..3 -o " + x, "4 frames need a file name pattern with %d"},
      {"--frames 0..3 -o " + Quote((dir / "f_%s.png").string()), "\"%s\" is not a %d conversion"},
      {"--frames 0..3 -o " + Quote((dir / "f_%d_%d.png").string()), "more than one %d"},
      {"--frames 0..3 --frame 2 -o " + Quote((dir / "f_%d.png").string()),
       "without --frame and --time"},
      {"--start 1 -o " + Quote((dir / "f_%d.png").string()), "--start needs --duration"},
      {"--frames all -o " + Quote((dir / "f_%d.png").string()),
       "--frames \"all\" takes the whole of a video given as --layer"},
      {"--duration 0 -o " + Quote((dir / "f_%d.png").string()),
       "--duration \"0\": expected a positive"},
      {"--frames 0..3 --jobs x -o " + Quote((dir / "f_%d.png").string()), "--jobs \"x\""},
      {"--frames 0..3 -o " + Quote((dir / "no/f_%d.png").string()), "does not exist"},
      {"--frames 0..3 --background pink -o " + Quote((dir / "v.mp4").string()),
       "--background \"pink\""},
  };
  for (const Case& c : cases) {
    const RunResult r = host_test::Run(Render("--layer 32x32 " + c.args), dir.path());
    EXPECT_EQ(r.status, 2) << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
    ExpectOneLine(r);
    EXPECT_TRUE(Leftovers(dir.path()).empty()) << c.args;
  }
}

// Videos carry BT.709 in their tags and in their numbers: decoded as a player decodes them (the
// tags honoured), a face of the designer's colour and a grey ramp in the layer come back as the
// picture has them, within each codec's loss.
TEST(RenderClip, VideoColoursAreThePictureColours) {
  SKIP_WITHOUT_FFMPEG();
  TempDir dir;
  // A 1280x720 grey ramp under a dial whose face is the demo's cyan.
  const int width = 1280, height = 720;
  {
    const std::string pam =
        "P7\nWIDTH 1280\nHEIGHT 720\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    Bytes bytes(pam.begin(), pam.end());
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const uint8_t v = uint8_t(x * 255 / (width - 1));
        bytes.insert(bytes.end(), {v, v, v, 255});
      }
    }
    WriteBytes(dir / "ramp.pam", bytes);
  }
  const RunResult r = host_test::Run(
      Render("--layer " + Quote((dir / "ramp.pam").string()) +
             " --set 'Blend Mode=Normal' --set 'Base Color=#00E5FF' --set 'Base Opacity=100' "
             "--set Anchor=Center --set Position=640,360 --set Size=300 -o " +
             Quote((dir / "p.pam").string()) + " -o " + Quote((dir / "v.mov").string()) +
             " -o " + Quote((dir / "v.webm").string()) + " -o " + Quote((dir / "v.mp4").string())),
      dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const Picture expected = ReadPam8(dir / "p.pam");
  // Points of a grid over the frame where the picture is flat for 4 pixels around (4:2:0 video
  // blurs colour across edges): on the face and along the ramp.
  std::vector<std::pair<int, int>> points;
  int on_face = 0;
  for (int y = 12; y < height; y += 24) {
    for (int x = 12; x < width; x += 24) {
      bool flat = true;
      for (int dy = -4; dy <= 4 && flat; ++dy) {
        for (int dx = -4; dx <= 4 && flat; ++dx) {
          for (int channel = 0; channel < 3; ++channel) {
            flat = flat && std::abs(expected.At(x + dx, y + dy)[channel] -
                                    expected.At(x, y)[channel]) <= 2;
          }
        }
      }
      if (!flat) continue;
      points.emplace_back(x, y);
      const uint8_t* p = expected.At(x, y);
      on_face += p[0] == 0x00 && p[1] == 0xE5 && p[2] == 0xFF ? 1 : 0;
    }
  }
  ASSERT_GE(on_face, 20);
  const struct {
    const char* file;
    int tolerance;  // 8-bit steps, per channel
  } cases[] = {
      {"v.mov", 2},   // ProRes 4444, 10 bits
      {"v.webm", 8},  // VP9 at CRF 32, 8-bit 4:2:0
      {"v.mp4", 7},   // H.264 at CRF 18, 8-bit 4:2:0: 8-bit YUV alone rounds the cyan by 2-3
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const RunResult probe = host_test::Run(
        "ffprobe -v error -show_entries stream=color_space,color_primaries,color_transfer,"
        "color_range -of compact=nk=1 " + Quote((dir / c.file).string()),
        dir.path());
    EXPECT_EQ(probe.out, "stream|tv|bt709|bt709|bt709\n");
    const Picture decoded = DecodeFrame(dir / c.file, 0, width, height, dir.path());
    for (const auto& [x, y] : points) {
      for (int channel = 0; channel < 3; ++channel) {
        EXPECT_NEAR(decoded.At(x, y)[channel], expected.At(x, y)[channel], c.tolerance)
            << x << "," << y << " channel " << channel;
      }
    }
  }
}

// An odd size in 4:2:0 video is padded with the background, and the summary says so.
TEST(RenderClip, OddMp4IsPaddedWithTheBackground) {
  SKIP_WITHOUT_FFMPEG();
  TempDir dir;
  const RunResult r = host_test::Run(
      Render("--layer 33x21 --set Size=10 --background '#3060C0' -o " +
             Quote((dir / "v.mp4").string())),
      dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("33x21, 8-bit, smart path; the video is 34x22, its odd edge padded with "
                       "the background"),
            std::string::npos)
      << r.out;
  const Picture decoded = DecodeFrame(dir / "v.mp4", 0, 34, 22, dir.path());
  for (const auto& [x, y] : {std::pair{33, 5}, std::pair{10, 21}, std::pair{0, 0}}) {
    EXPECT_NEAR(decoded.At(x, y)[0], 0x30, 4) << x << "," << y;
    EXPECT_NEAR(decoded.At(x, y)[1], 0x60, 4) << x << "," << y;
    EXPECT_NEAR(decoded.At(x, y)[2], 0xC0, 4) << x << "," << y;
  }
}

// One run feeds every output: a picture sequence and three videos, whose first and last frames
// decode to the pictures within each codec's loss.
TEST(RenderClip, VideoFramesMatchThePictures) {
  SKIP_WITHOUT_FFMPEG();
  TempDir dir;
  const RunResult r = host_test::Run(
      Render(std::string(kClip) + " --frames 0..5 -o " + Quote((dir / "p_%d.pam").string()) +
             " -o " + Quote((dir / "v.mov").string()) + " -o " + Quote((dir / "v.webm").string()) +
             " -o " + Quote((dir / "v.mp4").string())),
      dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  struct Case {
    const char* file;
    bool over_black;
    double mean_color, mean_alpha;
    int max_alpha;
  } const cases[] = {
      // ProRes 4444 at 10 bits: close everywhere, alpha nearly exact.
      {"v.mov", false, 1.0, 1.0, 2},
      // VP9 and H.264 at 4:2:0 on a small, detailed frame: close on average (VP9 keeps its
      // alpha in a second 4:2:0 stream).
      {"v.webm", false, 5.0, 3.0, 255},
      {"v.mp4", true, 6.0, 0, 0},
  };
  for (const Case& c : cases) {
    for (const int frame : {0, 5}) {
      SCOPED_TRACE(std::string(c.file) + " frame " + std::to_string(frame));
      const Picture expected = ReadPam8(dir / ("p_" + std::to_string(frame) + ".pam"));
      const Picture decoded = DecodeFrame(dir / c.file, frame, 64, 48, dir.path());
      const Difference d = Compare(expected, decoded, c.over_black);
      EXPECT_LE(d.mean_color, c.mean_color);
      EXPECT_LE(d.mean_alpha, c.mean_alpha);
      EXPECT_LE(d.max_alpha, c.max_alpha);
      // Nearer its own picture than the other frame's: the frames are in order.
      const Picture other = ReadPam8(dir / ("p_" + std::to_string(5 - frame) + ".pam"));
      EXPECT_LT(d.mean_color, Compare(other, decoded, c.over_black).mean_color);
    }
  }
  // The frames differ (the readout counts frames), so a video of one repeated frame fails.
  const Picture first = DecodeFrame(dir / "v.mov", 0, 64, 48, dir.path());
  const Picture last = DecodeFrame(dir / "v.mov", 5, 64, 48, dir.path());
  EXPECT_NE(first.rgba, last.rgba);
}

// Footage frames whose color is their index: frame n of the render gets the footage frame shown
// at n / fps, at the footage's own rate and at twice it, and a transparent layer after its end.
TEST(RenderClip, FootageGivesEachFrameTheFrameAtItsTime) {
  SKIP_WITHOUT_FFMPEG();
  TempDir dir;
  Bytes raw;
  for (int i = 0; i < 6; ++i) {
    for (int p = 0; p < 32 * 16; ++p)
      raw.insert(raw.end(), {uint8_t(i * 40), uint8_t(255 - i * 40), 100, 255});
  }
  WriteBytes(dir / "frames.rgba", raw);
  const std::string make =
      "ffmpeg -v error -y -f rawvideo -pix_fmt rgba -s 32x16 -framerate 12 -i " +
      Quote((dir / "frames.rgba").string()) + " -c:v ffv1 -pix_fmt bgra " +
      Quote((dir / "clip.mkv").string());
  ASSERT_EQ(std::system(make.c_str()), 0);
  const std::string dial_away = " --set 'Blend Mode=Normal' --set Position=-5000,-5000 ";
  struct Case {
    const char* fps;                 // empty: the footage's own
    std::vector<int> footage_frame;  // by render frame; -1: transparent
  } const cases[] = {
      {"", {0, 1, 2, 3, 4, 5, -1}},
      {"--fps 24", {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fps);
    const int last = int(c.footage_frame.size()) - 1;
    const RunResult r =
        host_test::Run(Render("--layer " + Quote((dir / "clip.mkv").string()) + " " + c.fps +
                              dial_away + "--frames 0.." + std::to_string(last) + " -o " +
                              Quote((dir / "f_%02d.pam").string())),
                       dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("ended after"), std::string::npos) << r.err;
    for (int n = 0; n <= last; ++n) {
      char name[32];
      std::snprintf(name, sizeof name, "f_%02d.pam", n);
      const Picture p = ReadPam8(dir / name);
      ASSERT_EQ(p.width, 32);
      ASSERT_EQ(p.height, 16);
      const int i = c.footage_frame[std::size_t(n)];
      const uint8_t* px = p.At(7, 5);
      if (i < 0) {
        EXPECT_EQ(px[3], 0) << name;
      } else {
        EXPECT_EQ(int(px[0]), i * 40) << name;
        EXPECT_EQ(int(px[1]), 255 - i * 40) << name;
        EXPECT_EQ(int(px[3]), 255) << name;
      }
    }
  }
  // --frames all: the whole clip and no frame past its end, at its own rate and at twice it.
  for (const auto& [fps, frames] : {std::pair{"", 6}, std::pair{"--fps 24", 12}}) {
    SCOPED_TRACE(std::string("all ") + fps);
    const fs::path out = dir / (std::string("all") + (*fps ? "24" : ""));
    fs::create_directories(out);
    const RunResult r = host_test::Run(
        Render("--layer " + Quote((dir / "clip.mkv").string()) + " " + fps + dial_away +
               "--frames all -o " + Quote((out / "f_%02d.pam").string())),
        dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("ended after"), std::string::npos) << r.err;
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), frames);
  }
}

// ffmpeg that fails, ffmpeg missing, and a render stopped by Ctrl-C: nothing under any final
// name, and one line saying why.
TEST(RenderClip, FailedAndStoppedVideosLeaveNothing) {
  SKIP_WITHOUT_FFMPEG();
  TempDir dir;
  fs::create_directories(dir / "bin");
  // An ffmpeg that refuses, as one without the encoder would.
  WriteBytes(dir / "bin/ffmpeg",
             Ascii("#!/bin/sh\necho \"[prores_ks] Unknown encoder 'prores_ks'\" >&2\n"
                   "echo 'Conversion failed!' >&2\nexit 1\n"));
  fs::permissions(dir / "bin/ffmpeg", fs::perms::owner_all);
  const std::string clip =
      Render(std::string(kClip) + " --frames 0..5 -o " + Quote((dir / "v.mov").string()));
  RunResult r = host_test::Run("PATH=" + Quote((dir / "bin").string()) + " " + clip, dir.path());
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("Unknown encoder 'prores_ks'"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Conversion failed"), std::string::npos) << r.err;
  ExpectOneLine(r);
  EXPECT_TRUE(Leftovers(dir.path()).empty());

  fs::remove(dir / "bin/ffmpeg");
  r = host_test::Run("PATH=" + Quote((dir / "bin").string()) + " " + clip, dir.path());
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("needs ffmpeg, which is not on PATH"), std::string::npos) << r.err;
  ExpectOneLine(r);
  EXPECT_TRUE(Leftovers(dir.path()).empty());

  // Ctrl-C once the first frames are out.
  const std::string err = (dir / "stderr.txt").string();
  std::vector<std::string> args = {kCliPath.string(),
                                   "render",
                                   "--layer",
                                   "320x240",
                                   "--fps",
                                   "24",
                                   "--frames",
                                   "0..5000",
                                   "--jobs",
                                   "1",
                                   "-o",
                                   (dir / "v.webm").string(),
                                   "-o",
                                   (dir / "s_%04d.pam").string()};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err_fd, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The sequence's frames wait in a hidden folder until all are written.
  const auto staged = [&] {
    for (const auto& e : fs::directory_iterator(dir.path())) {
      if (e.path().extension() != ".frames") continue;
      std::error_code ec;
      return fs::exists(e.path() / "s_0003.pam", ec);
    }
    return false;
  };
  while (!staged() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(pid, SIGINT);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 130);
  EXPECT_EQ(ReadText(err), "metronova: interrupted\n");
  // No video, no frame of the sequence (it is all or nothing), no temporary file or folder.
  EXPECT_EQ(Leftovers(dir.path()), std::vector<std::string>{});
}

// A project file holds the options; the command line overrides it; --save-project writes one
// that renders the same; bad ones name the JSON path, exit 2 and write nothing.
TEST(RenderClip, ProjectFiles) {
  TempDir dir;
  WriteBytes(dir / "clip.json", Ascii(R"({
    "layer": "64x48", "fps": 24, "frames": "0..2", "depth": 8,
    "parameters": {"Anchor": "Center", "Position": [32, 24], "Size": 44, "Animate BPM": true,
                   "Lower Text Mode": "Frame"},
    "keyframes": {"BPM": [[0, 90], [1, 180]]},
    "output": "proj_%d.pam"
  })"));
  RunResult r =
      host_test::Run(Render("--project " + Quote((dir / "clip.json").string())), dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  r = host_test::Run(
      Render(std::string(kClip) + " --frames 0..2 -o " + Quote((dir / "cli_%d.pam").string()) +
             " --save-project " + Quote((dir / "saved.json").string())),
      dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  for (int n = 0; n <= 2; ++n) {
    EXPECT_EQ(ReadBytes(dir / ("proj_" + std::to_string(n) + ".pam")),
              ReadBytes(dir / ("cli_" + std::to_string(n) + ".pam")));
  }
  // The saved project renders the same again; the command line's -o and --frames win.
  r = host_test::Run(Render("--project " + Quote((dir / "saved.json").string()) +
                            " --frames 2..2 -o " + Quote((dir / "again_%d.pam").string())),
                     dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadBytes(dir / "again_2.pam"), ReadBytes(dir / "cli_2.pam"));
  EXPECT_FALSE(fs::exists(dir / "again_0.pam"));
  for (const std::string& name : Leftovers(dir.path())) fs::remove(dir / name);

  // --save-project without -o only saves, though the project names its outputs; at another rate
  // the saved project keeps them.
  WriteBytes(dir / "clip.json",
             Ascii(R"({"layer": "64x48", "frames": "0..2", "output": "o_%d.pam"})"));
  r = host_test::Run(Render("--project " + Quote((dir / "clip.json").string()) +
                            " --fps 24 --save-project " + Quote((dir / "q.json").string())),
                     dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "wrote " + (dir / "q.json").string() + "\n");
  EXPECT_EQ(Leftovers(dir.path()), (std::vector<std::string>{"clip.json", "q.json"}));
  EXPECT_NE(host_test::ReadText(dir / "q.json").find("o_%d.pam"), std::string::npos);
  for (const std::string& name : Leftovers(dir.path())) fs::remove(dir / name);

  struct Case {
    const char* json;
    const char* message;
  } const cases[] = {
      {R"({"parameters": {"Beats Per Bar": 99}})",
       R"(parameters."Beats Per Bar": expected a whole number from 1 to 64)"},
      {R"({"parameters": {"Beats Per Bar": 2.5}})",
       R"(parameters."Beats Per Bar": expected a whole number from 1 to 64)"},
      {R"({"parameters": {"Colour": "#ff0000"}})",
       R"(parameters."Colour": no parameter is labelled "Colour")"},
      {R"({"parameters": {"Size": {"px": 3}}})", R"(parameters."Size": expected a number, text)"},
      {R"({"keyframes": {"BPM": [[0, 90], [1]]}})", R"(keyframes."BPM"[1]: expected)"},
      {R"({"keyframes": {"BPM": [[1, 90], [0, 100]]}})",
       R"(keyframes."BPM": keyframe times must increase)"},
      {R"({"fps": "fast"})", R"(fps: expected a positive rate)"},
      {R"({"fps": [24]})", R"(fps: expected a rate such as 24)"},
      {R"({"frames": "9..1"})", R"(frames: expected A..B)"},
      {R"({"depth": 12})", R"(depth: expected 8, 16 or 32)"},
      {R"({"output": 5})", R"(output: expected a file name or a list of file names)"},
      {R"({"module": "evil.so"})", R"("module": not a project setting)"},
      {R"({"layer": "64x48",})", R"(not valid JSON: parse error at line 1, column 19)"},
      {R"([1, 2])", R"(expected a JSON object of settings)"},
      {R"({"fps": 1E999})", R"(not valid JSON: number overflow parsing '1E999')"},
  };
  for (const Case& c : cases) {
    WriteBytes(dir / "bad.json", Ascii(c.json));
    r = host_test::Run(Render("--project " + Quote((dir / "bad.json").string()) +
                              " --layer 32x32 -o " + Quote((dir / "out.png").string()) +
                              " --save-project " + Quote((dir / "saved.json").string())),
                       dir.path());
    EXPECT_EQ(r.status, 2) << c.json << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.json << "\n" << r.err;
    EXPECT_NE(r.err.find("--project \"" + (dir / "bad.json").string() + "\": "), std::string::npos)
        << r.err;
    ExpectOneLine(r);
    EXPECT_EQ(Leftovers(dir.path()), std::vector<std::string>{"bad.json"}) << c.json;
  }
}

}  // namespace
}  // namespace host_test
