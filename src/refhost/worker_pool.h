// The host's own worker threads, on which its iterate suites spread the rows of a pixel pass.
// The effect starts no thread of its own; the host decides how many run.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace refhost {

class WorkerPool {
 public:
  // `threads` is how many threads work on a job, the calling thread included; 0 means one per
  // hardware thread of the machine. The helper threads start on the first job.
  explicit WorkerPool(int threads = 0);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int threads() const;
  // Changes the thread count (0: one per hardware thread); waits for a running job to end.
  void SetThreads(int threads);

  // Runs task(context) on threads() threads at once, the calling thread being one of them, and
  // returns when every one has returned; the task shares out the work itself. When another
  // caller's job is running (render threads of different frames), the task runs on the calling
  // thread alone rather than waiting. Returns how many threads ran it. Allocates nothing once
  // the threads have started.
  int Run(void (*task)(void* context), void* context);

 private:
  void StopHelpers();  // with job_mutex_ held
  void HelperLoop(uint64_t seen_generation);

  std::mutex job_mutex_;  // held by the caller whose job the helpers run
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::vector<std::thread> helpers_;
  int wanted_ = 1;
  uint64_t generation_ = 0;
  void (*task_)(void*) = nullptr;
  void* context_ = nullptr;
  int pending_ = 0;
  bool stop_ = false;
};

}  // namespace refhost
