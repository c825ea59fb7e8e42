// A project file (`render --project FILE.json`): every scene and output option of a render in one
// JSON object, so that a long list of --set and --key options can be kept and shared. Options on
// the command line override what the file holds; `--save-project FILE.json` writes the options
// a render was given as such a file. The README describes the format; examples/ holds one.
//
// Relative file names in a project (layer, tempo_map, output) are relative to the project
// file's folder. The module is not a project setting: a project file never chooses which code
// the host loads.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "cli/options/render_options.h"

namespace metronova_cli {

// Where an option's value came from in a project file, for messages: an input Error about
// `option_prefix` (e.g. `--set "Size=20"`) is told about `json_path` (`parameters."Size"`).
struct ProjectOrigin {
  std::string option_prefix;
  std::string json_path;
  std::string label;  // a parameter's label as written in the file; empty for other options
};

struct ProjectOrigins {
  std::filesystem::path file;
  std::vector<ProjectOrigin> origins;
  // The message of an input Error raised while checking the options, told in the project's
  // terms when it is about an option that came from the file; otherwise as it is.
  std::string Explain(const std::string& message) const;
};

// Reads the project file and fills in every option the command line did not give (parameters
// and keyframes come before those of the command line, which therefore win). Raises an input
// Error naming the file and the JSON path of anything it cannot use.
ProjectOrigins ApplyProjectFile(const std::filesystem::path& file, RenderOptions& options);

// Writes the options as a project file, whole or not at all. Relative file names are written
// relative to the project file's folder. Raises an Error naming the file when it cannot.
void SaveProjectFile(const std::filesystem::path& file, const RenderOptions& options);

}  // namespace metronova_cli
