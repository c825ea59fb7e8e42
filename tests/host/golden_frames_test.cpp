// The golden frames (tests/golden, written by tools/golden_frames.py from a build known to be
// right): each is rendered again through the command with the real module and compared with the
// stored one. Work on the pixel path may move a channel across a rounding boundary, no more:
// 8 and 16-bit frames agree on at least 99.99 % of their pixels and never differ by more than 1
// (8-bit) or 2 (16-bit) steps; float channels stay within 1e-6.
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "test_support.h"

namespace host_test {
namespace {

const std::filesystem::path kGoldenDir = std::filesystem::path(METRONOVA_SOURCE_DIR) / "tests/golden";

// A frame's channels R, G, B, A per pixel, as the render depth holds them: 0..255, 0..32768, or
// the float values.
struct Frame {
  int width = 0, height = 0;
  std::vector<double> channels;
};

// An 8 or 16-bit RGBA PNG as the command writes it (16-bit samples are floor(v × 65535 / 32768
// + 0.5) of a 0..32768 channel, which rounding the scaled sample back recovers exactly).
Frame ReadPng(const std::filesystem::path& path, int depth) {
  Frame frame;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    ADD_FAILURE() << "cannot open " << path;
    return frame;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    ADD_FAILURE() << "damaged PNG " << path;
    return Frame{};
  }
  png_init_io(png, file);
  png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  const int bits = png_get_bit_depth(png, info);
  if (png_get_color_type(png, info) != PNG_COLOR_TYPE_RGBA || bits != (depth == 8 ? 8 : 16)) {
    ADD_FAILURE() << path << " is not an RGBA PNG of " << (depth == 8 ? 8 : 16) << " bits";
  } else {
    frame.width = int(png_get_image_width(png, info));
    frame.height = int(png_get_image_height(png, info));
    png_bytepp rows = png_get_rows(png, info);
    for (int y = 0; y < frame.height; ++y) {
      for (int i = 0; i < frame.width * 4; ++i) {
        const png_bytep row = rows[y];
        frame.channels.push_back(
            bits == 8 ? row[i]
                      : std::round(double((row[2 * i] << 8) | row[2 * i + 1]) * 32768 / 65535));
      }
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return frame;
}

Frame ReadExr(const std::filesystem::path& path) {
  Imf::InputFile file(path.c_str());
  const Imath::Box2i window = file.header().dataWindow();
  Frame frame;
  frame.width = window.max.x - window.min.x + 1;
  frame.height = window.max.y - window.min.y + 1;
  std::vector<float> values(std::size_t(frame.width) * std::size_t(frame.height) * 4);
  Imf::FrameBuffer buffer;
  const char* names[] = {"R", "G", "B", "A"};
  for (std::size_t c = 0; c < 4; ++c) {
    char* base = reinterpret_cast<char*>(values.data() + c) -
                 (std::ptrdiff_t(window.min.x) + std::ptrdiff_t(window.min.y) * frame.width) * 16;
    buffer.insert(names[c], Imf::Slice(Imf::FLOAT, base, 16, std::size_t(frame.width) * 16));
  }
  file.setFrameBuffer(buffer);
  file.readPixels(window.min.y, window.max.y);
  frame.channels.assign(values.begin(), values.end());
  return frame;
}

// A .f32 file of the command: "F32RGBA\n", "W H\n", then little-endian floats R, G, B, A, which
// for 8 and 16-bit frames are the channels as fractions (channel / 255 or / 32768).
Frame ReadF32(const std::filesystem::path& path, int depth) {
  const Bytes bytes = ReadBytes(path);
  Frame frame;
  const std::string text(bytes.begin(), bytes.begin() + std::ptrdiff_t(std::min<size_t>(bytes.size(), 64)));
  const size_t first = text.find('\n'), second = text.find('\n', first + 1);
  if (text.rfind("F32RGBA\n", 0) != 0 || second == std::string::npos ||
      std::sscanf(text.c_str() + first + 1, "%d %d", &frame.width, &frame.height) != 2 ||
      bytes.size() != second + 1 + size_t(frame.width) * size_t(frame.height) * 16) {
    ADD_FAILURE() << "not a .f32 frame: " << path;
    return Frame{};
  }
  const double full = depth == 8 ? 255 : depth == 16 ? 32768 : 0;
  for (size_t at = second + 1; at < bytes.size(); at += 4) {
    float v;
    std::memcpy(&v, bytes.data() + at, 4);  // x86: little-endian
    frame.channels.push_back(full > 0 ? std::round(double(v) * full) : double(v));
  }
  return frame;
}

struct Difference {
  double largest = 0;  // steps of the depth, or the float difference
  size_t pixels = 0;   // pixels with any channel differing
};

Difference Compare(const Frame& golden, const Frame& fresh) {
  Difference d;
  for (size_t p = 0; p + 3 < golden.channels.size(); p += 4) {
    double pixel = 0;
    for (size_t c = p; c < p + 4; ++c) {
      const double a = golden.channels[c], b = fresh.channels[c];
      const double diff = std::isnan(a) && std::isnan(b) ? 0 : std::fabs(a - b);
      pixel = std::isnan(diff) ? INFINITY : std::max(pixel, diff);
    }
    d.largest = std::max(d.largest, pixel);
    d.pixels += pixel > 0;
  }
  return d;
}

// Renders every frame of one group of frames.json again and compares it with the stored one.
void CheckGroup(const std::string& group) {
  const nlohmann::json manifest = nlohmann::json::parse(ReadText(kGoldenDir / "frames.json"));
  TempDir dir;
  // A sanitizer build runs every process many times slower and is there for memory faults,
  // which every other frame of a group finds as well as all of them (the scenes come as 8-, 16-
  // and 32-bit triples, so every depth of them is still rendered); the plain build checks all.
  const int stride = std::string(METRONOVA_SANITIZE).empty() ? 1 : 2;
  int frames = 0, differing = 0, seen = 0;
  double largest[3] = {0, 0, 0};  // 8, 16, 32-bit
  for (const auto& entry : manifest.at("frames")) {
    if (entry.at("group") != group) continue;
    if (seen++ % stride != 0) continue;
    const std::string file = entry.at("file");
    const int depth = entry.at("depth");
    SCOPED_TRACE(file);
    std::string command = Quote(kCliPath.string()) + " render";
    for (std::string arg : entry.at("args")) {
      if (const size_t at = arg.find("{golden}"); at != std::string::npos) {
        arg.replace(at, 8, kGoldenDir.string());
      }
      command += " " + Quote(arg);
    }
    const auto out = dir / "fresh.f32";
    const RunResult r = Run(command + " --depth " + std::to_string(depth) + " -o " +
                                Quote(out.string()),
                            dir.path());
    ASSERT_EQ(r.status, 0) << command << "\n" << r.err;

    const Frame golden =
        depth == 32 ? ReadExr(kGoldenDir / file) : ReadPng(kGoldenDir / file, depth);
    const Frame fresh = ReadF32(out, depth);
    ASSERT_GT(golden.width, 0);
    ASSERT_EQ(fresh.width, golden.width);
    ASSERT_EQ(fresh.height, golden.height);
    const Difference d = Compare(golden, fresh);
    const size_t pixels = size_t(golden.width) * size_t(golden.height);
    if (depth == 32) {
      EXPECT_LE(d.largest, 1e-6);
    } else {
      EXPECT_LE(d.largest, depth == 8 ? 1 : 2) << "steps";
      EXPECT_LE(double(d.pixels), double(pixels) * 1e-4) << "of " << pixels << " pixels differ";
    }
    ++frames;
    differing += d.pixels > 0;
    double& worst = largest[depth == 8 ? 0 : depth == 16 ? 1 : 2];
    worst = std::max(worst, d.largest);
  }
  EXPECT_GT(frames, 0) << "no golden frames in the group " << group;
  std::cout << "golden " << group << ": " << frames << " frames, " << differing
            << " with differing pixels; largest difference " << largest[0] << " (8-bit steps), "
            << largest[1] << " (16-bit steps), " << largest[2] << " (float)\n";
}

TEST(GoldenFrames, ReadoutContactSheet) { CheckGroup("readout"); }
TEST(GoldenFrames, DemoClip) { CheckGroup("demo"); }
TEST(GoldenFrames, Scenes) { CheckGroup("scenes"); }

}  // namespace
}  // namespace host_test
