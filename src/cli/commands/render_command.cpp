// metronova render [scene options] [--layer FILE] [--depth] [--downsample] [--path]
// [--threads] [--max-memory] [--frames A..B | --start T --duration D] [--jobs N] [--project F]
// -o OUT...: one frame or a range of frames of the effect rendered through the reference host and
// written to an image file, an image sequence or a video.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/support/cli_support.h"
#include "cli/render/clip_render.h"
#include "cli/commands/commands.h"
#include "cli/video/footage_input.h"
#include "cli/outputs/frame_outputs.h"
#include "cli/options/frame_range.h"
#include "cli/images/image_io.h"
#include "cli/process/interruption.h"
#include "cli/render/progress_line.h"
#include "cli/options/project_file.h"
#include "cli/options/render_options.h"
#include "cli/options/scene_options.h"
#include "refhost/error.h"
#include "refhost/render.h"
#include "refhost/text.h"

namespace metronova_cli {
namespace {

using refhost::InputError;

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

int ParseJobs(const std::optional<std::string>& text) {
  if (!text) return 0;
  const auto n = ParseInteger(*text);
  if (!n || *n < 0 || *n > 256) {
    throw InputError("--jobs \"" + *text + "\": expected a whole number from 0 to 256 (0: one " +
                     "per core)");
  }
  return int(*n);
}

int Cores() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : int(n);
}

// Raises an Error when the frame cannot be written: the effect failed, broke a rule, or drew
// nothing. `frame` names the frame of a range in the message ("frame 12: "), or is empty.
void CheckReport(const refhost::FrameReport& report, refhost::RenderPath path,
                 const std::string& frame) {
  const std::string command = path == refhost::RenderPath::kSmart ? "smart render" : "render";
  if (!report.host_failures.empty()) {
    throw refhost::RuntimeError(frame + "the host failed during the effect's " + command + ": " +
                                Joined(report.host_failures) + "; nothing was written");
  }
  if (report.err != PF_Err_NONE) {
    throw refhost::RuntimeError(
        frame + "the effect's " + (report.rendered ? command : "smart pre-render") +
        " returned error " + std::to_string(report.err) + "; nothing was written");
  }
  if (!report.violations.empty()) {
    throw refhost::RuntimeError(frame + "the effect broke the host's rules: " +
                                Joined(report.violations) + "; nothing was written");
  }
  if (!report.output) {
    throw refhost::RuntimeError(frame +
                                "the effect produces no pixels for the frame; nothing was written");
  }
}

// One -o: an image, an image sequence or a video.
struct Destination {
  std::string text;
  std::unique_ptr<OutputFile> image;
  std::optional<SequencePattern> sequence;
  std::unique_ptr<VideoOutput> video;
};

std::string SizeText(A_long width, A_long height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

void RunRenderChecked(RenderOptions options) {
  const RenderOptions as_given = options;
  const refhost::Depth depth = ParseDepth(options.depth);
  const auto [dsx, dsy] = ParseDownsample(options.downsample);
  const refhost::RenderPath path = ParseRenderPath(options.path);
  const int threads = ParseThreads(options.threads);
  const int jobs_asked = ParseJobs(options.jobs);
  const MemoryLimit limit = ParseMaxMemory(options.max_memory);
  const Background background = ParseBackground(options.background);
  refhost::FrameSettings settings;
  const bool faults_given = !options.scene.faults.empty();
  settings.faults = TakeRenderFaults(options.scene.faults);
  if (options.outputs.empty() && !options.save_project) {
    throw InputError(
        "--output is required: -o names the image (.png, .exr, .pam, .f32), image sequence " +
        std::string("(out_%04d.png) or video (.mov, .webm, .mp4, .gif) to write"));
  }

  // Everything about the destinations and the options is checked before anything is read or
  // rendered. A picture's own size stands in for the placeholder once its header is read.
  std::vector<Destination> destinations;
  for (const std::string& output : options.outputs) {
    Destination& d = destinations.emplace_back();
    d.text = output;
    if (const auto format = VideoFormatOf(output)) {
      d.video = std::make_unique<VideoOutput>(output, *format, background);
    } else if (SequencePattern::LooksLikePattern(output)) {
      d.sequence.emplace(output);
    } else {
      d.image = std::make_unique<OutputFile>(output);
    }
  }
  SceneOptions checked = options.scene;
  std::unique_ptr<FootageInput> footage;
  if (IsFootagePath(options.scene.layer)) {
    footage = std::make_unique<FootageInput>(options.scene.layer);
    checked.layer = SizeText(footage->info().width, footage->info().height);
    if (!options.given.contains("fps")) checked.fps = footage->info().rate;
  }
  const bool layer_is_picture = !footage && IsLayerFile(options.scene.layer);
  if (layer_is_picture) checked.layer = "1x1";
  Scene scene = BuildScene(checked, kRenderFaultForms);
  const std::optional<FrameRange> range =
      ParseFrameRange(options.frames, options.start, options.duration,
                      options.scene.frame || options.scene.time, scene.time_scale, scene.time_step);

  // The frames: a range, or the one frame of --frame or --time (numbered for a pattern by its
  // frame).
  long long first = 0, count = 1;
  std::function<A_long(long long)> time_of;
  if (range) {
    first = range->first;
    count = range->count;
    const A_long step = scene.time_step;
    time_of = [step](long long frame) { return FrameTime(frame, step); };
  } else {
    if (scene.time_step != 0) first = scene.current_time / scene.time_step;
    const A_long time = scene.current_time;
    time_of = [time](long long) { return time; };
  }
  // The frame rate for ffmpeg and for messages: "24", or "30000/1001".
  const std::string rate = std::to_string(scene.time_scale) +
                           (scene.time_step == 1 ? "" : "/" + std::to_string(scene.time_step));
  for (Destination& d : destinations) {
    if (d.image && count > 1) {
      throw InputError("-o \"" + d.text + "\": " + std::to_string(count) + " frames need a " +
                       "file name pattern with %d (e.g. frame_%04d.png) or a video (.mov, " +
                       ".webm, .mp4, .gif)");
    }
    if (d.sequence) OutputFile(d.sequence->FileOf(first));  // checks the folder and extension
    if (d.video && (scene.time_scale == 0 || scene.time_step <= 0)) {
      throw InputError("-o \"" + d.text + "\": a video needs a positive frame rate (--fps, " +
                       "--time-scale and --time-step)");
    }
  }

  settings.path = path;
  settings.depth = depth;
  settings.in_data = scene.InData();
  settings.in_data.downsample_x = dsx;
  settings.in_data.downsample_y = dsy;
  std::unique_ptr<refhost::World> layer;
  if (layer_is_picture) {
    layer = ReadLayerImage(options.scene.layer, depth, [&](A_long width, A_long height) {
      settings.in_data.width = width;
      settings.in_data.height = height;
      CheckFrameMemory(settings, options.scene.layer, limit);
    });
    scene.layer_width = layer->width();
    scene.layer_height = layer->height();
  } else {
    CheckFrameMemory(settings, footage ? options.scene.layer : "", limit);
  }

  std::unique_ptr<refhost::Host> host = OpenScene(options.scene, scene);
  if (options.save_project) {
    SaveProjectFile(*options.save_project, as_given);
    if (destinations.empty()) {
      std::cout << "wrote " << *options.save_project << "\n";
      return;
    }
  }

  // Frame jobs and the pixel loop's threads share the cores. The host has one pool for pixel
  // loops, and one frame at a time spreads over it while the other jobs render theirs on their
  // own thread; so the pool gets the cores the other jobs leave: all of them for one job, one
  // thread (the job's own) when every core has a job. Faults that withdraw suites act on every
  // frame in flight, so frames with faults render one at a time.
  const int cores = Cores();
  int jobs = jobs_asked > 0 ? jobs_asked : cores;
  jobs = int(std::min<long long>(jobs, count));
  if (faults_given) jobs = 1;
  host->workers().SetThreads(threads > 0 ? threads : std::max(1, cores - (jobs - 1)));

  const A_long out_width = refhost::DownsampledExtent(settings.in_data.width, dsx);
  const A_long out_height = refhost::DownsampledExtent(settings.in_data.height, dsy);
  for (Destination& d : destinations) {
    if (d.video) d.video->Start(out_width, out_height, depth, rate);
  }
  if (footage) footage->Start(rate, depth);
  settings.layer = nullptr;

  std::atomic<A_long> written_width{0}, written_height{0};
  ProgressLine progress(count, options.quiet || count == 1);
  ClipPlan plan;
  plan.settings = settings;
  plan.first = first;
  plan.count = count;
  plan.time_of = time_of;
  plan.picture = layer.get();
  plan.footage = footage.get();
  plan.jobs = jobs;
  plan.move_panel_time = jobs == 1;
  plan.progress = &progress;
  plan.check = [&](const refhost::FrameReport& report, long long frame) {
    CheckReport(report, path, range ? "frame " + std::to_string(frame) + ": " : "");
    written_width = report.output->width();
    written_height = report.output->height();
  };
  const bool any_order = std::any_of(destinations.begin(), destinations.end(),
                                     [](const Destination& d) { return !d.video; });
  const bool in_order = std::any_of(destinations.begin(), destinations.end(),
                                    [](const Destination& d) { return bool(d.video); });
  if (any_order) {
    plan.write_any_order = [&](long long frame, const refhost::World& output) {
      for (Destination& d : destinations) {
        if (d.image) d.image->Commit(output);
        if (d.sequence) OutputFile(d.sequence->FileOf(frame)).Commit(output);
      }
    };
  }
  if (in_order) {
    plan.write_in_order = [&](long long frame, const refhost::World& output,
                              const refhost::World* under) {
      if (output.width() != out_width || output.height() != out_height) {
        throw refhost::RuntimeError("frame " + std::to_string(frame) + " is " +
                                    SizeText(output.width(), output.height()) + ", the video " +
                                    SizeText(out_width, out_height) + "; nothing was written");
      }
      if (under != nullptr &&
          (under->width() != output.width() || under->height() != output.height())) {
        under = nullptr;  // a downsampled frame goes over the background alone
      }
      for (Destination& d : destinations) {
        if (d.video) d.video->Write(output, under);
      }
    };
  }
  RenderClip(*host, plan);
  progress.Clear();
  for (Destination& d : destinations) {
    if (d.video) d.video->Commit();
  }

  const std::string what = SizeText(written_width, written_height) + ", " +
                           refhost::DepthName(depth) + ", " + refhost::RenderPathName(path) +
                           " path";
  for (const Destination& d : destinations) {
    if (d.image) {
      std::cout << "wrote " << d.text << ": " << what << "\n";
    } else if (d.sequence) {
      std::cout << "wrote " << count << (count == 1 ? " frame" : " frames") << " to " << d.text
                << " (" << d.sequence->FileOf(first) << " to "
                << d.sequence->FileOf(first + count - 1) << "): " << what << "\n";
    } else {
      std::cout << "wrote " << d.text << ": " << count << (count == 1 ? " frame" : " frames")
                << " at " << rate << " fps, " << what << "\n";
    }
  }
  if (footage && footage->ended_after()) {
    std::cerr << "metronova: note: --layer \"" << options.scene.layer << "\" ended after "
              << *footage->ended_after() << " frames; later frames had a transparent layer\n";
  }
  std::cout.flush();
}

void RunRender(RenderOptions options) {
  InstallInterruptHandlers();
  ProjectOrigins origins;
  try {
    if (options.project) origins = ApplyProjectFile(*options.project, options);
    RunRenderChecked(std::move(options));
  } catch (const refhost::Error& e) {
    if (e.kind() != refhost::Error::Kind::kInput) throw;
    throw InputError(origins.Explain(e.what()));
  }
}

}  // namespace

void AddRenderCommand(CLI::App& app) {
  auto options = std::make_shared<RenderOptions>();
  CLI::App* command = app.add_subcommand(
      "render", "Render a frame or a range of frames into an image, an image sequence or a video");
  AddSceneOptions(*command, options->scene);
  command->get_option("--layer")->description(
      "The input layer: an image (.png, 8 or 16-bit; .pam), a video (.mov, .mp4, .webm, ... "
      "through ffmpeg; its size, and its frame rate unless --fps is given), or a size WxH of a "
      "transparent layer (default 1920x1080)");
  command->get_option("--fault")->description(
      std::string("A host fault to inject: a scene fault (see inspect) or one of ") +
      kRenderFaultForms);
  command->add_option("--depth", options->depth,
                      "Bits per channel of the output: 8, 16 or 32 (default 8)");
  command->add_option("--downsample", options->downsample, kDownsampleHelp);
  command->add_option("--path", options->path, "Render path: smart or legacy (default smart)");
  command->add_option("--threads", options->threads,
                      "Worker threads of the host's pixel loop, 0 to 64 (default 0: the cores "
                      "the frame jobs leave)");
  command->add_option("--max-memory", options->max_memory,
                      "The most memory the frame's pixels may take, e.g. 8G or 512M; a larger "
                      "frame is refused before it is rendered (default: half the machine's "
                      "memory)");
  command->add_option("--frames", options->frames,
                      "A range of frames A..B, both included (e.g. 0..95)");
  command->add_option("--start", options->start, "The range's start in seconds (default 0)");
  command->add_option("--duration", options->duration, "The range's length in seconds, at --fps");
  command->add_option("--jobs", options->jobs,
                      "Frames rendered at once, 0 to 256 (default 0: one per core)");
  command->add_option("--background", options->background,
                      "What an .mp4 is composited over, under the input layer: #RRGGBB, R,G,B, "
                      "black or white (default black)");
  command->add_flag("-q,--quiet", options->quiet, "No progress line on the terminal");
  command->add_option("--project", options->project,
                      "A project file (.json) holding options; the command line overrides it");
  command->add_option("--save-project", options->save_project,
                      "Write the options given as a project file (.json)");
  command
      ->add_option("-o,--output", options->outputs,
                   "What to write (repeatable): an image (.png, .exr, .pam, .f32), an image "
                   "sequence (frame_%04d.png) or a video (.mov ProRes 4444 with alpha, .webm "
                   "VP9 with alpha, .mp4 H.264 over --background, .gif); see the README")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  command->callback([options, command] {
    RenderOptions given = *options;
    for (const char* name : {"layer", "fps", "frame", "time", "frames", "start", "duration",
                             "layer-offset", "depth", "downsample", "path", "tempo-map",
                             "background", "jobs", "threads", "max-memory", "output"}) {
      if (command->count(std::string("--") + name) > 0) given.given.insert(name);
    }
    RunRender(std::move(given));
  });
}

}  // namespace metronova_cli
