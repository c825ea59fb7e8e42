// The same frame through different routes must give the same picture: smart and legacy paths,
// 8, 16 and 32-bit worlds, padded rows, any number of host threads, worlds kept from an earlier
// frame, and a half-resolution preview against the full frame.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "render_test_support.h"

namespace render_test {
namespace {

using refhost::Depth;
using refhost::FrameReport;
using refhost::FrameSettings;
using refhost::RenderPath;

// A frame that exercises every element: the dial mid-beat with a pulse ring, trails and readout,
// over a layer in "Normal" mode.
class RenderPathsTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    Set("Anchor", 5);
    Set("Position", 400.25, 300.75);
    Set("Size", 420);
    Set("Blend Mode", 2);
    Set("Base Opacity", 65);
    for (Depth depth : {Depth::k8, Depth::k16, Depth::k32}) {
      layers_[int(depth) / 16] = PatternLayer(800, 600, depth);
    }
  }
  FrameSettings Scene(RenderPath path, Depth depth) {
    FrameSettings s = Frame(path, depth, 800, 600);
    s.in_data.current_time = 7;  // 7/30 s at 150 BPM: 0.58 of a beat, the ring still glowing
    s.layer = layers_[int(depth) / 16].get();
    return s;
  }

 private:
  std::unique_ptr<refhost::World> layers_[3];
};

TEST_F(RenderPathsTest, SmartAndLegacyDrawTheSamePixels) {
  for (Depth depth : {Depth::k8, Depth::k16, Depth::k32}) {
    for (const std::optional<PF_LRect>& area :
         {std::optional<PF_LRect>{}, std::optional<PF_LRect>{PF_LRect{250, 120, 700, 480}}}) {
      FrameSettings smart = Scene(RenderPath::kSmart, depth);
      smart.request = area;
      FrameSettings legacy = Scene(RenderPath::kLegacy, depth);
      legacy.request = area;
      const FrameReport a = refhost::RenderFrame(*host, smart);
      const FrameReport b = refhost::RenderFrame(*host, legacy);
      ExpectClean(a);
      ExpectClean(b);
      ASSERT_EQ(a.err, PF_Err_NONE);
      ASSERT_EQ(b.err, PF_Err_NONE);
      EXPECT_TRUE(a.output->SamePixels(*b.output))
          << refhost::DepthName(depth) << (area ? " area" : " whole frame");
    }
  }
}

TEST_F(RenderPathsTest, DepthsAgreeWithinOneStep) {
  const FrameReport f = refhost::RenderFrame(*host, Scene(RenderPath::kSmart, Depth::k32));
  const FrameReport b8 = refhost::RenderFrame(*host, Scene(RenderPath::kSmart, Depth::k8));
  const FrameReport b16 = refhost::RenderFrame(*host, Scene(RenderPath::kSmart, Depth::k16));
  for (const FrameReport* r : {&f, &b8, &b16}) {
    ExpectClean(*r);
    ASSERT_EQ(r->err, PF_Err_NONE);
  }
  const auto layer = PatternLayer(800, 600, Depth::k32);
  double worst8 = 0, worst16 = 0;
  int dial_pixels = 0;
  for (A_long y = 0; y < 600; ++y) {
    for (A_long x = 0; x < 800; ++x) {
      const auto pf = f.output->PixelFractions(x, y);
      const auto p8 = b8.output->PixelFractions(x, y);
      const auto p16 = b16.output->PixelFractions(x, y);
      const double ref[] = {pf.alpha, pf.red, pf.green, pf.blue};
      const double v8[] = {p8.alpha, p8.red, p8.green, p8.blue};
      const double v16[] = {p16.alpha, p16.red, p16.green, p16.blue};
      for (int c = 0; c < 4; ++c) {
        const double clamped = std::clamp(ref[c], 0.0, 1.0);
        worst8 = std::max(worst8, std::fabs(v8[c] - clamped));
        worst16 = std::max(worst16, std::fabs(v16[c] - clamped));
      }
      dial_pixels += pf.red != layer->PixelFractions(x, y).red;
    }
  }
  EXPECT_LE(worst8, 1 / 255.0);
  EXPECT_LE(worst16, 1 / 32768.0);
  EXPECT_GT(dial_pixels, 10000);  // the comparison covers the dial, not only the layer
}

