/*
 * Runs one shared job at a time on the helper threads and the caller. Run publishes the task under
 * mutex_ and raises generation_; a helper that sees a new number runs the task and lowers
 * pending_, and the last one wakes the caller. job_mutex_ keeps jobs and thread-count changes
 * apart.
 */
#include "refhost/worker_pool.h"

#include <algorithm>

namespace refhost {
namespace {

int Resolve(int threads) {
  if (threads > 0) return std::min(threads, 64);
  // May be 0 when the count is unknown; the clamp then gives 1.
  const unsigned hardware = std::thread::hardware_concurrency();
  return int(std::clamp(hardware, 1u, 64u));
}

}  // namespace

WorkerPool::WorkerPool(int threads) : wanted_(Resolve(threads)) {}

WorkerPool::~WorkerPool() {
  std::lock_guard job(job_mutex_);
  StopHelpers();
}

int WorkerPool::threads() const {
  std::lock_guard lock(mutex_);
  return wanted_;
}

void WorkerPool::SetThreads(int threads) {
  std::lock_guard job(job_mutex_);
  StopHelpers();
  std::lock_guard lock(mutex_);
  wanted_ = Resolve(threads);
}

void WorkerPool::StopHelpers() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : helpers_) t.join();
  helpers_.clear();
  std::lock_guard lock(mutex_);
  // Lowered only after the joins, or a helper could miss it and wait forever.
  stop_ = false;
}

void WorkerPool::HelperLoop(uint64_t seen_generation) {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stop_ || generation_ != seen_generation; });
    if (stop_) return;
    seen_generation = generation_;
    void (*task)(void*) = task_;
    void* context = context_;
    lock.unlock();
    task(context);
    lock.lock();
    if (--pending_ == 0) done_.notify_all();
  }
}

int WorkerPool::Run(void (*task)(void* context), void* context) {
  std::unique_lock job(job_mutex_, std::try_to_lock);
  int helpers;
  {
    std::lock_guard lock(mutex_);
    helpers = wanted_ - 1;
  }
  if (!job.owns_lock() || helpers <= 0) {
    task(context);
    return 1;
  }
  if (int(helpers_.size()) != helpers) {
    StopHelpers();
    uint64_t generation;
    {
      std::lock_guard lock(mutex_);
      // Helpers started with an older number would take a finished job for a new one.
      generation = generation_;
    }
    for (int i = 0; i < helpers; ++i) {
      helpers_.emplace_back(&WorkerPool::HelperLoop, this, generation);
    }
  }
  {
    std::lock_guard lock(mutex_);
    task_ = task;
    context_ = context;
    pending_ = helpers;
    ++generation_;
  }
  wake_.notify_all();
  task(context);
  std::unique_lock lock(mutex_);
  // The context is the caller's, so no helper may still be using it on return.
  done_.wait(lock, [&] { return pending_ == 0; });
  return helpers + 1;
}

}  // namespace refhost
