// metronova about [--module M] [--json]: loads the module, registers it, checks what it says at
// run time against its property list and prints the about text it writes.
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "cli/commands/commands.h"
#include "cli/probe/module_probe.h"
#include "cli/support/cli_support.h"
#include "cli/support/json_text.h"
#include "refhost/error.h"
#include "refhost/host.h"

namespace metronova_cli {
namespace {

struct AboutOptions {
  std::string module;
  bool json = false;
};


// Runs the module through registration, global setup and about, in that order. Each failure throws
// before the first write to standard output, so a script reading the JSON gets a whole answer or
// none.
void RunAbout(const AboutOptions& options) {
  const std::filesystem::path path = ModuleToLoad(options.module);
  const std::string file = path.string();
  // Comes before the Host, which loads the module into this process.
  ProbeModule(path);
  refhost::Host host(path);

  if (const PF_Err err = host.Register(); err != PF_Err_NONE) {
    throw refhost::RuntimeError(file + ": PluginDataEntryFunction2 returned error " +
                                std::to_string(err));
  }
  // Kept rather than thrown at once, so that one message can list these together with what global
  // setup disagrees on. If global setup itself fails, that error is reported instead.
  std::vector<std::string> disagreements = host.CheckRegistration();
  const refhost::GlobalSetupResult setup = host.GlobalSetup();
  if (setup.err != PF_Err_NONE) {
    throw refhost::RuntimeError(file + ": global setup returned error " + std::to_string(setup.err));
  }
  // Violations end the run before the output data is compared with the property list.
  ThrowOnViolations(file, setup.violations);
  for (const std::string& line : host.CheckGlobalSetup(setup.out_data)) {
    disagreements.push_back(line);
  }
  if (!disagreements.empty()) {
    throw refhost::RuntimeError(file + ": the module disagrees with its property list: " +
                                Joined(disagreements));
  }
  const refhost::AboutResult about = host.About();
  if (about.err != PF_Err_NONE) {
    throw refhost::RuntimeError(file + ": about returned error " + std::to_string(about.err));
  }
  ThrowOnViolations(file, about.violations);
  // Checked after the last call into the effect, so it covers suites acquired in any of the steps
  // above. A leftover fails the command even when the about text arrived.
  if (const auto left = host.suites().Imbalances(); !left.empty()) {
    throw refhost::RuntimeError(file + ": suites left acquired: " + Joined(left));
  }

  if (options.json) {
    const refhost::Registration& r = host.registration();
    // ordered_json keeps the keys in the order written here; the plain json type would sort them.
    // The text keeps its carriage returns in this form.
    const nlohmann::ordered_json out = {
        {"module", file},
        {"about", about.text},
        {"registration",
         {{"display_name", r.display_name},
          {"match_name", r.match_name},
          {"category", r.category},
          {"entry_point", r.entry_point},
          {"kind", r.kind},
          {"api_version", {r.api_major, r.api_minor}},
          {"reserved_info", r.reserved_info},
          {"support_url", r.support_url}}},
        {"global_setup",
         {{"my_version", setup.out_data.my_version},
          {"out_flags", setup.out_data.out_flags},
          {"out_flags2", setup.out_data.out_flags2}}},
    };
    std::cout << JsonText(out) << "\n";
  } else {
    // The effect separates its lines with a carriage return; a terminal wants a line feed.
    std::string text = about.text;
    for (char& c : text) {
      if (c == '\r') c = '\n';
    }
    std::cout << text << "\n";
  }
  std::cout.flush();
}

}  // namespace

// The callback runs during parsing, after this function has returned. It therefore holds the
// options by shared pointer, which also keeps alive the fields that CLI11 writes the arguments
// into.
void AddAboutCommand(CLI::App& app) {
  auto options = std::make_shared<AboutOptions>();
  CLI::App* command =
      app.add_subcommand("about", "Load the module, register it and print its about text");
  command->add_option("--module", options->module,
                      "The module file (default: the one beside this program)");
  command->add_flag("--json", options->json, "Print JSON, with the text as the effect wrote it");
  command->callback([options] { RunAbout(*options); });
}

}  // namespace metronova_cli
