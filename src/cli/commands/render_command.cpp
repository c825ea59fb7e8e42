// metronova render [scene options] [--layer FILE] [--depth] [--downsample] [--path]
// [--threads] [--max-memory] [--frames A..B | --start T --duration D] [--jobs N] [--project F]
// -o OUT...: one frame or a range of frames of the effect rendered through the reference host and
// written to an image file, an image sequence or a video.
//
// The render is a row of stages, each in its own home: options (options/render_settings.h) ->
// outputs created and checked (outputs/output.h) -> scene and frames (render/clip_input.h) ->
// memory budget (render/memory_budget.h) -> host (OpenScene) -> jobs (render/job_split.h) ->
// frames rendered into the outputs (render/render_outputs.h) -> report.
#include <atomic>
#include <cmath>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands/commands.h"
#include "cli/images/image_io.h"
#include "cli/inspect/built_in_module.h"
#include "cli/inspect/dial_beats.h"
#include "cli/options/project_file.h"
#include "cli/options/render_option_table.h"
#include "cli/options/render_options.h"
#include "cli/options/render_settings.h"
#include "cli/options/scene_options.h"
#include "cli/options/tempo_map_option.h"
#include "cli/process/child_process.h"
#include "cli/process/interruption.h"
#include "cli/render/clip_audio.h"
#include "cli/render/clip_input.h"
#include "cli/render/frame_check.h"
#include "cli/render/job_split.h"
#include "cli/render/memory_budget.h"
#include "cli/render/progress_line.h"
#include "cli/render/render_outputs.h"
#include "cli/scene/open_scene.h"
#include "cli/video/ffmpeg_program.h"
#include "refhost/error.h"
#include "refhost/render.h"
#include "tempomap/beat_clock.h"

