// libFuzzer harness: the module file reader, and the property list decoder on what it finds.
// Every name the reader keeps goes through the JSON writer, whose output must parse.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "cli/support/json_text.h"
#include "refhost/error.h"
#include "refhost/module_file.h"
#include "refhost/property_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nlohmann::ordered_json names = nlohmann::ordered_json::array();
  try {
    const refhost::ModuleFile module = refhost::ParseModuleFile({data, size}, "fuzzed");
    for (const std::string& name : module.exports) names.push_back(name);
    for (const std::string& name : module.imports) names.push_back(name);
    for (const refhost::Resource& r : module.resources) {
      names.push_back(r.type.ToString());
      names.push_back(r.name.ToString());
    }
    names.push_back(refhost::MachineName(module.format, module.machine));
    if (module.property_list) {
      const refhost::PropertyList list = refhost::DecodePropertyList(*module.property_list);
      names.push_back(list.display_name);
      names.push_back(list.match_name);
      names.push_back(list.category);
      names.push_back(list.entry_point);
      names.push_back(list.support_url);
    }
  } catch (const refhost::Error&) {
  }
  if (!nlohmann::json::accept(metronova_cli::JsonText(names))) std::abort();
  return 0;
}
