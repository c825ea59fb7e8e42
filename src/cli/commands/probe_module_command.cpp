// metronova probe-module -- MODULE: the child of the module probe (probe/module_probe.h), not
// listed in --help. Loads the module, registers it and sends it the global setup, the parameter
// setup and the about command, printing one line before each step and the verdict at the end.
#include <cstdio>
#include <memory>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/resource.h>
#endif

#include "cli/commands/commands.h"
#include "cli/probe/module_probe.h"
#include "refhost/effect_params.h"
#include "refhost/error.h"
#include "refhost/host.h"

namespace metronova_cli {
namespace {

#if defined(_WIN32)
// In the child: an exception nothing handles ends it at once with the exception's code, without
// the system's crash handling (under wine, a debugger that prints to the parent's error stream).
LONG WINAPI EndOnException(EXCEPTION_POINTERS* exception) {
  TerminateProcess(GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}
#endif

void RunProbe(const std::string& module) {
#if defined(_WIN32)
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(EndOnException);
#else
  // A crash here is expected and reported by the parent; it leaves no core file behind.
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
#endif
  const auto say = [](const char* line) {
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  };
  try {
    {
      say("stage load");
      refhost::Host host(module);
      say("stage register");
      if (host.Register() == PF_Err_NONE) {
        say("stage global-setup");
        if (host.GlobalSetup().err == PF_Err_NONE) {
          say("stage params-setup");
          if (refhost::SetupParams(host).err == PF_Err_NONE) {
            say("stage about");
            host.About();
          }
        }
      }
      say("stage unload");
    }
    say("done");
  } catch (const refhost::Error& e) {
    const bool input = e.kind() == refhost::Error::Kind::kInput;
    say((std::string(input ? "input-error " : "error ") + e.what()).c_str());
  } catch (const std::exception& e) {
    say((std::string("error ") + e.what()).c_str());
  }
}

}  // namespace

void AddProbeCommand(CLI::App& app) {
  auto module = std::make_shared<std::string>();
  CLI::App* command = app.add_subcommand(
      kProbeCommand, "Load a module, set it up and report how far it got (run by the command)");
  command->group("");  // not listed in --help
  command->add_option("MODULE", *module, "The module file")->required();
  command->callback([module] { RunProbe(*module); });
}

}  // namespace metronova_cli
