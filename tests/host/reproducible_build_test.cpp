// Two builds of one commit in different folders give the same module, byte for byte. The tests
// copy the sources elsewhere, as an unpacked source archive holds them (no build folder, no git
// metadata), build only the module there and compare it with this build's.
#include <gtest/gtest.h>

#include <algorithm>

#include "test_support.h"

namespace host_test {
namespace {

void CopySources(const std::filesystem::path& to) {
  std::filesystem::create_directories(to);
  for (const auto& entry : std::filesystem::directory_iterator(METRONOVA_SOURCE_DIR)) {
    const std::string name = entry.path().filename().string();
    if (name == "build" || name == ".git") continue;
    std::filesystem::copy(entry.path(), to / name, std::filesystem::copy_options::recursive);
  }
}

// Empty when the files are the same, else where they first differ.
std::string Difference(const std::filesystem::path& a, const std::filesystem::path& b) {
  const Bytes x = ReadBytes(a);
  const Bytes y = ReadBytes(b);
  if (x == y) return "";
  const auto [at, _] = std::mismatch(x.begin(), x.end(), y.begin(), y.end());
  return a.string() + " (" + std::to_string(x.size()) + " bytes) and " + b.string() + " (" +
         std::to_string(y.size()) + " bytes) first differ at offset " +
         std::to_string(at - x.begin());
}

// Runs the commands in `dir`, failing the test with their output when one fails.
void Build(const std::string& commands, const std::filesystem::path& sources,
           const std::filesystem::path& dir) {
  const RunResult r = host_test::Run("cd " + Quote(sources.string()) + " && " + commands, dir);
  const std::string tail = r.out.substr(r.out.size() - std::min<size_t>(r.out.size(), 4000));
  ASSERT_EQ(r.status, 0) << commands << "\n" << tail << r.err;
}

TEST(ReproducibleBuild, WindowsModuleIsTheSameBuiltInAnotherFolder) {
  const auto module = kWindowsBuildDir / "bin" / "ZT_Metronova.aex";
  if (kWindowsBuildDir.empty() || !std::filesystem::exists(module)) {
    GTEST_SKIP() << "no Windows build at " << kWindowsBuildDir;
  }
  TempDir dir;
  const auto sources = dir / "elsewhere";
  CopySources(sources);
  Build("cmake --preset windows && cmake --build --preset windows --target ZT_Metronova", sources,
        dir.path());
  EXPECT_EQ(Difference(sources / "build" / "windows" / "bin" / "ZT_Metronova.aex", module), "");
}

// With this build's type, whose debug information names source files too.
TEST(ReproducibleBuild, LinuxModuleIsTheSameBuiltInAnotherFolder) {
  if (std::string(METRONOVA_SANITIZE) != "") {
    // Sanitizer reports name source files by their full paths, which GCC does not map; such a
    // build is for finding faults, never shipped.
    GTEST_SKIP() << "a sanitizer build (" METRONOVA_SANITIZE ") holds its source folder's path";
  }
  TempDir dir;
  const auto sources = dir / "elsewhere";
  CopySources(sources);
  Build("cmake -S . -B build/again -G Ninja -DCMAKE_BUILD_TYPE=" METRONOVA_BUILD_TYPE
        " -DMETRONOVA_TESTS=OFF -DMETRONOVA_BENCH=OFF && "
        "cmake --build build/again --target ZT_Metronova",
        sources, dir.path());
  EXPECT_EQ(Difference(sources / "build" / "again" / "bin" / "ZT_Metronova.so", kModulePath), "");
}

}  // namespace
}  // namespace host_test
