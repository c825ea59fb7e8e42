// `metronova --version`: the program's version and commit, and the version the module beside it
// declares in its property list; a module that cannot be read is named with the reason.
#include <gtest/gtest.h>

#include <regex>

#include "test_support.h"

namespace host_test {
namespace {

// Runs the built program through the shell and checks its version line and its error for a missing
// module, by exact text where the wording is fixed. The first test uses the program where it was
// built, with the real module beside it. The others copy it into a TempDir, so that what lies
// beside the copy decides what it finds. Run puts its capture files in that same directory.
const std::string kModuleVersion = ": 1.0.0 stage 3 build 1 (eVER 525825)\n";

TEST(VersionFlag, GivesTheProgramVersionCommitAndTheModuleVersion) {
  TempDir dir;
  const RunResult r = host_test::Run(Quote(kCliPath.string()) + " --version", dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // A git checkout gives the commit; sources without one give none.
  const bool checkout =
      std::filesystem::exists(std::filesystem::path(METRONOVA_SOURCE_DIR) / ".git");
  const std::string commit = checkout ? R"( \(commit [0-9a-f]{12}(-dirty)?\))" : "";
  // regex_match must cover the whole output and "." does not match a newline, so a second line
  // would fail here. Passing also ensures that find below succeeds; substr would throw on npos.
  ASSERT_TRUE(std::regex_match(r.out, std::regex("metronova 1\\.0\\.0" + commit + "; module .*\n")))
      << r.out;
  const std::string module = "; module " + kModulePath.string() + kModuleVersion;
  EXPECT_EQ(r.out.substr(r.out.find("; module ")), module);
}

TEST(VersionFlag, NamesAModuleItCannotReadAndStillSucceeds) {
  struct Case {
    const char* name;
    const char* module_text;  // nullptr: no module beside the program
    const char* reason;
  };
  for (const Case& c : {Case{"no module", nullptr, "no such file"},
                        Case{"not a module", "#!/bin/sh\n", "not a module"}}) {
    SCOPED_TRACE(c.name);
    // Both cases get the same path, named after test and process; the destructor empties it
    // between them, or copy_file would throw on the existing program.
    TempDir dir;
    const auto program = dir / "metronova";
    std::filesystem::copy_file(kCliPath, program);
    const auto module = dir / "ZT_Metronova.so";
    if (c.module_text != nullptr) WriteBytes(module, Ascii(c.module_text));
    const RunResult r = host_test::Run(Quote(program.string()) + " --version", dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_NE(r.out.find("; module "), std::string::npos) << r.out;
    const std::string expected = "; module " + module.string() + ": " + c.reason;
    // Compares only as many characters as expected has, leaving whatever follows the reason
    // unchecked.
    EXPECT_EQ(r.out.substr(r.out.find("; module "), expected.size()), expected) << r.out;
  }
}

TEST(ModuleBesideTheProgram, AMissingOneIsNamedWithWhereItWasLookedForAndHowToPointAtIt) {
  TempDir dir;
  const auto program = dir / "metronova";
  std::filesystem::copy_file(kCliPath, program);
  for (const std::string& command :
       {"render -o " + Quote((dir / "x.png").string()), std::string("params"),
        std::string("about")}) {
    SCOPED_TRACE(command);
    const RunResult r = host_test::Run(Quote(program.string()) + " " + command, dir.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "metronova: the module ZT_Metronova.so is not beside this program (looked "
                     "for \"" + (dir / "ZT_Metronova.so").string() + "\"); keep the program and "
                     "the module in one folder, as the package installs them, or give --module "
                     "PATH\n");
  }
  // Checked after the loop: the render command, given x.png as output, must have failed without
  // creating it.
  EXPECT_FALSE(std::filesystem::exists(dir / "x.png"));
}

}  // namespace
}  // namespace host_test
