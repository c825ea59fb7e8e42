/*
 * Keeps acquired suites in a small fixed list, so a repeated request returns the held table and
 * destruction releases them in reverse.
 */
#include "effect/host/host_suites.h"

#include <cstring>

namespace metronova {

HostSuites::~HostSuites() {
  for (int i = held_count_ - 1; i >= 0; --i) basic_->ReleaseSuite(held_[i].name, held_[i].version);
}

const void* HostSuites::Acquire(const char* name, A_long version) {
  for (int i = 0; i < held_count_; ++i) {
    if (held_[i].version == version && std::strcmp(held_[i].name, name) == 0) return held_[i].table;
  }
  // A full list refuses new suites, because one that is not recorded would never be released.
  if (basic_ == nullptr || held_count_ == int(held_.size())) return nullptr;
  const void* table = nullptr;
  if (basic_->AcquireSuite(name, version, &table) != kSPNoError) return nullptr;
  held_[held_count_++] = {name, version, table};
  return table;
}

}  // namespace metronova
