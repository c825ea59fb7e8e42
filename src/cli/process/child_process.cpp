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

}  // namespace metronova_cli
