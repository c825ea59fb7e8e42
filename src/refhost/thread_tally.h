// What the commands running on one thread acquired, released, checked out and checked in. A
// render driver counts a frame's pairing here rather than in the host's totals, so that frames
// rendered side by side on one host do not see each other's suites and parameters in flight.
// Counts are kept where the call is made: the effect calls the host from its command thread (the
// basic suite refuses every acquire outside a command, so a pixel function on a helper thread
// cannot acquire anything).
#pragma once

#include <map>

#include "refhost/suites.h"

namespace refhost {

struct ThreadTally {
  std::map<SuiteKey, SuiteCounts> suites;
  long long checkouts = 0;  // successful parameter checkouts
  long long checkins = 0;
};

// The tally of this thread, or nullptr when nobody counts here.
ThreadTally* CurrentTally();

// Makes a tally current on this thread for its lifetime, restoring the previous one after.
class TallyScope {
 public:
  TallyScope();
  ~TallyScope();
  TallyScope(const TallyScope&) = delete;
  TallyScope& operator=(const TallyScope&) = delete;

  const ThreadTally& tally() const { return tally_; }

 private:
  ThreadTally tally_;
  ThreadTally* previous_;
};

}  // namespace refhost
