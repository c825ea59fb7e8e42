// Who the effect is: declared once, used by the registration call, the global setup, the about
// text and the property list alike.
#pragma once

#include <cstdint>

#include "hostapi/ae_base.h"

namespace metronova::identity {

inline constexpr char kDisplayName[] = "ZT Metronova";
inline constexpr char kMatchName[] = "ZT_Metronova";
inline constexpr char kCategory[] = "ztlabs.dev";  // the maker's web domain; no '%' in it
inline constexpr char kEntryPointName[] = "EffectMain";
inline constexpr char kSupportUrl[] = "";
inline constexpr int32_t kKind = PF_Kind_EFFECT;
inline constexpr int32_t kApiMajor = 13;
inline constexpr int32_t kApiMinor = 29;
inline constexpr int32_t kReservedInfo = 8;  // registration only; the property list says 0

inline constexpr int32_t kVersionMajor = 1;
inline constexpr int32_t kVersionMinor = 0;
inline constexpr int32_t kVersionFix = 0;
inline constexpr int32_t kVersionStage = 3;  // release
inline constexpr int32_t kVersionBuild = 1;

// The host's version word: build in bits 0-8, stage 9-10, fix 11-14, minor 15-18, major 19-21.
constexpr uint32_t VersionWord(uint32_t major, uint32_t minor, uint32_t fix, uint32_t stage,
                               uint32_t build) {
  return (major << 19) | (minor << 15) | (fix << 11) | (stage << 9) | build;
}

inline constexpr uint32_t kVersionWord =
    VersionWord(kVersionMajor, kVersionMinor, kVersionFix, kVersionStage, kVersionBuild);
static_assert(kVersionWord == 525825);

// The BPM is read at other times than the current one, and the dial changes with time alone.
// Deep color: the host hands 16-bit worlds only to an effect that says it takes them, and would
// otherwise render the dial at 8 bits in a 16-bit project and convert it.
inline constexpr PF_OutFlags kGlobalFlags =
    PF_OutFlag_WIDE_TIME_INPUT | PF_OutFlag_NON_PARAM_VARY | PF_OutFlag_DEEP_COLOR_AWARE;
inline constexpr PF_OutFlags2 kGlobalFlags2 =
    PF_OutFlag2_PARAM_GROUP_START_COLLAPSED_FLAG | PF_OutFlag2_SUPPORTS_SMART_RENDER |
    PF_OutFlag2_FLOAT_COLOR_AWARE | PF_OutFlag2_I_MIX_GUID_DEPENDENCIES |
    PF_OutFlag2_SUPPORTS_THREADED_RENDERING;
static_assert(kGlobalFlags == 0x02000006 && kGlobalFlags2 == 0x08201408);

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
