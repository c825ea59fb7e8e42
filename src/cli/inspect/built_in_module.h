// The commands that call the effect's functions built into this program must run them beside
// the module built from the same sources.
#pragma once

#include <filesystem>
#include <string>

namespace metronova_cli {

// Raises an input Error, naming `command`, when the module at `path` carries another property
// list than the effect built in (another build or version).
void RequireBuiltInModule(const std::filesystem::path& path, const std::string& command);

}  // namespace metronova_cli
