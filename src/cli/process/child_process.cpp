/*
 * Holds the parts of a child's life that need no system calls of their own: teardown, the wording
 * of stop reasons, the shared stall timeout and the deadline loop. Collect polls through
 * AwaitOutput, then drains, closes and waits, in that order.
 */
#include "cli/process/child_process.h"

#include <atomic>
#include <cstdio>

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

// Returns false so that a failing caller can pass the result straight on.
bool ChildProcess::Stop(std::string reason) {
  stop_reason_ = std::move(reason);
  Kill();
  end_.timed_out = true;
  return false;
}

std::string ChildProcess::NoProgress(std::chrono::milliseconds stall) {
  const long long ms = stall.count();
  std::string text = std::to_string(ms / 1000);
  if (ms % 1000 != 0) {
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03lld", ms % 1000);
    // 1500 ms gives "1" and ".500", trimmed to "1.5"; the nonzero remainder stops the trimming
    // before the point.
    text += fraction;
    while (text.back() == '0') text.pop_back();
  }
  return "made no progress for " + text + " s";
}

std::string ChildProcess::Flooded() {
  return "wrote more than " + std::to_string(kMostChildMessages >> 20) + " MiB of messages";
}

void SetToolStallTimeout(std::chrono::milliseconds timeout) { tool_stall_ms = timeout.count(); }
std::chrono::milliseconds ToolStallTimeout() {
  return std::chrono::milliseconds(tool_stall_ms.load());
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
  // Takes what is still in the pipe before it is closed.
  DrainOutput(max_output, output);
  CloseOutput();
  Wait();
  // After Wait, so that our own kill is not reported as a crash.
  if (timed_out) {
    end_.timed_out = true;
    end_.crashed = false;  // ended by the deadline, not by itself
    end_.crash.clear();
  }
  return end_;
}

}  // namespace metronova_cli
