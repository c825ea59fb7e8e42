// A module whose code crashes or hangs while it loads or registers: every command that loads a
// module tries it in a child first and ends in one line naming the file, exit status 2 when the
// system loader was at work, 1 when the module's own entry point was. The copies are the real
// module with the first bytes of its code replaced (tools/module_mutants.py patch): ud2 raises
// an illegal instruction, "jmp ." loops forever.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "test_support.h"

namespace host_test {
namespace {

constexpr char kIllegalInstruction[] = "0f0b";
constexpr char kEndlessLoop[] = "ebfe";

// stderr without wine's own lines ("wine: Unhandled page fault ..., starting debugger..."), which
// wine writes from a crashing child process to the Unix stderr it inherited, whatever Windows
// handle the child was given for stderr; whether it does depends on timing.
std::string WithoutWineLines(const std::string& err) {
  std::string kept;
  std::size_t start = 0;
  while (start < err.size()) {
    std::size_t end = err.find('\n', start);
    end = end == std::string::npos ? err.size() : end + 1;
    if (err.compare(start, 6, "wine: ") != 0) kept.append(err, start, end - start);
    start = end;
  }
  return kept;
}

std::string Tool() { return std::string(METRONOVA_SOURCE_DIR) + "/tools/module_mutants.py"; }

void PatchCode(const std::filesystem::path& module, const std::filesystem::path& out,
               const std::string& where, const std::string& code, const TempDir& dir) {
  const RunResult r =
      host_test::Run("/usr/bin/python3 " + Quote(Tool()) + " patch " + Quote(module.string()) +
                         " " + Quote(out.string()) + " " + where + " " + code,
                     dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
}

// The command with a cache of its own and a short time limit.
std::string Command(const TempDir& dir, const std::filesystem::path& program,
                    const std::string& args) {
  std::filesystem::create_directories(dir / "cache");
  return "XDG_CACHE_HOME=" + Quote((dir / "cache").string()) + " METRONOVA_PROBE_TIMEOUT=1 " +
         Quote(program.string()) + " " + args;
}

struct Hostile {
  const char* name;
  const char* where;  // "init": the code the loader runs; or an entry point
  const char* code;
  int status;
  const char* message;
};

const std::vector<Hostile> kHostile = {
    {"crash while loading", "init", kIllegalInstruction, 2,
     "the module crashed while being loaded (SIGILL, illegal instruction); the file is damaged "
     "or not a module for this system"},
    {"hang while loading", "init", kEndlessLoop, 2,
     "the module did not finish loading within 1 s; the file is damaged or not a module for "
     "this system"},
    {"crash in registration", "PluginDataEntryFunction2", kIllegalInstruction, 1,
     "the module crashed in PluginDataEntryFunction2 (SIGILL, illegal instruction)"},
    {"hang in registration", "PluginDataEntryFunction2", kEndlessLoop, 1,
     "the module did not return from PluginDataEntryFunction2 within 1 s"},
};

TEST(ModuleProbe, CrashOrHangInTheModuleEndsTheCommandInOneLine) {
  for (const Hostile& h : kHostile) {
    SCOPED_TRACE(h.name);
    TempDir dir;
    const auto module = dir / "hostile.so";
    PatchCode(kModulePath, module, h.where, h.code, dir);
    const RunResult r = host_test::Run(
        Command(dir, kCliPath, "about --module " + Quote(module.string())), dir.path());
    EXPECT_EQ(r.status, h.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "metronova: " + module.string() + ": " + h.message + "\n");
  }
}

// Every command that loads a module probes it: params, inspect and render as well as about.
TEST(ModuleProbe, EveryCommandThatLoadsAModuleProbesIt) {
  TempDir dir;
  const auto module = dir / "hostile.so";
  PatchCode(kModulePath, module, "PluginDataEntryFunction2", kIllegalInstruction, dir);
  const std::string m = " --module " + Quote(module.string());
  for (const std::string& args :
       {"params" + m, "inspect --json" + m, "render -o " + Quote((dir / "out.png").string()) + m}) {
    SCOPED_TRACE(args);
    const RunResult r = host_test::Run(Command(dir, kCliPath, args), dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "metronova: " + module.string() +
                         ": the module crashed in PluginDataEntryFunction2 (SIGILL, illegal "
                         "instruction)\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "out.png"));
  }
}

// A module that passed is remembered by its bytes: a later run does not try it again, and a file
// changed in place (same size, same time) is tried again.
TEST(ModuleProbe, VerdictIsRememberedByTheModulesBytes) {
  TempDir dir;
  const auto module = dir / "module.so";
  std::filesystem::copy_file(kModulePath, module);
  const std::string about = "about --module " + Quote(module.string());
  // A home or cache folder that is not there is not made: no cache, not a new folder.
  for (const char* missing : {"HOME=", "XDG_CACHE_HOME="}) {
    const auto nowhere = dir / "nowhere";
    ASSERT_EQ(
        host_test::Run("env -u XDG_CACHE_HOME " + std::string(missing) + Quote(nowhere.string()) +
                           " " + Quote(kCliPath.string()) + " " + about,
                       dir.path())
            .status,
        0);
    EXPECT_FALSE(std::filesystem::exists(nowhere)) << missing;
  }
  ASSERT_EQ(host_test::Run(Command(dir, kCliPath, about), dir.path()).status, 0);

  std::vector<std::filesystem::path> entries;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir / "cache")) {
    if (e.is_regular_file()) entries.push_back(e.path());
  }
  ASSERT_EQ(entries.size(), 1u);
  const std::filesystem::path entry = entries[0];
  EXPECT_EQ(entry.parent_path(), dir / "cache" / "metronova" / "module-probe");
  EXPECT_NE(
      ReadText(entry).find("\nmodule " + std::to_string(std::filesystem::file_size(module)) + " "),
      std::string::npos)
      << ReadText(entry);

  // Found: the entry is not written again.
  const auto long_ago = std::filesystem::last_write_time(entry) - std::chrono::hours(24);
  std::filesystem::last_write_time(entry, long_ago);
  ASSERT_EQ(host_test::Run(Command(dir, kCliPath, about), dir.path()).status, 0);
  EXPECT_EQ(std::filesystem::last_write_time(entry), long_ago);

  // The same size and time, other bytes: tried, and found to crash.
  const auto modified = std::filesystem::last_write_time(module);
  PatchCode(kModulePath, dir / "patched.so", "PluginDataEntryFunction2", kIllegalInstruction, dir);
  WriteBytes(module, ReadBytes(dir / "patched.so"));
  std::filesystem::last_write_time(module, modified);
  const RunResult r = host_test::Run(Command(dir, kCliPath, about), dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("the module crashed in PluginDataEntryFunction2"), std::string::npos)
      << r.err;
}

// The Windows command under wine: the child is metronova.exe too.
TEST(ModuleProbe, WindowsCommandUnderWineEndsInOneLine) {
  const auto bin = kWindowsBuildDir / "bin";
  if (kWindowsBuildDir.empty() || !std::filesystem::exists(bin / "metronova.exe")) {
    GTEST_SKIP() << "no Windows build";
  }
  for (Hostile h : kHostile) {
    if (std::string(h.where) == "init" && std::string(h.code) == kIllegalInstruction) {
      // wine's loader catches an exception in the DLL's entry point itself: a load error.
      h.status = 1;
      h.message =
          "cannot be loaded: its initialization raised exception 0xC000001D (illegal "
          "instruction)";
    }
    SCOPED_TRACE(h.name);
    TempDir dir;
    const auto module = dir / "hostile.aex";
    PatchCode(bin / "ZT_Metronova.aex", module, h.where, h.code, dir);
    const RunResult r =
        host_test::Run("METRONOVA_PROBE_TIMEOUT=1 wine " + Quote((bin / "metronova.exe").string()) +
                           " about --module " + Quote(module.string()),
                       dir.path());
    EXPECT_EQ(r.status, h.status);
    std::string message = h.message;
    const auto signal = message.find("(SIGILL, illegal instruction)");
    if (signal != std::string::npos) {
      message.replace(signal, 29, "(exception 0xC000001D, illegal instruction)");
    }
    EXPECT_EQ(WithoutWineLines(r.err), "metronova: " + module.string() + ": " + message + "\n");
  }
}

// A loader error is said in words, the number beside them.
TEST(ModuleProbe, WindowsLoaderErrorInWords) {
  const auto bin = kWindowsBuildDir / "bin";
  if (kWindowsBuildDir.empty() || !std::filesystem::exists(bin / "metronova.exe")) {
    GTEST_SKIP() << "no Windows build";
  }
  TempDir dir;
  const auto module = dir / "misaligned.aex";
  WriteBytes(dir / "misalign.py", Ascii("import sys, pefile\n"
                                        "pe = pefile.PE(sys.argv[1])\n"
                                        "pe.OPTIONAL_HEADER.SectionAlignment = 3\n"
                                        "pe.write(sys.argv[2])\n"));
  ASSERT_EQ(
      host_test::Run("/usr/bin/python3 " + Quote((dir / "misalign.py").string()) + " " +
                         Quote((bin / "ZT_Metronova.aex").string()) + " " + Quote(module.string()),
                     dir.path())
          .status,
      0);
  const RunResult r = host_test::Run("wine " + Quote((bin / "metronova.exe").string()) +
                                         " about --module " + Quote(module.string()),
                                     dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "metronova: " + module.string() +
                       ": cannot be loaded: it is damaged or not a Windows module for this "
                       "processor (Windows error 193)\n");
}

}  // namespace
}  // namespace host_test
