// Helpers shared by the subcommands.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace metronova_cli {

// The module built beside this program: ZT_Metronova.so, or ZT_Metronova.aex on Windows.
std::filesystem::path DefaultModulePath();

// The module a command loads: `given` (--module) when not empty, else the one beside this
// program. A missing module beside the program is an InputError that says where it was looked
// for and how to point at another; a given path is left for the loader to judge.
std::filesystem::path ModuleToLoad(const std::string& given);

// The machine's physical memory in bytes; 0 when it cannot be told.
uint64_t PhysicalMemoryBytes();

// A version word in the host's layout (build 0-8, stage 9-10, fix 11-14, minor 15-18,
// major 19-21) as "1.0.0 stage 3 build 1".
std::string VersionText(uint32_t word);

// Lower-case hexadecimal digits of a byte range, two per byte, separated by `separator`.
std::string HexBytes(const unsigned char* data, size_t size, const char* separator = "");

// The lines joined with "; ".
std::string Joined(const std::vector<std::string>& lines);

// Raises a RuntimeError naming the module file when a command broke the host's rules.
void ThrowOnViolations(const std::string& file, const std::vector<std::string>& violations);

}  // namespace metronova_cli
