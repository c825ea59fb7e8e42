/*
 * Holds one pointer per thread to the innermost scope's tally; nested scopes must end in reverse
 * order.
 */
#include "refhost/thread_tally.h"

namespace refhost {
namespace {
thread_local ThreadTally* current_tally = nullptr;
}  // namespace

ThreadTally* CurrentTally() { return current_tally; }

TallyScope::TallyScope() : previous_(current_tally) { current_tally = &tally_; }

TallyScope::~TallyScope() { current_tally = previous_; }

}  // namespace refhost