TEST_F(RenderPathsTest, PaddedRowsDrawTheSamePixels) {
  for (RenderPath path : {RenderPath::kSmart, RenderPath::kLegacy}) {
    for (Depth depth : {Depth::k8, Depth::k16, Depth::k32}) {
      const FrameReport plain = refhost::RenderFrame(*host, Scene(path, depth));
      FrameSettings s = Scene(path, depth);
      s.output_row_padding = 36;
      s.input_row_padding = 20;
      s.request = PF_LRect{10, 20, 790, 590};  // an output origin that is not 0,0
      const FrameReport padded = refhost::RenderFrame(*host, s);
      ExpectClean(padded);  // includes the padding left untouched
      ASSERT_EQ(padded.err, PF_Err_NONE);
      EXPECT_EQ(padded.output->rowbytes(), A_long(780 * refhost::PixelSize(depth) + 36));
      int mismatches = 0;
      const std::size_t size = refhost::PixelSize(depth);
      for (A_long y = 0; y < 570; ++y) {
        mismatches += std::memcmp(padded.output->Row<unsigned char>(y),
                                  plain.output->Row<unsigned char>(y + 20) + 10 * size,
                                  780 * size) != 0;
      }
      EXPECT_EQ(mismatches, 0) << refhost::RenderPathName(path) << " " << refhost::DepthName(depth);
    }
  }
}

TEST_F(RenderPathsTest, ThreadCountDoesNotChangeThePicture) {
  host->workers().SetThreads(1);
  const FrameReport one = refhost::RenderFrame(*host, Scene(RenderPath::kSmart, Depth::k32));
  host->workers().SetThreads(5);
  const FrameReport five = refhost::RenderFrame(*host, Scene(RenderPath::kSmart, Depth::k32));
  ExpectClean(five);
  EXPECT_TRUE(one.output->SamePixels(*five.output));
}

// Frames of different times rendered on two threads at once, as a host does with an effect that
// declares threaded rendering, come out as when rendered one by one.
TEST_F(RenderPathsTest, FramesRenderedAtTheSameTimeMatchFramesRenderedAlone) {
  std::vector<FrameSettings> frames;
  std::vector<std::unique_ptr<refhost::World>> alone;
  for (int frame = 0; frame < 6; ++frame) {
    frames.push_back(Scene(frame % 2 ? RenderPath::kLegacy : RenderPath::kSmart, Depth::k8));
    frames.back().in_data.current_time = frame * 4;
    alone.push_back(std::move(refhost::RenderFrame(*host, frames.back()).output));
  }
  std::vector<std::unique_ptr<refhost::World>> together(6);
  std::vector<PF_Err> errors(6, -1);
  auto worker = [&](int first) {
    for (int frame = first; frame < 6; frame += 2) {
      refhost::FrameReport report = refhost::RenderFrame(*host, frames[std::size_t(frame)]);
      errors[std::size_t(frame)] = report.err;
      together[std::size_t(frame)] = std::move(report.output);
    }
  };
  std::thread a(worker, 0), b(worker, 1);
  a.join();
  b.join();
  for (int frame = 0; frame < 6; ++frame) {
    EXPECT_EQ(errors[std::size_t(frame)], PF_Err_NONE);
    ASSERT_TRUE(together[std::size_t(frame)]);
    EXPECT_TRUE(together[std::size_t(frame)]->SamePixels(*alone[std::size_t(frame)])) << frame;
  }
  EXPECT_TRUE(host->suites().Imbalances().empty());
  EXPECT_EQ(host->params().unpaired_checkouts(), 0);
}

// Worlds kept from an earlier frame, whatever they hold, render the frame a new world does; a
// spare that does not fit (another size, or padding that was written into) is replaced.
TEST_F(RenderPathsTest, SpareWorldsDrawWhatNewWorldsDraw) {
  for (RenderPath path : {RenderPath::kSmart, RenderPath::kLegacy}) {
    for (Depth depth : {Depth::k8, Depth::k32}) {
      FrameSettings s = Scene(path, depth);
      s.layer = nullptr;  // the input world transparent black, which the dial is drawn over
      s.request = PF_LRect{250, 120, 700, 480};
      s.input_row_padding = 4 * A_long(refhost::ChannelSize(depth));
      const FrameReport fresh = refhost::RenderFrame(*host, s);
      ASSERT_EQ(fresh.err, PF_Err_NONE);
      const std::string where =
          std::string(refhost::RenderPathName(path)) + " " + refhost::DepthName(depth);

      refhost::SpareWorlds spare;
      spare.output = std::make_unique<refhost::World>(450, 360, depth);
      spare.input = std::make_unique<refhost::World>(450, 360, depth, s.input_row_padding);
      spare.output->FillBytes(0x5A);
      spare.input->FillBytes(0x5A);
      const refhost::World* kept_output = spare.output.get();
      const refhost::World* kept_input = spare.input.get();
      FrameReport reused = refhost::RenderFrame(*host, s, &spare);
      ExpectClean(reused);
      ASSERT_EQ(reused.err, PF_Err_NONE);
      EXPECT_EQ(reused.output.get(), kept_output) << where;
      EXPECT_EQ(spare.input.get(), kept_input) << where;
      EXPECT_TRUE(reused.output->SamePixels(*fresh.output)) << where;

      // The output world of the wrong size, the input world with its padding written into.
      spare.output = std::make_unique<refhost::World>(451, 360, depth);
      spare.input->Row<unsigned char>(7)[450 * refhost::PixelSize(depth)] = 0;
      const FrameReport replaced = refhost::RenderFrame(*host, s, &spare);
      ExpectClean(replaced);
      ASSERT_EQ(replaced.err, PF_Err_NONE);
      EXPECT_TRUE(replaced.output->SamePixels(*fresh.output)) << where;
    }
  }
}

