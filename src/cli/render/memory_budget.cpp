#include "cli/render/memory_budget.h"

#include <algorithm>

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

int JobsWithinMemory(const refhost::FrameSettings& settings, bool picture_layer, bool footage,
                     int video_outputs, int jobs, const MemoryLimit& limit) {
  if (limit.bytes == 0 || jobs <= 1) return jobs;
  const A_long width = settings.in_data.width, height = settings.in_data.height;
  const uint64_t layer = refhost::WorldBytes(width, height, settings.depth);
  const refhost::FrameWorldBytes worlds =
      refhost::FrameWorldsNeed(settings, picture_layer || footage);
  const A_long out_width = refhost::DownsampledExtent(width, settings.in_data.downsample_x);
  const A_long out_height = refhost::DownsampledExtent(height, settings.in_data.downsample_y);
  // Raw frames at 16 bits a channel at most, as ffmpeg takes and gives them.
  const uint64_t raw_frame = uint64_t(out_width) * uint64_t(out_height) * 8;
  const uint64_t once = (picture_layer ? layer : 0) +
                        (footage ? uint64_t(width) * uint64_t(height) * 8 : 0) +
                        uint64_t(video_outputs) * raw_frame;
  const uint64_t each =
      worlds.input + 3 * worlds.output + (footage ? layer : 0) + WriterBytes(out_width);
  if (once >= limit.bytes || each == 0) return 1;
  const uint64_t fit = (limit.bytes - once) / each;
  return int(std::clamp<uint64_t>(fit, 1, uint64_t(jobs)));
}

}  // namespace metronova_cli
