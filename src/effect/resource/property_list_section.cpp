// On Linux the property list travels in an ELF section of its own, where a host can read it
// without loading the module.
#if !defined(_WIN32)
#include "effect/resource/property_list.h"

namespace {
[[gnu::used, gnu::section(".pipl")]] constexpr auto kPropertyListSection =
    metronova::property_list::kBytes;
}  // namespace
#endif
