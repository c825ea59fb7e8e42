// The Windows build: what the .aex exports, carries and imports, read by an independent PE
// reader and by the host's own, and the header fields of both files; and metronova.exe under wine
// giving the same scan, about and version results as the Linux command on the Linux module.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "expected_property_list.h"
#include "refhost/module_file.h"
#include "test_support.h"

namespace host_test {
namespace {

std::filesystem::path WindowsBin() { return kWindowsBuildDir / "bin"; }

class WindowsBuild : public testing::Test {
 protected:
  void SetUp() override {
    if (kWindowsBuildDir.empty() || !std::filesystem::exists(WindowsBin() / "ZT_Metronova.aex") ||
        !std::filesystem::exists(WindowsBin() / "metronova.exe")) {
      GTEST_SKIP() << "no Windows build at " << kWindowsBuildDir;
    }
  }
  std::filesystem::path Module() const { return WindowsBin() / "ZT_Metronova.aex"; }
  std::filesystem::path Program() const { return WindowsBin() / "metronova.exe"; }
  TempDir dir_;
};

// What Debian's pefile reads from a PE file: one line per export, import and resource, and the
// header fields a reproducible, hardened build depends on.
struct PeView {
  std::set<std::string> exports;
  std::vector<std::string> imports;
  std::set<std::string> resources;  // "type name language"
  int64_t timestamp = -1;           // the file header's TimeDateStamp
  int64_t export_timestamp = -1;    // the export directory's, when there is one
  int64_t dll_characteristics = -1;
};

PeView ReadWithPefile(const std::filesystem::path& file, const std::filesystem::path& dir) {
  const std::string script =
      "import sys, pefile\n"
      "pe = pefile.PE(sys.argv[1])\n"
      "print('timestamp', pe.FILE_HEADER.TimeDateStamp)\n"
      "print('dll_characteristics', pe.OPTIONAL_HEADER.DllCharacteristics)\n"
      "if hasattr(pe, 'DIRECTORY_ENTRY_EXPORT'):\n"
      "    print('export_timestamp', pe.DIRECTORY_ENTRY_EXPORT.struct.TimeDateStamp)\n"
      "for s in getattr(pe, 'DIRECTORY_ENTRY_EXPORT', None) and pe.DIRECTORY_ENTRY_EXPORT.symbols or []:\n"
      "    print('export', s.name.decode())\n"
      "for d in getattr(pe, 'DIRECTORY_ENTRY_IMPORT', []):\n"
      "    print('import', d.dll.decode())\n"
      "def label(e):\n"
      "    return str(e.name) if e.name is not None else str(e.id)\n"
      "for t in getattr(pe, 'DIRECTORY_ENTRY_RESOURCE', None) and pe.DIRECTORY_ENTRY_RESOURCE.entries or []:\n"
      "    for n in t.directory.entries:\n"
      "        for l in n.directory.entries:\n"
      "            print('resource', label(t), label(n), l.id)\n";
  WriteBytes(dir / "pe_view.py", Ascii(script));
  // Debian's own interpreter, which has python3-pefile, whatever python3 comes first on PATH.
  const RunResult r = host_test::Run(
      "/usr/bin/python3 " + Quote((dir / "pe_view.py").string()) + " " + Quote(file.string()), dir);
  EXPECT_EQ(r.status, 0) << r.err;
  PeView view;
  std::istringstream lines(r.out);
  for (std::string kind, rest; lines >> kind && std::getline(lines >> std::ws, rest);) {
    if (kind == "export") view.exports.insert(rest);
    if (kind == "import") view.imports.push_back(rest);
    if (kind == "resource") view.resources.insert(rest);
    if (kind == "timestamp") view.timestamp = std::stoll(rest);
    if (kind == "export_timestamp") view.export_timestamp = std::stoll(rest);
    if (kind == "dll_characteristics") view.dll_characteristics = std::stoll(rest);
  }
  return view;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

// DLLs every Windows x64 installation has; nothing of the compiler's runtime.
bool IsSystemDll(const std::string& name) {
  static const std::set<std::string> system = {"kernel32.dll", "msvcrt.dll", "user32.dll",
                                               "advapi32.dll", "ntdll.dll",  "ws2_32.dll",
                                               "shell32.dll",  "ole32.dll",  "ucrtbase.dll"};
  const std::string lower = Lower(name);
  return system.contains(lower) || lower.rfind("api-ms-win-", 0) == 0;
}

TEST_F(WindowsBuild, ModuleExportsExactlyTheTwoEntryPoints) {
  const std::set<std::string> expected = {"EffectMain", "PluginDataEntryFunction2"};
  EXPECT_EQ(ReadWithPefile(Module(), dir_.path()).exports, expected);
  const refhost::ModuleFile module = refhost::ReadModuleFile(Module());
  EXPECT_EQ(std::set<std::string>(module.exports.begin(), module.exports.end()), expected);
  EXPECT_EQ(module.exports.size(), 2u);
}

TEST_F(WindowsBuild, ModuleCarriesThePropertyListAndTheManifestOnly) {
  const std::set<std::string> expected = {"PIPL 16000 1033", "24 2 1033"};
  EXPECT_EQ(ReadWithPefile(Module(), dir_.path()).resources, expected);

  const refhost::ModuleFile module = refhost::ReadModuleFile(Module());
  ASSERT_EQ(module.resources.size(), 2u);
  std::set<std::string> ours;
  for (const refhost::Resource& r : module.resources) {
    ours.insert(r.type.ToString() + " " + r.name.ToString() + " " + std::to_string(r.language));
  }
  EXPECT_EQ(ours, expected);
  EXPECT_TRUE(module.resources[0].type.is_string);
  EXPECT_EQ(*module.property_list, ExpectedPropertyList());

  const refhost::Resource& manifest = module.resources[1];
  const Bytes file = ReadBytes(Module());
  const std::string text(file.begin() + std::ptrdiff_t(manifest.file_offset),
                         file.begin() + std::ptrdiff_t(manifest.file_offset + manifest.size));
  EXPECT_NE(text.find("level=\"asInvoker\""), std::string::npos) << text;
  EXPECT_NE(text.find("uiAccess=\"false\""), std::string::npos) << text;
}

TEST_F(WindowsBuild, ModuleAndProgramImportOnlySystemDlls) {
  for (const auto& file : {Module(), Program()}) {
    SCOPED_TRACE(file.string());
    const std::vector<std::string> imports = ReadWithPefile(file, dir_.path()).imports;
    EXPECT_FALSE(imports.empty());
    for (const std::string& dll : imports) EXPECT_TRUE(IsSystemDll(dll)) << dll;
    EXPECT_EQ(refhost::ReadModuleFile(file).imports, imports);
  }
}

// No link time in either file, so that two builds of one commit are byte-identical; and the
// hardening the linker gives by default: relocatable at a random address (ASLR), above 4 GB too,
// and no code run from data pages.
TEST_F(WindowsBuild, ModuleAndProgramCarryNoLinkTimeAndAreHardened) {
  constexpr int64_t kHighEntropyVa = 0x0020, kDynamicBase = 0x0040, kNxCompat = 0x0100;
  for (const auto& file : {Module(), Program()}) {
    SCOPED_TRACE(file.string());
    const PeView view = ReadWithPefile(file, dir_.path());
    EXPECT_EQ(view.timestamp, 0);
    if (file == Module()) {
      EXPECT_NE(view.export_timestamp, -1) << "no export directory";
    }
    if (view.export_timestamp != -1) {
      EXPECT_EQ(view.export_timestamp, 0);
    }
    ASSERT_NE(view.dll_characteristics, -1);
    EXPECT_EQ(view.dll_characteristics & kHighEntropyVa, kHighEntropyVa) << "HIGH_ENTROPY_VA";
    EXPECT_EQ(view.dll_characteristics & kDynamicBase, kDynamicBase) << "DYNAMIC_BASE";
    EXPECT_EQ(view.dll_characteristics & kNxCompat, kNxCompat) << "NX_COMPAT";
  }
}

// The same command line under wine and natively.
class UnderWine : public WindowsBuild {
 protected:
  RunResult Wine(const std::string& args) {
    return host_test::Run("WINEDEBUG=-all wine " + Quote(Program().string()) + " " + args,
                          dir_.path());
  }
  RunResult Native(const std::string& args) {
    return host_test::Run(Quote(kCliPath.string()) + " " + args, dir_.path());
  }
};

TEST_F(UnderWine, ScanGivesTheSamePropertiesAsOnLinux) {
  const RunResult windows = Wine("scan " + Quote(Module().string()) + " --json");
  const RunResult linux = Native("scan " + Quote(kModulePath.string()) + " --json");
  ASSERT_EQ(windows.status, 0) << windows.err;
  ASSERT_EQ(linux.status, 0) << linux.err;
  const auto w = nlohmann::json::parse(windows.out);
  const auto l = nlohmann::json::parse(linux.out);
  EXPECT_EQ(w.at("format"), "PE32+");
  EXPECT_EQ(l.at("format"), "ELF64");
  EXPECT_EQ(w.at("property_list"), l.at("property_list"));
  EXPECT_EQ(w.at("property_list").at("properties").size(), 13u);
}

TEST_F(UnderWine, AboutGivesTheSameTextAsOnLinux) {
  // Both load the module built beside them.
  const RunResult windows = Wine("about --json");
  const RunResult linux = Native("about --json");
  ASSERT_EQ(windows.status, 0) << windows.err;
  ASSERT_EQ(linux.status, 0) << linux.err;
  const auto w = nlohmann::json::parse(windows.out);
  const auto l = nlohmann::json::parse(linux.out);
  for (const char* part : {"about", "registration", "global_setup"}) {
    EXPECT_EQ(w.at(part), l.at(part)) << part;
  }
  EXPECT_EQ(Wine("about").out, Native("about").out);
}

TEST_F(UnderWine, VersionGivesTheSameLineAsOnLinux) {
  // Each reads the module beside it; only the module's path differs.
  const RunResult windows = Wine("--version");
  const RunResult linux = Native("--version");
  ASSERT_EQ(windows.status, 0) << windows.err;
  ASSERT_EQ(linux.status, 0) << linux.err;
  const auto without_path = [](const std::string& line) {
    const size_t module = line.find("; module ");
    const size_t version = line.find(": ", module);
    return module == std::string::npos || version == std::string::npos
               ? line
               : line.substr(0, module) + line.substr(version);
  };
  EXPECT_EQ(without_path(windows.out), without_path(linux.out));
  EXPECT_NE(windows.out.find("ZT_Metronova.aex: 1.0.0 stage 3 build 1"), std::string::npos)
      << windows.out;
}

TEST_F(UnderWine, BadInputExitsWith2AndOneLine) {
  const RunResult r = Wine("scan " + Quote((dir_ / "missing.aex").string()));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "metronova: " + (dir_ / "missing.aex").string() + ": no such file\n");
}

}  // namespace
}  // namespace host_test
