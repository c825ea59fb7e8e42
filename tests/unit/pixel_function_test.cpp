// The per-pixel callbacks of the pixel pass: channel conversions at each depth, where the input
// pixel comes from, and the absent refcon. Chosen results are produced through two simple dials:
// a face filling the sampled pixel (the result is exactly the face color at the face opacity) and
// an empty dial in "Normal" (the result is the input pixel).
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "effect/dial/dial_state.h"
#include "effect/dial/glyph_font.h"
#include "effect/raster/pixel_pass.h"

namespace metronova {
namespace {

constexpr A_long kX = 10, kY = 20;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A dial whose face, centered on pixel (kX, kY)'s sample point, shades it with exactly the given
// color at the given opacity (blend "None"); no other element is drawn.
DialState FaceDial(const RgbColor& color, double opacity) {
  DialState s{};
  s.center_x = kX + 0.5;
  s.center_y = kY + 0.5;
  s.radius = 100;
  s.outer_limit = 101;
  s.face_radius = 99.5;
  s.face_edge = 100;
  s.base_color = color;
  s.base_opacity = opacity;
  s.blend_mode = 1;
  s.text_min_x = s.text_min_y = 1e9;
  s.text_max_x = s.text_max_y = -1e9;
  return s;
}

// An empty dial in "Normal": every pixel shows its input (transparent input gives zeros).
DialState PassThrough() {
  DialState s = FaceDial({}, 0);
  s.blend_mode = 2;
  return s;
}

// A black face at half opacity over the input: each output color channel is half the input's.
DialState HalfBlackOver() {
  DialState s = FaceDial({0, 0, 0}, 0.5);
  s.blend_mode = 2;
  return s;
}

TEST(PixelFunction8, WritesRoundedClampedBytes) {
  const struct {
    double value;
    A_u_char expected;
  } cases[] = {{1.0, 255}, {0.5, 128}, {0.498, 127}, {-0.1, 0}, {1.2, 255}, {0, 0}, {kNaN, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "value " << c.value);
    DialState s = FaceDial({c.value, c.value, c.value}, 1);
    PF_Pixel8 in{}, out{1, 2, 3, 4};
    EXPECT_EQ(PixelFunction8(&s, kX, kY, &in, &out), PF_Err_NONE);
    EXPECT_EQ(out.red, c.expected);
    EXPECT_EQ(out.green, c.expected);
    EXPECT_EQ(out.blue, c.expected);
    EXPECT_EQ(out.alpha, 255);
  }
}

TEST(PixelFunction8, AlphaUsesTheSameRounding) {
  const struct {
    double opacity;
    A_u_char expected;
  } cases[] = {{1.0, 255}, {0.5, 128}, {0.498, 127}, {2.0, 255}};
  for (const auto& c : cases) {
    DialState s = FaceDial({0, 0, 0}, c.opacity);
    PF_Pixel8 in{}, out{};
    PixelFunction8(&s, kX, kY, &in, &out);
    EXPECT_EQ(out.alpha, c.expected) << "opacity " << c.opacity;
  }
}

TEST(PixelFunction8, InputBytesArriveAsFractionsOf255) {
  // Halving shows the exact fraction: 255 -> 1.0 -> 127.5 + 0.5 = 128; anything short of 1.0
  // would round down to 127.
  const struct {
    A_u_char input, halved;
  } cases[] = {{255, 128}, {128, 64}, {0, 0}};
  for (const auto& c : cases) {
    DialState s = HalfBlackOver();
    PF_Pixel8 in{255, c.input, c.input, c.input}, out{};
    PixelFunction8(&s, kX, kY, &in, &out);
    EXPECT_EQ(out.red, c.halved) << "input " << int(c.input);
    EXPECT_EQ(out.alpha, 255);
  }
  DialState s = PassThrough();
  PF_Pixel8 in{200, 10, 128, 255}, out{};
  PixelFunction8(&s, kX, kY, &in, &out);
  EXPECT_EQ(out.alpha, 200);
  EXPECT_EQ(out.red, 10);
  EXPECT_EQ(out.green, 128);
  EXPECT_EQ(out.blue, 255);
}

TEST(PixelFunction16, FullIntensityIs32768) {
  const struct {
    double value;
    A_u_short expected;
  } cases[] = {{1.0, 32768}, {0.5, 16384}, {-0.1, 0}, {1.2, 32768}, {kNaN, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "value " << c.value);
    DialState s = FaceDial({c.value, c.value, c.value}, 1);
    PF_Pixel16 in{}, out{};
    EXPECT_EQ(PixelFunction16(&s, kX, kY, &in, &out), PF_Err_NONE);
    EXPECT_EQ(out.red, c.expected);
    EXPECT_EQ(out.blue, c.expected);
    EXPECT_EQ(out.alpha, 32768);
  }
  DialState s = FaceDial({0, 0, 0}, 0.5);
  PF_Pixel16 in{}, out{};
  PixelFunction16(&s, kX, kY, &in, &out);
  EXPECT_EQ(out.alpha, 16384);
}

TEST(PixelFunction16, InputIsScaledBy2ToTheMinus15Unclamped) {
  // Halved: 32768 (1.0) gives 16384; 65535 (about 2.0) gives 32768, which a clamped input would not.
  const struct {
    A_u_short input, halved;
  } cases[] = {{32768, 16384}, {65535, 32768}, {16384, 8192}, {0, 0}};
  for (const auto& c : cases) {
    DialState s = HalfBlackOver();
    PF_Pixel16 in{32768, c.input, c.input, c.input}, out{};
    PixelFunction16(&s, kX, kY, &in, &out);
    EXPECT_EQ(out.red, c.halved) << "input " << c.input;
    EXPECT_EQ(out.alpha, 32768);
  }
}

TEST(PixelFunctionFloat, ColorKeepsItsRangeAlphaIsClamped) {
  const struct {
    double value;
    float expected;
  } cases[] = {{1.5, 1.5f}, {-0.25, -0.25f}, {0.5, 0.5f}, {0.1, 0.1f}};
  for (const auto& c : cases) {
    DialState s = FaceDial({c.value, 0, 0}, 1);
    PF_PixelFloat in{}, out{};
    EXPECT_EQ(PixelFunctionFloat(&s, kX, kY, &in, &out), PF_Err_NONE);
    EXPECT_EQ(out.red, c.expected) << "value " << c.value;
    EXPECT_EQ(out.alpha, 1.0f);
  }
  // Input alpha 1.5 passes the shading unchanged and is held to 1 on the way out; color is not.
  DialState s = PassThrough();
  PF_PixelFloat in{1.5f, 1.5f, -0.25f, 0.75f}, out{};
  PixelFunctionFloat(&s, kX, kY, &in, &out);
  EXPECT_EQ(out.alpha, 1.0f);
  EXPECT_EQ(out.red, 1.5f);
  EXPECT_EQ(out.green, -0.25f);
  EXPECT_EQ(out.blue, 0.75f);
}

TEST(PixelFunctions, WithoutRefconLeaveTheDestinationUntouched) {
  PF_Pixel8 in8{9, 9, 9, 9}, out8{1, 2, 3, 4};
  EXPECT_EQ(PixelFunction8(nullptr, kX, kY, &in8, &out8), PF_Err_NONE);
  EXPECT_EQ(out8.alpha, 1);
  EXPECT_EQ(out8.blue, 4);
  PF_Pixel16 in16{9, 9, 9, 9}, out16{1, 2, 3, 4};
  EXPECT_EQ(PixelFunction16(nullptr, kX, kY, &in16, &out16), PF_Err_NONE);
  EXPECT_EQ(out16.alpha, 1);
  EXPECT_EQ(out16.blue, 4);
  PF_PixelFloat inf{9, 9, 9, 9}, outf{1, 2, 3, 4};
  EXPECT_EQ(PixelFunctionFloat(nullptr, kX, kY, &inf, &outf), PF_Err_NONE);
  EXPECT_EQ(outf.alpha, 1);
  EXPECT_EQ(outf.blue, 4);
}

// An input buffer of `columns` x `rows` pixels, each naming its place: alpha full, red = row + 1,
// green = column / 256 + 1, blue = column % 256. Rows are padded beyond their width with opaque
// pixels (red 100) that must never be read.
template <class Pixel, int kFull>
struct InputBuffer {
  static constexpr int kPadPixels = 3;
  InputBuffer(int columns, int rows) : pixels(std::size_t(columns + kPadPixels) * rows) {
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < columns + kPadPixels; ++c) {
        Pixel& p = pixels[std::size_t(r) * (columns + kPadPixels) + c];
        p.alpha = kFull;
        p.red = c < columns ? r + 1 : 100;
        p.green = c / 256 + 1;
        p.blue = c % 256;
      }
    }
    world.data = reinterpret_cast<PF_PixelPtr>(pixels.data());
    world.rowbytes = A_long((columns + kPadPixels) * sizeof(Pixel));
    world.width = columns;
    world.height = rows;
  }
  std::vector<Pixel> pixels;
  PF_EffectWorld world{};
};

