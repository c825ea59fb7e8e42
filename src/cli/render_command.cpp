// metronova render [scene options] [--layer FILE] [--depth] [--downsample] [--path] -o OUT:
// one frame of the effect rendered through the reference host and written to an image file.
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_support.h"
#include "cli/commands.h"
#include "cli/image_io.h"
#include "cli/scene_options.h"
#include "refhost/error.h"
#include "refhost/render.h"

namespace metronova_cli {
namespace {

using refhost::InputError;

struct RenderOptions {
  SceneOptions scene;
  std::string depth = "8";
  std::string downsample = "1/1";
  std::string path = "smart";
  std::string output;
  int threads = 0;
};

constexpr char kRenderFaultForms[] =
    "no-world-suite, no-iterate-suite, fail-output-checkout[=CODE], output-no-world, "
    "fail-input-checkout[=CODE] or no-pre-render-data";

refhost::Depth ParseDepth(const std::string& text) {
  if (text == "8") return refhost::Depth::k8;
  if (text == "16") return refhost::Depth::k16;
  if (text == "32") return refhost::Depth::k32;
  throw InputError("--depth \"" + text + "\": expected 8, 16 or 32");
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
  const refhost::Depth depth = ParseDepth(options.depth);
  const auto [dsx, dsy] = ParseDownsample(options.downsample);
  const refhost::RenderPath path = ParseRenderPath(options.path);
  if (options.threads < 0 || options.threads > 64) {
    throw InputError("--threads \"" + std::to_string(options.threads) + "\": expected 0 to 64");
  }
  refhost::FrameSettings settings;
  settings.faults = TakeRenderFaults(options.scene.faults);

  // Everything about the destination is checked before anything is read or rendered.
  OutputFile out(options.output);

  std::unique_ptr<refhost::World> layer;
  if (IsImagePath(options.scene.layer)) {
    layer = ReadLayerImage(options.scene.layer, depth);
    options.scene.layer = std::to_string(layer->width()) + "x" + std::to_string(layer->height());
  }
  const Scene scene = BuildScene(options.scene);
  std::unique_ptr<refhost::Host> host = OpenScene(options.scene, scene);
  if (options.threads > 0) host->workers().SetThreads(options.threads);

  settings.path = path;
  settings.depth = depth;
  settings.in_data = scene.InData();
  settings.in_data.downsample_x = dsx;
  settings.in_data.downsample_y = dsy;
  settings.layer = layer.get();
  const refhost::FrameReport report = refhost::RenderFrame(*host, settings);

  const std::string command = path == refhost::RenderPath::kSmart ? "smart render" : "render";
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
      std::string("A host fault to inject: a scene fault (see inspect) or ") + kRenderFaultForms);
  command->add_option("--depth", options->depth,
                      "Bits per channel of the output: 8, 16 or 32 (default 8)");
  command->add_option("--downsample", options->downsample, kDownsampleHelp);
  command->add_option("--path", options->path, "Render path: smart or legacy (default smart)");
  command->add_option("--threads", options->threads,
                      "Worker threads of the host's pixel loop (default: one per core)");
  command
      ->add_option("-o,--output", options->output,
                   "The image to write: .png, .exr, .pam or .f32 (see the README)")
      ->required();
  command->callback([options] { RunRender(*options); });
}

}  // namespace metronova_cli
