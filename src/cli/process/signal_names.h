// How a child's end is told in messages: a POSIX signal or a Windows exception code in words.
// One table each, read also by the crash guard's handler, which may only read constant data.
#pragma once

#include <string>

namespace metronova_cli {

// "SIGSEGV, segmentation fault"; none (nullptr) for a signal the table does not name.
const char* SignalWords(int signal);
// SignalWords, or "signal N".
std::string SignalText(int signal);

// "access violation"; "exception" for a code the table does not name.
const char* ExceptionWords(unsigned long code);
// "exception 0xC0000005, access violation".
std::string ExceptionText(unsigned long code);

}  // namespace metronova_cli
