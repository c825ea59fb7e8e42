// The effect's one double to int32 conversion: truncation inside the range, saturation beyond
// it, 0 for NaN.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "effect/numbers.h"

namespace metronova {
namespace {

TEST(SaturateToInt32, ConvertsEveryDoubleDefined) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    double in;
    int32_t out;
  } cases[] = {
      {0.0, 0},
      {2.9, 2},
      {-2.9, -2},
      {2147483646.5, 2147483646},
      {2147483647.0, INT32_MAX},
      {2147483647.9, INT32_MAX},
      {2147483648.0, INT32_MAX},
      {1e300, INT32_MAX},
      {kInf, INT32_MAX},
      {-2147483648.0, INT32_MIN},
      {-2147483648.9, INT32_MIN},
      {-1e300, INT32_MIN},
      {-kInf, INT32_MIN},
      {kNaN, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(SaturateToInt32(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace metronova
