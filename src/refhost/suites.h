// The suites the reference host serves: the basic suite through which an effect acquires every
// other suite by name and version, a registry of the suites on offer, and counts of every
// acquire and release so that a test can tell whether a command left anything acquired.
#pragma once

#include <compare>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "hostapi/ae_suites.h"

namespace refhost {

struct SuiteKey {
  std::string name;
  A_long version = 0;
  friend auto operator<=>(const SuiteKey&, const SuiteKey&) = default;
};

struct SuiteCounts {
  long acquired = 0;  // successful acquires
  long released = 0;  // releases of a suite on offer
  long refused = 0;   // acquires of a suite not on offer
};

// Thread-safe: render threads acquire and release concurrently.
class SuiteRegistry {
 public:
  // Offers `table` under (name, version); the table must outlive the registry's use of it.
  void Add(const std::string& name, A_long version, const void* table);
  // Withdraws a suite, so that acquiring it fails (fault injection).
  void Remove(const std::string& name, A_long version);
  bool Has(const std::string& name, A_long version) const;

  // The basic suite's two calls: kSPNoError with the table, or kSPSuiteNotFoundError.
  SPErr Acquire(const char* name, A_long version, const void** table);
  SPErr Release(const char* name, A_long version);

  std::map<SuiteKey, SuiteCounts> Counts() const;
  void ResetCounts();
  // One line per suite whose acquires and releases differ, e.g.
  // "PF ANSI Suite v1: acquired 2, released 1"; empty when everything was given back.
  std::vector<std::string> Imbalances() const;

 private:
  mutable std::mutex mutex_;
  std::map<SuiteKey, const void*> tables_;
  std::map<SuiteKey, SuiteCounts> counts_;
};

// The basic suite handed to the module. Its functions take no context, so they serve the host
// of the current call (see CurrentHost in host.h) and refuse everything outside a call.
SPBasicSuite* BasicSuite();

// "PF ANSI Suite" version 1. Its sprintf is bounded: the effect's only destination is an
// out_data return_msg, so it writes at most PF_MAX_EFFECT_MSG_LEN + 1 bytes, terminator
// included, where an unbounded sprintf would run past that buffer on a long text.
const PF_ANSICallbacksSuite1& AnsiSuite();

}  // namespace refhost
