// `metronova scan` and `metronova about`: their output, and one clear line and the right exit
// status for every kind of bad input.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "expected_property_list.h"
#include "refhost/module_file.h"
#include "test_support.h"

namespace host_test {
namespace {

// Runs the command line program as a child process on the real module and on damaged copies, and
// compares exit status, standard output and standard error. Cli quotes only the program's path, so
// callers quote their own file arguments. The bad inputs form a table: each row prepares one file,
// by writing, patching or objcopy, and a single loop runs the command and checks it. Status 2
// means unusable input or wrong usage, status 1 a module that contradicts its own property list.
std::string Cli(const std::string& args) { return Quote(kCliPath.string()) + " " + args; }

// Two lowercase digits per byte with no separator, the form the JSON output uses: the bytes 0a 7a
// give "0a7a".
std::string HexOf(const Bytes& bytes) {
  std::string text;
  // Two digits and the terminating NUL that snprintf writes.
  char digits[3];
  for (uint8_t b : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", b);
    text += digits;
  }
  return text;
}

TEST(ScanCommand, JsonListsThe13PropertiesWithTheirBytes) {
  TempDir dir;
  const RunResult r = host_test::Run(Cli("scan " + Quote(kModulePath.string()) + " --json"), dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const auto json = nlohmann::json::parse(r.out);
  const auto& list = json.at("property_list");
  EXPECT_EQ(list.at("bytes"), HexOf(ExpectedPropertyList()));
  EXPECT_EQ(list.at("count"), 13);
  ASSERT_EQ(list.at("properties").size(), 13u);
  // Index 2 here is the row numbered 3 in the plain table, which counts from 1.
  const auto& category = list.at("properties").at(2);
  EXPECT_EQ(category.at("key"), "catg");
  EXPECT_EQ(category.at("length"), 12);
  // A length byte (0a, ten), the ten characters of "ztlabs.dev" and one zero byte make up the 12
  // bytes of the length above.
  EXPECT_EQ(category.at("value"), "0a7a746c6162732e64657600");
  EXPECT_EQ(list.at("decoded").at("category"), "ztlabs.dev");
  EXPECT_EQ(list.at("decoded").at("global_flags"), 0x02000006);
  EXPECT_EQ(list.at("decoded").at("global_flags2"), 0x08201408);
}

TEST(ScanCommand, PlainFormIsATableOfTheProperties) {
  TempDir dir;
  const RunResult r = host_test::Run(Cli("scan " + Quote(kModulePath.string())), dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(": ELF64 module for x86-64, property list of 310 bytes, 13 properties\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("  3  catg      12  0a 7a 74 6c 61 62 73 2e 64 65 76 00"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(" 13  eURL       4  00 00 00 00"), std::string::npos) << r.out;
}

// Without --module the program has to find the module by itself; the JSON run names it. The two
// forms also differ in line ends: plain output uses \n and closes with one, while JSON keeps \r
// between the lines and adds nothing at the end.
TEST(AboutCommand, PrintsTheTextOfTheModuleBesideTheProgram) {
  TempDir dir;
  const RunResult plain = host_test::Run(Cli("about"), dir.path());
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.out,
            "ZT Metronova v1.0.0 - ztlabs.dev\n"
            "A tempo dial: two pointers, a tick ring and a numeric readout, driven by one BPM.\n");
  const RunResult json =
      host_test::Run(Cli("about --json --module " + Quote(kModulePath.string())), dir.path());
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(nlohmann::json::parse(json.out).at("about"),
            "ZT Metronova v1.0.0 - ztlabs.dev\r"
            "A tempo dial: two pointers, a tick ring and a numeric readout, driven by one BPM.");
}

// A copy of the module with bytes of its property list replaced.
void PatchList(const std::filesystem::path& to, size_t offset, const std::string& bytes) {
  Bytes module = ReadBytes(kModulePath);
  const uint64_t at = refhost::ReadModuleFile(kModulePath).property_list_offset;
  // The patch position is counted from the list's start, so with an offset of 0 the bytes would
  // land in the file's own header.
  ASSERT_GT(at, 0u);
  // Overwrites in place, so the sizes of file and list stay as they were. std::copy checks no
  // bounds: offset plus the replacement's length must stay inside the module.
  std::copy(bytes.begin(), bytes.end(), module.begin() + std::ptrdiff_t(at + offset));
  WriteBytes(to, module);
}

// One row of the table. The message is the text expected right after the file's path, and only its
// beginning has to match.
struct BadInput {
  const char* name;
  std::string args;  // FILE stands for the prepared file's path
  // Takes the path of the file to create, then the case's temporary folder, for helper files and
  // for running tools.
  std::function<void(const std::filesystem::path&, const std::filesystem::path&)> prepare;
  int status;
  const char* message;
};

TEST(ScanAboutCommands, BadInputGetsOneLineNamingTheFile) {
  // Builds a prepare function for a row. The options are captured by value because the returned
  // lambda outlives this call's argument.
  const auto objcopy = [](const std::string& options) {
    return [options](const std::filesystem::path& file, const std::filesystem::path& dir) {
      ASSERT_EQ(host_test::Run("objcopy " + options + " " + Quote(kModulePath.string()) + " " +
                                   Quote(file.string()),
                               dir)
                    .status,
                0);
    };
  };
  // Leaves the path without a file, which is the input the "no such file" rows need.
  const auto nothing = [](const std::filesystem::path&, const std::filesystem::path&) {};
  const std::vector<BadInput> cases = {
      {"missing file", "scan FILE", nothing, 2, "no such file"},
      {"missing module", "about --module FILE", nothing, 2, "no such file"},
      {"directory", "scan FILE",
       [](const auto& file, const auto&) { std::filesystem::create_directory(file); }, 2,
       "is a directory"},
      {"not a module", "scan FILE",
       [](const auto& file, const auto&) { WriteBytes(file, Ascii("#!/bin/sh\necho hi\n")); }, 2,
       "not a module"},
      {"cut short", "scan FILE",
       [](const auto& file, const auto&) {
         // 100 bytes keep the 64-byte ELF64 header whole, so the header still reads and the
         // section table offset in it points past the end.
         const Bytes module = ReadBytes(kModulePath);
         WriteBytes(file, Bytes(module.begin(), module.begin() + 100));
       },
       2, "the section header table lies beyond the end of the file"},
      {"no property list", "about --module FILE", objcopy("--remove-section .pipl"), 2,
       "no property list (no section .pipl)"},
      {"truncated list", "scan FILE",
       [](const auto& file, const auto& dir) {
         // 200 of the list's 310 bytes, put into an otherwise intact module, so that the list
         // reader and not the ELF reader has to refuse it.
         const Bytes list = ExpectedPropertyList();
         WriteBytes(dir / "short.bin", Bytes(list.begin(), list.begin() + 200));
         ASSERT_EQ(host_test::Run("objcopy --update-section .pipl=" +
                                      Quote((dir / "short.bin").string()) + " " +
                                      Quote(kModulePath.string()) + " " + Quote(file.string()),
                                  dir)
                       .status,
                   0);
       },
       2, "truncated property list"},
      {"bad marker", "scan FILE",
       [](const auto& file, const auto&) { PatchList(file, 0, std::string("\x07", 1)); }, 2,
       "malformed property list: bad resource marker 7"},
      {"missing key", "about --module FILE",
       [](const auto& file, const auto&) { PatchList(file, kSupportUrlKeyOffset, "X"); }, 2,
       "malformed property list: missing key 'eURL'"},
      {"entry point not exported", "about --module FILE",
       [](const auto& file, const auto&) { PatchList(file, kEntryPointValueOffset, "EffectMaim"); },
       2, "entry point EffectMaim is not exported"},
      {"registration entry point not exported", "about --module FILE",
       [](const auto& file, const auto&) {
         Bytes module = ReadBytes(kModulePath);
         // Changes every occurrence, so the old name is left nowhere in the file. Index 23 is the
         // last of its 24 characters, giving "PluginDataEntryFunctionX"; the equal length keeps
         // all offsets valid.
         for (size_t at : FindAll(module, Ascii("PluginDataEntryFunction2"))) module[at + 23] = 'X';
         WriteBytes(file, module);
       },
       2, "entry point PluginDataEntryFunction2 is not exported"},
      {"category disagrees", "about --module FILE",
       [](const auto& file, const auto&) { PatchList(file, kCategoryValueOffset + 10, "w"); }, 1,
       "the module disagrees with its property list: category: property list says "
       "\"ztlabs.dew\", module says \"ztlabs.dev\""},
      {"flags disagree", "about --module FILE",
       [](const auto& file, const auto&) {
         // eGLO's value: the last five properties before it take 20, 20, 32, 20 and 20 bytes.
         PatchList(file, 310 - 20 - 20 - 32 - 20 - 20 + 16, std::string("\x07", 1));
       },
       1,
       "the module disagrees with its property list: global flags (eGLO): property list says "
       "0x02000007, module says 0x02000006"},
      {"module for another processor", "about --module FILE",
       [](const auto& file, const auto&) {
         Bytes module = ReadBytes(kModulePath);
         // Writes the low byte of a little-endian 16-bit field. The high byte is already 0, as
         // x86-64 is 62, so one byte is enough for 183.
         module[18] = 183;  // e_machine: AArch64
         WriteBytes(file, module);
       },
       2,
       "is a module for another processor (AArch64); this build of the host loads x86-64 modules"},
      {"MZ header only", "about --module FILE",
       [](const auto& file, const auto&) {
         Bytes pe = Ascii("MZ");
         // 64 bytes is a full DOS header. Its field at 0x3C, the offset of the PE header, is zero
         // and so leads back to the "MZ" itself, where no PE signature stands.
         pe.resize(0x40, 0);
         WriteBytes(file, pe);
       },
       2, "has an MZ header but no PE signature"},
  };

  for (const BadInput& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so no file left by one row can affect the next.
    TempDir dir;
    const auto file = dir / "ZT Metronova copy.so";  // a space, to be sure paths are quoted
    c.prepare(file, dir.path());
    std::string args = c.args;
    // Each row must contain FILE: if find returned npos, replace would throw. Only the first
    // occurrence is filled in.
    args.replace(args.find("FILE"), 4, Quote(file.string()));
    const RunResult r = host_test::Run(Cli(args), dir.path());
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    // The path appears here without quotes, since the shell has already removed them.
    const std::string start = "metronova: " + file.string() + ": " + c.message;
    EXPECT_EQ(r.err.substr(0, start.size()), start);
    // The first newline must also be the last character, so the text is exactly one finished line.
    // An empty text would pass, as npos equals size() - 1 there, but the comparison above has
    // already failed on it.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "not one line: " << r.err;
  }
}

// Bytes that are not UTF-8, in a file name or a property list text: the JSON stays valid and
// shows each such byte as \u00XX, valid sequences as they are; the plain form keeps the bytes.
TEST(ScanAboutCommands, JsonEscapesBytesThatAreNotUtf8OneByOne) {
  TempDir dir;
  // é, an overlong NUL, a surrogate, a cut sequence, then a four-byte character.
  const std::string name = "ZT \xC3\xA9 \xC0\x80 \xED\xA0\x80 \xE2\x82 \xF0\x9F\x98\x80.so";
  const std::string escaped =
      "ZT \xC3\xA9 \\u00c0\\u0080 \\u00ed\\u00a0\\u0080 \\u00e2\\u0082 "
      "\xF0\x9F\x98\x80.so";
  const auto file = dir / name;
  // The value starts with its length byte, so 'z' is at +1 and the 'e' of "dev" at +9. E9 would
  // open a three-byte sequence, but 'v' cannot continue one, so it is escaped alone.
  PatchList(file, kCategoryValueOffset + 9, "\xE9");  // "ztlabs.d\xE9v"

  const RunResult scan = host_test::Run(Cli("scan --json " + Quote(file.string())), dir.path());
  ASSERT_EQ(scan.status, 0) << scan.err;
  EXPECT_NO_THROW(nlohmann::json::parse(scan.out)) << scan.out;
  // Searches the raw text, because parsing would turn each escape into a character and hide how it
  // was written.
  EXPECT_NE(scan.out.find("\"module\": \"" + dir.path().string() + "/" + escaped + "\""),
            std::string::npos)
      << scan.out;
  EXPECT_NE(scan.out.find("\"category\": \"ztlabs.d\\u00e9v\""), std::string::npos) << scan.out;

  const RunResult plain = host_test::Run(Cli("scan " + Quote(file.string())), dir.path());
  ASSERT_EQ(plain.status, 0) << plain.err;
  // rfind with position 0 tests whether the output starts with the path, bytes unchanged.
  EXPECT_EQ(plain.out.rfind(file.string() + ": ", 0), 0u) << plain.out;
  EXPECT_NE(plain.out.find("\"ztlabs.d\xE9v\""), std::string::npos) << plain.out;

  // A copy with its property list unpatched: about compares the list with the module, and the
  // changed category would end it with status 1.
  const auto intact = dir / ("intact " + name);
  std::filesystem::copy_file(kModulePath, intact);
  const RunResult about =
      host_test::Run(Cli("about --json --module " + Quote(intact.string())), dir.path());
  ASSERT_EQ(about.status, 0) << about.err;
  EXPECT_NO_THROW(nlohmann::json::parse(about.out)) << about.out;
  EXPECT_NE(about.out.find("/intact " + escaped + "\""), std::string::npos) << about.out;
}

// Covers no command, a missing operand, an unknown command, one operand too many and an unknown
// option. The wording is left open; something must be written to standard error.
TEST(ScanAboutCommands, UsageErrorsExitWith2) {
  TempDir dir;
  for (const char* args : {"", "scan", "frobnicate", "scan a b", "about --nonsense"}) {
    SCOPED_TRACE(args);
    const RunResult r = host_test::Run(Cli(args), dir.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err, "");
  }
  // Help that was asked for is no error, so it exits with 0.
  EXPECT_EQ(host_test::Run(Cli("--help"), dir.path()).status, 0);
}

}  // namespace
}  // namespace host_test
