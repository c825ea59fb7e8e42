// The last line of defence: a module can pass its trial and still crash later (a damaged module
// may crash only with some address layouts). Once guarded, a crash of this process is reported in
// one line naming the module file ("the program crashed while the module was loaded (SIGSEGV,
// segmentation fault)") and the program exits with status 1 instead of dying by the signal or
// exception. Sanitizer builds keep their own handlers, which report more.
#pragma once

#include <string>

namespace metronova_cli {

void GuardAgainstCrashes(const std::string& file);

}  // namespace metronova_cli
