/*
 * Keeps the suites on offer in a locked map and serves them to effects through plain function
 * tables. An effect's acquire or release enters through the basic suite, which finds the host of
 * the current call and passes the request to that host's registry. The registry hands out the
 * stored pointer and counts a success twice: in its own totals and in the calling thread's tally,
 * when one is current. The math and string functions at the end are one more such table, thin
 * wrappers over the C library.
 */
#include "refhost/suites.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "refhost/host.h"
#include "refhost/thread_tally.h"

namespace refhost {

void SuiteRegistry::Add(const std::string& name, A_long version, const void* table) {
  std::lock_guard lock(mutex_);
  // Offering the same name and version again replaces the earlier table; the counts kept for that
  // key carry on.
  tables_[SuiteKey{name, version}] = table;
}

void SuiteRegistry::Remove(const std::string& name, A_long version) {
  std::lock_guard lock(mutex_);
  // Only the offer goes. The counts stay, and a table pointer already handed out is not called
  // back.
  tables_.erase(SuiteKey{name, version});
}

bool SuiteRegistry::Has(const std::string& name, A_long version) const {
  std::lock_guard lock(mutex_);
  return tables_.contains(SuiteKey{name, version});
}

SPErr SuiteRegistry::Acquire(const char* name, A_long version, const void** table) {
  if (name == nullptr || table == nullptr) return kSPSuiteNotFoundError;
  std::lock_guard lock(mutex_);
  SuiteKey key{name, version};
  const auto found = tables_.find(key);
  if (found == tables_.end()) {
    // A refusal is counted apart, in the totals only. Its entry has acquired and released both at
    // 0, so Imbalances does not list it.
    ++counts_[key].refused;
    return kSPSuiteNotFoundError;
  }
  ++counts_[key].acquired;
  // The tally belongs to this thread, so its map needs no lock of its own.
  if (ThreadTally* tally = CurrentTally()) ++tally->suites[key].acquired;
  *table = found->second;
  return kSPNoError;
}

SPErr SuiteRegistry::Release(const char* name, A_long version) {
  if (name == nullptr) return kSPSuiteNotFoundError;
  std::lock_guard lock(mutex_);
  SuiteKey key{name, version};
  // While a suite is withdrawn its release is refused and not counted: acquired once and then
  // removed, it stays at acquired 1, released 0.
  if (!tables_.contains(key)) return kSPSuiteNotFoundError;
  // Nothing here asks for an earlier acquire, so a surplus release is counted and shows up as,
  // say, acquired 1, released 2.
  ++counts_[key].released;
  if (ThreadTally* tally = CurrentTally()) ++tally->suites[key].released;
  return kSPNoError;
}

std::map<SuiteKey, SuiteCounts> SuiteRegistry::Counts() const {
  std::lock_guard lock(mutex_);
  return counts_;
}

void SuiteRegistry::ResetCounts() {
  std::lock_guard lock(mutex_);
  counts_.clear();
}

std::vector<std::string> SuiteRegistry::Imbalances() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> lines;
  // The map is ordered by name and then version, so the lines come out in the same order on every
  // run.
  for (const auto& [key, counts] : counts_) {
    if (counts.acquired != counts.released) {
      lines.push_back(key.name + " v" + std::to_string(key.version) + ": acquired " +
                      std::to_string(counts.acquired) + ", released " +
                      std::to_string(counts.released));
    }
  }
  return lines;
}

namespace {

SPErr BasicAcquireSuite(const char* name, A_long version, const void** suite) {
  Host* host = CurrentHost();
  if (host == nullptr) return kSPSuiteNotFoundError;
  return host->suites().Acquire(name, version, suite);
}

SPErr BasicReleaseSuite(const char* name, A_long version) {
  Host* host = CurrentHost();
  if (host == nullptr) return kSPSuiteNotFoundError;
  return host->suites().Release(name, version);
}

A_long BasicIsEqual(const char* a, const char* b) {
  return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

// Zero bytes are raised to one because malloc(0) may return null, which would read here as running
// out of memory.
SPErr BasicAllocateBlock(std::size_t size, void** block) {
  if (block == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  *block = std::malloc(size == 0 ? 1 : size);
  return *block != nullptr ? kSPNoError : PF_Err_OUT_OF_MEMORY;
}

SPErr BasicFreeBlock(void* block) {
  std::free(block);
  return kSPNoError;
}

// On failure the old block stays valid and the caller's to free, and new_block is not written. A
// null block makes this a fresh allocation.
SPErr BasicReallocateBlock(void* block, std::size_t size, void** new_block) {
  if (new_block == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  void* moved = std::realloc(block, size == 0 ? 1 : size);
  if (moved == nullptr) return PF_Err_OUT_OF_MEMORY;
  *new_block = moved;
  return kSPNoError;
}

SPErr BasicUndefined() { return kSPSuiteNotFoundError; }

SPBasicSuite basic_suite = {BasicAcquireSuite, BasicReleaseSuite,    BasicIsEqual,
                            BasicAllocateBlock, BasicFreeBlock, BasicReallocateBlock,
                            BasicUndefined};

int AnsiSprintf(A_char* buffer, const A_char* format, ...) {
  // Comes before va_start, so an exception raised here leaves no argument list open.
  if (Host* host = CurrentHost()) ThrowAs(host->throwing_callbacks().ansi_sprintf);
  va_list args;
  va_start(args, format);
  // The result is the length the whole text would have had, so for a text that was cut it exceeds
  // what the buffer holds.
  const int written = std::vsnprintf(buffer, PF_MAX_EFFECT_MSG_LEN + 1, format, args);
  va_end(args);
  return written;
}

A_char* AnsiStrcpy(A_char* dest, const A_char* src) { return std::strcpy(dest, src); }

double Atan(double x) { return std::atan(x); }
double Atan2(double y, double x) { return std::atan2(y, x); }
double Ceil(double x) { return std::ceil(x); }
double Cos(double x) { return std::cos(x); }
double Exp(double x) { return std::exp(x); }
double Fabs(double x) { return std::fabs(x); }
double Floor(double x) { return std::floor(x); }
double Fmod(double x, double y) { return std::fmod(x, y); }
double Hypot(double x, double y) { return std::hypot(x, y); }
double Log(double x) { return std::log(x); }
double Log10(double x) { return std::log10(x); }
double Pow(double x, double y) { return std::pow(x, y); }
double Sin(double x) { return std::sin(x); }
double Sqrt(double x) { return std::sqrt(x); }
double Tan(double x) { return std::tan(x); }
double Asin(double x) { return std::asin(x); }
double Acos(double x) { return std::acos(x); }

// Entries are matched by position: the two string functions sit between Tan and Asin.
const PF_ANSICallbacksSuite1 ansi_suite = {
    Atan, Atan2, Ceil, Cos, Exp, Fabs, Floor, Fmod, Hypot, Log, Log10, Pow, Sin, Sqrt, Tan,
    AnsiSprintf, AnsiStrcpy, Asin, Acos};

}  // namespace

SPBasicSuite* BasicSuite() { return &basic_suite; }

const PF_ANSICallbacksSuite1& AnsiSuite() { return ansi_suite; }

}  // namespace refhost
