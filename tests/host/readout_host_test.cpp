// The readout as the effect lays it out and the module draws it: `metronova inspect --json` (the
// effect's dial build run on the reference host's records) for the lines and placed glyphs,
// `metronova render` with the module for where the ink lands. The dial is centered at (500, 300)
// with the default Size 200, so its radius is 100.
//
// No parameter setting reaches the 72-glyph limit: the longest text is a Time line (sign, at most
// 8 digits of minutes as the frame count is saturated to 32 bits, seconds, and a frames field of
// at most 10 digits), so two lines hold at most 46 glyphs. The limit is covered by the unit tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "test_support.h"

namespace host_test {
namespace {

using Json = nlohmann::json;

// 150 BPM at frame 53 of 25 fps: beat position 5.3 in 4-beat bars.
const std::string kScene =
    "--layer 1000x600 --fps 25 --frame 53 --set Anchor=Center --set Position=500,300 ";
constexpr double kCenterX = 500, kCenterY = 300, kRadius = 100;
constexpr double kPrinted = 5e-4;              // the worked figures are printed to three decimals
constexpr double kUnits = 0.7400000095367432;  // one text height in glyph units

Json Inspect(const std::string& args) {
  TempDir dir;
  const RunResult r =
      host_test::Run(Quote(kCliPath.string()) + " inspect --json " + kScene + args, dir.path());
  EXPECT_EQ(r.status, 0) << args << "\n" << r.err;
  if (r.status != 0) return Json::object();
  return Json::parse(r.out);
}

std::string Chars(const Json& dial) {
  std::string text;
  for (const Json& g : dial["glyphs"]) text += g["char"].get<std::string>();
  return text;
}

// The ink of every glyph: its padded box without the one-pixel margin.
struct Ink {
  double top = 1e300, bottom = -1e300, reach = 0;
};

Ink InkOf(const Json& dial) {
  Ink ink;
  for (const Json& g : dial["glyphs"]) {
    const double x0 = g["box_min_x"].get<double>() + 1, x1 = g["box_max_x"].get<double>() - 1;
    const double y0 = g["box_min_y"].get<double>() + 1, y1 = g["box_max_y"].get<double>() - 1;
    ink.top = std::min(ink.top, y0);
    ink.bottom = std::max(ink.bottom, y1);
    for (double x : {x0, x1}) {
      for (double y : {y0, y1})
        ink.reach = std::max(ink.reach, std::hypot(x - kCenterX, y - kCenterY));
    }
  }
  return ink;
}

struct LineFigures {
  const char *main, *suffix, *width_template;
  double suffix_scale, main_height, suffix_height, main_width, line_width;
};

void ExpectLine(const Json& line, const LineFigures& want) {
  EXPECT_TRUE(line["present"].get<bool>());
  EXPECT_EQ(line["main_text"], want.main);
  EXPECT_EQ(line["suffix_text"], want.suffix);
  EXPECT_EQ(line["width_template"], want.width_template);
  EXPECT_DOUBLE_EQ(line["suffix_scale"].get<double>(), want.suffix_scale);
  EXPECT_NEAR(line["main_height"].get<double>(), want.main_height, 1e-9);
  EXPECT_NEAR(line["suffix_height"].get<double>(), want.suffix_height, 1e-9);
  EXPECT_NEAR(line["main_width"].get<double>(), want.main_width, kPrinted);
  EXPECT_NEAR(line["line_width"].get<double>(), want.line_width, kPrinted);
}

// A frame of the module drawn by `metronova render` as 8-bit PAM: the rows of RGBA bytes.
struct Frame {
  int width = 0, height = 0;
  Bytes rgba;
};

Frame RenderPam(const std::string& args) {
  TempDir dir;
  const auto out = dir / "frame.pam";
  const RunResult r = host_test::Run(
      Quote(kCliPath.string()) + " render " + kScene + args + " -o " + Quote(out.string()),
      dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  const Bytes bytes = ReadBytes(out);
  const std::string header(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 200));
  const size_t end = header.find("ENDHDR\n");
  Frame frame;
  if (end == std::string::npos ||
      std::sscanf(header.c_str(), "P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\n", &frame.width,
                  &frame.height) != 2) {
    ADD_FAILURE() << "not an 8-bit RGBA PAM";
    return {};
  }
  frame.rgba.assign(bytes.begin() + long(end + 7), bytes.end());
  EXPECT_EQ(frame.rgba.size(), size_t(frame.width) * size_t(frame.height) * 4);
  return frame;
}

// Default text settings, beat 5.3: "2.30" "/4" above "2:2" "+2/4".
TEST(ReadoutThroughTheModule, WorkedExample) {
  const Json out = Inspect("");
  ASSERT_TRUE(out.contains("readout"));
  const Json& dial = out["dial"];
  ASSERT_DOUBLE_EQ(dial["center_x"].get<double>(), kCenterX);
  ASSERT_DOUBLE_EQ(dial["center_y"].get<double>(), kCenterY);
  ASSERT_DOUBLE_EQ(dial["radius"].get<double>(), kRadius);

  ExpectLine(out["readout"]["upper"], {"2.30", "/4", "0.00", 0.44, 34, 14.96, 96.486, 122.246});
  ExpectLine(out["readout"]["lower"], {"2:2", "+2/4", "2:2", 0.75, 20.4, 15.3, 41.351, 92.473});

  ASSERT_EQ(dial["glyph_count"], 13);
  EXPECT_EQ(Chars(dial), "2.30/42:2+2/4");
  for (size_t i = 0; i < 13; ++i) {
    EXPECT_NEAR(dial["glyphs"][i]["baseline_y"].get<double>(), i < 6 ? 309.663 : 342.063, kPrinted)
        << i;
  }
  EXPECT_NEAR(dial["text_min_x"].get<double>(), 440.772, kPrinted);
  EXPECT_NEAR(dial["text_min_y"].get<double>(), 274.663, kPrinted);
  EXPECT_NEAR(dial["text_max_x"].get<double>(), 560.263, kPrinted);
  EXPECT_NEAR(dial["text_max_y"].get<double>(), 345.337, kPrinted);
  EXPECT_NEAR(InkOf(dial).reach, 63.11, 5e-3);  // inside the face: no shrink
}

// The module draws the text where the layout put it: with red text on the default dial, the red
// pixels fill the text box up to its one-pixel margin and none lies outside it.
TEST(ReadoutThroughTheModule, InkLandsInTheTextBox) {
  const Json dial = Inspect("")["dial"];
  ASSERT_EQ(dial["glyph_count"], 13);
  const Frame frame =
      RenderPam("--set 'Upper Text Color=#FF0000' --set 'Lower Text Color=#FF0000'");
  ASSERT_EQ(frame.width, 1000);
  ASSERT_EQ(frame.height, 600);
  int min_x = frame.width, min_y = frame.height, max_x = -1, max_y = -1;
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      const uint8_t* p = &frame.rgba[(size_t(y) * size_t(frame.width) + size_t(x)) * 4];
      if (p[0] < 128 || p[1] > 64 || p[2] > 64) continue;  // not text red
      min_x = std::min(min_x, x), max_x = std::max(max_x, x);
      min_y = std::min(min_y, y), max_y = std::max(max_y, y);
    }
  }
  // Pixel x is sampled at x + 0.5; a sample at least half covered lies within the ink.
  const double ink_min_x = dial["text_min_x"].get<double>() + 1;
  const double ink_max_x = dial["text_max_x"].get<double>() - 1;
  const double ink_min_y = dial["text_min_y"].get<double>() + 1;
  const double ink_max_y = dial["text_max_y"].get<double>() - 1;
  EXPECT_NEAR(min_x + 0.5, ink_min_x, 1.0);
  EXPECT_NEAR(max_x + 0.5, ink_max_x, 1.0);
  EXPECT_NEAR(min_y + 0.5, ink_min_y, 1.0);
  EXPECT_NEAR(max_y + 0.5, ink_max_y, 1.0);
}

