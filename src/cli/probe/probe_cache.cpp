#include "cli/probe/probe_cache.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "cli/process/child_process.h"
#include "cli/support/input_file.h"

namespace metronova_cli {
namespace {

struct Identity {
  uint64_t size = 0;
  long long mtime = 0;  // in the file clock's ticks
};

std::optional<Identity> IdentityOf(const std::filesystem::path& path) {
  std::error_code ec;
  Identity id;
  id.size = std::filesystem::file_size(path, ec);
  if (ec) return std::nullopt;
  const auto time = std::filesystem::last_write_time(path, ec);
  if (ec) return std::nullopt;
  id.mtime = static_cast<long long>(time.time_since_epoch().count());
  return id;
}

// The XXH3-128 hash of the file's bytes in hexadecimal, read a piece at a time.
std::optional<std::string> ContentHash(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> state(XXH3_createState(),
                                                                 &XXH3_freeState);
  if (!state || XXH3_128bits_reset(state.get()) != XXH_OK) return std::nullopt;
  std::vector<char> buffer(1 << 20);
  while (in) {
    in.read(buffer.data(), std::streamsize(buffer.size()));
    if (in.gcount() > 0) XXH3_128bits_update(state.get(), buffer.data(), size_t(in.gcount()));
  }
  if (in.bad()) return std::nullopt;
  const XXH128_hash_t hash = XXH3_128bits_digest(state.get());
  char text[33];
  std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(hash.high64),
                static_cast<unsigned long long>(hash.low64));
  return std::string(text);
}

// The cache's folder: a folder of our own under a base the user's environment names. The base
// must already be a folder this program may write into; it is never created (a missing HOME
// means no cache, not a new HOME).
std::optional<std::filesystem::path> CacheDirectory() {
  std::filesystem::path base, own;
#if defined(_WIN32)
  const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
  if (local == nullptr || *local == 0) return std::nullopt;
  base = local;
  own = std::filesystem::path("metronova") / "module-probe";
#else
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  if (xdg != nullptr && xdg[0] == '/') {
    base = xdg;
    own = std::filesystem::path("metronova") / "module-probe";
  } else if (home != nullptr && home[0] == '/') {
    base = home;
    own = std::filesystem::path(".cache") / "metronova" / "module-probe";
  } else {
    return std::nullopt;
  }
#endif
  std::error_code ec;
  if (!std::filesystem::is_directory(base, ec)) return std::nullopt;
#if !defined(_WIN32)
  if (access(base.c_str(), W_OK | X_OK) != 0) return std::nullopt;
#endif
  return base / own;
}

// What a passed verdict's entry holds: the module's and this program's identities.
std::optional<std::string> EntryText(const Identity& module) {
  const auto program = IdentityOf(RunningProgram());
  if (!program) return std::nullopt;
  return "metronova module probe 1\nmodule " + std::to_string(module.size) + " " +
         std::to_string(module.mtime) + "\nprogram " + std::to_string(program->size) + " " +
         std::to_string(program->mtime) + "\n";
}

bool CachedAsPassed(const std::filesystem::path& entry, const std::string& text) {
  try {
    return ReadInputFile(entry, InputKind::kProbeRecord) == text;
  } catch (const InputFileError&) {
    return false;  // no entry, or not one this program wrote: probe again
  }
}

// Written beside the entry and renamed into place, so a reader sees all of it or none.
void WriteEntry(const std::filesystem::path& entry, const std::string& text) {
  std::error_code ec;
  std::filesystem::create_directories(entry.parent_path(), ec);
  if (ec) return;
#if defined(_WIN32)
  const unsigned long pid = GetCurrentProcessId();
#else
  const unsigned long pid = static_cast<unsigned long>(::getpid());
#endif
  std::filesystem::path temporary = entry;
  // Appended piece by piece: a chain of + draws a false -Wrestrict from GCC 12 at -O3.
  temporary += ".";
  temporary += std::to_string(pid);
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) {
      std::filesystem::remove(temporary, ec);
      return;
    }
  }
  std::filesystem::rename(temporary, entry, ec);
  if (ec) std::filesystem::remove(temporary, ec);
}

}  // namespace

ProbeCache::ProbeCache(const std::filesystem::path& module) {
  const auto directory = CacheDirectory();
  if (!directory) return;
  const auto identity = IdentityOf(module);
  const auto hash = ContentHash(module);
  if (!identity || !hash) return;
  const auto text = EntryText(*identity);
  if (!text) return;
  entry_ = *directory / (*hash + ".passed");
  text_ = *text;
}

bool ProbeCache::Passed() const { return entry_ && CachedAsPassed(*entry_, text_); }

void ProbeCache::RememberPassed() const {
  if (entry_) WriteEntry(*entry_, text_);
}

}  // namespace metronova_cli
