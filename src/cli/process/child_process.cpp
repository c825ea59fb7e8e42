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

ChildEnd ChildProcess::CollectedEnd(bool timed_out) {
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
