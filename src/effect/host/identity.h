// Who the effect is: declared once, used by the registration call, the global setup, the about
// text and the property list alike.
#pragma once

#include <cstdint>

namespace metronova::identity {

inline constexpr char kDisplayName[] = "ZT Metronova";
inline constexpr char kMatchName[] = "ZT_Metronova";
inline constexpr char kCategory[] = "ztlabs.dev";  // the maker's web domain; no '%' in it
inline constexpr char kEntryPointName[] = "EffectMain";
inline constexpr char kSupportUrl[] = "";
inline constexpr int32_t kKind = 0x65464B54;  // 'eFKT': an effect
inline constexpr int32_t kApiMajor = 13;
inline constexpr int32_t kApiMinor = 29;
inline constexpr int32_t kReservedInfo = 8;  // registration only; the property list says 0

inline constexpr int32_t kVersionMajor = 1;
inline constexpr int32_t kVersionMinor = 0;
inline constexpr int32_t kVersionFix = 0;
inline constexpr int32_t kVersionStage = 3;  // release
inline constexpr int32_t kVersionBuild = 1;

// The host's version word: build in bits 0-8, stage 9-10, fix 11-14, minor 15-18, major 19-21.
inline constexpr uint32_t kVersionWord =
    (uint32_t(kVersionMajor) << 19) | (uint32_t(kVersionMinor) << 15) |
    (uint32_t(kVersionFix) << 11) | (uint32_t(kVersionStage) << 9) | uint32_t(kVersionBuild);
static_assert(kVersionWord == 525825);

// out_flags: WIDE_TIME_INPUT (BPM read at other times) | NON_PARAM_VARY (changes with time).
inline constexpr int32_t kGlobalFlags = (1 << 1) | (1 << 2);
// out_flags2: group start collapsed | smart render | float color | GUID mix-in | threaded render.
inline constexpr int32_t kGlobalFlags2 = (1 << 3) | (1 << 10) | (1 << 12) | (1 << 21) | (1 << 27);
static_assert(kGlobalFlags == 6 && kGlobalFlags2 == 0x08201408);

inline constexpr char kAboutSecondLine[] =
    "A tempo dial: two pointers, a tick ring and a numeric readout, driven by one BPM.";

// "ZT Metronova v%d.%d.%d - <category>\r<second line>", given the version numbers.
inline constexpr auto kAboutFormat = [] {
  struct Text {
    char chars[256]{};
  } text;
  int n = 0;
  auto append = [&](const char* s) {
    while (*s) text.chars[n++] = *s++;
  };
  append("ZT Metronova v%d.%d.%d - ");
  append(kCategory);
  append("\r");
  append(kAboutSecondLine);
  return text;
}();

}  // namespace metronova::identity
