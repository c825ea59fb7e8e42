// Per-command access to the host's suites: acquired by name and version on first use, kept for
// the command and all released, newest first, when the object goes out of scope, errors
// included. The one way the effect holds a suite.
#pragma once

#include <array>

#include "hostapi/ae_suites.h"

namespace metronova {

// Raised (as the integer itself) when the host cannot supply a suite the command needs.
inline constexpr PF_Err kMissingSuiteError = PF_Err_BAD_CALLBACK_PARAM;

class HostSuites {
 public:
  // `basic` may be null: then no suite is available.
  explicit HostSuites(SPBasicSuite* basic) : basic_(basic) {}
  ~HostSuites();
  HostSuites(const HostSuites&) = delete;
  HostSuites& operator=(const HostSuites&) = delete;

  // The suite's table; raises kMissingSuiteError when the host cannot supply it.
  template <class Suite>
  const Suite& Get(const char* name, A_long version) {
    const void* table = Acquire(name, version);
    if (table == nullptr) throw kMissingSuiteError;
    return *static_cast<const Suite*>(table);
  }

  // The suite's table, or null when the host cannot supply it: for suites whose absence has a
  // defined substitute.
  template <class Suite>
  const Suite* TryGet(const char* name, A_long version) {
    return static_cast<const Suite*>(Acquire(name, version));
  }

 private:
  // Null when not available. A suite the host acquired (result 0) is released at the end even
  // when it came without a table.
  const void* Acquire(const char* name, A_long version);

  struct Held {
    const char* name;
    A_long version;
    const void* table;
  };
  SPBasicSuite* basic_;
  std::array<Held, 8> held_{};
  int held_count_ = 0;
};

}  // namespace metronova
