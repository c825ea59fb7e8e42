// The render commands through the reference host: the pre-render's rectangles, input reservation
// and cache key, the smart render's placement of the dial and of the input, and every host
// fault the render commands must survive.
#include <cstring>

#include "effect/host/render_commands.h"
#include "render_test_support.h"

namespace render_test {
namespace {

using refhost::Depth;
using refhost::FrameReport;
using refhost::FrameSettings;
using refhost::RenderPath;

void ExpectRect(const PF_LRect& actual, const PF_LRect& expected, const std::string& what) {
  EXPECT_EQ(actual.left, expected.left) << what;
  EXPECT_EQ(actual.top, expected.top) << what;
  EXPECT_EQ(actual.right, expected.right) << what;
  EXPECT_EQ(actual.bottom, expected.bottom) << what;
}

struct PreRenderCase {
  const char* name;
  A_long width, height;
  PF_RationalScale dsx, dsy;
  PF_LRect request;
  PF_LRect result, max_result;
};

TEST_F(RenderTest, PreRenderRectangles) {
  const PreRenderCase cases[] = {
      {"1921 wide at 1/2 gives 961", 1921, 1080, {1, 2}, {1, 2}, {0, 0, 5000, 5000},
       {0, 0, 961, 540}, {0, 0, 961, 540}},
      {"width 0 gives 1", 0, 1080, {1, 1}, {1, 1}, {0, 0, 10, 10}, {0, 0, 1, 10},
       {0, 0, 1, 1080}},
      {"request clipped to the layer", 1920, 1080, {1, 1}, {1, 1}, {-10, -10, 5000, 5000},
       {0, 0, 1920, 1080}, {0, 0, 1920, 1080}},
      {"inverted request kept", 1920, 1080, {1, 1}, {1, 1}, {500, 300, 100, 200},
       {500, 300, 100, 200}, {0, 0, 1920, 1080}},
      {"sub-area", 1920, 1080, {1, 1}, {1, 1}, {200, 100, 1000, 700}, {200, 100, 1000, 700},
       {0, 0, 1920, 1080}},
  };
  for (const PreRenderCase& c : cases) {
    FrameSettings s = Frame(RenderPath::kSmart, Depth::k8, c.width, c.height);
    s.in_data.downsample_x = c.dsx;
    s.in_data.downsample_y = c.dsy;
    s.in_data.current_time = 45;
    s.request = c.request;
    const refhost::PreRenderReport pre = refhost::PreRenderFrame(*host, s);
    EXPECT_EQ(pre.err, PF_Err_NONE) << c.name;
    ExpectRect(pre.output.result_rect, c.result, c.name);
    ExpectRect(pre.output.max_result_rect, c.max_result, c.name);
    EXPECT_EQ(pre.output.solid, 0) << c.name;
    // The input is reserved for exactly what the effect produces.
    ASSERT_EQ(pre.layer_checkouts.size(), 1u) << c.name;
    const refhost::LayerCheckoutCall& call = pre.layer_checkouts[0];
    EXPECT_EQ(call.index, 0);
    EXPECT_EQ(call.checkout_id, 0);
    ExpectRect(call.request.rect, c.result, c.name);
    EXPECT_EQ(call.what_time, 45);
    EXPECT_EQ(call.time_step, 1);
    EXPECT_EQ(call.time_scale, 30u);
    EXPECT_TRUE(pre.had_data && pre.had_delete_function) << c.name;
  }
  EXPECT_TRUE(host->suites().Imbalances().empty());
  EXPECT_EQ(host->params().unpaired_checkouts(), 0);
}

TEST_F(RenderTest, LayerStartPointMixesModeTwoAndQueriesNoOffset) {
  host->layer().SetOffsetSeconds(1.5, 30);
  const refhost::PreRenderReport pre = refhost::PreRenderFrame(*host, Frame());
  const auto key = refhost::DecodeCacheKeyBlock(pre);
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->origin_mode, 2);
  EXPECT_EQ(key->zero, 0u);
  EXPECT_EQ(key->layer_offset, 0.0);
  EXPECT_EQ(host->layer().offset_queries.load(), 0);
}

TEST_F(RenderTest, CompStartOffsetIsFoundOnceAndHandedToTheRender) {
  Set("Origin", 1);  // Comp Start
  host->layer().SetOffsetSeconds(1.5, 30);
  FrameSettings s = Frame();
  s.in_data.current_time = 50;
  metronova::PreRenderData seen{};
  s.on_pre_render = [&](const PF_PreRenderOutput& out) {
    ASSERT_NE(out.pre_render_data, nullptr);
    std::memcpy(&seen, out.pre_render_data, sizeof seen);
  };
  const FrameReport smart = refhost::RenderFrame(*host, s);
  ExpectClean(smart);
  ASSERT_EQ(smart.err, PF_Err_NONE);
  const auto key = refhost::DecodeCacheKeyBlock(smart.pre_render);
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->origin_mode, 1);
  EXPECT_EQ(key->layer_offset, 1.5);
  EXPECT_EQ(seen.has_layer_offset, 1);
  EXPECT_EQ(seen.layer_offset, 1.5);
  ExpectRect(seen.input_rect, {0, 0, kWidth, kHeight}, "input_rect");
  // One query for the whole frame: the render took the offset from the pre-render.
  EXPECT_EQ(host->layer().offset_queries.load(), 1);

