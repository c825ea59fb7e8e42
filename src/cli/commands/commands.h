// The subcommands of `metronova`; each adds itself to the application in its own file.
#pragma once

#include <CLI/CLI.hpp>

namespace metronova_cli {

void AddScanCommand(CLI::App& app);
void AddAboutCommand(CLI::App& app);
void AddParamsCommand(CLI::App& app);
void AddInspectCommand(CLI::App& app);
void AddRenderCommand(CLI::App& app);
// beats: every beat of a tempo map against the frame the dial shows it on.
void AddBeatsCommand(CLI::App& app);
// --version: this program's version and commit, and the version of the module beside it.
void AddVersionFlag(CLI::App& app);
// probe-module, not listed in --help: the child of the module probe (probe/module_probe.h).
void AddProbeCommand(CLI::App& app);

}  // namespace metronova_cli
