// The one line an error, warning or note is printed as. Messages quote what users and files
// bring (labels, CSV fields, file names, a child's output), so that text is made safe to put on a
// terminal: control bytes cannot move the cursor, retitle the window or ring, and no file can make
// the line unbounded.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace metronova_cli {

// The most bytes of a message printed; a longer one is cut at a character boundary and marked.
inline constexpr std::size_t kLongestMessageLine = 2000;

// `text` as one line: line breaks become "; ", carriage returns go, every other control byte
// (and DEL) is shown as \xHH, and beyond kLongestMessageLine bytes the rest is cut, marked
// " [...cut]". Other bytes, UTF-8 included, stay as they are.
std::string MessageLine(std::string_view text);

// The most bytes of any one input (a value, a line of a file, a child's output) a message quotes.
inline constexpr std::size_t kLongestExcerpt = 200;

// `text` as a message quotes it: whole up to kLongestExcerpt bytes; else its start, cut at a
// character boundary and marked " [...cut]".
std::string Excerpt(std::string_view text);

}  // namespace metronova_cli
