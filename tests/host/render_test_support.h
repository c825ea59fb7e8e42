// A reference host with the real module loaded and its parameters set up, ready to render frames,
// for the render tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "refhost/effect_params.h"
#include "refhost/host.h"
#include "refhost/render.h"
#include "refhost/worlds.h"

namespace render_test {

class RenderTest : public ::testing::Test {
 protected:
  static constexpr A_long kWidth = 1920;
  static constexpr A_long kHeight = 1080;

  void SetUp() override {
    host = std::make_unique<refhost::Host>(METRONOVA_MODULE_PATH);
    ASSERT_EQ(host->Register(), PF_Err_NONE);
    ASSERT_EQ(host->GlobalSetup().err, PF_Err_NONE);
    const refhost::ParamsSetupResult setup = refhost::SetupParams(*host);
    ASSERT_EQ(setup.err, PF_Err_NONE);
    host->params().SetLayerSize(kWidth, kHeight);
    host->params().SetCurrentTime(0, 30);
  }

  // Sets the parameter labelled `label`: one number, or up to four (colors R, G, B; points X, Y).
  void Set(const std::string& label, double v0, double v1 = 0, double v2 = 0) {
    const auto index = host->params().FindLabel(label);
    ASSERT_TRUE(index.has_value()) << label;
    refhost::ParamValue value{{v0, v1, v2, 255}};
    host->params().SetValue(*index, value);
  }

  // A frame at time 0 of a 30 fps layer of the given size (which is also the size the panel
  // resolves default positions against).
  refhost::FrameSettings Frame(refhost::RenderPath path = refhost::RenderPath::kSmart,
                               refhost::Depth depth = refhost::Depth::k8, A_long width = kWidth,
                               A_long height = kHeight) {
    host->params().SetLayerSize(width, height);
    refhost::FrameSettings s;
    s.path = path;
    s.depth = depth;
    s.in_data.width = width;
    s.in_data.height = height;
    s.in_data.time_scale = 30;
    s.in_data.time_step = 1;
    s.in_data.local_time_step = 1;
    return s;
  }

  // The report's frame rendered, with every checkout paired and nothing left acquired.
  void ExpectClean(const refhost::FrameReport& report) const {
    EXPECT_TRUE(report.violations.empty()) << ::testing::PrintToString(report.violations);
    EXPECT_TRUE(host->suites().Imbalances().empty())
        << ::testing::PrintToString(host->suites().Imbalances());
    EXPECT_EQ(host->params().unpaired_checkouts(), 0);
    EXPECT_EQ(report.input_checkouts, report.input_checkins);
    EXPECT_EQ(report.pre_render_data_frees,
              report.path == refhost::RenderPath::kSmart && report.pre_render.had_data ? 1 : 0);
  }

  std::unique_ptr<refhost::Host> host;
};

// An opaque layer whose every pixel differs from its neighbours: red and green the low bits of
// x and y, blue their high bits.
inline std::unique_ptr<refhost::World> PatternLayer(A_long width, A_long height,
                                                    refhost::Depth depth = refhost::Depth::k8) {
  refhost::World layer8(width, height, refhost::Depth::k8);
  for (A_long y = 0; y < height; ++y) {
    for (A_long x = 0; x < width; ++x) {
      layer8.At<PF_Pixel8>(x, y) = {255, A_u_char(x & 0xFF), A_u_char(y & 0xFF),
                                    A_u_char(((x >> 8) & 0xF) | ((y >> 8) << 4))};
    }
  }
  return refhost::ConvertWorld(layer8, depth);
}

inline bool SamePixel(const PF_Pixel8& a, const PF_Pixel8& b) {
  return a.alpha == b.alpha && a.red == b.red && a.green == b.green && a.blue == b.blue;
}

inline std::string Describe(const PF_Pixel8& p) {
  return "(a " + std::to_string(p.alpha) + ", r " + std::to_string(p.red) + ", g " +
         std::to_string(p.green) + ", b " + std::to_string(p.blue) + ")";
}

}  // namespace render_test
