// metronova.exe under wine rendering with ZT_Metronova.aex gives the same frames as the Linux
// command with the Linux module, at every depth and on both render paths: the readout, pointers
// mid-turn and the dial blended over a layer read from a picture. Channels may differ by one
// quantization step, as the two C runtimes' math functions may differ in the last bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"

namespace host_test {
namespace {

std::filesystem::path WindowsBin() { return kWindowsBuildDir / "bin"; }

// A .f32 frame: "F32RGBA\n", "W H\n", then W × H × 4 little-endian floats.
struct F32Frame {
  int width = 0, height = 0;
  std::vector<float> values;
};

F32Frame ReadF32(const std::filesystem::path& path) {
  const Bytes bytes = ReadBytes(path);
  F32Frame frame;
  const std::string text(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 64));
  const size_t first = text.find('\n'), second = text.find('\n', first + 1);
  if (text.rfind("F32RGBA\n", 0) != 0 || second == std::string::npos ||
      std::sscanf(text.c_str() + first + 1, "%d %d", &frame.width, &frame.height) != 2) {
    ADD_FAILURE() << "not a .f32 frame: " << path;
    return {};
  }
  const size_t count = size_t(frame.width) * size_t(frame.height) * 4;
  if (bytes.size() != second + 1 + count * 4) {
    ADD_FAILURE() << path << ": " << bytes.size() << " bytes for " << frame.width << "x"
                  << frame.height;
    return {};
  }
  frame.values.resize(count);
  std::memcpy(frame.values.data(), bytes.data() + second + 1, count * 4);  // x86: little-endian
  return frame;
}

// A 400x300 RGBA layer: color ramps under a checkerboard of opaque and half-transparent squares.
void WriteLayer(const std::filesystem::path& path) {
  const int w = 400, h = 300;
  Bytes bytes =
      Ascii("P7\nWIDTH 400\nHEIGHT 300\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n");
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      bytes.insert(bytes.end(),
                   {uint8_t(x * 255 / (w - 1)), uint8_t(y * 255 / (h - 1)), uint8_t((x + y) % 256),
                    uint8_t((x / 40 + y / 40) % 2 ? 255 : 128)});
    }
  }
  WriteBytes(path, bytes);
}

class WindowsRender : public testing::Test {
 protected:
  void SetUp() override {
    if (kWindowsBuildDir.empty() || !std::filesystem::exists(WindowsBin() / "ZT_Metronova.aex") ||
        !std::filesystem::exists(WindowsBin() / "metronova.exe")) {
      GTEST_SKIP() << "no Windows build at " << kWindowsBuildDir;
    }
    if (std::system("command -v wine >/dev/null 2>&1") != 0) GTEST_SKIP() << "no wine";
    WriteLayer(dir_ / "layer.pam");
  }

  // Renders with `program` (a command line prefix) and `module`, and reads the frame back.
  F32Frame Render(const std::string& program, const std::filesystem::path& module,
                  const std::string& args, const std::string& name) {
    const std::filesystem::path out = dir_ / name;
    const RunResult r = host_test::Run(program + " render --module " + Quote(module.string()) +
                                           " " + args + " -o " + Quote(out.string()),
                                       dir_.path());
    EXPECT_EQ(r.status, 0) << program << " " << args << "\n" << r.err;
    if (r.status != 0) return {};
    return ReadF32(out);
  }

  TempDir dir_;
};

