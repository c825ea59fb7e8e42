// Per-command access to the host's suites: acquired by name and version on first use, kept for
// the command and all released when the object goes out of scope, errors included.
#pragma once

#include <array>

#include "hostapi/ae_suites.h"

namespace metronova {

// Raised (as the integer itself) when the host cannot supply a suite.
inline constexpr PF_Err kMissingSuiteError = PF_Err_BAD_CALLBACK_PARAM;

class HostSuites {
 public:
  // Raises kMissingSuiteError when the host passed no basic suite.
  explicit HostSuites(SPBasicSuite* basic);
  ~HostSuites();
  HostSuites(const HostSuites&) = delete;
  HostSuites& operator=(const HostSuites&) = delete;

  // The suite's table; raises kMissingSuiteError when the host cannot supply it.
  template <class Suite>
  const Suite& Get(const char* name, A_long version) {
    return *static_cast<const Suite*>(Acquire(name, version));
  }

 private:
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
