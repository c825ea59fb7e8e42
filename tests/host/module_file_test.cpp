// Reading module files without running them, and decoding their property lists.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <sstream>

#include "expected_property_list.h"
#include "refhost/error.h"
#include "refhost/module_file.h"
#include "refhost/property_list.h"
#include "test_support.h"

namespace host_test {
namespace {

using refhost::DecodePropertyList;

// Reading the Windows module needs no wine, so builds that name no Windows tree (the sanitizer
// build) look where the windows preset puts it.
std::filesystem::path WindowsModule() {
  // When kWindowsBuildDir is empty the path is put together from the source folder, so a missing
  // preset does not by itself skip the Windows tests. They skip when the module file is absent.
  const std::filesystem::path dir = kWindowsBuildDir.empty()
                                        ? std::filesystem::path(METRONOVA_SOURCE_DIR) / "build/windows"
                                        : kWindowsBuildDir;
  const auto path = dir / "bin" / "ZT_Metronova.aex";
  // An empty path is the answer for "not built". Callers must test path.empty() and skip before
  // they read, as the two Windows tests here do.
  return std::filesystem::exists(path) ? path : std::filesystem::path();
}

TEST(PropertyListBytes, LinuxModuleCarriesTheExactImage) {
  const refhost::ModuleFile module = refhost::ReadModuleFile(kModulePath);
  EXPECT_EQ(module.format, refhost::ModuleFormat::kElf64);
  ASSERT_TRUE(module.property_list.has_value());
  EXPECT_EQ(module.property_list->size(), 310u);
  EXPECT_EQ(*module.property_list, ExpectedPropertyList());
  const Bytes file = ReadBytes(kModulePath);
  // Ties property_list_offset to the file itself: the bytes that start there must be the ones
  // handed back as the list. ExpectRobust relies on the same offset to aim its damage.
  EXPECT_TRUE(std::equal(module.property_list->begin(), module.property_list->end(),
                         file.begin() + std::ptrdiff_t(module.property_list_offset)));
}

TEST(PropertyListBytes, WindowsModuleCarriesTheExactImage) {
  const auto path = WindowsModule();
  if (path.empty()) GTEST_SKIP() << "no Windows build";
  const refhost::ModuleFile module = refhost::ReadModuleFile(path);
  EXPECT_EQ(module.format, refhost::ModuleFormat::kPe64);
  EXPECT_EQ(module.machine, 0x8664);
  ASSERT_TRUE(module.property_list.has_value());
  EXPECT_EQ(*module.property_list, ExpectedPropertyList());
}

// Decodes the reference image, so no built module is needed. The header and the typed fields are
// checked first, then the raw properties in file order.
TEST(PropertyListDecode, FieldsAndRawProperties) {
  const refhost::PropertyList list = DecodePropertyList(ExpectedPropertyList());
  EXPECT_EQ(list.marker, 1);
  EXPECT_EQ(list.list_version, 0u);
  EXPECT_EQ(list.count, 13u);
  EXPECT_EQ(list.size, 310u);
  EXPECT_EQ(list.kind, 0x65464B54u);
  EXPECT_EQ(list.display_name, "ZT Metronova");
  EXPECT_EQ(list.category, "ztlabs.dev");
  EXPECT_EQ(list.entry_point, "EffectMain");
  EXPECT_EQ(list.format_major, 2);
  EXPECT_EQ(list.format_minor, 0);
  EXPECT_EQ(list.api_major, 13);
  EXPECT_EQ(list.api_minor, 29);
  EXPECT_EQ(list.version, 525825u);
  EXPECT_EQ(list.info_flags, 0);
  EXPECT_EQ(list.global_flags, 0x02000006u);
  EXPECT_EQ(list.global_flags2, 0x08201408u);
  EXPECT_EQ(list.match_name, "ZT_Metronova");
  EXPECT_EQ(list.reserved, 0u);
  EXPECT_EQ(list.support_url, "");

  // The order counts, since the loop below compares by index. The lengths also account for the 310
  // bytes: a 10-byte list header, 13 property headers of 16 bytes (208), and 92 bytes of data once
  // the 2 bytes of eINF are rounded up to 4.
  const std::vector<std::pair<std::string, uint32_t>> keys = {
      {"kind", 4}, {"name", 16}, {"catg", 12}, {"8664", 12}, {"ePVR", 4}, {"eSVR", 4}, {"eVER", 4},
      {"eINF", 2}, {"eGLO", 4},  {"eGL2", 4},  {"eMNA", 16}, {"aeFL", 4}, {"eURL", 4}};
  // Must be an ASSERT: the loop and the check of properties[8] index the vector by position, so a
  // shorter list has to end the test here.
  ASSERT_EQ(list.properties.size(), keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(list.properties[i].key_text, keys[i].first);
    EXPECT_EQ(list.properties[i].length, keys[i].second) << keys[i].first;
    EXPECT_EQ(list.properties[i].vendor, refhost::kPropertyVendor);
  }
  // eINF counts 2 bytes, yet the next property starts 4 bytes after its data.
  EXPECT_EQ(list.properties[8].offset, list.properties[7].offset + 16 + 4);
}

struct DamageCase {
  const char* name;
  // Changes a fresh copy of the expected image in place. It may also shorten it, so a damage that
  // writes at an offset counts on the full 310 bytes.
  std::function<void(Bytes&)> damage;
  const char* message;  // part of the error text
};

// Each case breaks one rule of the format and must raise an Error of kind kInput whose text holds
// the given fragment. Another exception type is not caught below and fails the test.
TEST(PropertyListDecode, DamagedListsGiveInputErrors) {
  // Writes the value lowest byte first, whatever the host's own byte order. The key 0x6165464C
  // ('aeFL') therefore lands as the bytes 4C 46 65 61.
  auto put32 = [](Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
  };
  // Offsets follow from the layout: marker at 0, list version at 2, count at 6, first property at
  // 10. In a property the vendor comes first and the length sits 12 bytes in. 'kind' takes 16 + 4
  // bytes and 'name' 16 + 16, so 'catg' starts at 10 + 20 + 32 = 62. The last property, 'eURL',
  // fills 290 to 310, which puts its length at 310 - 8 = 302. A count of 12 leaves just those 20
  // bytes over, and a cut at 200 falls 2 bytes into the header of 'eGLO' at 198.
  const std::vector<DamageCase> cases = {
      {"empty", [](Bytes& b) { b.clear(); }, "truncated property list: 0 bytes"},
      {"header cut", [](Bytes& b) { b.resize(7); }, "truncated property list: 7 bytes"},
      {"cut inside a header", [](Bytes& b) { b.resize(200); }, "truncated property list"},
      {"cut inside the last value", [](Bytes& b) { b.resize(308); }, "('eURL') has length 4"},
      {"marker", [](Bytes& b) { b[0] = 2; }, "bad resource marker 2"},
      {"list version", [&](Bytes& b) { put32(b, 2, 7); }, "unknown list version 7"},
      {"count zero", [&](Bytes& b) { put32(b, 6, 0); }, "bad property count 0"},
      {"count huge", [&](Bytes& b) { put32(b, 6, 0xFFFFFFFF); }, "bad property count"},
      {"count short", [&](Bytes& b) { put32(b, 6, 12); }, "20 stray bytes"},
      {"count long", [&](Bytes& b) { put32(b, 6, 14); }, "truncated property list: property 14"},
      {"vendor", [](Bytes& b) { b[10 + 20 + 32] = 'X'; }, "property 3 ('catg') has vendor"},
      {"length past the end", [&](Bytes& b) { put32(b, 310 - 8, 256); },
       "('eURL') has length 256 but only 4 bytes follow"},
      {"missing key", [](Bytes& b) { b[kSupportUrlKeyOffset] = 'X'; }, "missing key 'eURL'"},
      {"repeated key", [&](Bytes& b) { put32(b, kSupportUrlKeyOffset, 0x6165464C); },
       "property 13 repeats key 'aeFL'"},
      {"string longer than its room", [](Bytes& b) { b[kCategoryValueOffset] = 12; },
       "property 'catg' says 12 characters but has room for 11"},
      {"fill not zero", [](Bytes& b) { b[kCategoryValueOffset + 11] = 'x'; },
       "property 'catg' has non-zero fill"},
      {"entry point unterminated", [](Bytes& b) { b[kEntryPointValueOffset + 10] = 'x';
                                                  // "EffectMain" has 10 characters in a 12-byte value,
                                                  // so bytes 10 and 11 are both zero. Both must go,
                                                  // because either one left alone would still end the
                                                  // string.
                                                  b[kEntryPointValueOffset + 11] = 'x'; },
       "property '8664' has no terminating zero"},
      {"word of the wrong length", [&](Bytes& b) { put32(b, 10 + 12, 3); },
       "property 'kind' has length 3, expected 4"},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from an undamaged image, so damage never adds up and the error can only
    // come from the case at hand.
    Bytes bytes = ExpectedPropertyList();
    c.damage(bytes);
    try {
      DecodePropertyList(bytes);
      ADD_FAILURE() << "decoded without complaint";
    } catch (const refhost::Error& e) {
      EXPECT_EQ(e.kind(), refhost::Error::Kind::kInput);
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(ModuleFileRead, ElfExportsAreExactlyTheTwoEntryPoints) {
  const refhost::ModuleFile module = refhost::ReadModuleFile(kModulePath);
  const std::set<std::string> exports(module.exports.begin(), module.exports.end());
  const std::set<std::string> expected = {"EffectMain", "PluginDataEntryFunction2"};
  EXPECT_EQ(exports, expected);
  // The set above would hide a name listed twice, so the length of the vector is checked as well.
  EXPECT_EQ(module.exports.size(), 2u);

  // The system's own reader agrees.
  TempDir dir;
  const RunResult nm = host_test::Run("nm -D --defined-only " + Quote(kModulePath.string()), dir.path());
  ASSERT_EQ(nm.status, 0) << nm.err;
  std::set<std::string> nm_names;
  std::istringstream lines(nm.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string word, last;
    while (words >> word) last = word;
    // nm ends each line with the symbol name, after the address and the type letter, so the last
    // word is the name: "0000000000001139 T EffectMain" gives "EffectMain". A blank line has no
    // words and adds nothing.
    if (!last.empty()) nm_names.insert(last);
  }
  EXPECT_EQ(nm_names, expected);
}

TEST(ModuleFileRead, ProblemFilesGiveOneLineNamingTheFile) {
  TempDir dir;
  WriteBytes(dir / "text.txt", Ascii("just some text\n"));
  Bytes module = ReadBytes(kModulePath);
  // 40 bytes keep the ELF magic and the class byte, so the file is still taken for a 64-bit ELF,
  // but the 64-byte header is cut short.
  WriteBytes(dir / "head.so", Bytes(module.begin(), module.begin() + 40));
  Bytes elf32 = module;
  // Byte 4 of an ELF file is its class, and 1 means 32-bit. Nothing else changes, so the refusal
  // must come from that byte.
  elf32[4] = 1;
  WriteBytes(dir / "elf32.so", elf32);
  Bytes pe_only_mz = Ascii("MZ");
  // The zeros include the field at 0x3C that gives the place of the PE signature. It then points
  // to offset 0, inside the file, where "MZ" stands instead of a signature. That brings up the
  // signature message and not one about a short file.
  pe_only_mz.resize(128, 0);
  WriteBytes(dir / "mz.dll", pe_only_mz);

  const std::vector<std::pair<std::string, std::string>> cases = {
      {"missing.so", "no such file"},
      {"text.txt", "not a module (neither a PE nor an ELF file)"},
      {"head.so", "beyond the end of the file"},
      {"elf32.so", "is a 32-bit ELF file"},
      {"mz.dll", "has an MZ header but no PE signature"},
  };
  for (const auto& [name, message] : cases) {
    SCOPED_TRACE(name);
    const auto path = dir / name;
    try {
      refhost::ReadModuleFile(path);
      ADD_FAILURE() << "read without complaint";
    } catch (const refhost::Error& e) {
      const std::string what = e.what();
      EXPECT_EQ(e.kind(), refhost::Error::Kind::kInput);
      // rfind with position 0 can match only at the start, so this says that the message begins
      // with the path and a colon.
      EXPECT_EQ(what.rfind(path.string() + ": ", 0), 0u) << what;
      EXPECT_NE(what.find(message), std::string::npos) << what;
      EXPECT_EQ(what.find('\n'), std::string::npos);
    }
  }
  // A module without a property list reads, but cannot give one.
  const auto bare = dir / "bare.so";
  // Dropping the .pipl section takes the list away and leaves the exports alone. The read must
  // then succeed with an empty property_list, and the error is put off until RequirePropertyList
  // is called.
  ASSERT_EQ(host_test::Run("objcopy --remove-section .pipl " + Quote(kModulePath.string()) + " " +
                               Quote(bare.string()),
                           dir.path())
                .status,
            0);
  const refhost::ModuleFile module_without = refhost::ReadModuleFile(bare);
  EXPECT_FALSE(module_without.property_list.has_value());
  EXPECT_EQ(module_without.exports.size(), 2u);
  EXPECT_THROW(module_without.RequirePropertyList(), refhost::Error);
}

// Program headers whose segments reach past the module's own span: the system loader would map
// file bytes, or make pages read-only, over whatever lies beyond it in this process, so that what
// happens depends on the address layout. Each is refused before anything is loaded.
TEST(ModuleFileRead, SegmentsOutsideTheModulesSpanAreRefused) {
  const Bytes module = ReadBytes(kModulePath);
  // Copies through memcpy because the offset need not be aligned. Unlike put32 above, this and
  // set64 use the host's byte order, so they fit the module's fields on a little-endian host.
  auto u64 = [&](const Bytes& b, size_t at) {
    uint64_t v = 0;
    std::memcpy(&v, b.data() + at, 8);
    return v;
  };
  auto set64 = [](Bytes& b, size_t at, uint64_t v) { std::memcpy(b.data() + at, &v, 8); };
  // In a 64-bit ELF header the 8 bytes at 0x20 give the file offset of the program header table,
  // and the 2 bytes at 0x38 give its number of entries. Each entry is 56 bytes long.
  const size_t table = u64(module, 0x20);
  const uint16_t count = uint16_t(module[0x38] | module[0x39] << 8);
  std::vector<size_t> loads;
  size_t relro = 0;
  for (size_t i = 0; i < count; ++i) {
    const size_t at = table + i * 56;
    uint32_t type = 0;
    std::memcpy(&type, module.data() + at, 4);
    // Keeps the file offset of the program header, not of the segment, so that the cases below can
    // patch its fields in place. Type 1 is a loadable segment, and 0x6474E552 is the range made
    // read-only after relocation.
    if (type == 1) loads.push_back(at);
    if (type == 0x6474E552) relro = at;
  }
  // With three loadable segments or more, loads[1] is neither the first nor the last, which the
  // out-of-order case needs.
  ASSERT_GE(loads.size(), 3u);
  ASSERT_NE(relro, 0u);
  const size_t last = loads.back(), middle = loads[1];

  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
    const char* message;
  };
  // Within a program header, +8 is the file offset, +16 the address, +32 the size in the file and
  // +40 the size in memory. The first case makes the file size 0x7000 larger than the memory size.
  // The second moves a middle segment 0x100000 above the last one, so what follows it lies lower.
  // The third starts the last segment's bytes exactly at the end of the file. The fourth stretches
  // the read-only range to 256 MiB.
  const std::vector<Case> cases = {
      {"file_bytes_past_memory.so",
       [&](Bytes& b) { set64(b, last + 32, u64(b, last + 40) + 0x7000); },
       "loads more bytes from the file than it reserves in memory"},
      {"out_of_order.so", [&](Bytes& b) { set64(b, middle + 16, u64(b, last + 16) + 0x100000); },
       "is out of address order or overlaps the segment before it"},
      {"bytes_past_end.so", [&](Bytes& b) { set64(b, last + 8, b.size()); },
       "lies beyond the end of the file"},
      {"read_only_past_span.so", [&](Bytes& b) { set64(b, relro + 40, 0x10000000); },
       "its read-only-after-relocation range lies outside its loadable segments"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes damaged = module;
    c.damage(damaged);
    WriteBytes(dir / c.name, damaged);
    try {
      refhost::ReadModuleFile(dir / c.name);
      ADD_FAILURE() << "read without complaint";
    } catch (const refhost::Error& e) {
      const std::string what = e.what();
      EXPECT_EQ(e.kind(), refhost::Error::Kind::kInput);
      EXPECT_EQ(what.rfind((dir / c.name).string() + ": ", 0), 0u) << what;
      EXPECT_NE(what.find(c.message), std::string::npos) << what;
    }
  }
}

// What is not a regular file is refused before a byte is read: a FIFO would wait for a writer
// forever, a device never ends.
TEST(ModuleFileRead, FilesThatAreNotRegularAreRefusedUnread) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo.so").c_str(), 0600), 0);
  // The links name each other, so following either never reaches a file. The first can be made
  // before its target exists, as a symbolic link does not check it.
  std::filesystem::create_symlink(dir / "loop_b.so", dir / "loop_a.so");
  std::filesystem::create_symlink(dir / "loop_a.so", dir / "loop_b.so");
  std::filesystem::create_directory(dir / "folder.so");
  const std::vector<std::pair<std::filesystem::path, std::string>> cases = {
      {dir / "fifo.so", "is a FIFO (named pipe), not a regular file"},
      {"/dev/zero", "is a character device, not a regular file"},
      {dir / "loop_a.so", "a symbolic link loop"},
      {dir / "folder.so", "is a directory"},
  };
  for (const auto& [path, message] : cases) {
    SCOPED_TRACE(path.string());
    try {
      refhost::ReadModuleFile(path);
      ADD_FAILURE() << "read without complaint";
    } catch (const refhost::Error& e) {
      // The message must start with the path and this text; what comes after is left open.
      const std::string start = path.string() + ": " + message;
      EXPECT_EQ(std::string(e.what()).substr(0, start.size()), start);
    }
  }
}

// Files of a few hundred KB whose tables point at the same long names over and over (see
// tools/craft_modules.py): refused once the names kept pass what the file holds, instead of
// growing into gigabytes of copies.
TEST(ModuleFileRead, TablesRepeatingTheSameNamesAreRefused) {
  TempDir dir;
  // The script writes the four files into the temporary folder. A failure has to stop the test
  // here, or the cases below would only report missing files.
  const RunResult craft = host_test::Run(
      "/usr/bin/python3 " + Quote(std::string(METRONOVA_SOURCE_DIR) + "/tools/craft_modules.py") +
          " hostile " + Quote(dir.path().string()),
      dir.path());
  ASSERT_EQ(craft.status, 0) << craft.err;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"elf_symbol_bomb.so", "has more than one dynamic symbol table"},
      {"elf_name_bomb.so",
       "name the same text over and over (more name text than the file "
       "holds, at a dynamic symbol name)"},
      {"pe_export_bomb.aex",
       "name the same text over and over (more name text than the file "
       "holds, at an export name)"},
      {"pe_resource_bomb.aex", "name the same text over and over"},
  };
  for (const auto& [name, message] : cases) {
    SCOPED_TRACE(name);
    try {
      refhost::ReadModuleFile(dir / name);
      ADD_FAILURE() << "read without complaint";
    } catch (const refhost::Error& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  }
}

// Cut and scrambled copies of a module, concentrated where its structure lives (headers, the
// section or resource tables near the end and around the property list): every one must read
// or fail with an Error, never crash or read out of bounds (the sanitizer build checks that).
void ExpectRobust(const Bytes& original) {
  // The undamaged module must parse and have a list, since its offset places the third region
  // below. A failed ASSERT leaves only this helper, which is enough because its callers do nothing
  // after it.
  const size_t pipl = refhost::ParseModuleFile(original, "original").property_list_offset;
  ASSERT_GT(pipl, 0u);
  // Half-open ranges, clamped so that a small file still gives valid ones. A list at offset 5000
  // in a large file gives 3976 to 5512.
  std::vector<std::pair<size_t, size_t>> regions = {
      {0, std::min<size_t>(1024, original.size())},
      {original.size() - std::min<size_t>(4096, original.size()), original.size()},
      {pipl > 1024 ? pipl - 1024 : 0, std::min(original.size(), pipl + 512)}};

  // Takes either outcome, a result or an Error, from both the parsing and the decoding. Other
  // exceptions pass through and fail the test.
  auto parse = [](const Bytes& bytes) {
    try {
      refhost::ModuleFile module = refhost::ParseModuleFile(bytes, "fuzzed");
      if (module.property_list) {
        try {
          DecodePropertyList(*module.property_list);
        } catch (const refhost::Error&) {
        }
      }
    } catch (const refhost::Error&) {
    }
  };
  // Each cut is a copy of exactly that size, so that the sanitizer sees a read past its end.
  const size_t far_step = std::max<size_t>(4093, original.size() / 64);
  // Cuts go in steps of 7 bytes through the headers (0, 7, up to 2051), then in steps of far_step.
  // That step is at least a 64th of the file, so a large module adds no more than about 64 further
  // copies.
  for (size_t length = 0; length < original.size(); length += (length < 2048 ? 7 : far_step)) {
    parse(Bytes(original.begin(), original.begin() + std::ptrdiff_t(length)));
  }
  Bytes bytes = original;
  // The fixed seed repeats the same damage on each run with the same standard library, so a
  // failure can be reproduced.
  std::mt19937 random(20261216);
  for (int round = 0; round < 1500; ++round) {
    // Rounds take the three regions in turn while the number of changed bytes cycles from 1 to 6.
    // The first region thus gets 1 or 4 changes, the second 2 or 5, the third 3 or 6.
    const auto& region = regions[size_t(round) % regions.size()];
    // The distribution includes both its ends, hence the - 1 on a half-open range.
    std::uniform_int_distribution<size_t> where(region.first, region.second - 1);
    std::vector<size_t> changed;
    for (int i = 0; i < 1 + round % 6; ++i) {
      changed.push_back(where(random));
      bytes[changed.back()] = uint8_t(random() & 0xFF);
    }
    parse(bytes);
    // Undoes the damage without copying the whole module each round. The bytes come from the
    // original, so an offset drawn twice in one round is restored correctly too.
    for (size_t at : changed) bytes[at] = original[at];
  }
}

TEST(ModuleFileRead, DamagedElfNeverReadsOutOfBounds) { ExpectRobust(ReadBytes(kModulePath)); }

TEST(ModuleFileRead, DamagedPeNeverReadsOutOfBounds) {
  const auto path = WindowsModule();
  if (path.empty()) GTEST_SKIP() << "no Windows build";
  ExpectRobust(ReadBytes(path));
}

}  // namespace
}  // namespace host_test