TEST_F(WindowsRender, FramesMatchTheLinuxBuild) {
  const std::string layer = Quote((dir_ / "layer.pam").string());
  // 150 BPM at frame 53 of 25 fps: beat 5.3, so "2.30 /4" and "2:2 +2/4", the beat pointer at
  // 0.3 of a turn and the bar pointer at 0.325.
  const std::string mid_bar = "--layer " + layer + " --fps 25 --frame 53 --set Anchor=Center " +
                              "--set Position=200,150 --set Size=260 --set 'Blend Mode=Normal'";
  // Time and Frame readouts, 0-based, at a fractional rate, at half resolution.
  const std::string times = "--layer " + layer + " --fps 29.97 --frame 2502 --set Anchor=Center " +
                            "--set Position=200,150 --set Size=280 --set 'Blend Mode=Normal' " +
                            "--set 'Upper Text Mode=Time' --set 'Lower Text Mode=Frame' " +
                            "--set Numbering=0-based --downsample 1/2";
  const struct {
    const char* depth;
    const char* path;
    const std::string& scene;
    double step;  // one quantization step of the depth
  } cases[] = {
      {"8", "smart", mid_bar, 1.0 / 255},    {"8", "legacy", mid_bar, 1.0 / 255},
      {"16", "smart", mid_bar, 1.0 / 32768}, {"16", "legacy", times, 1.0 / 32768},
      {"32", "smart", times, 1e-6},          {"32", "legacy", mid_bar, 1e-6},
  };
  const std::string wine =
      "WINEDEBUG=-all wine " + Quote((WindowsBin() / "metronova.exe").string());
  const std::string native = Quote(kCliPath.string());
  for (const auto& c : cases) {
    const std::string args = c.scene + " --depth " + c.depth + " --path " + c.path;
    SCOPED_TRACE(args);
    const F32Frame windows = Render(wine, WindowsBin() / "ZT_Metronova.aex", args, "windows.f32");
    const F32Frame linux = Render(native, kModulePath, args, "linux.f32");
    ASSERT_GT(linux.width, 0);
    ASSERT_EQ(windows.width, linux.width);
    ASSERT_EQ(windows.height, linux.height);
    ASSERT_EQ(windows.values.size(), linux.values.size());
    double worst = 0;
    size_t worst_at = 0, differing = 0;
    for (size_t i = 0; i < linux.values.size(); ++i) {
      const double d = std::fabs(double(windows.values[i]) - double(linux.values[i]));
      differing += d > 0;
      if (d > worst) worst = d, worst_at = i;
    }
    EXPECT_LE(worst, c.step * 1.0001)
        << differing << " channels differ; worst at pixel " << worst_at / 4 % size_t(linux.width)
        << "," << worst_at / 4 / size_t(linux.width) << " channel " << worst_at % 4;
  }
}

// The readout texts, printed from 32-bit whole numbers on both systems (a `long` is 32 bits on
// Windows and 64 on Linux), also where bars, frames and minutes pass the 32-bit range.
TEST_F(WindowsRender, ReadoutTextsMatchTheLinuxBuild) {
  const std::string far = "--time-scale 1 --time-step 1 --set BPM=9999 ";
  const std::string scenes[] = {
      far + "--frame 2147483647 --set 'Origin Offset=-1000000' --set 'Beats per Bar=1' " +
          "--set 'Upper Text Mode=Bar:Beat+Tick' --set 'Lower Text Mode=Time'",
      far + "--frame -2147483647 --set 'Origin Offset=1000000' --set 'Upper Text Mode=Frame' " +
          "--set 'Lower Text Mode=Bar:Beat+Tick' --set Numbering=0-based",
      "--fps 29.97 --frame 2502 --set 'Upper Text Mode=Time' --set 'Lower Text Mode=Bar Pointer' " +
          std::string("--set 'Beats per Bar=12'"),
  };
  const std::string wine = "WINEDEBUG=-all wine " +
                           Quote((WindowsBin() / "metronova.exe").string()) + " inspect --module " +
                           Quote((WindowsBin() / "ZT_Metronova.aex").string()) + " ";
  const std::string native =
      Quote(kCliPath.string()) + " inspect --module " + Quote(kModulePath.string()) + " ";
  // The two readout lines at the end of the plain output.
  const auto readout = [](const std::string& out) {
    const size_t at = out.find("upper readout: ");
    return at == std::string::npos ? std::string() : out.substr(at);
  };
  for (const std::string& scene : scenes) {
    SCOPED_TRACE(scene);
    const RunResult windows = host_test::Run(wine + scene, dir_.path());
    const RunResult linux = host_test::Run(native + scene, dir_.path());
    ASSERT_EQ(windows.status, 0) << windows.err;
    ASSERT_EQ(linux.status, 0) << linux.err;
    ASSERT_NE(readout(linux.out), "") << linux.out;
    EXPECT_EQ(readout(windows.out), readout(linux.out));
  }
}

}  // namespace
}  // namespace host_test
