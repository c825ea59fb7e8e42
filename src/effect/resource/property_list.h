// The plug-in property list the host reads from the module file before running any code,
// assembled at compile time from the effect's identity.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "effect/host/identity.h"

namespace metronova::property_list {

// The first character lands in the highest byte: "kind" gives 0x6B696E64. Writer::U32 then stores
// the low byte first, so the file holds the code reversed, as "dnik". The uint8_t casts keep a
// negative char from spreading its sign over the other bytes.
constexpr uint32_t FourCc(const char (&code)[5]) {
  return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
         (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

// 13 gives 16, while 16 stays 16.
constexpr size_t RoundUp4(size_t n) { return (n + 3) & ~size_t(3); }

// Counted length of a length-prefixed string property: length byte, characters, zero fill.
constexpr size_t PascalLength(std::string_view s) { return RoundUp4(1 + s.size()); }

// Must equal the number of Property calls in Build, since it is written into the list header and
// also sizes the array.
constexpr size_t kPropertyCount = 13;
// Marker 2, version 4 and count 4 bytes, as Build writes them.
constexpr size_t kHeaderSize = 10;
// The four 32-bit words that Writer::Property emits ahead of the data.
constexpr size_t kPropertyHeaderSize = 16;

// Adds up the data in the order Build writes it, so both must change together. Too small a sum
// makes Build index past the array, which constant evaluation rejects; too large a one leaves zero
// bytes at the end.
constexpr size_t Size() {
  const size_t data = 4 + PascalLength(identity::kDisplayName) +
                      PascalLength(identity::kCategory) + 12 /* entry point */ + 4 + 4 + 4 +
                      4 /* eINF with its 2 uncounted bytes */ + 4 + 4 +
                      PascalLength(identity::kMatchName) + 4 + PascalLength(identity::kSupportUrl);
  return kHeaderSize + kPropertyCount * kPropertyHeaderSize + data;
}

class Writer {
 public:
  constexpr void U8(uint8_t v) { bytes_[pos_++] = v; }
  constexpr void U16(uint16_t v) {
    U8(uint8_t(v));
    U8(uint8_t(v >> 8));
  }
  constexpr void U32(uint32_t v) {
    U16(uint16_t(v));
    U16(uint16_t(v >> 16));
  }
  constexpr void Property(uint32_t key, uint32_t length) {
    U32(FourCc("8BIM"));
    U32(key);
    U32(0);
    U32(length);
  }
  // The length byte limits s to 255 characters. Five characters take 1 + 5 = 6 bytes, then two
  // zeros to reach 8.
  constexpr void Pascal(std::string_view s) {
    const size_t start = pos_;
    U8(uint8_t(s.size()));
    for (char c : s) U8(uint8_t(c));
    while (pos_ - start < PascalLength(s)) U8(0);
  }
  constexpr std::array<uint8_t, Size()> Bytes() const { return bytes_; }

 private:
  std::array<uint8_t, Size()> bytes_{};
  size_t pos_ = 0;
};

constexpr std::array<uint8_t, Size()> Build() {
  using namespace identity;
  Writer w;
  w.U16(1);   // resource marker
  w.U32(0);   // list version
  w.U32(kPropertyCount);
  w.Property(FourCc("kind"), 4);
  w.U32(uint32_t(kKind));
  w.Property(FourCc("name"), uint32_t(PascalLength(kDisplayName)));
  w.Pascal(kDisplayName);
  w.Property(FourCc("catg"), uint32_t(PascalLength(kCategory)));
  w.Pascal(kCategory);
  w.Property(FourCc("8664"), 12);
  for (char c : std::string_view(kEntryPointName)) w.U8(uint8_t(c));
  w.U8(0);
  w.U8(0);
  w.Property(FourCc("ePVR"), 4);
  w.U16(2);
  w.U16(0);
  w.Property(FourCc("eSVR"), 4);
  w.U16(uint16_t(kApiMajor));
  w.U16(uint16_t(kApiMinor));
  w.Property(FourCc("eVER"), 4);
  w.U32(kVersionWord);
  w.Property(FourCc("eINF"), 2);
  w.U16(0);
  w.U16(0);  // fill to the next multiple of 4, not counted
  w.Property(FourCc("eGLO"), 4);
  w.U32(uint32_t(kGlobalFlags));
  w.Property(FourCc("eGL2"), 4);
  w.U32(uint32_t(kGlobalFlags2));
  w.Property(FourCc("eMNA"), uint32_t(PascalLength(kMatchName)));
  w.Pascal(kMatchName);
  w.Property(FourCc("aeFL"), 4);
  w.U32(0);
  w.Property(FourCc("eURL"), uint32_t(PascalLength(kSupportUrl)));
  w.Pascal(kSupportUrl);
  return w.Bytes();
}

inline constexpr auto kBytes = Build();
// Build gives the entry point property a fixed length of 12 and ends the name with two zeros, so
// the name must have exactly ten characters.
static_assert(std::string_view(identity::kEntryPointName).size() + 2 == 12);

}  // namespace metronova::property_list
