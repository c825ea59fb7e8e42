// Decodes a plug-in property list: the header, the raw properties and the values of the 13
// properties an effect carries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace refhost {

// A four-character code as stored: the first character in the most significant byte.
std::string FourCcText(uint32_t code);  // non-printable bytes become '?'

struct Property {
  uint32_t vendor = 0;
  uint32_t key = 0;
  std::string key_text;
  uint32_t id = 0;
  uint32_t length = 0;         // counted length
  size_t offset = 0;           // of the property's header within the list
  std::vector<uint8_t> value;  // the counted bytes
};

struct PropertyList {
  uint16_t marker = 0;
  uint32_t list_version = 0;
  uint32_t count = 0;
  std::vector<Property> properties;  // in list order
  size_t size = 0;                   // bytes the list occupies

  uint32_t kind = 0;                 // 'kind'
  std::string display_name;          // 'name'
  std::string category;              // 'catg'
  std::string entry_point;           // '8664'
  uint16_t format_major = 0;         // 'ePVR'
  uint16_t format_minor = 0;
  uint16_t api_major = 0;            // 'eSVR'
  uint16_t api_minor = 0;
  uint32_t version = 0;              // 'eVER'
  uint16_t info_flags = 0;           // 'eINF'
  uint32_t global_flags = 0;         // 'eGLO'
  uint32_t global_flags2 = 0;        // 'eGL2'
  std::string match_name;            // 'eMNA'
  uint32_t reserved = 0;             // 'aeFL'
  std::string support_url;           // 'eURL'
};

inline constexpr uint32_t kPropertyVendor = 0x3842494D;  // '8BIM'
inline constexpr size_t kPropertyListHeaderSize = 10;
inline constexpr size_t kPropertyHeaderSize = 16;

// Raises an input Error whose message says what is wrong (without a file name; callers add it).
PropertyList DecodePropertyList(std::span<const uint8_t> bytes);

}  // namespace refhost
