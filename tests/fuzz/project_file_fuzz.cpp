// libFuzzer harness: project files (`render --project`). A file it cannot use raises an input
// Error; a file it takes is saved again, and what it saved must read back, so that
// `--save-project` never writes a project that `--project` refuses. (The options are not checked
// here as the command checks them before saving, so the bytes of a second save may differ.)
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "cli/options/project_file.h"
#include "cli/options/render_options.h"
#include "layer_image_fuzz.h"
#include "refhost/error.h"

namespace {

std::string ReadBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const FuzzFolder folder;
  const std::filesystem::path given = folder.path() / "given.json";
  const std::filesystem::path saved = folder.path() / "saved.json";
  {
    std::ofstream out(given, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  metronova_cli::RenderOptions options;
  try {
    metronova_cli::ApplyProjectFile(given, options);
  } catch (const refhost::Error&) {
    return 0;
  }
  metronova_cli::SaveProjectFile(saved, options);
  metronova_cli::RenderOptions reread;
  try {
    metronova_cli::ApplyProjectFile(saved, reread);
  } catch (const refhost::Error& e) {
    std::fprintf(stderr, "a saved project is refused: %s\n%s\n", e.what(),
                 ReadBytes(saved).c_str());
    std::abort();
  }
  return 0;
}
