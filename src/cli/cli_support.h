// Helpers shared by the subcommands.
#pragma once

#include <filesystem>
#include <string>

namespace metronova_cli {

// The module built beside this program: ZT_Metronova.so, or ZT_Metronova.aex on Windows.
std::filesystem::path DefaultModulePath();

// Lower-case hexadecimal digits of a byte range, two per byte, separated by `separator`.
std::string HexBytes(const unsigned char* data, size_t size, const char* separator = "");

}  // namespace metronova_cli
