// Helpers of the command's unit tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

#include <unistd.h>

#include "refhost/error.h"

namespace cli_test {

// A folder of the test's own, removed with everything in it.
class ScratchFolder {
 public:
  ScratchFolder() {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "metronova_cli_" + std::string(info->test_suite_name()) + "_" +
                       info->name() + "_" + std::to_string(::getpid());
    for (char& c : name)
      if (c == '/') c = '_';
    path_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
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
