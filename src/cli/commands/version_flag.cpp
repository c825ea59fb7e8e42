// metronova --version: one line with this program's version, the commit it was built from when
// known, and the version the module beside it declares in its property list (read from the file,
// without running the module). A module that cannot be read is named with the reason; the
// program's own version is printed all the same.
#include <string>
#include <vector>

#include "cli/build_info.h"
#include "cli/commands/commands.h"
#include "cli/support/cli_support.h"
#include "refhost/error.h"
#include "refhost/module_file.h"
#include "refhost/property_list.h"

namespace metronova_cli {
namespace {

// "PATH: 1.0.0 stage 3 build 1 (eVER 525825)", or "PATH: what is wrong".
std::string ModuleVersion() {
  try {
    const std::filesystem::path path = DefaultModulePath();
    // These two name the file in their errors; the decoder leaves that to its caller.
    const refhost::ModuleFile module = refhost::ReadModuleFile(path);
    const std::vector<uint8_t>& bytes = module.RequirePropertyList();
    refhost::PropertyList list;
    try {
      list = refhost::DecodePropertyList(bytes);
    } catch (const refhost::Error& e) {
      return path.string() + ": " + e.what();
    }
    return path.string() + ": " + VersionText(list.version) + " (eVER " +
           std::to_string(list.version) + ")";
  } catch (const refhost::Error& e) {
    return e.what();
  }
}

std::string VersionLine() {
  std::string line = std::string("metronova ") + kProgramVersion;
  if (kBuildCommit[0] != '\0') line += std::string(" (commit ") + kBuildCommit + ")";
  return line + "; module " + ModuleVersion();
}

}  // namespace

void AddVersionFlag(CLI::App& app) {
  app.set_version_flag("--version", VersionLine,
                       "Print this program's version and commit, and the version of the module "
                       "beside it, then exit");
}

}  // namespace metronova_cli
