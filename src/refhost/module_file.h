// Reads a module file without running any of its code: a Windows x64 DLL (PE32+) or a Linux
// shared object (ELF64), whichever the bytes are, on either platform. Every offset in the file is
// checked against its size, so a truncated or hostile file gives an Error, never a bad read.
// Only the ranges the tables point at are read, and what is kept is bounded by the file's size:
// a crafted file whose tables name the same bytes over and over is refused, not multiplied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace refhost {

enum class ModuleFormat { kPe64, kElf64 };
const char* ModuleFormatName(ModuleFormat format);
// The processor a module is built for, from its PE machine field or ELF e_machine: "x86-64",
// "AArch64", or the number for one this host does not name.
std::string MachineName(ModuleFormat format, uint16_t machine);

// A resource type or name: a string, or a number when `is_string` is false.
struct ResourceName {
  bool is_string = false;
  uint32_t id = 0;
  std::string text;  // UTF-16 in the file, kept here as UTF-8

  std::string ToString() const;  // the text, or the number in decimal
  friend bool operator==(const ResourceName&, const ResourceName&) = default;
};

struct Resource {
  ResourceName type;
  ResourceName name;
  uint32_t language = 0;
  uint32_t code_page = 0;
  uint32_t size = 0;
  uint64_t file_offset = 0;
};

struct ModuleFile {
  std::filesystem::path path;
  ModuleFormat format = ModuleFormat::kElf64;
  uint16_t machine = 0;  // PE machine field or ELF e_machine
  // PE: the export directory's names. ELF: the defined, globally bound dynamic symbols.
  std::vector<std::string> exports;
  // PE only: the DLL names of the import directory, in file order.
  std::vector<std::string> imports;
  // PE only: every leaf of the resource tree, in directory order.
  std::vector<Resource> resources;
  // The property list bytes, when the module carries one: the PE resource "PIPL"/16000/1033 or
  // the ELF section ".pipl".
  std::optional<std::vector<uint8_t>> property_list;
  uint64_t property_list_offset = 0;  // where those bytes lie in the file

  bool Exports(const std::string& name) const;
  // The property list bytes, or an input Error naming the file when there are none.
  const std::vector<uint8_t>& RequirePropertyList() const;
};

// Where the property list sits in each format.
inline constexpr char kPropertyListResourceType[] = "PIPL";
inline constexpr uint32_t kPropertyListResourceId = 16000;
inline constexpr uint32_t kPropertyListResourceLanguage = 1033;
inline constexpr char kPropertyListSection[] = ".pipl";

// The largest property list read: an effect's takes a few hundred bytes.
inline constexpr uint64_t kMaxPropertyListSize = 1 << 20;

// Both raise an input Error whose message starts with the file's name. ReadModuleFile refuses
// what is not a regular file (a directory, a FIFO, a device) before reading a byte of it.
ModuleFile ReadModuleFile(const std::filesystem::path& path);
ModuleFile ParseModuleFile(std::span<const uint8_t> bytes, const std::filesystem::path& path);

}  // namespace refhost
