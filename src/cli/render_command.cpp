// metronova render [scene options] [--layer FILE] [--depth] [--downsample] [--path]
// [--threads] [--max-memory] -o OUT: one frame of the effect rendered through the reference host
// and written to an image file.
#include <charconv>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_support.h"
#include "cli/commands.h"
#include "cli/image_io.h"
#include "cli/interruption.h"
#include "cli/scene_options.h"
#include "refhost/error.h"
#include "refhost/render.h"
#include "refhost/text.h"

namespace metronova_cli {
namespace {

using refhost::InputError;

struct RenderOptions {
  SceneOptions scene;
  std::string depth = "8";
  std::string downsample = "1/1";
  std::string path = "smart";
  std::string output;
  std::string threads = "0";
  std::string max_memory;  // empty: half the machine's memory
};

constexpr char kRenderFaultForms[] =
    "no-world-suite, no-iterate-suite, fail-output-checkout[=CODE], output-no-world, "
    "fail-input-checkout[=CODE], no-pre-render-data";

refhost::Depth ParseDepth(const std::string& text) {
  if (text == "8") return refhost::Depth::k8;
  if (text == "16") return refhost::Depth::k16;
  if (text == "32") return refhost::Depth::k32;
  throw InputError("--depth \"" + text + "\": expected 8, 16 or 32");
}

int ParseThreads(const std::string& text) {
  const auto n = ParseInteger(text);
  if (!n || *n < 0 || *n > 64) {
    throw InputError("--threads \"" + text + "\": expected a whole number from 0 to 64 (0: one " +
                     "per core)");
  }
  return int(*n);
}

// The most memory the frame may take, and how the limit was chosen (for messages).
struct MemoryLimit {
  uint64_t bytes = 0;  // 0: no limit known
  std::string text;    // "--max-memory 11.7 GiB (half of this machine's memory)"
};

// --max-memory: bytes, or a number with K, M, G or T (powers of 1024), optionally followed by B
// or iB; "1.5G" and "512m" too.
MemoryLimit ParseMaxMemory(const std::string& text) {
  MemoryLimit limit;
  if (text.empty()) {
    limit.bytes = PhysicalMemoryBytes() / 2;
    limit.text =
        "--max-memory " + refhost::MemoryText(limit.bytes) + " (half of this machine's memory)";
    return limit;
  }
  const auto bad = [&] {
    return InputError("--max-memory \"" + text + "\": expected a size such as 8G, 512M or " +
                      "1.5G (K, M, G, T: powers of 1024)");
  };
  double number = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (ec != std::errc() || !std::isfinite(number) || number <= 0) throw bad();
  const std::string unit = refhost::LowerAscii(std::string_view(end, text.data() + text.size()));
  const std::string prefixes = "kmgt";
  double scale = 1;
  if (!unit.empty() && unit != "b") {
    const std::size_t power = prefixes.find(unit[0]);
    const std::string rest = unit.substr(1);
    if (power == std::string::npos || !(rest.empty() || rest == "b" || rest == "ib")) throw bad();
    scale = std::pow(1024.0, double(power + 1));
  }
  const double bytes = std::floor(number * scale);
  if (bytes < 1 || bytes > 9.0e18) throw bad();
  limit.bytes = uint64_t(bytes);
  limit.text = "--max-memory " + refhost::MemoryText(limit.bytes);
  return limit;
}

// Rows a writer keeps at once at most (a block of float rows for OpenEXR, with room for the
// library's own copy).
uint64_t WriterBytes(A_long width) {
  return 3 * refhost::WorldBytes(width, 16, refhost::Depth::k32);
}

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
  throw InputError("the frame needs " + refhost::MemoryText(total) + " (" + what + " at " +
                   refhost::DepthName(settings.depth) + ": " + parts + "), more than " +
                   limit.text + "; give a smaller --layer, --depth or --downsample, or a larger " +
                   "--max-memory");
}

// Whether --layer names a file rather than a size: a picture's extension, or anything that is
// not WxH and exists (so that a file of another kind is named as such, not as a bad size).
bool IsLayerFile(const std::string& argument) {
  if (IsImagePath(argument)) return true;
  const std::size_t x = argument.find_first_of("xX");
  if (x != std::string::npos && ParseInteger(std::string_view(argument).substr(0, x)) &&
      ParseInteger(std::string_view(argument).substr(x + 1))) {
    return false;
  }
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(argument, ec));
}