// A line wider than 1.3 radii shrinks to that width; the suffix gap keeps its 1.5 pixels.
TEST(ReadoutThroughTheModule, WidthCap) {
  const Json out = Inspect("--set 'Upper Text Size=1000'");
  const Json& upper = out["readout"]["upper"];
  const double scale = 340 / kUnits;    // 1000 % of 0.34 radii
  const double advance = double(0.6f);  // the glyph tables hold single-precision advances
  const double main_width = 3.5 * advance * scale;  // "0.00": the point takes half a cell
  const double uncapped = main_width + 2 * advance * 0.44 * scale + 1.5;  // "/4" and the gap
  const double k = 1.3 * kRadius / uncapped;
  EXPECT_NEAR(upper["line_width"].get<double>(), 130, 1e-9);
  EXPECT_NEAR(upper["main_height"].get<double>(), 340 * k, 1e-9);
  EXPECT_NEAR(upper["suffix_height"].get<double>(), 340 * 0.44 * k, 1e-9);
  EXPECT_NEAR(upper["main_width"].get<double>(), main_width * k, 1e-9);
  // The lower line is untouched.
  EXPECT_NEAR(out["readout"]["lower"]["line_width"].get<double>(), 92.473, kPrinted);

  const Json& glyphs = out["dial"]["glyphs"];
  ASSERT_EQ(Chars(out["dial"]), "2.30/42:2+2/4");
  ASSERT_LT(InkOf(out["dial"]).reach, kRadius - 0.5);  // no fit shrink on top of the cap
  EXPECT_NEAR(glyphs[0]["origin_x"].get<double>(), kCenterX - 65, 1e-9);
  EXPECT_NEAR(glyphs[4]["origin_x"].get<double>(),
              kCenterX - 65 + upper["main_width"].get<double>() + 1.5, 1e-9);
}

