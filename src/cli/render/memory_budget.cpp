#include "cli/render/memory_budget.h"

#include "refhost/error.h"
#include "refhost/text.h"

namespace metronova_cli {
namespace {

// Rows a writer keeps at once at most (a block of float rows for OpenEXR, with room for the
// library's own copy).
uint64_t WriterBytes(A_long width) {
  return 3 * refhost::WorldBytes(width, 16, refhost::Depth::k32);
}

}  // namespace

// Refuses a frame whose pixels would take more than the limit: the layer read from a file, the
// worlds the host makes and the rows the writer holds, all counted before any is allocated.
void CheckFrameMemory(const refhost::FrameSettings& settings, const std::string& layer_file,
                      const MemoryLimit& limit) {
  const A_long width = settings.in_data.width, height = settings.in_data.height;
  const uint64_t layer =
      layer_file.empty() ? 0 : refhost::WorldBytes(width, height, settings.depth);
  const refhost::FrameWorldBytes worlds = refhost::FrameWorldsNeed(settings, !layer_file.empty());
  const uint64_t writer =
      WriterBytes(refhost::DownsampledExtent(width, settings.in_data.downsample_x));
  const uint64_t total = layer + worlds.input + worlds.output + writer;
  if (limit.bytes == 0 || total <= limit.bytes) return;
  std::string parts;
  const auto part = [&](const char* name, uint64_t bytes) {
    if (bytes == 0) return;
    parts += (parts.empty() ? "" : ", ") + std::string(name) + " " + refhost::MemoryText(bytes);
  };
  part("layer", layer);
  part("input world", worlds.input);
  part("output world", worlds.output);
  part("writing", writer);
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const std::string what =
      layer_file.empty() ? "a " + size + " layer" : "the " + size + " layer \"" + layer_file + "\"";
  throw refhost::InputError(
      "the frame needs " + refhost::MemoryText(total) + " (" + what + " at " +
      refhost::DepthName(settings.depth) + ": " + parts + "), more than " + limit.text +
      "; give a smaller --layer, --depth or --downsample, or a larger " + "--max-memory");
}

}  // namespace metronova_cli
