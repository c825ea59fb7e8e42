#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "cli/options/project_file.h"
#include "cli_test_support.h"

namespace metronova_cli {
namespace {

using cli_test::ScratchFolder;

std::filesystem::path WriteProject(const ScratchFolder& folder, const std::string& json) {
  const auto file = folder / "clip.json";
  std::ofstream(file) << json;
  return file;
}

TEST(ProjectOrigins, FileValuesFillWhatTheCommandLineLeftAndRememberTheirPath) {
  ScratchFolder folder;
  const auto file = WriteProject(folder, R"({"fps": 30, "depth": 16, "frames": [0, 9],
      "parameters": {"Size": 40}, "output": "out/f_%04d.png"})");
  RenderOptions options;
  options.depth = "32";
  options.given = {"depth"};
  options.scene.sets = {"Size=50"};
  const ProjectOrigins origins = ApplyProjectFile(file, options);
  EXPECT_EQ(options.scene.fps, "30");
  EXPECT_EQ(options.depth, "32");  // the command line wins
  EXPECT_EQ(options.frames, "0..9");
  ASSERT_EQ(options.scene.sets.size(), 2u);
  EXPECT_EQ(options.scene.sets[0], "Size=40");  // the file's first, so that --set wins
  ASSERT_EQ(options.outputs.size(), 1u);
  EXPECT_EQ(options.outputs[0], (folder / "out/f_%04d.png").string());

  // Errors about the file's values are told by their JSON path, from the error's parts.
  const std::string where = "--project \"" + file.string() + "\": ";
  EXPECT_EQ(origins.Explain(OptionError("--fps", "30", "expected a rate")),
            where + "fps: expected a rate");
  EXPECT_EQ(origins.Explain(OptionError("--set", "Size=40", "Size takes a number from 1 to 100",
                                        "expected a number from 1 to 100")),
            where + "parameters.\"Size\": expected a number from 1 to 100");
  // What the command line gave, or a value the file did not give, is the command line's.
  EXPECT_FALSE(origins.Explain(OptionError("--depth", "32", "bad")));
  EXPECT_FALSE(origins.Explain(OptionError("--fps", "31", "bad")));
  // The message of the error itself names the option as the command line does.
  EXPECT_STREQ(OptionError("--set", "Size=0", "Size takes 1 to 100", "expected 1 to 100").what(),
               "--set \"Size=0\": Size takes 1 to 100");
}

// Refused by the first fault found, a file beyond any project before its memory is taken; the
// message quotes little of the file.
TEST(ProjectOrigins, ABadFileIsNamedWithItsJsonPath) {
  ScratchFolder folder;
  std::string many_values = "[";
  for (int i = 0; i <= 100000; ++i) many_values += "1,";
  many_values += "1]";
  std::string many_labels = R"({"parameters": {)";
  for (int i = 0; i <= 1000; ++i) many_labels += (i ? ", \"" : "\"") + std::to_string(i) + "\": 1";
  many_labels += "}}";
  const std::pair<std::string, std::string> cases[] = {
      {R"([1])", "expected a JSON object of settings"},
      {R"({"fps": true})", "fps: expected a rate such as 24"},
      {R"({"frames": [1]})", "frames: expected \"A..B\" or [A, B]"},
      {R"({"parameters": {"Size": {}}})", "parameters.\"Size\": expected a number, text"},
      {R"({"keyframes": {"BPM": [[0, 1, "ease"]]}})", "keyframes.\"BPM\"[0][2]: expected \"hold\""},
      {R"({"output": [1]})", "output[0]: expected a file name"},
      {R"({"module": "x.so"})", "\"module\": not a project setting"},
      {R"({"fps": )", "not valid JSON: parse error"},
      {R"({"fps": 24, "depth": 8, "fps": 30})", "fps: given twice; keep one of them"},
      {R"({"parameters": {"Size": 1, "Size": 2}})", "parameters.\"Size\": given twice"},
      {R"({"keyframes": {"BPM": [[0, 1], {"a": 1, "a": 2}]}})",
       "keyframes.\"BPM\"[1].\"a\": given twice"},
      {R"({"output": [[[[[[[[["deep"]]]]]]]]]})",
       "output[0][0][0][0][0][0][0]: nested more than 8"},
      {std::string(1 << 20, '['), "[0][0][0][0][0][0][0][0]: nested more than 8 deep"},
      {many_values, "more than 100000 values; not a project file"},
      {many_labels, "parameters: 1001 labels, more than the 1000"},
      {"{\"fps\": \"" + std::string(1 << 20, 'x'), "not valid JSON: parse error"},
  };
  for (const auto& [json, message] : cases) {
    const auto file = WriteProject(folder, json);
    RenderOptions options;
    const std::string error = cli_test::InputErrorOf([&] { ApplyProjectFile(file, options); });
    EXPECT_EQ(error.rfind("--project \"" + file.string() + "\": " + message, 0), 0u)
        << error.substr(0, 300);
    EXPECT_LT(error.size(), 600u);
  }
}

// A byte-order mark, as some editors write, opens a file like any other.
TEST(ProjectOrigins, AByteOrderMarkIsAccepted) {
  ScratchFolder folder;
  const auto file = WriteProject(folder, "\xEF\xBB\xBF{\"fps\": 30}");
  RenderOptions options;
  ApplyProjectFile(file, options);
  EXPECT_EQ(options.scene.fps, "30");
}

}  // namespace
}  // namespace metronova_cli
