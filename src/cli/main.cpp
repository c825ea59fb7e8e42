// metronova: the command-line front of the reference host.
//
// Exit status: 0 on success, 2 when the arguments or the given file cannot be used (a missing
// file, not a module, a missing or damaged property list, an entry point not exported), 1 when
// the module misbehaves while it runs or anything else fails. Every failure is one line on
// standard error, starting "metronova: ".
#include <cstdio>
#include <exception>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "cli/commands/commands.h"
#include "cli/process/interruption.h"
#include "cli/support/message_line.h"
#include "cli/support/nearest_name.h"
#include "refhost/error.h"

namespace {

// "--name=" with nothing after the sign gives the option an empty value; the parser would take
// the next argument as its value instead.
std::vector<std::string> SplitEmptyAssignments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) {
    const std::string argument = argv[i];
    if (i > 0 && argument.size() > 3 && argument.rfind("--", 0) == 0 && argument.back() == '=' &&
        argument.find('=') == argument.size() - 1) {
      arguments.push_back(argument.substr(0, argument.size() - 1));
      arguments.emplace_back();
    } else {
      arguments.push_back(argument);
    }
  }
  return arguments;
}

int Fail(const std::string& message, int status) {
  metronova_cli::AwaitInterruptHandler();
  std::cout.flush();
  std::cerr << "metronova: " << metronova_cli::MessageLine(message) << std::endl;
  return status;
}

// "metronova render" when a subcommand was named, else "metronova".
std::string CommandName(const CLI::App& app) {
  const auto subcommands = app.get_subcommands();
  return subcommands.empty() ? "metronova" : "metronova " + subcommands.front()->get_name();
}

// "unknown subcommand" for a first argument that names none, with the nearest listed one.
std::optional<std::string> UnknownSubcommand(const CLI::App& app, int argc, char** argv) {
  if (!app.get_subcommands().empty() || argc < 2 || argv[1][0] == '-') return std::nullopt;
  std::vector<std::string> names;
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App* s) {
         return !s->get_group().empty();  // the hidden ones have no group
       })) {
    names.push_back(sub->get_name());
  }
  const std::string given = argv[1];
  return "unknown subcommand \"" + given + "\"" + metronova_cli::DidYouMean(given, names) +
         " (see metronova --help)";
}

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
  // The same bytes on both platforms: a line ends in "\n" only.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  CLI::App app{"metronova: a reference host for the ZT Metronova effect module"};
  // Paths start with '/' on Linux and under wine; they are never options.
  app.allow_windows_style_options(false);
  app.require_subcommand(1);
  metronova_cli::AddVersionFlag(app);
  metronova_cli::AddScanCommand(app);
  metronova_cli::AddAboutCommand(app);
  metronova_cli::AddParamsCommand(app);
  metronova_cli::AddInspectCommand(app);
  metronova_cli::AddRenderCommand(app);
  metronova_cli::AddBeatsCommand(app);
  metronova_cli::AddProbeCommand(app);
  try {
    std::vector<std::string> arguments = SplitEmptyAssignments(argc, argv);
    std::vector<char*> pointers;
    for (std::string& argument : arguments) pointers.push_back(argument.data());
    app.parse(int(pointers.size()), pointers.data());
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help
    if (const auto unknown = UnknownSubcommand(app, argc, argv)) return Fail(*unknown, 2);
    return Fail(std::string(e.what()) + " (see " + CommandName(app) + " --help)", 2);
  } catch (const refhost::Error& e) {
    return Fail(e.what(), e.kind() == refhost::Error::Kind::kInput ? 2 : 1);
  } catch (const std::bad_alloc&) {
    // The large allocations name themselves; this is what is left.
    return Fail("out of memory while running " + CommandName(app), 1);
  } catch (const std::exception& e) {
    return Fail(e.what(), 1);
  }
  return 0;
}
