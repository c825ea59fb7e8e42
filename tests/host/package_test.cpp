// What a release archive holds: the install rules that CPack packs, run into a folder of the
// test's own for the Linux build and, when there is one, the Windows build.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_support.h"

namespace {

using host_test::RunResult;
using host_test::TempDir;

// The build folder a program of it lies in (build/<preset>/bin/PROGRAM).
std::filesystem::path BuildDirOf(const std::filesystem::path& program) {
  return program.parent_path().parent_path();
}

RunResult Install(const std::filesystem::path& build_dir, const std::filesystem::path& into) {
  return host_test::Run(host_test::Quote(METRONOVA_CMAKE_COMMAND) + " --install " +
                            host_test::Quote(build_dir.string()) + " --prefix " +
                            host_test::Quote(into.string()),
                        into.parent_path());
}

bool EveryLineEndIsCrLf(const std::string& text) {
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
    if (at == 0 || text[at - 1] != '\r') return false;
  }
  return !text.empty();
}

TEST(Package, LinuxArchiveHoldsTheManualTheManPageAndCompletion) {
  if (std::string(METRONOVA_SANITIZE) != "") {
    GTEST_SKIP() << "sanitizer builds (" METRONOVA_SANITIZE ") make no manual";
  }
  TempDir dir;
  const RunResult r = Install(BuildDirOf(host_test::kCliPath), dir / "package");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::filesystem::path package = dir / "package";
  for (const char* name : {"metronova", "ZT_Metronova.so", "INSTALL.txt", "LICENSE", "NOTICE",
                           "MANUAL.html", "metronova.1", "metronova-completion.bash",
                           "docs/demo_frame.png", "docs/render_example.png"}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(package / name)) << name;
  }
  const std::string manual = host_test::ReadText(package / "MANUAL.html");
  EXPECT_NE(manual.find("<h2>Quick start</h2>"), std::string::npos);
  EXPECT_NE(manual.find("<table>"), std::string::npos);
  EXPECT_NE(manual.find("src=\"docs/demo_frame.png\""), std::string::npos);
  // The page is the command's own help: the name as a user types it, and every subcommand.
  const std::string page = host_test::ReadText(package / "metronova.1");
  EXPECT_NE(page.find(".TH METRONOVA \"1\""), std::string::npos) << page.substr(0, 400);
  EXPECT_EQ(page.find("bin/metronova"), std::string::npos);
  for (const char* sub : {"scan", "about", "params", "inspect", "render", "beats"}) {
    EXPECT_NE(page.find(std::string(".SS ") + sub + "\n"), std::string::npos) << sub;
  }
  EXPECT_EQ(host_test::ReadText(package / "INSTALL.txt").find('\r'), std::string::npos);
}

TEST(Package, WindowsArchiveTextFilesHaveWindowsLineEnds) {
  if (host_test::kWindowsBuildDir.empty() ||
      !std::filesystem::exists(host_test::kWindowsBuildDir / "bin" / "metronova.exe")) {
    GTEST_SKIP() << "no Windows build at " << host_test::kWindowsBuildDir;
  }
  TempDir dir;
  const RunResult r = Install(host_test::kWindowsBuildDir, dir / "package");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::filesystem::path package = dir / "package";
  for (const char* name : {"INSTALL.txt", "LICENSE", "NOTICE", "MANUAL.html"}) {
    EXPECT_TRUE(EveryLineEndIsCrLf(host_test::ReadText(package / name))) << name;
  }
  EXPECT_TRUE(std::filesystem::is_regular_file(package / "metronova.exe"));
  EXPECT_TRUE(std::filesystem::is_regular_file(package / "docs" / "demo_frame.png"));
  EXPECT_FALSE(std::filesystem::exists(package / "metronova.1"));
}

// The unpacked archive alone, under wine, reads a PNG layer and writes PNG and OpenEXR: no DLL
// is missing beside the command. The test's stand-in for ffmpeg stays out of it.
TEST(Package, WindowsArchiveRendersPngAndExrOnItsOwn) {
  if (host_test::kWindowsBuildDir.empty() ||
      !std::filesystem::exists(host_test::kWindowsBuildDir / "bin" / "metronova.exe")) {
    GTEST_SKIP() << "no Windows build at " << host_test::kWindowsBuildDir;
  }
  if (std::system("command -v wine >/dev/null 2>&1") != 0) GTEST_SKIP() << "no wine";
  TempDir dir;
  const std::filesystem::path package = dir / "package";
  ASSERT_EQ(Install(host_test::kWindowsBuildDir, package).status, 0);
  EXPECT_FALSE(std::filesystem::exists(package / "ffmpeg.exe"));
  const std::filesystem::path layer =
      std::filesystem::path(METRONOVA_SOURCE_DIR) / "tests" / "golden" / "layer.png";
  const RunResult r =
      host_test::Run("cd " + host_test::Quote(package.string()) +
                         " && WINEDEBUG=-all wine ./metronova.exe " + "render --layer " +
                         host_test::Quote(layer.string()) + " --depth 16 -o frame.png -o frame.exr",
                     dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_GT(std::filesystem::file_size(package / "frame.png"), 0u);
  EXPECT_GT(std::filesystem::file_size(package / "frame.exr"), 0u);
}

}  // namespace
