/*
 * Turns the bytes of a plug-in property list into a PropertyList: one forward pass over the stored
 * properties, then lookups by key. DecodePropertyList checks the header, walks the properties with
 * a cursor that moves by header plus padded value, and reads the typed fields out of the copied
 * values. A fault found in the input ends in an InputError, so the caller gets a fully decoded
 * list or none. Input that runs out is worded as truncated, input that contradicts the format as
 * malformed.
 */
#include "refhost/property_list.h"

#include <array>
#include <cstdio>
#include <optional>

#include "refhost/error.h"

namespace refhost {
namespace {

// Little-endian and without a bounds check: at + 1 has to lie inside v, which DecodePropertyList
// ensures by calling NeedLength first.
uint16_t U16(const std::vector<uint8_t>& v, size_t at) { return uint16_t(v[at] | (v[at + 1] << 8)); }
// Each byte is widened before its shift, since a byte promoted to int and shifted by 24 could
// reach the sign bit. Stored bytes 4D 49 42 38 give 0x3842494D, the code '8BIM'.
uint32_t U32(std::span<const uint8_t> v, size_t at) {
  return uint32_t(v[at]) | (uint32_t(v[at + 1]) << 8) | (uint32_t(v[at + 2]) << 16) |
         (uint32_t(v[at + 3]) << 24);
}

// Puts the first character on top, so "kind" becomes 0x6B696E64. The bound of 5 counts the
// literal's closing zero, so a key of any other length does not compile.
constexpr uint32_t Code(const char (&c)[5]) {
  return (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) |
         (uint32_t(uint8_t(c[2])) << 8) | uint32_t(uint8_t(c[3]));
}

// The properties every effect's list carries.
constexpr std::array<uint32_t, 13> kRequiredKeys = {
    Code("kind"), Code("name"), Code("catg"), Code("8664"), Code("ePVR"), Code("eSVR"), Code("eVER"),
    Code("eINF"), Code("eGLO"), Code("eGL2"), Code("eMNA"), Code("aeFL"), Code("eURL")};

[[noreturn]] void Fail(const std::string& what) {
  throw InputError("malformed property list: " + what);
}

std::string Name(const Property& p) { return "property '" + p.key_text + "'"; }

// Guards the fixed-offset reads of U16 and U32: value is filled from length, so a matching length
// proves that the bytes are there.
void NeedLength(const Property& p, uint32_t expected) {
  if (p.length != expected) {
    Fail(Name(p) + " has length " + std::to_string(p.length) + ", expected " +
         std::to_string(expected));
  }
}

// A length byte, the characters, then zero fill up to the counted length.
std::string Pascal(const Property& p) {
  if (p.length == 0) Fail(Name(p) + " is empty, expected a length-prefixed string");
  const size_t n = p.value[0];
  // 1 + n may equal the size, which is text without fill: 8 counted bytes hold at most 7
  // characters.
  if (1 + n > p.value.size()) {
    Fail(Name(p) + " says " + std::to_string(n) + " characters but has room for " +
         std::to_string(p.value.size() - 1));
  }
  for (size_t i = 1 + n; i < p.value.size(); ++i) {
    if (p.value[i] != 0) Fail(Name(p) + " has non-zero fill after its text");
  }
  return std::string(p.value.begin() + 1, p.value.begin() + std::ptrdiff_t(1 + n));
}

// Takes the text up to the first zero and ignores what follows it, unlike Pascal. An empty value
// has no zero and fails too.
std::string ZeroTerminated(const Property& p) {
  for (size_t i = 0; i < p.value.size(); ++i) {
    if (p.value[i] == 0) {
      return std::string(p.value.begin(), p.value.begin() + std::ptrdiff_t(i));
    }
  }
  Fail(Name(p) + " has no terminating zero");
}

}  // namespace

std::string FourCcText(uint32_t code) {
  std::string text;
  // Shifts of 24, 16, 8 and 0 give four characters, first one first. A byte of 0x80 or more turns
  // into '?' whether char is signed or not.
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = char((code >> shift) & 0xFF);
    text += (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  return text;
}

PropertyList DecodePropertyList(std::span<const uint8_t> bytes) {
  PropertyList list;
  if (bytes.size() < kPropertyListHeaderSize) {
    throw InputError("truncated property list: " + std::to_string(bytes.size()) +
                     " bytes, the header alone needs " + std::to_string(kPropertyListHeaderSize));
  }
  list.marker = uint16_t(bytes[0] | (bytes[1] << 8));
  list.list_version = U32(bytes, 2);
  list.count = U32(bytes, 6);
  if (list.marker != 1) Fail("bad resource marker " + std::to_string(list.marker) + ", expected 1");
  if (list.list_version != 0) {
    Fail("unknown list version " + std::to_string(list.list_version) + ", expected 0");
  }
  // A count beyond any sensible list is damage, not truncation; a plausible count whose
  // properties run out is reported as truncation below.
  constexpr uint32_t kMaxProperties = 256;
  if (list.count == 0 || list.count > kMaxProperties) {
    Fail("bad property count " + std::to_string(list.count));
  }

  // at never passes bytes.size(), because each step checks the padded value against what is left.
  // The unsigned subtractions below therefore cannot wrap.
  size_t at = kPropertyListHeaderSize;
  for (uint32_t i = 0; i < list.count; ++i) {
    const std::string which = "property " + std::to_string(i + 1);
    if (bytes.size() - at < kPropertyHeaderSize) {
      throw InputError("truncated property list: " + which + " of " + std::to_string(list.count) +
                       " starts at byte " + std::to_string(at) + " of " +
                       std::to_string(bytes.size()));
    }
    Property p;
    p.offset = at;
    p.vendor = U32(bytes, at);
    p.key = U32(bytes, at + 4);
    p.key_text = FourCcText(p.key);
    p.id = U32(bytes, at + 8);
    p.length = U32(bytes, at + 12);
    if (p.vendor != kPropertyVendor) {
      Fail(which + " ('" + p.key_text + "') has vendor '" + FourCcText(p.vendor) +
           "', expected '8BIM'");
    }
    const size_t data = at + kPropertyHeaderSize;
    // Values are padded to a multiple of four: length 5 takes 8 bytes, length 8 stays 8. The sum
    // is done in 64 bits because a length near the 32-bit limit would otherwise wrap to a small
    // number.
    const uint64_t padded = (uint64_t(p.length) + 3) & ~uint64_t(3);
    if (p.length > bytes.size() - data) {
      throw InputError("truncated property list: " + which + " ('" + p.key_text + "') has length " +
                       std::to_string(p.length) + " but only " +
                       std::to_string(bytes.size() - data) + " bytes follow");
    }
    if (padded > bytes.size() - data) {
      throw InputError("truncated property list: the fill after " + which + " ('" + p.key_text +
                       "') runs past the end");
    }
    p.value.assign(bytes.begin() + std::ptrdiff_t(data),
                   bytes.begin() + std::ptrdiff_t(data + p.length));
    // Keys must be unique, as find returns the first match and would hide a second one.
    for (const Property& earlier : list.properties) {
      if (earlier.key == p.key) Fail(which + " repeats key '" + p.key_text + "'");
    }
    list.properties.push_back(std::move(p));
    at = data + size_t(padded);
  }
  if (at != bytes.size()) {
    Fail(std::to_string(bytes.size() - at) + " stray bytes after the last of " +
         std::to_string(list.count) + " properties");
  }
  list.size = at;

  // The references it returns stay valid because list.properties no longer grows from here on.
  auto find = [&](uint32_t key) -> const Property& {
    for (const Property& p : list.properties) {
      if (p.key == key) return p;
    }
    Fail("missing key '" + FourCcText(key) + "'");
  };
  // Looks up all the required keys first, so a missing key is reported before a bad value in a key
  // that is present.
  for (uint32_t key : kRequiredKeys) find(key);

  const Property& kind = find(Code("kind"));
  NeedLength(kind, 4);
  list.kind = U32(kind.value, 0);
  list.display_name = Pascal(find(Code("name")));
  list.category = Pascal(find(Code("catg")));
  list.entry_point = ZeroTerminated(find(Code("8664")));
  const Property& format = find(Code("ePVR"));
  NeedLength(format, 4);
  // The major number is stored first: bytes 02 00 01 00 give major 2 and minor 1.
  list.format_major = U16(format.value, 0);
  list.format_minor = U16(format.value, 2);
  const Property& api = find(Code("eSVR"));
  NeedLength(api, 4);
  list.api_major = U16(api.value, 0);
  list.api_minor = U16(api.value, 2);
  const Property& version = find(Code("eVER"));
  NeedLength(version, 4);
  list.version = U32(version.value, 0);
  const Property& info = find(Code("eINF"));
  NeedLength(info, 2);
  list.info_flags = U16(info.value, 0);
  const Property& flags = find(Code("eGLO"));
  NeedLength(flags, 4);
  list.global_flags = U32(flags.value, 0);
  const Property& flags2 = find(Code("eGL2"));
  NeedLength(flags2, 4);
  list.global_flags2 = U32(flags2.value, 0);
  list.match_name = Pascal(find(Code("eMNA")));
  const Property& reserved = find(Code("aeFL"));
  NeedLength(reserved, 4);
  list.reserved = U32(reserved.value, 0);
  list.support_url = Pascal(find(Code("eURL")));
  return list;
}

}  // namespace refhost