namespace metronova_cli {
namespace {

// Every -o, each checked as it is created, before anything is read or rendered.
Outputs CreateOutputs(const std::vector<std::string>& names, const RenderSettings& settings) {
  Outputs outputs;
  for (const std::string& name : names)
    outputs.push_back(CreateOutput(name, settings.background, settings.images));
  return outputs;
}

// The frame's settings but its time and its layer.
refhost::FrameSettings FrameSettingsOf(const RenderSettings& settings, const Scene& scene) {
  refhost::FrameSettings frame;
  frame.faults = settings.faults;
  frame.path = settings.path;
  frame.depth = settings.depth;
  frame.in_data = scene.InData();
  frame.in_data.downsample_x = settings.downsample_x;
  frame.in_data.downsample_y = settings.downsample_y;
  return frame;
}

// Holds the frame to the memory budget: a picture layer is refused by its size before its pixels
// are read (and gives the frame its size); returns it, or null for a layer that is not a picture.
std::unique_ptr<refhost::World> LayerWithinBudget(const std::string& layer, ClipInput& input,
                                                  refhost::FrameSettings& frame,
                                                  const MemoryLimit& limit) {
  if (!input.layer_is_picture) {
    CheckFrameMemory(frame, input.footage ? layer : "", limit);
    return nullptr;
  }
  auto picture = ReadLayerImage(layer, frame.depth, [&](A_long width, A_long height) {
    frame.in_data.width = width;
    frame.in_data.height = height;
    CheckFrameMemory(frame, layer, limit);
  });
  input.scene.layer_width = picture->width();
  input.scene.layer_height = picture->height();
  return picture;
}

void StartOutputs(Outputs& outputs, ClipInput& input, const refhost::FrameSettings& frame) {
  const FrameShape shape{
      refhost::DownsampledExtent(frame.in_data.width, frame.in_data.downsample_x),
      refhost::DownsampledExtent(frame.in_data.height, frame.in_data.downsample_y), frame.depth};
  // The footage's first frame decoded before any output is started.
  if (input.footage) input.footage->Start(input.shape.rate, frame.depth);
  for (auto& output : outputs) output->Start(shape);
}

// The depth the host gives the effect: one it did not declare is rendered at 8 bits, as the real
// host does, with a note; a picture layer is then read again at 8 bits.
void SettleRenderDepth(const refhost::Host& host, const std::string& layer, ClipInput& input,
                       refhost::FrameSettings& frame, const MemoryLimit& limit,
                       std::unique_ptr<refhost::World>& picture) {
  const refhost::Depth given = refhost::EffectRenderDepth(host.property_list(), frame.depth);
  if (given == frame.depth) return;
  std::cerr << "metronova: note: the module does not declare " << refhost::DepthName(frame.depth)
            << " color in its global flags; rendered at " << refhost::DepthName(given)
            << ", as the host renders it\n";
  frame.depth = given;
  if (picture) picture = LayerWithinBudget(layer, input, frame, limit);
}

// The click on the beats the dial shows over the clip, as the effect counts them on each frame.
// With a tempo map, a beat the dial shows within a frame of the map's exact time is clicked at
// that time: the dial's count is exact on the frames, and the map says where between them.
void AddDialClick(ClipSound& sound, refhost::Host& host, const ClipInput& input,
                  const SceneOptions& scene, double gain_db) {
  RequireBuiltInModule(ModulePathOf(scene), "render --click");
  const double start = ClipLayerStart(input);
  const A_long step = input.scene.time_step;
  const A_u_long scale = input.scene.time_scale;
  const double frame_seconds = double(step) / double(scale);
  std::optional<tempomap::BeatClock> clock;
  double song_start = 0;
  if (input.scene.tempo_map) {
    clock.emplace(*input.scene.tempo_map);
    song_start = SongStartInLayerTime(host, step, scale);
  }
  std::vector<ClickBeat> clicks;
  for (const DialBeat& beat :
       DialBeatsInClip(host, input.scene.InData(), input.shape.first, input.shape.count)) {
    double time = beat.layer_time;
    if (clock && beat.beat >= 0) {
      const double exact = song_start + clock->SecondsOfBeat(double(beat.beat));
      if (std::fabs(exact - time) < frame_seconds) time = exact;
    }
    clicks.push_back({time - start, beat.bar_start});
  }
  sound.AddClick(clicks, gain_db);
}

void Report(const Outputs& outputs, const std::vector<std::string>& replaced,
            const std::string& what, const ClipInput& input, const std::string& layer) {
  for (std::size_t i = 0; i < outputs.size(); ++i)
    std::cout << outputs[i]->Describe(what) << replaced[i] << "\n";
  if (input.footage && input.footage->ended_after()) {
    std::cerr << "metronova: note: --layer \"" << layer << "\" ended after "
              << *input.footage->ended_after() << " frames; later frames had a transparent layer\n";
  }
  std::cout.flush();
}

void RunRenderChecked(RenderOptions options) {
  const RenderOptions as_given = options;
  // --save-project without -o on the command line only saves, whatever the project names.
  if (options.save_project && options.given.count("output") == 0) options.outputs.clear();
  const RenderSettings settings = ParseRenderSettings(options);
  if (options.ffmpeg) UseProgramsFrom(*options.ffmpeg);
  SetToolStallTimeout(settings.child_timeout);  // before ffprobe reads footage
  Outputs outputs = CreateOutputs(options.outputs, settings);
  ClipInput input = PrepareClip(options);
  for (auto& output : outputs) output->Check(input.shape);
  // An existing file under an output's name is replaced, and its summary line says so.
  std::vector<std::string> replaced;
  for (const std::string& name : options.outputs) replaced.push_back(ReplacedNote(name, input.shape));
  const std::unique_ptr<ClipSound> sound =
      PrepareClipSound(settings, input, outputs, options.outputs);

  refhost::FrameSettings frame = FrameSettingsOf(settings, input.scene);
  const std::string& layer_name = options.scene.layer;
  auto picture = LayerWithinBudget(layer_name, input, frame, settings.memory);

  std::unique_ptr<refhost::Host> host = OpenScene(options.scene, input.scene);
  SettleRenderDepth(*host, layer_name, input, frame, settings.memory, picture);
  if (options.save_project) {
    SaveProjectFile(*options.save_project, as_given);
    if (outputs.empty()) {
      std::cout << "wrote " << *options.save_project << "\n";
      return;
    }
  }
  JobSplit split = SplitJobs(settings.jobs_asked, settings.threads, input.shape.count,
                             settings.faults_given, Cores());
  // The whole run within --max-memory: fewer jobs when the budget holds fewer, said once.
  int video_outputs = 0;
  for (const auto& output : outputs) video_outputs += output->InOrder() ? 1 : 0;
  const int fitting = JobsWithinMemory(frame, picture != nullptr, input.footage != nullptr,
                                       video_outputs, split.jobs, settings.memory);
  if (fitting < split.jobs) {
    std::cerr << "metronova: note: " << settings.memory.text << " holds " << fitting
              << (fitting == 1 ? " frame job" : " frame jobs") << " at once, not " << split.jobs
              << "; rendering with " << fitting << "\n";
    split = SplitJobs(fitting, settings.threads, input.shape.count, settings.faults_given, Cores());
  }
  host->workers().SetThreads(split.pool_threads);
  if (sound) {
    if (settings.click) AddDialClick(*sound, *host, input, options.scene, settings.click_gain_db);
    for (auto& output : outputs) {
      if (output->CarriesSound()) output->TakeSound(*sound);
    }
  }
  StartOutputs(outputs, input, frame);

  std::atomic<A_long> written_width{0}, written_height{0};
  ProgressLine progress(input.shape.count, options.quiet || input.shape.count == 1);
  ClipPlan plan;
  plan.settings = frame;
  plan.first = input.shape.first;
  plan.count = input.shape.count;
  plan.time_of = input.time_of;
  plan.picture = picture.get();
  plan.footage = input.footage.get();
  plan.jobs = split.jobs;
  plan.move_panel_time = split.jobs == 1;
  plan.progress = &progress;
  plan.check = [&](const refhost::FrameReport& report, long long number) {
    CheckReport(report, settings.path,
                input.is_range ? "frame " + std::to_string(number) + ": " : "");
    written_width = report.output->width();
    written_height = report.output->height();
  };
  RenderIntoOutputs(*host, std::move(plan), outputs);

  Report(outputs, replaced,
         std::to_string(written_width) + "x" + std::to_string(written_height) + ", " +
             refhost::DepthName(frame.depth) + ", " + refhost::RenderPathName(settings.path) +
             " path",
         input, layer_name);
}

void RunRender(RenderOptions options) {
  InstallInterruptHandlers();
  ProjectOrigins origins;
  try {
    if (options.project) origins = ApplyProjectFile(*options.project, options);
    RunRenderChecked(std::move(options));
  } catch (const OptionError& e) {
    if (const auto explained = origins.Explain(e)) throw refhost::InputError(*explained);
    throw;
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
  for (const RenderOption& option : RenderOptionTable()) {
    if (option.help == nullptr) continue;  // a scene option, added above
    const OptionSlot slot = option.slot(*options);
    const std::string flag = std::string("--") + option.name;
    if (slot.text != nullptr) command->add_option(flag, *slot.text, option.help);
    else command->add_option(flag, *slot.maybe, option.help);
  }
  command->add_flag("--click", options->click,
                    "A metronome click on the dial's beats in every video and -o click.wav: a "
                    "tick on each beat, higher on a bar's first; over --audio at --click-gain");
  command->add_flag("-q,--quiet", options->quiet, "No progress line on the terminal");
  command->add_option("--ffmpeg", options->ffmpeg,
                      "A folder holding ffmpeg and ffprobe, looked in before PATH");
  command->add_option("--project", options->project,
                      "A project file (.json) holding options; the command line overrides it");
  command->add_option("--save-project", options->save_project,
                      "Write the options given as a project file (.json)");
  command
      ->add_option("-o,--output", options->outputs,
                   "What to write (repeatable): an image (.png, .exr, .pam, .f32), an image "
                   "sequence (frame_%04d.png), a video (.mov ProRes 4444 with alpha, .webm "
                   "VP9 with alpha, .mp4 H.264 over --background, .gif) or the click alone "
                   "(.wav); see the README")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  command->callback([options, command] {
    RenderOptions given = *options;
    for (const RenderOption& option : RenderOptionTable()) {
      if (command->count(std::string("--") + option.name) > 0) given.given.insert(option.name);
    }
    if (command->count("--output") > 0) given.given.insert("output");
    RunRender(std::move(given));
  });
}

}  // namespace metronova_cli
