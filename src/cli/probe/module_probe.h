// A module is tried in a child process before it is loaded into the command: a damaged module
// can crash the system loader or hang in its own code, and that must end the child, not the
// command. The verdict for a module that passed is remembered by the file's identity.
//
// The child is this program again, run as `metronova probe-module -- FILE` (a subcommand not
// shown in --help). It loads the module, registers it and sends it the global setup, the
// parameter setup and the about command, printing one line before each step ("stage load",
// "stage register", ...) and "done" at the end, or the host's error when it refused the module
// ("input-error TEXT" or "error TEXT"). Its standard error is discarded. The child is
// commands/probe_module_command.cpp; modules that passed are remembered (probe_cache.h).
//
// METRONOVA_PROBE_TIMEOUT sets the child's time limit in seconds (default 10).
#pragma once

#include <filesystem>

namespace metronova_cli {

// Returns when loading `module` and running its setup is known not to crash or hang: the cache
// holds a passed verdict for exactly this file, or the child finished. First makes the checks the
// host makes before loading anything (refhost::CheckLoadable), so their errors come out
// unchanged. Raises the host's own Error when the child met one (the module cannot be loaded,
// say), and an Error naming the file when the child crashed, ran out of time or ended without
// finishing: an input Error (exit status 2) when that happened while the system loaded the
// module, a runtime Error (1) when it happened in the module's own commands.
//
// From then on, a crash of this process (a module can pass its trial and still crash, for
// instance only with some address layouts) ends it with one line naming the file and exit status
// 1 instead of the signal. Sanitizer builds keep their own crash reports.
void ProbeModule(const std::filesystem::path& module);

// The hidden subcommand the child runs.
inline constexpr char kProbeCommand[] = "probe-module";

}  // namespace metronova_cli
