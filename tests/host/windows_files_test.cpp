// metronova.exe under wine writes the files the Linux command writes for the same scene: PNG,
// OpenEXR, a PNG sequence and a video, at 8, 16 and 32 bits. Video goes through a stand-in for
// ffmpeg (tests/stand_in) that records its arguments and the frame bytes it is sent, and plays
// footage of its own; the Windows command finds it as ffmpeg.exe and ffprobe.exe on PATH. Its
// errors come back as on Linux, and Ctrl-C leaves nothing behind.
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "test_support.h"

namespace host_test {
namespace {

namespace fs = std::filesystem;

fs::path WindowsBin() { return kWindowsBuildDir / "bin"; }
const fs::path kStandInDir = METRONOVA_STAND_IN_DIR;

// A picture's samples in file order, and its size.
struct Samples {
  int width = 0, height = 0;
  std::vector<double> values;
};

Samples ReadPngSamples(const fs::path& path) {
  Samples samples;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    ADD_FAILURE() << "no file " << path;
    return samples;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    ADD_FAILURE() << "damaged PNG " << path;
    return Samples{};
  }
  png_init_io(png, file);
  png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  const bool sixteen = png_get_bit_depth(png, info) == 16;
  samples.width = int(png_get_image_width(png, info));
  samples.height = int(png_get_image_height(png, info));
  const std::size_t row_samples = std::size_t(samples.width) * png_get_channels(png, info);
  png_bytepp rows = png_get_rows(png, info);
  for (int y = 0; y < samples.height; ++y) {
    for (std::size_t i = 0; i < row_samples; ++i) {
      samples.values.push_back(sixteen ? (rows[y][2 * i] << 8) | rows[y][2 * i + 1] : rows[y][i]);
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return samples;
}

Samples ReadExrSamples(const fs::path& path) {
  Samples samples;
  if (!fs::exists(path)) {
    ADD_FAILURE() << "no file " << path;
    return samples;
  }
  Imf::InputFile file(path.c_str());
  const auto window = file.header().dataWindow();
  samples.width = window.max.x - window.min.x + 1;
  samples.height = window.max.y - window.min.y + 1;
  std::vector<float> values(std::size_t(samples.width) * std::size_t(samples.height) * 4);
  Imf::FrameBuffer buffer;
  const char* names[] = {"R", "G", "B", "A"};
  for (std::size_t c = 0; c < 4; ++c) {
    buffer.insert(names[c], Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(values.data() + c), 16,
                                       std::size_t(samples.width) * 16));
  }
  file.setFrameBuffer(buffer);
  file.readPixels(window.min.y, window.max.y);
  samples.values.assign(values.begin(), values.end());
  return samples;
}

// What the stand-in recorded: its arguments but the output file, and the frame bytes.
struct Record {
  std::string arguments;
  Bytes frames;
};

Record ReadRecord(const fs::path& path) {
  const Bytes bytes = ReadBytes(path);
  const std::string text(bytes.begin(), bytes.end());
  const std::size_t end = text.find("\nFRAMES\n");
  if (text.rfind("ARGS\n", 0) != 0 || end == std::string::npos) {
    ADD_FAILURE() << path << " is not a stand-in record";
    return {};
  }
  return {text.substr(5, end - 5), Bytes(bytes.begin() + long(end) + 8, bytes.end())};
}

// The largest difference between two pictures' samples, which must have the same size.
double WorstDifference(const Samples& a, const Samples& b) {
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  if (a.values.size() != b.values.size() || a.values.empty()) {
    ADD_FAILURE() << a.values.size() << " samples against " << b.values.size();
    return INFINITY;
  }
  double worst = 0;
  for (std::size_t i = 0; i < a.values.size(); ++i)
    worst = std::max(worst, std::fabs(a.values[i] - b.values[i]));
  return worst;
}

// "Z:\\tmp\\x": a folder as wine's Windows programs name it.
std::string WindowsName(const fs::path& folder) {
  std::string name = "Z:" + folder.string();
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

class WindowsFiles : public testing::Test {
 protected:
  void SetUp() override {
    if (kWindowsBuildDir.empty() || !fs::exists(WindowsBin() / "metronova.exe") ||
        !fs::exists(kWindowsBuildDir / "stand_in" / "ffmpeg.exe")) {
      GTEST_SKIP() << "no Windows build at " << kWindowsBuildDir;
    }
    if (std::system("command -v wine >/dev/null 2>&1") != 0) GTEST_SKIP() << "no wine";
  }

  // The command line prefix of each build, with the stand-in first on its PATH.
  std::string Windows() const {
    return "WINEDEBUG=-all WINEPATH=" + Quote(WindowsName(kWindowsBuildDir / "stand_in")) +
           " wine " + Quote((WindowsBin() / "metronova.exe").string()) + " render --module " +
           Quote((WindowsBin() / "ZT_Metronova.aex").string()) + " ";
  }
  std::string Linux() const {
    return "PATH=" + Quote(kStandInDir.string()) + ":\"$PATH\" " + Quote(kCliPath.string()) +
           " render --module " + Quote(kModulePath.string()) + " ";
  }

  // Runs `command` + `args` in the folder `name`, made fresh.
  RunResult RunIn(const std::string& name, const std::string& command, const std::string& args) {
    const fs::path folder = dir_ / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return host_test::Run("cd " + Quote(folder.string()) + " && " + command + args, dir_.path());
  }

  TempDir dir_;
};

// 150 BPM at 25 fps around frame 53, the readout and both pointers mid-turn, on a small frame.
constexpr char kScene[] =
    "--layer 160x120 --fps 25 --set Anchor=Center --set Position=80,60 --set Size=110 ";

TEST_F(WindowsFiles, ImagesSequencesAndVideoMatchTheLinuxBuild) {
  for (const int depth : {8, 16, 32}) {
    SCOPED_TRACE("depth " + std::to_string(depth));
    // The 32-bit frame's OpenEXR in half floats: the two builds must round alike.
    const bool half = depth == 32;
    const std::string still = std::string(kScene) + "--depth " + std::to_string(depth) +
                              " --frame 53 -o frame.png -o frame.exr" +
                              (half ? " --exr half" : "");
    const std::string clip = std::string(kScene) + "--depth " + std::to_string(depth) +
                             " --frames 52..54 -o seq_%d.png -o clip.mov";
    for (const std::string& args : {still, clip}) {
      const RunResult windows = RunIn("windows", Windows(), args);
      const RunResult linux = RunIn("linux", Linux(), args);
      ASSERT_EQ(windows.status, 0) << args << "\n" << windows.err;
      ASSERT_EQ(linux.status, 0) << args << "\n" << linux.err;
      EXPECT_EQ(windows.out, linux.out);
      const auto both = [&](const std::string& file) {
        return std::make_pair(dir_ / "windows" / file, dir_ / "linux" / file);
      };
      if (args == still) {
        auto [w_png, l_png] = both("frame.png");
        EXPECT_EQ(WorstDifference(ReadPngSamples(w_png), ReadPngSamples(l_png)), 0) << "PNG";
        EXPECT_TRUE(ReadBytes(w_png) == ReadBytes(l_png)) << "PNG bytes";
        auto [w_exr, l_exr] = both("frame.exr");
        EXPECT_EQ(WorstDifference(ReadExrSamples(w_exr), ReadExrSamples(l_exr)), 0) << "EXR";
        for (const fs::path& exr : {w_exr, l_exr}) {
          EXPECT_EQ(Imf::InputFile(exr.c_str()).header().channels().findChannel("R")->type,
                    half ? Imf::HALF : Imf::FLOAT);
        }
        continue;
      }
      for (const char* file : {"seq_52.png", "seq_53.png", "seq_54.png"}) {
        auto [w_png, l_png] = both(file);
        EXPECT_EQ(WorstDifference(ReadPngSamples(w_png), ReadPngSamples(l_png)), 0) << file;
      }
      auto [w_mov, l_mov] = both("clip.mov");
      const Record w = ReadRecord(w_mov), l = ReadRecord(l_mov);
      EXPECT_EQ(w.arguments, l.arguments);
      EXPECT_EQ(l.frames.size(), std::size_t(160 * 120 * 4 * (depth == 8 ? 1 : 2) * 3));
      EXPECT_TRUE(w.frames == l.frames) << "the frame bytes sent to ffmpeg differ";
    }
  }
}

// Footage as the layer: ffprobe's answer read, ffmpeg's frames decoded at every depth.
TEST_F(WindowsFiles, FootageReadsAsOnLinux) {
  WriteBytes(dir_ / "shot.mov", Ascii("footage"));
  for (const char* depth : {"8", "16", "32"}) {
    SCOPED_TRACE(std::string("depth ") + depth);
    const std::string args = std::string("--layer ../shot.mov --set 'Blend Mode=Normal' ") +
                             "--set Size=6 --frames 0..3 --depth " + depth + " -o seq_%d.f32";
    const RunResult windows = RunIn("windows", Windows(), args);
    const RunResult linux = RunIn("linux", Linux(), args);
    ASSERT_EQ(windows.status, 0) << windows.err;
    ASSERT_EQ(linux.status, 0) << linux.err;
    EXPECT_EQ(windows.out, linux.out);
    EXPECT_EQ(windows.err, linux.err);  // the footage ends before frame 3: one note
    for (const char* file : {"seq_0.f32", "seq_1.f32", "seq_2.f32", "seq_3.f32"}) {
      EXPECT_TRUE(ReadBytes(dir_ / "windows" / file) == ReadBytes(dir_ / "linux" / file)) << file;
    }
  }
}

// --ffmpeg DIR finds the programs without PATH; a folder without ffmpeg is refused up front.
TEST_F(WindowsFiles, FfmpegFolderIsLookedInFirst) {
  const std::string windows =
      "WINEDEBUG=-all wine " + Quote((WindowsBin() / "metronova.exe").string()) +
      " render --module " + Quote((WindowsBin() / "ZT_Metronova.aex").string()) +
      " --layer 16x16 -o clip.mov --ffmpeg ";
  const std::string linux = "PATH=/nowhere " + Quote(kCliPath.string()) + " render --module " +
                            Quote(kModulePath.string()) + " --layer 16x16 -o clip.mov --ffmpeg ";
  const RunResult found =
      RunIn("windows", windows, Quote((kWindowsBuildDir / "stand_in").string()));
  EXPECT_EQ(found.status, 0) << found.err;
  EXPECT_EQ(ReadRecord(dir_ / "windows" / "clip.mov").frames.size(), 16u * 16 * 4);
  EXPECT_EQ(RunIn("linux", linux, Quote(kStandInDir.string())).status, 0);
  for (const auto& [command, name] : {std::pair{windows, "windows"}, std::pair{linux, "linux"}}) {
    const RunResult missing = RunIn(name, command, Quote(dir_.path().string()));
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(
        missing.err.find("--ffmpeg \"" + dir_.path().string() + "\": the folder holds no ffmpeg"),
        std::string::npos)
        << missing.err;
    EXPECT_TRUE(fs::is_empty(dir_ / name));
  }
}

// ffmpeg's own message comes back, and the video is not left half-written.
TEST_F(WindowsFiles, VideoErrorsMatchTheLinuxBuild) {
  const std::string args = std::string(kScene) + "--frames 0..2 -o clip.mov";
  const RunResult windows = RunIn("windows", "METRONOVA_STAND_IN_FAIL=1 " + Windows(), args);
  const RunResult linux = RunIn("linux", "METRONOVA_STAND_IN_FAIL=1 " + Linux(), args);
  EXPECT_EQ(windows.status, linux.status);
  EXPECT_NE(linux.err.find("[stand-in] Unknown encoder 'no_such_codec'"), std::string::npos)
      << linux.err;
  // The same line after the program's name.
  const auto message = [](const std::string& err) { return err.substr(err.find(": ") + 1); };
  EXPECT_EQ(message(windows.err), message(linux.err));
  EXPECT_TRUE(fs::is_empty(dir_ / "windows"));
  EXPECT_TRUE(fs::is_empty(dir_ / "linux"));
}

// The song and the click go to ffmpeg as on Linux: the same arguments but the name of the file
// that holds the samples, the same frames; and click.wav is written.
TEST_F(WindowsFiles, SoundGoesToFfmpegAsOnLinux) {
  WriteBytes(dir_ / "song.wav", Ascii("RIFF, decoded by the stand-in as any sound"));
  const std::string args = std::string(kScene) + "--frames 0..4 --audio " +
                           Quote((dir_ / "song.wav").string()) +
                           " --click -o clip.mov -o click.wav";
  const RunResult windows = RunIn("windows", Windows(), args);
  const RunResult linux = RunIn("linux", Linux(), args);
  ASSERT_EQ(windows.status, 0) << windows.err;
  ASSERT_EQ(linux.status, 0) << linux.err;
  EXPECT_EQ(windows.out, linux.out);
  // The samples' file: the input after "-i" that is not the frames' pipe.
  const auto without_sound_file = [](const std::string& arguments) {
    std::string out, previous, line;
    for (std::size_t at = 0; at < arguments.size(); at += line.size() + 1) {
      line = arguments.substr(at, arguments.find('\n', at) - at);
      out += (previous == "-i" && line != "pipe:0" ? "SOUND" : line) + "\n";
      previous = line;
    }
    return out;
  };
  for (const char* name : {"clip.mov", "click.wav"}) {
    SCOPED_TRACE(name);
    const Record w = ReadRecord(dir_ / "windows" / name);
    const Record l = ReadRecord(dir_ / "linux" / name);
    EXPECT_NE(l.arguments.find("-f\ns16le"), std::string::npos) << l.arguments;
    EXPECT_EQ(without_sound_file(w.arguments), without_sound_file(l.arguments));
    EXPECT_EQ(w.frames, l.frames);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "windows"), fs::directory_iterator()), 2);
}

// An ffmpeg that hangs, before reading or after its input ended, is stopped after the stall
// timeout with the same line on both builds, and leaves nothing.
TEST_F(WindowsFiles, StalledFfmpegIsStoppedAsOnLinux) {
  for (const char* when : {"start", "end"}) {
    SCOPED_TRACE(when);
    const std::string args = std::string(kScene) + "--frames 0..2 --child-timeout 1 -o clip.mov";
    const std::string hang = std::string("METRONOVA_STAND_IN_HANG=") + when + " ";
    const auto began = std::chrono::steady_clock::now();
    const RunResult windows = RunIn("windows", hang + Windows(), args);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20));
    const RunResult linux = RunIn("linux", hang + Linux(), args);
    EXPECT_EQ(windows.status, 1);
    EXPECT_EQ(linux.status, 1);
    EXPECT_NE(linux.err.find("made no progress for 1 s and was stopped"), std::string::npos)
        << linux.err;
    const auto message = [](const std::string& err) { return err.substr(err.find(": ") + 1); };
    EXPECT_EQ(message(windows.err), message(linux.err));
    EXPECT_TRUE(fs::is_empty(dir_ / "windows"));
    EXPECT_TRUE(fs::is_empty(dir_ / "linux"));
  }
}

// Ctrl-C during a video render (SIGINT to wine, which hands it to the console's handlers as
// Ctrl-C): ffmpeg is ended, the file in flight removed, one line and exit status 130.
TEST_F(WindowsFiles, CtrlCEndsARenderLeavingNothing) {
  const fs::path folder = dir_ / "windows";
  fs::create_directories(folder);
  const std::string render = Windows() + kScene + "--frames 0..1000000 -q -o clip.mov";
  const RunResult r =
      host_test::Run("cd " + Quote(folder.string()) + " && { " + render +
                         " & pid=$!; for i in $(seq 600); do ls -A | grep -q . && break; "
                         "sleep 0.1; done; sleep 1; kill -INT $pid; wait $pid; }",
                     dir_.path());
  EXPECT_EQ(r.status, 130) << r.err;
  EXPECT_EQ(r.err, "metronova: interrupted\n");
  EXPECT_TRUE(fs::is_empty(folder));
}

}  // namespace
}  // namespace host_test
