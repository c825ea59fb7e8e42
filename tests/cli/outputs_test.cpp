/*
 * Writes small gradient frames through the output classes into scratch folders and reads them back
 * to compare the pixels. An OutputFile leaves its image only after Commit. CreateOutput chooses
 * the output by the file name, and a sequence then goes through Check, Start, WriteFrame for each
 * frame, Commit and Describe. Names and clips that cannot work must raise an input Error.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "cli/images/image_io.h"
#include "cli/outputs/output.h"
#include "cli_test_support.h"
#include "refhost/worlds.h"

namespace metronova_cli {
namespace {

using cli_test::ScratchFolder;
namespace fs = std::filesystem;

// Every channel of every pixel a different value, alpha included.
std::unique_ptr<refhost::World> Gradient(refhost::Depth depth) {
  auto world = std::make_unique<refhost::World>(3, 2, depth);
  // Grows by 4 a pixel, one for each channel, so the sixth pixel holds 21 to 24 at 8 bits; a
  // swapped channel or pixel shows in the comparison.
  unsigned value = 1;
  for (A_long y = 0; y < 2; ++y) {
    for (A_long x = 0; x < 3; ++x, value += 4) {
      if (depth == refhost::Depth::k8) {
        world->At<PF_Pixel>(x, y) = {A_u_char(value), A_u_char(value + 1), A_u_char(value + 2),
                                     A_u_char(value + 3)};
      } else {
        // The bases are 1000 apart, up to 21000, and the channels differ by 1, so a loss of the
        // low bits shows too.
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
  // The uncommitted output was destroyed at the end of its block; no temporary file may remain
  // either.
  EXPECT_TRUE(fs::is_empty(folder.path()));
  // An extension that is not taken, a missing folder and an empty name are refused by the
  // constructor itself. The empty name joins to the folder's path with a slash at its end, as the
  // last prefix expects.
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

ClipShape Clip(long long first, long long count) {
  ClipShape clip;
  clip.first = first;
  clip.count = count;
  clip.rate = "24";
  return clip;
}

TEST(Output, ASequenceWritesAFilePerFrameAndSaysWhichItWrote) {
  ScratchFolder folder;
  const std::string name = (folder / "f_%03d.pam").string();
  const auto output = CreateOutput(name, Background{});
  EXPECT_FALSE(output->InOrder());
  // First 9 and count 3 are frames 9, 10 and 11, which %03d turns into f_009 to f_011.
  output->Check(Clip(9, 3));
  output->Start({3, 2, refhost::Depth::k8});
  const auto frame = Gradient(refhost::Depth::k8);
  for (long long n : {11, 9, 10}) output->WriteFrame(n, *frame, nullptr);  // any order
  output->Commit();
  for (const char* file : {"f_009.pam", "f_010.pam", "f_011.pam"})
    EXPECT_TRUE(ReadLayerImage(folder / file, refhost::Depth::k8)->SamePixels(*frame)) << file;
  EXPECT_EQ(output->Describe("3x2, 8-bit"), "wrote 3 frames to " + name + " (" +
                                                (folder / "f_009.pam").string() + " to " +
                                                (folder / "f_011.pam").string() + "): 3x2, 8-bit");
}

TEST(Output, IsChosenByNameAndRefusesAClipItCannotHold) {
  ScratchFolder folder;
  const std::string image = (folder / "one.f32").string();
  const auto output = CreateOutput(image, Background{});
  // A name without a pattern holds one frame, whatever its number.
  output->Check(Clip(4, 1));
  EXPECT_EQ(cli_test::InputErrorOf([&] { output->Check(Clip(0, 2)); }),
            "-o \"" + image + "\": 2 frames need a file name pattern with %d (e.g. " +
                "frame_%04d.png) or a video (.mov, .webm, .mp4, .gif)");
  output->WriteFrame(4, *Gradient(refhost::Depth::k16), nullptr);
  output->Commit();
  EXPECT_TRUE(fs::is_regular_file(image));
  EXPECT_EQ(output->Describe("3x2"), "wrote " + image + ": 3x2");

  // A sequence into a folder that is not there is refused before anything renders.
  const auto lost = CreateOutput((folder / "no/f_%d.png").string(), Background{});
  // CreateOutput accepts this name; the missing folder is found by Check. A pattern with %s,
  // below, already fails in CreateOutput.
  EXPECT_NE(cli_test::InputErrorOf([&] { lost->Check(Clip(0, 2)); }), "");
  EXPECT_NE(cli_test::InputErrorOf([&] { CreateOutput((folder / "x_%s.png").string(), {}); }), "");
}

}  // namespace
}  // namespace metronova_cli
