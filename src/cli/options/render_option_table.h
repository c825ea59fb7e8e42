// The single-valued options of `metronova render`, one entry each: the name on the command line,
// the key in a project file, the form a project gives it in, how it is saved and its help.
// The command line, the project reader, --save-project and the list of options given all read
// this table; adding such an option is one entry here plus its use (a parser in
// render_settings.cpp, or the scene's).
#pragma once

#include <optional>
#include <span>
#include <string>

#include "cli/options/render_options.h"

namespace metronova_cli {

// Where an option's text lives in RenderOptions: a value with a default, or one that may be
// absent.
struct OptionSlot {
  std::string* text = nullptr;
  std::optional<std::string>* maybe = nullptr;

  std::optional<std::string> Get() const { return text != nullptr ? *text : *maybe; }
  void Set(std::string value) const {
    if (text != nullptr) *text = std::move(value);
    else *maybe = std::move(value);
  }
};

struct RenderOption {
  enum class ProjectForm {
    kText,          // a JSON string
    kNumberOrText,  // a JSON number or string
    kFileName,      // a string naming a file, relative to the project's folder
    kLayer,         // a size "WxH", or a file name as kFileName
    kFrameRange,    // "A..B" or [A, B]
  };
  enum class SavedAs { kNumber, kText, kFileName, kLayer };

  const char* name;         // "depth" for --depth
  const char* project_key;  // "depth"
  ProjectForm form;
  const char* expected;  // what a project must hold there, for its message
  SavedAs saved;         // a number where the text is a plain number, else text
  const char* omit_if;   // a value --save-project leaves out (the default); null: none
  // One of the options that choose frames: any of them on the command line replaces all of the
  // project's.
  bool chooses_frames;
  OptionSlot (*slot)(RenderOptions& options);
  const char* help;  // its --help text; null: added with the scene options
};

std::span<const RenderOption> RenderOptionTable();

// The entry whose project key is `key`, or null.
const RenderOption* FindProjectKey(const std::string& key);

}  // namespace metronova_cli
