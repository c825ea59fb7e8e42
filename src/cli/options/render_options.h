// The options of `metronova render` as given, before they are checked: from the command line,
// with what a --project file holds filled in where the command line is silent.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cli/options/scene_options.h"

namespace metronova_cli {

struct RenderOptions {
  SceneOptions scene;
  std::string depth = "8";
  std::string downsample = "1/1";
  std::string path = "smart";
  std::vector<std::string> outputs;
  std::string threads = "0";
  std::string max_memory;               // empty: half the machine's memory
  std::optional<std::string> frames;    // "A..B"
  std::optional<std::string> start;     // seconds
  std::optional<std::string> duration;  // seconds
  std::optional<std::string> jobs;      // none: one per core
  std::string background = "black";
  std::string exr = "float";  // an OpenEXR output's channel type
  std::optional<std::string> audio;  // a sound file muxed into the videos
  bool click = false;                // a metronome click on the dial's beats
  std::string click_gain = "-6";     // dB
  std::string child_timeout = "60";  // seconds
  bool quiet = false;
  std::optional<std::string> ffmpeg;        // a folder holding ffmpeg and ffprobe, before PATH
  std::optional<std::string> project;       // a file to read options from
  std::optional<std::string> save_project;  // a file to write the options to

  // The long names of the options given on the command line ("fps", "set", ...), which a
  // project file does not override.
  std::set<std::string> given;
};

}  // namespace metronova_cli
