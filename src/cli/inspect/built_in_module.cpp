#include "cli/inspect/built_in_module.h"

#include <algorithm>

#include "cli/support/cli_support.h"
#include "effect/resource/property_list.h"
#include "refhost/error.h"
#include "refhost/module_file.h"
#include "refhost/property_list.h"

namespace metronova_cli {
namespace {

// The first property whose key or value differs between two lists, or "" when none does.
std::string FirstDifference(const refhost::PropertyList& a, const refhost::PropertyList& b) {
  const std::size_t n = std::min(a.properties.size(), b.properties.size());
  for (std::size_t i = 0; i < n; ++i) {
    const refhost::Property& p = a.properties[i];
    const refhost::Property& q = b.properties[i];
    if (p.key != q.key || p.value != q.value) return p.key_text;
  }
  return a.properties.size() != b.properties.size() ? "the number of properties" : "";
}

}  // namespace

// The module's identity is its property list, which names it and carries its version: one
// report must not mix the effect's code built in here with another build's module. The file is
// read, not loaded; a list the host cannot decode is left for it to refuse with its own message.
void RequireBuiltInModule(const std::filesystem::path& path, const std::string& command) {
  const refhost::ModuleFile module = refhost::ReadModuleFile(path);
  const std::vector<uint8_t>& bytes = module.RequirePropertyList();
  const auto& built_in = metronova::property_list::kBytes;
  if (std::equal(bytes.begin(), bytes.end(), built_in.begin(), built_in.end())) return;
  refhost::PropertyList theirs;
  try {
    theirs = refhost::DecodePropertyList(bytes);
  } catch (const refhost::Error&) {
    return;
  }
  const refhost::PropertyList ours = refhost::DecodePropertyList(built_in);
  const std::string differs = FirstDifference(theirs, ours);
  throw refhost::InputError(
      "--module \"" + path.string() + "\": not the module this command was built with (its " +
      "property list differs" + (differs.empty() ? "" : " at " + differs) + "; module version " +
      VersionText(theirs.version) + ", built in " + VersionText(ours.version) + "); " + command +
      " runs its own copy of the effect's code and would report a mix of two builds");
}

}  // namespace metronova_cli
