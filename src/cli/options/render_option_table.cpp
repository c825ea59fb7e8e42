/*
 * Ties the name of each listed option to its project key, the forms a project and --save-project
 * use, its messages, and the place in RenderOptions where its text lives. No values are held here:
 * an entry's lambda receives a RenderOptions and returns an OptionSlot pointing into that same
 * object, so the slot is usable only while the object lives. Nothing is checked here either; texts
 * such as depth and fps are parsed later by ParseRenderSettings and BuildScene. The table is
 * constant, and FindProjectKey searches it by project key.
 */
#include "cli/options/render_option_table.h"

#include <iterator>

#include "cli/options/scene_options.h"

namespace metronova_cli {
namespace {

using Form = RenderOption::ProjectForm;
using Saved = RenderOption::SavedAs;

constexpr char kNumberText[] = "a number";

// Fields are filled by position, in the order RenderOption declares them, so inserting or moving a
// field there means changing the entries here. An omit_if text must equal the default in
// RenderOptions: if click_gain's default changed from "-6" and this did not, saving would leave
// out a -6 that then reads back as the new default. The help texts repeat defaults too. A null
// omit_if, as for depth, means the value is saved even at its default.
const RenderOption kRenderOptions[] = {
    {"layer", "layer", Form::kLayer, "a picture or video file, or a size WxH", Saved::kLayer,
     nullptr, false, [](RenderOptions& o) { return OptionSlot{&o.scene.layer}; }, nullptr},
    {"fps", "fps", Form::kNumberOrText, "a rate such as 24, 29.97 or \"30000/1001\"",
     Saved::kNumber, nullptr, false, [](RenderOptions& o) { return OptionSlot{&o.scene.fps}; },
     nullptr},
    {"frame", "frame", Form::kNumberOrText, kNumberText, Saved::kNumber, nullptr, true,
     [](RenderOptions& o) {
       // The first pointer is null for an option that may be absent, because Get and Set use text
       // whenever it is non-null and reach maybe only otherwise. Exactly one of the two must be
       // set.
       return OptionSlot{nullptr, &o.scene.frame};
     },
     nullptr},
    {"time", "time", Form::kNumberOrText, kNumberText, Saved::kNumber, nullptr, true,
     [](RenderOptions& o) {
       return OptionSlot{nullptr, &o.scene.time};
     },
     nullptr},
    {"frames", "frames", Form::kFrameRange,
     "\"A..B\" or [A, B], whole frame numbers, or \"all\"", Saved::kText,
     nullptr, true,
     [](RenderOptions& o) {
       return OptionSlot{nullptr, &o.frames};
     },
     "A range of frames A..B, both included (e.g. 0..95); \"all\": every frame of a video "
     "--layer, at the render's rate"},
    {"start", "start", Form::kNumberOrText, kNumberText, Saved::kNumber, nullptr, true,
     [](RenderOptions& o) {
       return OptionSlot{nullptr, &o.start};
     },
     "The range's start in seconds (default 0)"},
    {"duration", "duration", Form::kNumberOrText, kNumberText, Saved::kNumber, nullptr, true,
     [](RenderOptions& o) {
       return OptionSlot{nullptr, &o.duration};
     },
     "The range's length in seconds, at --fps"},
    {"layer-offset", "layer_offset", Form::kNumberOrText, "seconds", Saved::kNumber, "0", false,
     [](RenderOptions& o) { return OptionSlot{&o.scene.layer_offset}; }, nullptr},
    {"depth", "depth", Form::kNumberOrText, "8, 16 or 32", Saved::kNumber, nullptr, false,
     [](RenderOptions& o) { return OptionSlot{&o.depth}; },
     "Bits per channel of the output: 8, 16 or 32 (default 8)"},
    {"downsample", "downsample", Form::kText, "\"N/D\" or \"N/D,N/D\"", Saved::kText, "1/1", false,
     [](RenderOptions& o) { return OptionSlot{&o.downsample}; }, kDownsampleHelp},
    {"path", "path", Form::kText, "\"smart\" or \"legacy\"", Saved::kText, "smart", false,
     [](RenderOptions& o) { return OptionSlot{&o.path}; },
     "Render path: smart or legacy (default smart)"},
    {"tempo-map", "tempo_map", Form::kFileName, "a MIDI, CSV or sound file", Saved::kFileName,
     nullptr, false,
     [](RenderOptions& o) {
       return OptionSlot{nullptr, &o.scene.tempo_map};
     },
     nullptr},
    {"beats-per-bar", "beats_per_bar", Form::kNumberOrText, "a whole number", Saved::kNumber,
     nullptr, false,
     [](RenderOptions& o) {
       // Absent is different from any number: BuildScene then keeps the meter that the tempo map
       // brought.
       return OptionSlot{nullptr, &o.scene.beats_per_bar};
     },
     nullptr},
    {"background", "background", Form::kText, "\"#RRGGBB\" or \"R,G,B\"", Saved::kText, "black",
     false, [](RenderOptions& o) { return OptionSlot{&o.background}; },
     "What an .mp4 is composited over, under the input layer: #RRGGBB, R,G,B, black or white "
     "(default black)"},
    {"exr", "exr", Form::kText, "\"float\" or \"half\"", Saved::kText, "float", false,
     [](RenderOptions& o) { return OptionSlot{&o.exr}; },
     "The channels of an .exr output: float (32-bit) or half (16-bit floats, half the size) "
     "(default float)"},
    {"audio", "audio", Form::kFileName, "a sound file", Saved::kFileName, nullptr, false,
     [](RenderOptions& o) {
       return OptionSlot{nullptr, &o.audio};
     },
     "A song (any sound ffmpeg decodes: .wav, .flac, .mp3, .m4a, .ogg, a video's sound) for every "
     "video output, its time 0 at the composition's time 0, cut to the clip"},
    {"click-gain", "click_gain", Form::kNumberOrText, "decibels", Saved::kNumber, "-6", false,
     [](RenderOptions& o) { return OptionSlot{&o.click_gain}; },
     "The click's loudness, its peak in dB against full scale, -60 to 0 (default -6)"},
    {"jobs", "jobs", Form::kNumberOrText, "a whole number", Saved::kNumber, nullptr, false,
     [](RenderOptions& o) {
       // ParseJobs turns an absent value into 0, the same result as a given "0".
       return OptionSlot{nullptr, &o.jobs};
     },
     "Frames rendered at once, 0 to 256 (default 0: one per core)"},
    {"threads", "threads", Form::kNumberOrText, "a whole number", Saved::kNumber, "0", false,
     [](RenderOptions& o) { return OptionSlot{&o.threads}; },
     "Worker threads of the host's pixel loop, 0 to 64 (default 0: the cores the frame jobs "
     "leave)"},
    {"max-memory", "max_memory", Form::kNumberOrText, "a size such as \"8G\"", Saved::kText, "",
     false, [](RenderOptions& o) { return OptionSlot{&o.max_memory}; },
     "The most memory the frame's pixels may take, e.g. 8G or 512M; a larger frame is refused "
     "before it is rendered (default: half the machine's memory)"},
    {"child-timeout", "child_timeout", Form::kNumberOrText, "seconds", Saved::kNumber, "60", false,
     [](RenderOptions& o) { return OptionSlot{&o.child_timeout}; },
     "Seconds ffmpeg or ffprobe may go without progress (reading frames, writing them, "
     "answering) before it is stopped and the render fails (default 60)"},
};

}  // namespace

// The span points at the static array, so it stays valid for the whole run.
std::span<const RenderOption> RenderOptionTable() { return kRenderOptions; }

// Compares whole keys with their case, and project keys use underscores: "layer_offset" finds its
// entry, while the command line's "layer-offset" gives null. The pointer refers into the static
// table, so callers do not own it.
const RenderOption* FindProjectKey(const std::string& key) {
  for (const RenderOption& option : kRenderOptions)
    if (key == option.project_key) return &option;
  return nullptr;
}

}  // namespace metronova_cli
