// Interrupts against steps that must not stop half-way: an interrupt that comes during one is
// taken only once the step is done, and then removes what is still registered and ends the
// program with 130.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>

#include "cli/process/interruption.h"
#include "cli_test_support.h"

namespace metronova_cli {
namespace {

namespace fs = std::filesystem;

TEST(DeferInterruptsDeathTest, AnInterruptDuringTheStepWaitsForItsEnd) {
  cli_test::ScratchFolder folder;
  const fs::path done = folder.path() / "done";
  const fs::path temporary = folder.path() / "temporary";
  EXPECT_EXIT(
      {
        InstallInterruptHandlers();
        std::fclose(std::fopen(temporary.c_str(), "w"));
        const RemoveOnInterrupt registered(-1, temporary);
        {
          const DeferInterrupts step;
          std::raise(SIGINT);  // held until the step ends
          std::fclose(std::fopen(done.c_str(), "w"));
        }
        std::_Exit(0);  // not reached: the held interrupt ends the program
      },
      testing::ExitedWithCode(130), "metronova: interrupted");
  EXPECT_TRUE(fs::exists(done));
  EXPECT_FALSE(fs::exists(temporary));
}

}  // namespace
}  // namespace metronova_cli
