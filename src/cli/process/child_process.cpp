#include "cli/process/child_process.h"

#include <atomic>

namespace metronova_cli {

ChildProcess::~ChildProcess() {
  CloseInput();
  CloseOutput();
  Kill();
  Release();
}

namespace {
std::atomic<long long> tool_stall_ms{60000};
}  // namespace

void SetToolStallTimeout(std::chrono::milliseconds timeout) { tool_stall_ms = timeout.count(); }
std::chrono::milliseconds ToolStallTimeout() {
  return std::chrono::milliseconds(tool_stall_ms.load());
}

#if defined(_WIN32)
ChildEnd ChildProcess::Finish() {
  CloseInput();
  CloseOutput();
  return Wait();
}
#endif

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