// The smart path as the render command sets it up: input buffer 800 x 2, its first column at
// output x -50 and its first row at output y kY - 1.
DialState SmartPath(PF_EffectWorld* input) {
  DialState s = PassThrough();
  s.input_from_world = 1;
  s.input_world = input;
  s.input_left = -50;
  s.input_top = kY - 1;
  s.input_width = 800;
  s.input_height = 2;
  return s;
}

TEST(PixelFunction8, SmartPathReadsTheInputBufferWindow) {
  InputBuffer<PF_Pixel8, 255> buffer(800, 2);
  const DialState s = SmartPath(&buffer.world);
  const struct {
    A_long x, y;
    bool inside;
    int row, column;
  } cases[] = {
      {0, kY, true, 1, 50},          {749, kY, true, 1, 799},   {0, kY - 1, true, 0, 50},
      {-50, kY - 1, true, 0, 0},     {300, kY, true, 1, 350},   {750, kY, false, 0, 0},
      {-51, kY, false, 0, 0},        {0, kY + 1, false, 0, 0},  {0, kY - 2, false, 0, 0},
      {std::numeric_limits<A_long>::max(), kY, false, 0, 0},
      {std::numeric_limits<A_long>::min(), kY, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "x " << c.x << " y " << c.y);
    PF_Pixel8 handed{255, 99, 99, 99};  // what the host hands; ignored on this path
    PF_Pixel8 out{7, 7, 7, 7};
    PixelFunction8(const_cast<DialState*>(&s), c.x, c.y, &handed, &out);
    if (c.inside) {
      EXPECT_EQ(out.alpha, 255);
      EXPECT_EQ(out.red, c.row + 1);
      EXPECT_EQ(out.green, c.column / 256 + 1);
      EXPECT_EQ(out.blue, c.column % 256);
    } else {
      EXPECT_EQ(out.alpha, 0);
      EXPECT_EQ(out.red, 0);
      EXPECT_EQ(out.green, 0);
      EXPECT_EQ(out.blue, 0);
    }
  }
}

