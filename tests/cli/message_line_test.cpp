/*
 * Checks how a text becomes one printable line: inner line breaks turn into "; ", control bytes
 * into visible escapes, and overlong text is cut and marked.
 */
#include "cli/support/message_line.h"

#include <gtest/gtest.h>

#include <string>

namespace metronova_cli {
namespace {

TEST(MessageLine, ControlBytesAreShownAndLongTextIsCut) {
  // The explicit length of 17 in the NUL case keeps the string from ending at its zero byte.
  const struct {
    std::string text, line;
  } cases[] = {
      {"plain text", "plain text"},
      {"two\nlines\r\n", "two; lines"},
      {"title \x1b]0;owned\x07 end", "title \\x1b]0;owned\\x07 end"},
      {std::string("nul \0 tab \t del \x7f", 17), "nul \\x00 tab \\x09 del \\x7f"},
      {"caf\xc3\xa9 \xff", "caf\xc3\xa9 \xff"},  // other bytes as they are
  };
  for (const auto& c : cases) EXPECT_EQ(MessageLine(c.text), c.line);

  // Cut at the limit, not inside a UTF-8 character, and marked.
  const std::string long_text = "x" + std::string(kLongestMessageLine, 'a') + "\xc3\xa9";
  const std::string cut = MessageLine(long_text);
  EXPECT_EQ(cut, "x" + std::string(kLongestMessageLine - 1, 'a') + " [...cut]");
  std::string utf8;
  for (int i = 0; i < 1500; ++i) utf8 += "\xc3\xa9";
  const std::string cut_utf8 = MessageLine(utf8);
  // The exact size holds for an even limit: 1500 characters of two bytes can then be cut between
  // two of them.
  EXPECT_EQ(cut_utf8.size(), kLongestMessageLine + std::string(" [...cut]").size());
  EXPECT_EQ(cut_utf8.substr(0, 2), "\xc3\xa9");
}

}  // namespace
}  // namespace metronova_cli