  // The legacy render finds the offset itself and draws the same frame.
  s.path = RenderPath::kLegacy;
  const FrameReport legacy = refhost::RenderFrame(*host, s);
  ExpectClean(legacy);
  EXPECT_EQ(host->layer().offset_queries.load(), 2);
  EXPECT_TRUE(legacy.output->SamePixels(*smart.output));

  // Without pre-render data the smart render looks the offset up itself.
  s.path = RenderPath::kSmart;
  s.faults.no_pre_render_data = true;
  const FrameReport without = refhost::RenderFrame(*host, s);
  ExpectClean(without);
  EXPECT_EQ(host->layer().offset_queries.load(), 4);
  EXPECT_TRUE(without.output->SamePixels(*smart.output));
}

TEST_F(RenderTest, SmartRenderOfASubAreaIsThatAreaOfTheWholeFrame) {
  // The dial and its readout straddle the area's top-left corner, so the center, the glyph
  // boxes and the text box must all move with the output buffer.
  Set("Anchor", 5);
  Set("Position", 260, 150);
  Set("Size", 300);
  Set("Blend Mode", 2);
  const auto layer = PatternLayer(kWidth, kHeight);
  FrameSettings s = Frame();
  s.layer = layer.get();
  const FrameReport whole = refhost::RenderFrame(*host, s);
  ExpectClean(whole);
  s.request = PF_LRect{200, 100, 1000, 700};
  const FrameReport part = refhost::RenderFrame(*host, s);
  ExpectClean(part);
  ASSERT_EQ(part.err, PF_Err_NONE);
  ASSERT_EQ(part.output->width(), 800);
  ASSERT_EQ(part.output->height(), 600);
  int mismatches = 0;
  for (A_long y = 0; y < 600; ++y) {
    for (A_long x = 0; x < 800; ++x) {
      if (!SamePixel(part.output->At<PF_Pixel8>(x, y), whole.output->At<PF_Pixel8>(x + 200, y + 100))) {
        if (++mismatches <= 5) ADD_FAILURE() << "pixel " << x << "," << y;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
  // The area holds dial and text pixels, not only the layer.
  EXPECT_FALSE(SamePixel(part.output->At<PF_Pixel8>(60, 50), layer->At<PF_Pixel8>(260, 150)));
}

struct InputPlacementCase {
  const char* name;
  PF_LRect reported;  // the input checkout's result_rect
  A_long world_w, world_h;
  A_long readable_w, readable_h;  // output pixels, from the area's corner, that show the layer
};

TEST_F(RenderTest, InputIsPlacedWhereTheCheckoutSaysItLies) {
  // Area (200, 100, 1000, 700). With the input reported at (150, 80, ...), input_left is -50
  // and input_top -20: output pixel (x, y) reads input pixel (x + 50, y + 20), which is layer
  // pixel (x + 200, y + 100) again, until the world (or the rectangle) ends.
  const InputPlacementCase cases[] = {
      {"rectangle and world 800 x 600", {150, 80, 950, 680}, 800, 600, 750, 580},
      {"rectangle wider than the world", {150, 80, 1150, 680}, 800, 600, 750, 580},
      {"world larger than the rectangle", {150, 80, 650, 480}, 800, 600, 450, 380},
  };
  Set("Position", -5000, -5000);  // the dial and its readout far off the frame
  Set("Blend Mode", 2);
  const auto layer = PatternLayer(kWidth, kHeight);
  for (const InputPlacementCase& c : cases) {
    FrameSettings s = Frame();
    s.layer = layer.get();
    s.request = PF_LRect{200, 100, 1000, 700};
    s.input_result_rect = c.reported;
    s.input_world_size = std::pair{c.world_w, c.world_h};
    const FrameReport report = refhost::RenderFrame(*host, s);
    ExpectClean(report);
    ASSERT_EQ(report.err, PF_Err_NONE) << c.name;
    EXPECT_EQ(report.input_checkouts, 1) << c.name;
    int mismatches = 0;
    for (A_long y = 0; y < 600; ++y) {
      for (A_long x = 0; x < 800; ++x) {
        const bool readable = x < c.readable_w && y < c.readable_h;
        const PF_Pixel8 expected =
            readable ? layer->At<PF_Pixel8>(x + 200, y + 100) : PF_Pixel8{0, 0, 0, 0};
        const PF_Pixel8& actual = report.output->At<PF_Pixel8>(x, y);
        if (!SamePixel(actual, expected) && ++mismatches <= 3) {
          ADD_FAILURE() << c.name << ": pixel " << x << "," << y << " is " << Describe(actual)
                        << ", expected " << Describe(expected);
        }
      }
    }
    EXPECT_EQ(mismatches, 0) << c.name;
  }
}

TEST_F(RenderTest, FailedInputCheckoutDrawsTheDialOverTransparentBlack) {
  const auto layer = PatternLayer(kWidth, kHeight);
  FrameSettings s = Frame();
  s.layer = layer.get();
  const FrameReport alone = refhost::RenderFrame(*host, s);  // "None": the dial alone
  Set("Blend Mode", 2);
  s.faults.input_checkout_error = PF_Err_OUT_OF_MEMORY;
  const FrameReport report = refhost::RenderFrame(*host, s);
  ExpectClean(report);
  EXPECT_EQ(report.err, PF_Err_NONE);
  EXPECT_EQ(report.input_checkouts, 0);
  EXPECT_EQ(report.input_checkins, 0);
  EXPECT_TRUE(report.output->SamePixels(*alone.output));
}

// A host that cannot make the input world answers the checkout with an error code and reports
// it; nothing is thrown through the effect.
TEST_F(RenderTest, InputWorldTheHostCannotMakeIsAnErrorCodeAndAReport) {
  FrameSettings s = Frame(RenderPath::kSmart, Depth::k8, 64, 48);
  s.input_world_size = std::pair<A_long, A_long>{600000000, 1};  // rows longer than a world holds
  const FrameReport report = refhost::RenderFrame(*host, s);
  ExpectClean(report);
  EXPECT_EQ(report.input_checkouts, 0);
  ASSERT_EQ(report.host_failures.size(), 1u);
  EXPECT_NE(report.host_failures[0].find("rows"), std::string::npos) << report.host_failures[0];
  // The effect draws over transparent black, as after any failed input checkout.
  EXPECT_EQ(report.err, PF_Err_NONE);
  EXPECT_TRUE(report.output);
}

// What the host's worlds take for a frame, counted before any exists: the input is a copy
// unless the whole layer can be handed out as it is.
TEST_F(RenderTest, FrameWorldsNeedCountsTheCopiesTheHostMakes) {
  const uint64_t whole = 4ull * 64 * 48;
  struct Case {
    const char* name;
    RenderPath path;
    bool with_layer;
    PF_RationalScale downsample;
    uint64_t output, input;
  } const cases[] = {
      {"smart, layer handed out", RenderPath::kSmart, true, {1, 1}, whole, 0},
      {"smart, no layer pixels", RenderPath::kSmart, false, {1, 1}, whole, whole},
      {"smart, half size", RenderPath::kSmart, true, {1, 2}, whole / 4, whole / 4},
      {"legacy copies the layer", RenderPath::kLegacy, true, {1, 1}, whole, whole},
  };
  for (const Case& c : cases) {
    FrameSettings s = Frame(c.path, Depth::k8, 64, 48);
    s.in_data.downsample_x = s.in_data.downsample_y = c.downsample;
    const refhost::FrameWorldBytes bytes = refhost::FrameWorldsNeed(s, c.with_layer);
    EXPECT_EQ(bytes.output, c.output) << c.name;
    EXPECT_EQ(bytes.input, c.input) << c.name;
  }
}

TEST_F(RenderTest, MissingPreRenderDataReadsTheInputAsTransparent) {
  const auto layer = PatternLayer(kWidth, kHeight);
  FrameSettings s = Frame();
  s.layer = layer.get();
  const FrameReport alone = refhost::RenderFrame(*host, s);
  Set("Blend Mode", 2);
  s.faults.no_pre_render_data = true;
  const FrameReport report = refhost::RenderFrame(*host, s);
  ExpectClean(report);
  EXPECT_EQ(report.err, PF_Err_NONE);
  EXPECT_EQ(report.input_checkouts, 1);  // checked out and in, but not placed
  EXPECT_TRUE(report.output->SamePixels(*alone.output));
}

TEST_F(RenderTest, FailedOutputCheckoutReturnsItsCodeBeforeAnyParameter) {
  FrameSettings s = Frame();
  s.output_fill = 0x5A;
  s.faults.output_checkout_error = PF_Err_OUT_OF_MEMORY;
  const FrameReport failed = refhost::RenderFrame(*host, s);
  ExpectClean(failed);
  EXPECT_EQ(failed.err, PF_Err_OUT_OF_MEMORY);
  EXPECT_EQ(failed.render_param_checkouts, 0);
  EXPECT_EQ(failed.input_checkouts, 1);
  EXPECT_EQ(failed.input_checkins, 1);

  s.faults = {};
  s.faults.output_checkout_no_world = true;
  const FrameReport no_world = refhost::RenderFrame(*host, s);
  ExpectClean(no_world);
  EXPECT_EQ(no_world.err, PF_Err_NONE);
  EXPECT_EQ(no_world.render_param_checkouts, 0);
  EXPECT_EQ(no_world.input_checkins, 1);
  for (const FrameReport* r : {&failed, &no_world}) {
    refhost::World untouched(kWidth, kHeight, Depth::k8);
    untouched.FillBytes(0x5A);
    EXPECT_TRUE(r->output->SamePixels(untouched));
  }
}

TEST_F(RenderTest, MissingIterateSuiteFailsWith516AndWritesNothing) {
  for (RenderPath path : {RenderPath::kSmart, RenderPath::kLegacy}) {
    for (Depth depth : {Depth::k8, Depth::k16, Depth::k32}) {
      const std::string what = std::string(refhost::RenderPathName(path)) + " " +
                               refhost::DepthName(depth);
      FrameSettings s = Frame(path, depth, 320, 240);
      s.output_fill = 0x5A;
      s.faults.no_iterate_suite = true;
      const FrameReport report = refhost::RenderFrame(*host, s);
      ExpectClean(report);
      EXPECT_EQ(report.err, PF_Err_BAD_CALLBACK_PARAM) << what;
      refhost::World untouched(320, 240, depth);
      untouched.FillBytes(0x5A);
      EXPECT_TRUE(report.output->SamePixels(untouched)) << what;
    }
  }
}

TEST_F(RenderTest, MissingWorldSuiteTakesTheEightBitPath) {
  FrameSettings s = Frame();
  const FrameReport normal = refhost::RenderFrame(*host, s);
  host->suites().ResetCounts();
  s.faults.no_world_suite = true;
  const FrameReport report = refhost::RenderFrame(*host, s);
  ExpectClean(report);
  EXPECT_EQ(report.err, PF_Err_NONE);
  EXPECT_TRUE(report.output->SamePixels(*normal.output));
  const auto counts = host->suites().Counts();
  EXPECT_EQ(counts.at({kPFWorldSuite, kPFWorldSuiteVersion2}).refused, 1);
  EXPECT_EQ(counts.at({kPFIterate8Suite, kPFIterate8SuiteVersion2}).acquired, 1);
  EXPECT_FALSE(counts.contains({kPFIterate16Suite, kPFIterate16SuiteVersion2}));
  EXPECT_FALSE(counts.contains({kPFIterateFloatSuite, kPFIterateFloatSuiteVersion1}));
}

TEST_F(RenderTest, FailedParameterCheckoutReadsTheDefault) {
  // Size 600 would draw a dial three times as large; with its checkout failing the render
  // draws the default Size 200, on both paths.
  const FrameReport defaults = refhost::RenderFrame(*host, Frame());
  Set("Size", 600);
  host->params().faults().fail_checkout_index = *host->params().FindLabel("Size");
  for (RenderPath path : {RenderPath::kSmart, RenderPath::kLegacy}) {
    const FrameReport report = refhost::RenderFrame(*host, Frame(path));
    ExpectClean(report);
    EXPECT_EQ(report.err, PF_Err_NONE);
    EXPECT_TRUE(report.output->SamePixels(*defaults.output)) << refhost::RenderPathName(path);
  }
}

// The pixel whose sample point is the dial's center shows the face alone: black at 80 %.
TEST_F(RenderTest, CenterPixelIsTheFaceAtEveryDepth) {
  Set("Anchor", 5);
  Set("Position", 100.5, 100.5);
  Set("Upper Text Mode", 6);  // Off
  Set("Lower Text Mode", 6);
  struct Case {
    Depth depth;
    double alpha;  // as stored, read back as a fraction by PixelFractions
  } const cases[] = {{Depth::k8, 204 / 255.0}, {Depth::k16, 26214 / 32768.0}, {Depth::k32, 0.8f}};
  for (RenderPath path : {RenderPath::kSmart, RenderPath::kLegacy}) {
    for (const Case& c : cases) {
      const FrameReport report = refhost::RenderFrame(*host, Frame(path, c.depth, 400, 300));
      ExpectClean(report);
      ASSERT_EQ(report.err, PF_Err_NONE);
      const auto center = report.output->PixelFractions(100, 100);
      EXPECT_EQ(center.alpha, c.alpha) << refhost::DepthName(c.depth);
      EXPECT_EQ(center.red, 0.0);
      EXPECT_EQ(center.green, 0.0);
      EXPECT_EQ(center.blue, 0.0);
      // Beyond outer_limit (101) in "None": all zero.
      const auto outside = report.output->PixelFractions(300, 100);
      EXPECT_EQ(outside.alpha, 0.0);
      EXPECT_EQ(outside.red, 0.0);
    }
  }
}

}  // namespace
}  // namespace render_test
