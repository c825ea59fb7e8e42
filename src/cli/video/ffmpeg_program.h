// ffmpeg and ffprobe, the programs behind video in and out: found on PATH, run as child
// processes (process/child_process.h). Video is for the Linux build; on Windows every call here
// raises an input Error saying so.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "cli/process/child_process.h"

namespace metronova_cli {

// Whether video can be read and written in this build at all.
bool VideoSupported();

// `program` ("ffmpeg", "ffprobe") found on PATH, or none.
std::optional<std::filesystem::path> FindProgram(const std::string& program);

// Raises an input Error naming `what` (e.g. "-o \"clip.mov\"") when `program` is not on PATH
// (or video is not supported by this build).
std::filesystem::path RequireProgram(const std::string& program, const std::string& what);

// How ffmpeg or ffprobe (`name`) is run: its messages kept for ErrorTail, the run's stall
// timeout; the caller adds pipes.
ChildOptions ToolOptions(const std::string& name);

// The last meaningful lines ffmpeg or ffprobe wrote to standard error, joined with "; ": its
// closing chatter ("Conversion failed!", "Exiting normally") left out; or why the command
// stopped it.
std::string ErrorTail(const ChildProcess& child, std::size_t max_lines = 3);

}  // namespace metronova_cli
