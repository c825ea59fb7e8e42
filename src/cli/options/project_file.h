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
#include <optional>
#include <string>
#include <vector>

#include "cli/options/option_error.h"
#include "cli/options/render_options.h"

namespace metronova_cli {

// Where the options a project file gave came from: each option's value and its JSON path, so that
// an error about the value names the file and the path (`--project "clip.json": fps: ...`)
// rather than an option the user never typed.
struct ProjectOrigin {
  std::string option;     // "--fps", "--set"
  std::string value;      // the value as the option took it: "24", "Size=40"
  std::string json_path;  // fps, parameters."Size"
};

struct ProjectOrigins {
  std::filesystem::path file;
  std::vector<ProjectOrigin> origins;
  // The error told in the project's terms when its value came from the file; none when it came
  // from the command line.
  std::optional<std::string> Explain(const OptionError& error) const;
};

// Reads the project file and fills in every option the command line did not give (parameters
// and keyframes come before those of the command line, which therefore win). Raises an input
// Error naming the file and the JSON path of anything it cannot use.
ProjectOrigins ApplyProjectFile(const std::filesystem::path& file, RenderOptions& options);

// Writes the options as a project file, whole or not at all. Relative file names are written
// relative to the project file's folder. Raises an Error naming the file when it cannot.
void SaveProjectFile(const std::filesystem::path& file, const RenderOptions& options);

}  // namespace metronova_cli
