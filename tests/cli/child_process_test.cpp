/*
 * Runs small shell commands as child processes and checks what comes back: the bytes fed and read,
 * the standard error kept, the exit status or signal, and the time-out. Piped chooses the streams
 * to connect; Collect or Finish then waits for the end and gives a ChildEnd. Ended looks in /proc
 * to tell whether a grandchild is still running.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "cli/process/child_process.h"
#include "cli/process/signal_names.h"
#include "refhost/error.h"

namespace metronova_cli {
namespace {

using namespace std::chrono_literals;

ChildOptions Piped(bool feed, bool drain, bool keep_errors = false, bool isolated = false) {
  ChildOptions options;
  options.feed = feed;
  options.drain = drain;
  options.keep_errors = keep_errors;
  options.isolated = isolated;
  return options;
}

// Whether a process is gone or dead but not yet reaped.
bool Ended(const std::string& pid) {
  // The line starts with the process number, the name in parentheses and the state, so two words
  // are skipped; this needs a name without spaces, such as sleep. A file that cannot be opened
  // fails the read and counts as ended.
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string skip, state;
  return !(stat >> skip >> skip >> state) || state == "Z";
}

TEST(ChildProcess, FeedsReadsAndTellsHowTheChildEnded) {
  ChildProcess cat("/bin/cat", {}, Piped(true, true));
  ASSERT_TRUE(cat.Write("frame", 5));
  std::string output;
  const ChildEnd end = cat.Collect(10s, 1024, output);
  EXPECT_EQ(output, "frame");
  EXPECT_FALSE(end.crashed || end.timed_out);
  EXPECT_EQ(end.Status(), 0);

  ChildProcess failing("/bin/sh", {"-c", "echo first >&2; echo last >&2; exit 3"},
                       Piped(false, false, true));
  EXPECT_EQ(failing.Finish().Status(), 3);
  EXPECT_EQ(failing.ErrorText(), "first\nlast\n");

  ChildProcess crashing("/bin/sh", {"-c", "ulimit -c 0; kill -SEGV $$"}, Piped(false, false));
  const ChildEnd crash = crashing.Finish();
  EXPECT_TRUE(crash.crashed);
  EXPECT_EQ(crash.crash, "SIGSEGV, segmentation fault");
  // A death by signal gives 128 plus its number, as in a shell: 139 for SIGSEGV.
  EXPECT_EQ(crash.Status(), 128 + 11);
  EXPECT_EQ(SignalText(64), "signal 64");
}

TEST(ChildProcess, CollectBoundsTheOutputAndKillsTheWholeGroupAtTheDeadline) {
  ChildProcess talker("/bin/sh", {"-c", "head -c 1000000 /dev/zero"}, Piped(false, true));
  std::string output;
  EXPECT_EQ(talker.Collect(10s, 10000, output).Status(), 0);
  EXPECT_GE(output.size(), 10000u);
  // Reading may pass the limit of 10000 by less than 4096 bytes; the child still ends with 0.
  EXPECT_LT(output.size(), 10000u + 4096u);

  // The grandchild prints its number and sleeps; the time-out ends it with its parent.
  ChildProcess stuck("/bin/sh", {"-c", "sleep 30 & echo $!; wait"},
                     Piped(false, true, false, true));
  std::string pid;
  const auto started = std::chrono::steady_clock::now();
  const ChildEnd end = stuck.Collect(300ms, 1024, pid);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_TRUE(end.timed_out);
  EXPECT_FALSE(end.crashed);
  while (!pid.empty() && pid.back() == '\n') pid.pop_back();
  ASSERT_FALSE(pid.empty());
  bool ended = false;
  // The killed process may take a moment to go, so it is polled up to 100 times, 10 ms apart.
  for (int i = 0; i < 100 && !ended; ++i, std::this_thread::sleep_for(10ms)) ended = Ended(pid);
  EXPECT_TRUE(ended) << "process " << pid << " outlived the time-out";
}

TEST(ChildProcess, AProgramThatCannotStartIsNamed) {
  try {
    ChildProcess missing("/nonexistent/tool", {}, Piped(false, false));
    FAIL() << "started";
  } catch (const refhost::Error& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent/tool"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace metronova_cli
