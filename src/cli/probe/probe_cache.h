// The module probe's memory of modules that passed: one small file per module in
// $XDG_CACHE_HOME/metronova/module-probe (or ~/.cache/metronova/module-probe;
// %LOCALAPPDATA%\metronova\module-probe on Windows), named by the XXH3-128 hash of the module's
// bytes and holding the module's size and modification time and this program's. An entry counts
// only when all of these match; the hash is computed afresh every time. Failures are never kept.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace metronova_cli {

class ProbeCache {
 public:
  // The entry for the module as it is now; none when there is no cache folder or the module or
  // this program cannot be read.
  explicit ProbeCache(const std::filesystem::path& module);

  // Whether the module is remembered as passed.
  bool Passed() const;
  // Remembers the module as passed, whole or not at all; quietly does nothing when it cannot.
  void RememberPassed() const;

 private:
  std::optional<std::filesystem::path> entry_;
  std::string text_;
};

}  // namespace metronova_cli
