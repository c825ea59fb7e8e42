// libFuzzer harness: the scene options as a command line. The input is the arguments separated
// by NUL bytes; they are parsed as `inspect` parses them and the scene built from them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/options/scene_options.h"
#include "refhost/error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args;
  std::string arg;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(arg);
      arg.clear();
    } else {
      arg += char(data[i]);
    }
  }
  args.push_back(arg);
  std::reverse(args.begin(), args.end());  // CLI11 takes a vector last argument first

  CLI::App app{"scene options"};
  app.allow_windows_style_options(false);
  metronova_cli::SceneOptions options;
  metronova_cli::AddSceneOptions(app, options);
  try {
    app.parse(args);
    metronova_cli::BuildScene(options);
  } catch (const CLI::Error&) {
  } catch (const refhost::Error&) {
  }
  return 0;
}
