// ffmpeg and ffprobe, the programs behind video in and out: found on PATH (on Windows
// ffmpeg.exe and ffprobe.exe), run as child processes (process/child_process.h).
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "cli/process/child_process.h"

namespace metronova_cli {

// `program` ("ffmpeg", "ffprobe") found on PATH, or none.
std::optional<std::filesystem::path> FindProgram(const std::string& program);

// Raises an input Error naming `what` (e.g. "-o \"clip.mov\"") when `program` is not on PATH.
std::filesystem::path RequireProgram(const std::string& program, const std::string& what);

// --ffmpeg: ffmpeg and ffprobe are looked for in `folder` before PATH (PATH of this process
// gets it first). Raises an input Error naming --ffmpeg when the folder holds no ffmpeg.
void UseProgramsFrom(const std::filesystem::path& folder);

// How ffmpeg or ffprobe (`name`) is run: its messages kept for ErrorTail, the run's stall
// timeout; the caller adds pipes.
ChildOptions ToolOptions(const std::string& name);

// The last meaningful lines ffmpeg or ffprobe wrote to standard error, joined with "; ": its
// closing chatter ("Conversion failed!", "Exiting normally") left out; or why the command
// stopped it.
std::string ErrorTail(const ChildProcess& child, std::size_t max_lines = 3);

// "ffmpeg failed (exit status 1): " and its error tail; for a child the command stopped, whose
// status says only how it was ended, "ffmpeg failed: it made no progress ...".
std::string FfmpegFailure(const ChildProcess& child, int status);

}  // namespace metronova_cli
