#include "cli/support/input_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "cli_test_support.h"

namespace metronova_cli {
namespace {

using cli_test::ScratchFolder;

// Every kind of file that is not a regular one is refused at once, without a byte read, and a
// regular file above its kind's cap before it is read.
TEST(InputFile, OnlyRegularFilesWithinTheirKindsCap) {
  ScratchFolder folder;
  std::ofstream(folder / "map.csv") << "0,120\n";
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(folder / "folder");
  std::ofstream(folder / "huge.csv").close();
  std::filesystem::resize_file(folder / "huge.csv", LargestInput(InputKind::kTempoMap) + 1);
  std::filesystem::create_symlink("loop", folder / "loop");

  EXPECT_EQ(ReadInputFile(folder / "map.csv", InputKind::kTempoMap), "0,120\n");
  const struct {
    std::filesystem::path path;
    InputKind kind;
    const char* says;
  } cases[] = {
      {folder / "fifo", InputKind::kTempoMap, "is a FIFO, not a tempo map file"},
      {"/dev/zero", InputKind::kTempoMap, "is a character device, not a tempo map file"},
      {folder / "folder", InputKind::kProject, "is a directory, not a project file"},
      {folder / "missing", InputKind::kAudio, "no such file"},
      {folder / "loop", InputKind::kTempoMap, "a loop of symbolic links"},
      {folder / "huge.csv", InputKind::kTempoMap, "larger than 4 MiB; not a tempo map file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    try {
      (void)ReadInputFile(c.path, c.kind);
      ADD_FAILURE() << "read";
    } catch (const InputFileError& e) {
      EXPECT_STREQ(e.what(), c.says);
    }
  }
  // Footage is only checked, whatever its size; the same refusals hold.
  EXPECT_EQ(CheckInputFile(folder / "huge.csv", InputKind::kFootage),
            LargestInput(InputKind::kTempoMap) + 1);
  EXPECT_THROW(CheckInputFile(folder / "fifo", InputKind::kFootage), InputFileError);
}

}  // namespace
}  // namespace metronova_cli
