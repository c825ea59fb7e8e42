#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "cli/images/image_io.h"
#include "cli_test_support.h"
#include "refhost/worlds.h"

namespace metronova_cli {
namespace {

using cli_test::ScratchFolder;
namespace fs = std::filesystem;

// Every channel of every pixel a different value, alpha included.
std::unique_ptr<refhost::World> Gradient(refhost::Depth depth) {
  auto world = std::make_unique<refhost::World>(3, 2, depth);
  unsigned value = 1;
  for (A_long y = 0; y < 2; ++y) {
    for (A_long x = 0; x < 3; ++x, value += 4) {
      if (depth == refhost::Depth::k8) {
        world->At<PF_Pixel>(x, y) = {A_u_char(value), A_u_char(value + 1), A_u_char(value + 2),
                                     A_u_char(value + 3)};
      } else {
        world->At<PF_Pixel16>(x, y) = {A_u_short(value * 1000), A_u_short(value * 1000 + 1),
                                       A_u_short(value * 1000 + 2), A_u_short(value * 1000 + 3)};
      }
    }
  }
  return world;
}

TEST(ImageOutput, WritesWholeFilesThatReadBackAsWritten) {
  ScratchFolder folder;
  for (const refhost::Depth depth : {refhost::Depth::k8, refhost::Depth::k16}) {
    const auto frame = Gradient(depth);
    const fs::path file = folder / "frame.pam";
    OutputFile(file).Commit(*frame);
    const auto read = ReadLayerImage(file, depth);
    ASSERT_EQ(read->width(), 3);
    ASSERT_EQ(read->height(), 2);
    EXPECT_TRUE(read->SamePixels(*frame)) << refhost::DepthName(depth);
  }
}

TEST(ImageOutput, LeavesNothingUnlessCommitted) {
  ScratchFolder folder;
  { OutputFile unfinished(folder / "never.pam"); }
  EXPECT_TRUE(fs::is_empty(folder.path()));
  const std::pair<std::string, std::string> refused[] = {
      {"frame.jpg", "-o \"" + (folder / "frame.jpg").string() + "\""},
      {"missing/frame.png", "-o \"" + (folder / "missing/frame.png").string() + "\""},
      {"", "-o \"" + folder.path().string() + "/\""},
  };
  for (const auto& [name, prefix] : refused) {
    const std::string message = cli_test::InputErrorOf([&] { OutputFile(folder / name); });
    EXPECT_EQ(message.rfind(prefix, 0), 0u) << message;
  }
  EXPECT_TRUE(fs::is_empty(folder.path()));
}

}  // namespace
}  // namespace metronova_cli
