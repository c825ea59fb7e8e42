/*
 * Locates ffmpeg and ffprobe, sets the options they run with and words their failures.
 * UseProgramsFrom puts a folder at the front of this process's PATH, and FindProgram reads PATH
 * afresh on each call, so the folder must be set before the programs are looked up. After a run,
 * FfmpegFailure builds its message from the child's stop reason or from the tail of its error
 * text.
 */
#include "cli/video/ffmpeg_program.h"

#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include "cli/options/option_error.h"
#include "cli/support/message_line.h"
#include "refhost/error.h"

namespace metronova_cli {

namespace fs = std::filesystem;
using refhost::InputError;

#if defined(_WIN32)

// PATH's folders, split at ';', each possibly in quotes; `program` with ".exe", as a user types
// it in a console.
std::optional<fs::path> FindProgram(const std::string& program) {
  // The wide form keeps folder names that the narrow code page cannot hold.
  const wchar_t* path = _wgetenv(L"PATH");
  std::wstring_view rest = path != nullptr ? path : L"";
  const fs::path name = fs::path(program + ".exe");
  while (!rest.empty()) {
    const std::size_t semicolon = rest.find(L';');
    std::wstring folder(rest.substr(0, semicolon));
    // The length check keeps a lone quote from counting as both the opening and the closing one.
    if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"') {
      folder = folder.substr(1, folder.size() - 2);
    }
    // Empty elements, as in "a;;b", are skipped here, while the other branch takes them as the
    // current folder.
    if (!folder.empty()) {
      const fs::path candidate = fs::path(folder) / name;
      std::error_code ec;
      if (fs::is_regular_file(candidate, ec)) return candidate;
    }
    if (semicolon == std::wstring_view::npos) break;
    rest.remove_prefix(semicolon + 1);
  }
  return std::nullopt;
}

fs::path RequireProgram(const std::string& program, const std::string& what) {
  if (auto found = FindProgram(program)) return *found;
  throw InputError(what + ": needs " + program + ".exe, which is not on PATH (install ffmpeg " +
                   "for Windows and add its bin folder to PATH)");
}

#else

std::optional<fs::path> FindProgram(const std::string& program) {
  const char* path = std::getenv("PATH");
  // An unset or empty PATH falls back to the usual system folders.
  std::string_view rest = path != nullptr && *path != '\0' ? path : "/usr/local/bin:/usr/bin:/bin";
  for (;;) {
    const std::size_t colon = rest.find(':');
    const std::string_view folder = rest.substr(0, colon);
    const fs::path candidate = fs::path(folder.empty() ? "." : std::string(folder)) / program;
    std::error_code ec;
    // A file without execute permission is passed over and the search goes on to later folders.
    if (fs::is_regular_file(candidate, ec) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

fs::path RequireProgram(const std::string& program, const std::string& what) {
  if (auto found = FindProgram(program)) return *found;
  throw InputError(what + ": needs " + program + ", which is not on PATH (install the ffmpeg " +
                   "package)");
}

#endif

void UseProgramsFrom(const fs::path& folder) {
#if defined(_WIN32)
  const fs::path ffmpeg = folder / "ffmpeg.exe";
  constexpr wchar_t kSeparator = L';';
#else
  const fs::path ffmpeg = folder / "ffmpeg";
  constexpr char kSeparator = ':';
#endif
  std::error_code ec;
  // The folder is tested before the program in it, so that a mistyped folder gets its own message.
  if (!fs::is_directory(folder, ec)) {
    throw OptionError("--ffmpeg", folder.string(), "no such folder");
  }
  if (!fs::is_regular_file(ffmpeg, ec)) {
    throw OptionError("--ffmpeg", folder.string(),
                      "the folder holds no " + ffmpeg.filename().string());
  }
  // Absolute, so that a later change of folder cannot move it.
  const fs::path::string_type first = fs::absolute(folder, ec).native();
#if defined(_WIN32)
  const wchar_t* path = _wgetenv(L"PATH");
  // The separator is added only when something follows it, which avoids an empty last element.
  const std::wstring value =
      first +
      (path != nullptr && *path != L'\0' ? std::wstring(1, kSeparator) + path : std::wstring());
  _wputenv_s(L"PATH", value.c_str());
#else
  const char* path = std::getenv("PATH");
  // The fallback folders are written out here because PATH will no longer be empty afterwards, and
  // FindProgram would then stop using its own fallback. The old value is copied into the string
  // before setenv, which may invalidate the pointer from getenv.
  const std::string value =
      first + std::string(1, kSeparator) +
      (path != nullptr && *path != '\0' ? path : "/usr/local/bin:/usr/bin:/bin");
  setenv("PATH", value.c_str(), 1);
#endif
}

ChildOptions ToolOptions(const std::string& name) {
  ChildOptions options;
  options.name = name;
  // ErrorTail depends on this: it reads the text kept here after the run.
  options.keep_errors = true;
  options.stall_timeout = ToolStallTimeout();
  return options;
}

std::string ErrorTail(const ChildProcess& child, std::size_t max_lines) {
  // For a stopped child the reason replaces its own messages, which need not explain the stop.
  if (!child.StopReason().empty()) {
    return "it " + child.StopReason() + " and was stopped (--child-timeout sets how long it " +
           "may wait)";
  }
  const std::string text = child.ErrorText();
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    // A carriage return ends a line too, so text rewritten in place is split into its separate
    // states.
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    const bool noise = line.empty() || line.rfind("Conversion failed", 0) == 0 ||
                       line.rfind("Exiting normally", 0) == 0;
    if (!noise) lines.push_back(Excerpt(line));  // a line may be a whole flood
    start = end + 1;
  }
  // Dropping from the front keeps the latest lines: of five with a limit of three, the last three
  // stay.
  if (lines.size() > max_lines) lines.erase(lines.begin(), lines.end() - long(max_lines));
  std::string joined;
  for (const std::string& line : lines) joined += (joined.empty() ? "" : "; ") + line;
  return joined;
}

std::string FfmpegFailure(const ChildProcess& child, int status) {
  const std::string tail = ErrorTail(child);
  // The status appears only if the child ended by itself. With status 1 and no messages the whole
  // text is "ffmpeg failed (exit status 1)", without a colon.
  const std::string head = child.StopReason().empty()
                               ? "ffmpeg failed (exit status " + std::to_string(status) + ")"
                               : std::string("ffmpeg failed");
  return head + (tail.empty() ? std::string() : ": " + tail);
}

}  // namespace metronova_cli
