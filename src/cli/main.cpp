// metronova: the command-line front of the reference host.
//
// Exit status: 0 on success, 2 when the arguments or the given file cannot be used (a missing
// file, not a module, a missing or damaged property list, an entry point not exported), 1 when
// the module misbehaves while it runs or anything else fails.
#include <cstdio>
#include <exception>
#include <iostream>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "cli/commands.h"
#include "refhost/error.h"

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
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int status = app.exit(e);
    return status == 0 ? 0 : 2;
  } catch (const refhost::Error& e) {
    std::cout.flush();
    std::cerr << "metronova: " << e.what() << std::endl;
    return e.kind() == refhost::Error::Kind::kInput ? 2 : 1;
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << "metronova: " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
