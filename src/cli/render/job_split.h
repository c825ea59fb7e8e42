// How a render shares the cores between frame jobs and the host's pixel-loop threads.
//
// The host has one pool for pixel loops, and one frame at a time spreads over it while the other
// jobs render theirs on their own thread; so the pool gets the cores the other jobs leave: all of
// them for one job, one thread (the job's own) when every core has a job. Faults that withdraw
// suites act on every frame in flight, so frames with faults render one at a time.
#pragma once

namespace metronova_cli {

struct JobSplit {
  int jobs = 1;          // frames rendered at once
  int pool_threads = 1;  // threads of the host's pixel loop
};

// `jobs_asked` and `threads` as --jobs and --threads give them (0: by the cores).
JobSplit SplitJobs(int jobs_asked, int threads, long long frames, bool faults_given, int cores);

// The processors this machine has, at least 1.
int Cores();

}  // namespace metronova_cli
