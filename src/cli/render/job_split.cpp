/*
 * Settles the number of frame jobs first, because the pool's default size is worked out from it.
 */
#include "cli/render/job_split.h"

#include <algorithm>
#include <thread>

namespace metronova_cli {

JobSplit SplitJobs(int jobs_asked, int threads, long long frames, bool faults_given, int cores) {
  JobSplit split;
  split.jobs = jobs_asked > 0 ? jobs_asked : cores;
  split.jobs = int(std::min<long long>(split.jobs, frames));
  if (faults_given) split.jobs = 1;
  // On 8 cores, 3 jobs leave 6 threads; 16 jobs would give -7, hence the floor.
  split.pool_threads = threads > 0 ? threads : std::max(1, cores - (split.jobs - 1));
  return split;
}

int Cores() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : int(n);
}

}  // namespace metronova_cli