TEST(PixelFunctions, SmartPathStepsByThePixelSizeOfEachDepth) {
  {
    InputBuffer<PF_Pixel16, 32768> buffer(800, 2);
    DialState s = SmartPath(&buffer.world);
    PF_Pixel16 handed{}, out{};
    PixelFunction16(&s, 749, kY, &handed, &out);
    EXPECT_EQ(out.red, 2);
    EXPECT_EQ(out.green, 799 / 256 + 1);
    EXPECT_EQ(out.blue, 799 % 256);
    EXPECT_EQ(out.alpha, 32768);
  }
  {
    InputBuffer<PF_PixelFloat, 1> buffer(800, 2);
    DialState s = SmartPath(&buffer.world);
    PF_PixelFloat handed{}, out{};
    PixelFunctionFloat(&s, 749, kY, &handed, &out);
    EXPECT_EQ(out.red, 2.0f);
    EXPECT_EQ(out.green, float(799 / 256 + 1));
    EXPECT_EQ(out.blue, float(799 % 256));
    EXPECT_EQ(out.alpha, 1.0f);
  }
}

TEST(PixelFunctions, SmartPathWithoutInputBufferSeesTransparentBlack) {
  // No buffer and an empty window: nothing is read, the input is transparent black, so an empty
  // dial gives zeros and the face shows alone even in "Normal".
  DialState empty = PassThrough();
  empty.input_from_world = 1;
  DialState face = FaceDial({0.2, 0.4, 0.6}, 0.5);
  face.blend_mode = 2;
  face.input_from_world = 1;

  PF_Pixel8 handed8{255, 255, 255, 255}, out8{7, 7, 7, 7};
  PixelFunction8(&empty, kX, kY, &handed8, &out8);
  EXPECT_EQ(out8.alpha, 0);
  EXPECT_EQ(out8.red, 0);
  PixelFunction8(&face, kX, kY, &handed8, &out8);
  EXPECT_EQ(out8.alpha, 128);
  EXPECT_EQ(out8.red, 51);
  EXPECT_EQ(out8.green, 102);
  EXPECT_EQ(out8.blue, 153);

  PF_Pixel16 handed16{32768, 32768, 32768, 32768}, out16{7, 7, 7, 7};
  PixelFunction16(&empty, kX, kY, &handed16, &out16);
  EXPECT_EQ(out16.alpha, 0);
  EXPECT_EQ(out16.green, 0);

  PF_PixelFloat handedf{1, 1, 1, 1}, outf{7, 7, 7, 7};
  PixelFunctionFloat(&empty, kX, kY, &handedf, &outf);
  EXPECT_EQ(outf.alpha, 0.0f);
  EXPECT_EQ(outf.blue, 0.0f);
}