// One line alone takes no stacking gap and is still centered on its ink at the target, a tenth of
// the radius below the center; both Off leave no glyph and an empty text box.
TEST(ReadoutThroughTheModule, LinesOff) {
  const struct {
    const char* args;
    const char* chars;
    const char* absent;
  } rows[] = {
      {"--set 'Lower Text Mode=Off'", "2.30/4", "lower"},
      {"--set 'Upper Text Mode=Off'", "2:2+2/4", "upper"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.args);
    const Json out = Inspect(row.args);
    ASSERT_TRUE(out.contains("readout"));
    const Json& absent = out["readout"][row.absent];
    EXPECT_FALSE(absent["present"].get<bool>());
    EXPECT_EQ(absent["main_text"], "");
    for (const char* field : {"main_height", "suffix_height", "main_width", "line_width"}) {
      EXPECT_EQ(absent[field].get<double>(), 0) << field;
    }
    EXPECT_EQ(Chars(out["dial"]), row.chars);
    const Ink ink = InkOf(out["dial"]);
    EXPECT_NEAR((ink.top + ink.bottom) / 2, kCenterY + 0.1 * kRadius, 1e-9);
  }

  const Json off = Inspect("--set 'Upper Text Mode=Off' --set 'Lower Text Mode=Off'");
  EXPECT_EQ(off["dial"]["glyph_count"], 0);
  EXPECT_EQ(off["dial"]["text_min_x"].get<double>(), 1e9);
  EXPECT_EQ(off["dial"]["text_min_y"].get<double>(), 1e9);
  EXPECT_EQ(off["dial"]["text_max_x"].get<double>(), -1e9);
  EXPECT_EQ(off["dial"]["text_max_y"].get<double>(), -1e9);
}

// Raised to the top of the face, the readout sticks out and is shrunk about the dial center until
// its farthest glyph corner lies at radius - 0.5: the default layout, 110 pixels higher, scaled
// by one factor about (500, 300).
TEST(ReadoutThroughTheModule, FitShrinksAboutTheCenter) {
  const Json plain = Inspect("")["dial"];
  const Json raised = Inspect("--set 'Text Vertical Offset=100'")["dial"];
  ASSERT_EQ(raised["glyph_count"], 13);
  EXPECT_NEAR(InkOf(raised).reach, kRadius - 0.5, 1e-9);
  const double k =
      raised["glyphs"][0]["scale"].get<double>() / plain["glyphs"][0]["scale"].get<double>();
  EXPECT_LT(k, 0.9);
  for (size_t i = 0; i < 13; ++i) {
    SCOPED_TRACE(i);
    const Json &a = plain["glyphs"][i], &b = raised["glyphs"][i];
    EXPECT_NEAR(b["scale"].get<double>(), a["scale"].get<double>() * k, 1e-9);
    EXPECT_NEAR(b["origin_x"].get<double>(),
                kCenterX + (a["origin_x"].get<double>() - kCenterX) * k, 1e-9);
    EXPECT_NEAR(b["baseline_y"].get<double>(),
                kCenterY + (a["baseline_y"].get<double>() - 110 - kCenterY) * k, 1e-9);
  }
}

// `inspect` without --json prints both lines as the dial shows them.
TEST(ReadoutThroughTheModule, PlainInspectShowsBothLines) {
  TempDir dir;
  const RunResult r = host_test::Run(Quote(kCliPath.string()) + " inspect " + kScene, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("upper readout: 2.30/4\nlower readout: 2:2+2/4\n"), std::string::npos)
      << r.out;
  const RunResult off = host_test::Run(
      Quote(kCliPath.string()) + " inspect " + kScene + "--set 'Upper Text Mode=Off'", dir.path());
  EXPECT_NE(off.out.find("upper readout: (off)\n"), std::string::npos) << off.out;
}

}  // namespace
}  // namespace host_test
