/*
 * Checks that a printf-like pattern turns a frame number into a file name and reads the same
 * number back, and that a malformed pattern is refused on construction with a message quoting it.
 */
#include <gtest/gtest.h>

#include <string>

#include "cli/outputs/sequence_pattern.h"
#include "cli_test_support.h"

namespace metronova_cli {
namespace {

TEST(SequencePattern, NumbersEachFrameAsPrintfWould) {
  struct Case {
    const char* pattern;
    long long frame;
    const char* file;
  };
  // The width is a minimum that counts the minus sign: under %04d, -7 becomes -007, while 12345
  // keeps all five digits.
  const Case cases[] = {
      {"f_%04d.png", 7, "f_0007.png"},      {"f_%04d.png", 12345, "f_12345.png"},
      {"f_%04d.png", -7, "f_-007.png"},     {"f_%4d.png", 7, "f_   7.png"},
      {"f_%4d.png", -7, "f_  -7.png"},      {"%d.exr", 0, "0.exr"},
      {"100%%_%02d.pam", 3, "100%_03.pam"}, {"dir/x%d.png", 9, "dir/x9.png"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SequencePattern(c.pattern).FileOf(c.frame), c.file);
    EXPECT_EQ(SequencePattern(c.pattern).FrameOf(c.file), c.frame) << c.file;
  }
  // Names the pattern does not give to any frame.
  for (const char* file : {"f_7.png", "f_00007.png", "f_0007.jpg", "g_0007.png", "f_.png",
                           "f_00x7.png", "f_+007.png"}) {
    // Only the exact spelling FileOf gives is read back: frame 7 is f_0007.png, so f_7.png and
    // f_00007.png yield no frame.
    EXPECT_EQ(SequencePattern("f_%04d.png").FrameOf(file), std::nullopt) << file;
  }
  EXPECT_TRUE(SequencePattern::LooksLikePattern("a%b"));
  EXPECT_FALSE(SequencePattern::LooksLikePattern("plain.png"));
}

TEST(SequencePattern, RefusesAnythingButOneFrameNumberInTheName) {
  const std::pair<const char*, const char*> cases[] = {
      {"f.png%", "\"%\" is not a %d conversion"},
      {"f_%s.png", "\"%s\" is not a %d conversion"},
      {"f_%d_%d.png", "more than one %d"},
      {"f_%%.png", "no %d"},
      {"f_%100d.png", "a field width of 100 is too wide"},
      {"run%d/f.png", "the frame number must be in the file name"},
  };
  for (const auto& [pattern, why] : cases) {
    // The braces matter: with parentheses this statement would declare a new variable named
    // pattern instead of constructing from the case's text.
    const std::string message = cli_test::InputErrorOf([&] { SequencePattern{pattern}; });
    EXPECT_NE(message.find(std::string("-o \"") + pattern + "\": " + why), std::string::npos)
        << message;
  }
}

}  // namespace
}  // namespace metronova_cli
