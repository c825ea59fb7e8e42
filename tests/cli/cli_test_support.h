// Helpers of the command's unit tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <system_error>

#include <stdlib.h>

#include "refhost/error.h"

namespace cli_test {

// A folder of the test's own (a fresh name from mkdtemp), removed with everything in it.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string name = (std::filesystem::temp_directory_path() / "metronova_cli_XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("no scratch folder: " + name);
    path_ = name;
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The message of the input Error `run` raises; fails the test when it raises none or another.
inline std::string InputErrorOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const refhost::Error& e) {
    EXPECT_EQ(e.kind(), refhost::Error::Kind::kInput) << e.what();
    return e.what();
  }
  ADD_FAILURE() << "no error raised";
  return {};
}

}  // namespace cli_test