// Takes the render's own faults out of the --fault list; the rest are the scene's.
refhost::RenderFaults TakeRenderFaults(std::vector<std::string>& faults) {
  refhost::RenderFaults out;
  std::vector<std::string> rest;
  for (const std::string& argument : faults) {
    const std::size_t eq = argument.find('=');
    const std::string name = argument.substr(0, eq);
    const std::optional<std::string> value =
        eq == std::string::npos ? std::nullopt : std::optional(argument.substr(eq + 1));
    const auto code = [&]() -> PF_Err {
      if (!value) return PF_Err_OUT_OF_MEMORY;
      const auto n = ParseInteger(*value);
      if (!n || *n == 0 || *n < -2147483648LL || *n > 2147483647LL) {
        throw InputError("--fault \"" + argument + "\": expected a non-zero error code, e.g. " +
                         name + "=4");
      }
      return PF_Err(*n);
    };
    if (name == "no-world-suite" && !value) out.no_world_suite = true;
    else if (name == "no-iterate-suite" && !value) out.no_iterate_suite = true;
    else if (name == "fail-output-checkout") out.output_checkout_error = code();
    else if (name == "output-no-world" && !value) out.output_checkout_no_world = true;
    else if (name == "fail-input-checkout") out.input_checkout_error = code();
    else if (name == "no-pre-render-data" && !value) out.no_pre_render_data = true;
    else rest.push_back(argument);
  }
  faults = std::move(rest);
  return out;
}

void RunRender(RenderOptions options) {
  InstallInterruptHandlers();
  const refhost::Depth depth = ParseDepth(options.depth);
  const auto [dsx, dsy] = ParseDownsample(options.downsample);
  const refhost::RenderPath path = ParseRenderPath(options.path);
  const int threads = ParseThreads(options.threads);
  const MemoryLimit limit = ParseMaxMemory(options.max_memory);
  refhost::FrameSettings settings;
  settings.faults = TakeRenderFaults(options.scene.faults);

  // Everything about the destination and the options is checked before anything is read or
  // rendered. A picture's own size stands in for the placeholder once its header is read.
  OutputFile out(options.output);
  const bool layer_is_file = IsLayerFile(options.scene.layer);
  SceneOptions checked = options.scene;
  if (layer_is_file) checked.layer = "1x1";
  Scene scene = BuildScene(checked, kRenderFaultForms);

  settings.path = path;
  settings.depth = depth;
  settings.in_data = scene.InData();
  settings.in_data.downsample_x = dsx;
  settings.in_data.downsample_y = dsy;
  std::unique_ptr<refhost::World> layer;
  if (layer_is_file) {
    layer = ReadLayerImage(options.scene.layer, depth, [&](A_long width, A_long height) {
      settings.in_data.width = width;
      settings.in_data.height = height;
      CheckFrameMemory(settings, options.scene.layer, limit);
    });
    scene.layer_width = layer->width();
    scene.layer_height = layer->height();
  } else {
    CheckFrameMemory(settings, "", limit);
  }
  settings.layer = layer.get();

  std::unique_ptr<refhost::Host> host = OpenScene(options.scene, scene);
  if (threads > 0) host->workers().SetThreads(threads);
  const refhost::FrameReport report = refhost::RenderFrame(*host, settings);

  const std::string command = path == refhost::RenderPath::kSmart ? "smart render" : "render";
  if (!report.host_failures.empty()) {
    throw refhost::RuntimeError("the host failed during the effect's " + command + ": " +
                                Joined(report.host_failures) + "; nothing was written");
  }
  if (report.err != PF_Err_NONE) {
    throw refhost::RuntimeError(
        std::string("the effect's ") + (report.rendered ? command : "smart pre-render") +
        " returned error " + std::to_string(report.err) + "; nothing was written");
  }
  if (!report.violations.empty()) {
    throw refhost::RuntimeError("the effect broke the host's rules: " + Joined(report.violations) +
                                "; nothing was written");
  }
  if (!report.output) {
    throw refhost::RuntimeError("the effect produces no pixels for the frame; nothing was written");
  }
  out.Commit(*report.output);
  std::cout << "wrote " << options.output << ": " << report.output->width() << "x"
            << report.output->height() << ", " << refhost::DepthName(depth) << ", "
            << refhost::RenderPathName(path) << " path\n";
  std::cout.flush();
}

}  // namespace

void AddRenderCommand(CLI::App& app) {
  auto options = std::make_shared<RenderOptions>();
  CLI::App* command =
      app.add_subcommand("render", "Render one frame of the effect into an image file");
  AddSceneOptions(*command, options->scene);
  command->get_option("--layer")->description(
      "The input layer: an image (.png, 8 or 16-bit; .pam) whose pixels it holds, or a size WxH "
      "of a transparent layer (default 1920x1080)");
  command->get_option("--fault")->description(
      std::string("A host fault to inject: a scene fault (see inspect) or one of ") +
      kRenderFaultForms);
  command->add_option("--depth", options->depth,
                      "Bits per channel of the output: 8, 16 or 32 (default 8)");
  command->add_option("--downsample", options->downsample, kDownsampleHelp);
  command->add_option("--path", options->path, "Render path: smart or legacy (default smart)");
  command->add_option("--threads", options->threads,
                      "Worker threads of the host's pixel loop, 0 to 64 (default 0: one per core)");
  command->add_option("--max-memory", options->max_memory,
                      "The most memory the frame's pixels may take, e.g. 8G or 512M; a larger "
                      "frame is refused before it is rendered (default: half the machine's "
                      "memory)");
  command
      ->add_option("-o,--output", options->output,
                   "The image to write: .png, .exr, .pam or .f32 (see the README)")
      ->required();
  command->callback([options] { RunRender(*options); });
}

}  // namespace metronova_cli
