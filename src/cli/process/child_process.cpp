#include "cli/process/child_process.h"

namespace metronova_cli {

ChildProcess::~ChildProcess() {
  CloseInput();
  CloseOutput();
  Kill();
  Release();
}

ChildEnd ChildProcess::Finish() {
  CloseInput();
  CloseOutput();
  return Wait();
}

ChildEnd ChildProcess::Collect(std::chrono::steady_clock::duration limit, std::size_t max_output,
                               std::string& output) {
  CloseInput();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool timed_out = false;
  while (!AwaitOutput(max_output, output)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      Kill();
      timed_out = true;
      break;
    }
  }
  DrainOutput(max_output, output);
  CloseOutput();
  Wait();
  if (timed_out) {
    end_.timed_out = true;
    end_.crashed = false;  // ended by the deadline, not by itself
    end_.crash.clear();
  }
  return end_;
}

}  // namespace metronova_cli
