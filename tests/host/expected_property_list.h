// The property list the module must carry, written out byte by byte from the documented
// layout (little-endian words, four-character codes stored with their first character last).
#pragma once

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

namespace host_test {

inline std::vector<uint8_t> ExpectedPropertyList() {
  std::vector<uint8_t> b;
  auto hex = [&b](const std::string& digits) {
    std::string pair;
    for (char c : digits) {
      if (std::isspace(static_cast<unsigned char>(c))) continue;
      pair += c;
      if (pair.size() == 2) {
        b.push_back(uint8_t(std::stoul(pair, nullptr, 16)));
        pair.clear();
      }
    }
  };
  auto text = [&b](const std::string& chars) { b.insert(b.end(), chars.begin(), chars.end()); };

  hex("01 00  00 00 00 00  0D 00 00 00");                                  // marker, version, 13
  hex("4D 49 42 38  64 6E 69 6B  00 00 00 00  04 00 00 00  54 4B 46 65");  // kind: eFKT
  hex("4D 49 42 38  65 6D 61 6E  00 00 00 00  10 00 00 00  0C");           // name
  text("ZT Metronova");
  hex("00 00 00");
  hex("4D 49 42 38  67 74 61 63  00 00 00 00  0C 00 00 00  0A");           // catg
  text("ztlabs.dev");
  hex("00");
  hex("4D 49 42 38  34 36 36 38  00 00 00 00  0C 00 00 00");               // 8664
  text("EffectMain");
  hex("00 00");
  hex("4D 49 42 38  52 56 50 65  00 00 00 00  04 00 00 00  02 00 00 00");  // ePVR 2.0
  hex("4D 49 42 38  52 56 53 65  00 00 00 00  04 00 00 00  0D 00 1D 00");  // eSVR 13.29
  hex("4D 49 42 38  52 45 56 65  00 00 00 00  04 00 00 00  01 06 08 00");  // eVER 525825
  hex("4D 49 42 38  46 4E 49 65  00 00 00 00  02 00 00 00  00 00 00 00");  // eINF, 2 uncounted
  hex("4D 49 42 38  4F 4C 47 65  00 00 00 00  04 00 00 00  06 00 00 02");  // eGLO 0x02000006
  hex("4D 49 42 38  32 4C 47 65  00 00 00 00  04 00 00 00  08 14 20 08");  // eGL2
  hex("4D 49 42 38  41 4E 4D 65  00 00 00 00  10 00 00 00  0C");           // eMNA
  text("ZT_Metronova");
  hex("00 00 00");
  hex("4D 49 42 38  4C 46 65 61  00 00 00 00  04 00 00 00  00 00 00 00");  // aeFL 0
  hex("4D 49 42 38  4C 52 55 65  00 00 00 00  04 00 00 00  00 00 00 00");  // eURL ""
  return b;
}

// Where the category property's value starts: header, then kind (20 bytes) and name (32).
inline constexpr size_t kCategoryValueOffset = 10 + 20 + 32 + 16;
// Where the entry point name starts: after the category property (28 bytes).
inline constexpr size_t kEntryPointValueOffset = kCategoryValueOffset + 12 + 16;
// The eURL key, the last property's second word.
inline constexpr size_t kSupportUrlKeyOffset = 310 - 20 + 4;

}  // namespace host_test
