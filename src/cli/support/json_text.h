// JSON output of the subcommands. Texts that come from a module or a file name are bytes, not
// always UTF-8; they are written so that the JSON stays valid and no byte is lost:
//   - a valid UTF-8 sequence is written as it is;
//   - a byte that is not part of one is written as the escape \u00XX, XX its value in lower-case
//     hexadecimal (80 to ff).
// No valid character is ever written as \u0080 to \u00ff (those appear as their UTF-8 bytes), so
// in the JSON text each such escape stands for exactly one byte of the original. A JSON reader
// decodes it as the character U+00XX, the byte's Latin-1 reading.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace metronova_cli {

// The value laid out as nlohmann's dump(2) lays it out, texts escaped as above.
std::string JsonText(const nlohmann::ordered_json& value);

}  // namespace metronova_cli
