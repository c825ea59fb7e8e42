// The bytes of the host's records that this host does not model are not left at zero: they hold
// a fixed non-zero pattern, so that an effect reading a record at the wrong offset sees a visibly
// wrong value (a huge count, a wild pointer) instead of a harmless zero.
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>

namespace refhost {

inline constexpr unsigned char kPoisonByte = 0xDB;

// Every byte of `record` set to kPoisonByte; the caller then fills in what it models.
template <class Record>
void Poison(Record& record) {
  static_assert(std::is_trivially_copyable_v<Record>);
  std::memset(static_cast<void*>(&record), kPoisonByte, sizeof record);
}

template <class Record>
Record Poisoned() {
  Record record;
  Poison(record);
  return record;
}

}  // namespace refhost