// Bounding box of the pixels whose alpha is above `threshold`.
PF_LRect OpaqueBox(const refhost::World& w, double threshold) {
  PF_LRect box{w.width(), w.height(), 0, 0};
  for (A_long y = 0; y < w.height(); ++y) {
    for (A_long x = 0; x < w.width(); ++x) {
      if (w.PixelFractions(x, y).alpha > threshold) {
        box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
               std::max(box.bottom, y + 1)};
      }
    }
  }
  return box;
}

TEST_F(RenderTest, HalfResolutionPreviewShowsTheFullFrameAtHalfSize) {
  // The default dial (Size 200 at the bottom-left corner) and one moved by a point value.
  for (bool moved : {false, true}) {
    if (moved) Set("Position", 700, 500);
    FrameSettings s = Frame(RenderPath::kSmart, Depth::k32, 1000, 600);
    const FrameReport full = refhost::RenderFrame(*host, s);
    s.in_data.downsample_x = {1, 2};
    s.in_data.downsample_y = {1, 2};
    const FrameReport half = refhost::RenderFrame(*host, s);
    ExpectClean(half);
    ASSERT_EQ(half.err, PF_Err_NONE);
    ASSERT_EQ(half.output->width(), 500);
    ASSERT_EQ(half.output->height(), 300);

    // The dial's extent halves: radius 100 becomes 50, its position halves with it.
    const PF_LRect a = OpaqueBox(*full.output, 0);
    const PF_LRect b = OpaqueBox(*half.output, 0);
    EXPECT_EQ(a.right - a.left, 200);
    EXPECT_EQ(b.right - b.left, 100);
    EXPECT_EQ(b.left, a.left / 2);
    EXPECT_EQ(b.top, a.top / 2);

    // Averaged over 2 x 2 blocks, the full frame looks like the preview.
    double total = 0;
    int count = 0;
    for (A_long y = b.top; y < b.bottom; ++y) {
      for (A_long x = b.left; x < b.right; ++x) {
        double mean = 0;
        for (int k = 0; k < 4; ++k) mean += full.output->PixelFractions(2 * x + k % 2, 2 * y + k / 2).alpha;
        total += std::fabs(mean / 4 - half.output->PixelFractions(x, y).alpha);
        ++count;
      }
    }
    EXPECT_LT(total / count, 0.03) << (moved ? "moved" : "default");
  }
}

// The host hands a depth only to an effect whose global flags declare it, as the real host does;
// asked for another, it renders at 8 bits and converts. The module declares all three.
TEST_F(RenderTest, EachDepthGoesOnlyToAnEffectThatDeclaresIt) {
  const refhost::PropertyList& module = host->property_list();
  struct Case {
    const char* what;
    uint32_t flags, flags2;
    Depth sixteen, float_depth;
  } cases[] = {
      {"the module", module.global_flags, module.global_flags2, Depth::k16, Depth::k32},
      {"no deep color", module.global_flags & ~uint32_t(PF_OutFlag_DEEP_COLOR_AWARE),
       module.global_flags2, Depth::k8, Depth::k32},
      {"no float color", module.global_flags,
       module.global_flags2 & ~uint32_t(PF_OutFlag2_FLOAT_COLOR_AWARE), Depth::k16, Depth::k8},
      {"float color without smart render", module.global_flags,
       module.global_flags2 & ~uint32_t(PF_OutFlag2_SUPPORTS_SMART_RENDER), Depth::k16, Depth::k8},
  };
  for (const Case& c : cases) {
    refhost::PropertyList list = module;
    list.global_flags = c.flags;
    list.global_flags2 = c.flags2;
    EXPECT_EQ(refhost::EffectRenderDepth(list, Depth::k8), Depth::k8) << c.what;
    EXPECT_EQ(refhost::EffectRenderDepth(list, Depth::k16), c.sixteen) << c.what;
    EXPECT_EQ(refhost::EffectRenderDepth(list, Depth::k32), c.float_depth) << c.what;
  }

  // The module's 16-bit frame reaches it as a 16-bit world.
  const FrameReport report = refhost::RenderFrame(*host, Frame(RenderPath::kSmart, Depth::k16));
  ExpectClean(report);
  ASSERT_EQ(report.err, PF_Err_NONE);
  EXPECT_EQ(report.output->depth(), Depth::k16);
}

}  // namespace
}  // namespace render_test