TEST(PixelFunctions, NoneModeDrawsReadoutGlyphsAwayFromTheDial) {
  // A '-' at scale 100 whose bar runs through the sample point of (kX, kY), with the dial far away.
  DialState s = FaceDial({0, 0, 0}, 0.8);
  s.center_x = s.center_y = 5000;
  const GlyphRecord* minus = FindGlyph('-');
  ASSERT_NE(minus, nullptr);
  GlyphInstance& g = s.glyphs[0];
  g.glyph = minus;
  g.scale = 100;
  g.origin_x = kX + 0.5 - 0.5 * (minus->xmin + minus->xmax) * 100;
  g.baseline_y = kY + 0.5 + 0.5 * (minus->ymin + minus->ymax) * 100;
  g.box_min_x = g.origin_x + minus->xmin * 100 - 1;
  g.box_max_x = g.origin_x + minus->xmax * 100 + 1;
  g.box_min_y = g.baseline_y - minus->ymax * 100 - 1;
  g.box_max_y = g.baseline_y - minus->ymin * 100 + 1;
  g.color = {1, 0.5, 0};
  s.glyph_count = 1;
  s.text_min_x = g.box_min_x;
  s.text_min_y = g.box_min_y;
  s.text_max_x = g.box_max_x;
  s.text_max_y = g.box_max_y;

  PF_Pixel8 in{}, out{};
  PixelFunction8(&s, kX, kY, &in, &out);
  EXPECT_EQ(out.alpha, 255);
  EXPECT_EQ(out.red, 255);
  EXPECT_EQ(out.green, 128);
  EXPECT_EQ(out.blue, 0);
  // Outside the text box the same state gives transparent black.
  out = {7, 7, 7, 7};
  PixelFunction8(&s, kX, kY + 200, &in, &out);
  EXPECT_EQ(out.alpha, 0);
  EXPECT_EQ(out.red, 0);
}

TEST(PixelFunctions, LegacyPathUsesThePixelTheHostHands) {
  DialState s = PassThrough();
  PF_Pixel16 in{32768, 100, 200, 300}, out{};
  PixelFunction16(&s, kX, kY, &in, &out);
  EXPECT_EQ(out.alpha, 32768);
  EXPECT_EQ(out.red, 100);
  EXPECT_EQ(out.green, 200);
  EXPECT_EQ(out.blue, 300);
}

}  // namespace
}  // namespace metronova
