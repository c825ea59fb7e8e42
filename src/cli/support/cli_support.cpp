/*
 * Finds things out from the platform (where the program lies, how much memory the machine has) and
 * turns values and lists into message text. ModuleToLoad falls back on DefaultModulePath when no
 * module was named, and ThrowOnViolations folds its list through Joined into a single error. The
 * functions share no state and can be called in any order.
 */
#include "cli/support/cli_support.h"

#include <cstdio>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "refhost/error.h"

namespace metronova_cli {

std::filesystem::path DefaultModulePath() {
#if defined(_WIN32)
  wchar_t buffer[32768];
  // GetModuleFileNameW returns 0 on failure and the full buffer size when the path was cut short,
  // so both count as not knowing the path.
  const DWORD length = GetModuleFileNameW(nullptr, buffer, DWORD(std::size(buffer)));
  if (length == 0 || length == std::size(buffer)) {
    throw refhost::RuntimeError("cannot tell where this program lies, give --module");
  }
  return std::filesystem::path(std::wstring(buffer, length)).parent_path() / "ZT_Metronova.aex";
#else
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) throw refhost::RuntimeError("cannot tell where this program lies, give --module");
  return self.parent_path() / "ZT_Metronova.so";
#endif
}

std::filesystem::path ModuleToLoad(const std::string& given) {
  if (!given.empty()) return given;
  const std::filesystem::path path = DefaultModulePath();
  std::error_code ec;
  // symlink_status does not follow a link, so a dangling link counts as present and its path is
  // returned. With `ec` given it reports failure without throwing, and only not_found is turned
  // into the error here.
  const std::filesystem::file_status status = std::filesystem::symlink_status(path, ec);
  if (status.type() == std::filesystem::file_type::not_found) {
    throw refhost::InputError(
        "the module " + path.filename().string() + " is not beside this program (looked for \"" +
        path.string() + "\"); keep the program and the module in one folder, as the package " +
        "installs them, or give --module PATH");
  }
  return path;
}

uint64_t PhysicalMemoryBytes() {
#if defined(_WIN32)
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  return GlobalMemoryStatusEx(&status) ? uint64_t(status.ullTotalPhys) : 0;
#else
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGE_SIZE);
  // sysconf gives -1 for a value it cannot tell; testing both before the casts keeps that from
  // becoming a huge unsigned product.
  return pages > 0 && page_size > 0 ? uint64_t(pages) * uint64_t(page_size) : 0;
#endif
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "; ") + line;
  return text;
}

void ThrowOnViolations(const std::string& file, const std::vector<std::string>& violations) {
  if (!violations.empty()) {
    throw refhost::RuntimeError(file +
                                ": the module broke the host's rules: " + Joined(violations));
  }
}

std::string VersionText(uint32_t word) {
  // For example 525825 is (1 << 19) + (3 << 9) + 1, which gives "1.0.0 stage 3 build 1".
  return std::to_string((word >> 19) & 0x7) + "." + std::to_string((word >> 15) & 0xF) + "." +
         std::to_string((word >> 11) & 0xF) + " stage " + std::to_string((word >> 9) & 0x3) +
         " build " + std::to_string(word & 0x1FF);
}

std::string HexBytes(const unsigned char* data, size_t size, const char* separator) {
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    // Two digits and the terminating null: an unsigned char never needs more.
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", data[i]);
    if (i > 0) text += separator;
    text += digits;
  }
  return text;
}

}  // namespace metronova_cli
