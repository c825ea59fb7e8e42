/*
 * Checks the parsers of option values, from plain integers to sizes, colours, memory limits and
 * fractions, and the text DecimalsText makes of a number. The parsers of plain values give an
 * empty result for text they cannot take whole. Those of named options raise an input Error
 * instead, whose message starts with the option and the value given.
 */
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <optional>
#include <string>

#include "cli/options/background.h"
#include "cli/options/render_settings.h"
#include "cli/options/scene_options.h"
#include "cli/support/numbers.h"
#include "cli_test_support.h"

namespace metronova_cli {
namespace {

TEST(Numbers, EachParserTakesTheWholeTextOrNothing) {
  EXPECT_EQ(ParseInteger("+42"), 42);
  EXPECT_EQ(ParseInteger("-9223372036854775808"), std::numeric_limits<long long>::min());
  // 9223372036854775808 is one above the largest long long and is refused rather than wrapped.
  for (const char* bad : {"", "+", "4 2", " 4", "4.0", "0x10", "9223372036854775808", "++1", "+-1"})
    EXPECT_FALSE(ParseInteger(bad)) << bad;

  EXPECT_EQ(ParseNumber("+1e3"), 1000.0);
  EXPECT_EQ(ParseNumber("-0.5"), -0.5);
  // 1e999 overflows a double; inf, nan and the hexadecimal form are refused although strtod would
  // take them.
  for (const char* bad : {"", "1.5s", "inf", "nan", "1e999", " 1", "0x1p3", "+-1"})
    EXPECT_FALSE(ParseNumber(bad)) << bad;

  const auto size = ParseSize("1920X1080");
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 1920);
  EXPECT_EQ(size->height, 1080);
  for (const char* bad : {"1920", "1920x", "x1080", "19.5x10", "shot.mov", "1x2x3"})
    EXPECT_FALSE(ParseSize(bad)) << bad;

  EXPECT_EQ(ParseRgb("#ff8001"), (std::array<int, 3>{255, 128, 1}));
  EXPECT_EQ(ParseRgb(" 1, 2 ,3"), (std::array<int, 3>{1, 2, 3}));
  for (const char* bad : {"#ff80", "#ff80zz", "1,2", "1,2,3,4", "1,,3", "256,0,0", "-1,0,0", ""})
    EXPECT_FALSE(ParseRgb(bad)) << bad;
}

TEST(Numbers, DecimalsDropTrailingZerosAndNegativeZero) {
  // Exact halves go to the even digit: 2.5 without decimals gives 2, and -1.25 with one gives
  // -1.2. At four decimals -0.00001 rounds to zero and loses its sign.
  const std::tuple<double, int, const char*> cases[] = {
      {150, 3, "150"},           {150.5, 3, "150.5"}, {140.00012, 4, "140.0001"},
      {60000000, 4, "60000000"}, {-0.00001, 4, "0"},  {2.5, 0, "2"},
      {-1.25, 1, "-1.2"},
  };
  for (const auto& [value, decimals, text] : cases) EXPECT_EQ(DecimalsText(value, decimals), text);
}

TEST(Numbers, OptionValuesNameTheOptionWhenRefused) {
  // G counts in powers of 1024: 1.5 * 1073741824 = 1610612736.
  EXPECT_EQ(ParseMaxMemory("1.5G").bytes, 1610612736u);
  EXPECT_EQ(ParseMaxMemory("512mib").bytes, 512u << 20);
  EXPECT_EQ(ParseMaxMemory("4096").bytes, 4096u);
  const Background color = ParseBackground("#FF8000");
  // Green is 0x80 = 128, divided by 255 so that FF becomes exactly 1.
  EXPECT_DOUBLE_EQ(color.green, 128 / 255.0);
  const auto [x, y] = ParseDownsample("1/2,1/4");
  EXPECT_EQ(x.den, 2u);
  EXPECT_EQ(y.den, 4u);

  const std::pair<std::function<void()>, const char*> bad[] = {
      {[] { ParseMaxMemory("8Q"); }, "--max-memory \"8Q\": expected a size"},
      {[] { ParseMaxMemory("0.1"); }, "--max-memory \"0.1\": expected a size"},
      {[] { ParseBackground("#12345"); }, "--background \"#12345\": expected #RRGGBB"},
      {[] { ParseBackground("1,2,256"); }, "--background \"1,2,256\": expected #RRGGBB"},
      {[] { ParseDownsample("2/1"); }, "--downsample \"2/1\": expected N/D"},
  };
  for (const auto& [run, message] : bad) {
    const std::string error = cli_test::InputErrorOf(run);
    EXPECT_EQ(error.rfind(message, 0), 0u) << error;
  }
}

}  // namespace
}  // namespace metronova_cli
