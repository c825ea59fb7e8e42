// Helpers for the host tests: running a command and capturing what it prints, reading and
// writing files, and making damaged copies of a module.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace host_test {

inline const std::filesystem::path kModulePath = METRONOVA_MODULE_PATH;
inline const std::filesystem::path kCliPath = METRONOVA_CLI_PATH;
// Empty when this build has no Windows build tree beside it.
inline const std::filesystem::path kWindowsBuildDir = METRONOVA_WINDOWS_BUILD_DIR;

using Bytes = std::vector<uint8_t>;

inline Bytes ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every offset where `needle` occurs in `haystack`.
inline std::vector<size_t> FindAll(const Bytes& haystack, const Bytes& needle) {
  std::vector<size_t> found;
  auto at = haystack.begin();
  while ((at = std::search(at, haystack.end(), needle.begin(), needle.end())) != haystack.end()) {
    found.push_back(size_t(at - haystack.begin()));
    ++at;
  }
  return found;
}

inline Bytes Ascii(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A directory of its own for one test, removed afterwards.
class TempDir {
 public:
  TempDir() {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "metronova_" + std::string(info->test_suite_name()) + "_" + info->name() +
                       "_" + std::to_string(::getpid());
    std::replace(name.begin(), name.end(), '/', '_');  // parameterized tests have slashes
    path_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

struct RunResult {
  int status = -1;  // exit status, or -1 when the command did not exit normally
  std::string out;
  std::string err;
};

inline std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// True when the command line runs its program under wine: "wine" is its first word after any
// NAME=VALUE settings.
inline bool RunsUnderWine(const std::string& command_line) {
  size_t at = 0;
  for (;;) {
    const size_t end = command_line.find(' ', at);
    const std::string word = command_line.substr(at, end == std::string::npos ? end : end - at);
    if (word == "wine") return true;
    if (word.find('=') == std::string::npos || end == std::string::npos) return false;
    at = end + 1;
  }
}

// Runs a shell command line, capturing its standard output and error through files in `dir`.
//
// Now and then wine ends a run at once with exit status 1, the program having printed nothing:
// seen once on CI and twice in some 300 runs of the wine tests here, never on demand. The
// command prints one line on every failure of its own, so such a run is wine's: it is made once
// more, and said on standard error, so that it shows in the test log.
inline RunResult Run(const std::string& command_line, const std::filesystem::path& dir) {
  const auto out = dir / "stdout.txt";
  const auto err = dir / "stderr.txt";
  const std::string full = command_line + " >" + Quote(out.string()) + " 2>" + Quote(err.string());
  RunResult result;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int raw = std::system(full.c_str());
    result.status = (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
    result.out = ReadText(out);
    result.err = ReadText(err);
    const bool silent_wine_failure = result.status == 1 && result.out.empty() &&
                                     result.err.empty() && RunsUnderWine(command_line);
    if (!silent_wine_failure) break;
    std::cerr << "note: wine ended this run with status 1 and printed nothing; running it again: "
              << command_line << "\n";
  }
  return result;
}

}  // namespace host_test
