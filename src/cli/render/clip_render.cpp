#include "cli/render/clip_render.h"

#include <chrono>
#include <climits>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "cli/video/footage_input.h"

namespace metronova_cli {
namespace {

struct RenderedFrame {
  std::unique_ptr<refhost::World> output;  // kept only for the in-order writer
  std::shared_ptr<const refhost::World> layer;
};

// One clip in flight: frame jobs claim frames in order, render them and hand them over; the
// calling thread writes them in order. Frames rendered ahead of the writer are held in memory:
// at most two per job.
class ClipRun {
 public:
  ClipRun(refhost::Host& host, const ClipPlan& plan)
      : host_(host),
        plan_(plan),
        window_(2LL * plan.jobs),
        keep_output_(bool(plan.write_in_order)) {}

  void Run();

 private:
  // A frame claimed by a job, with its footage frame; none when the job is to stop.
  struct Claim {
    long long index = 0;
    std::shared_ptr<const refhost::World> footage_layer;
  };

  void Job();
  std::optional<Claim> ClaimFrame(refhost::SpareWorlds& spare);
  void RenderClaimed(Claim& claim, refhost::SpareWorlds& spare);
  void WriteReadyFrames(std::unique_lock<std::mutex>& lock);
  // Keeps the earliest failing frame's error and stops the clip.
  void Fail(long long index);
  void Stop();

  refhost::Host& host_;
  const ClipPlan& plan_;
  const long long window_;
  const bool keep_output_;

  std::mutex mutex_;
  std::condition_variable changed_;
  long long next_claim_ = 0, next_write_ = 0, finished_ = 0;
  std::map<long long, RenderedFrame> ready_;
  // Output worlds the in-order writer is done with, for the jobs to render into again.
  std::vector<std::unique_ptr<refhost::World>> written_outputs_;
  std::exception_ptr error_;
  long long error_at_ = LLONG_MAX;
  bool stop_ = false;
};

void ClipRun::Fail(long long index) {
  std::lock_guard lock(mutex_);
  if (index < error_at_) {
    error_ = std::current_exception();
    error_at_ = index;
  }
  stop_ = true;
  changed_.notify_all();
}

void ClipRun::Stop() {
  std::lock_guard lock(mutex_);
  stop_ = true;
  changed_.notify_all();
}

std::optional<ClipRun::Claim> ClipRun::ClaimFrame(refhost::SpareWorlds& spare) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] {
    return stop_ || next_claim_ >= plan_.count || next_claim_ < next_write_ + window_;
  });
  if (stop_ || next_claim_ >= plan_.count) return std::nullopt;
  Claim claim;
  claim.index = next_claim_++;
  if (!spare.output && !written_outputs_.empty()) {
    spare.output = std::move(written_outputs_.back());
    written_outputs_.pop_back();
  }
  // The video is decoded in order, so the frame is taken as the frame is claimed.
  if (plan_.footage != nullptr) {
    try {
      claim.footage_layer = plan_.footage->FrameAt(plan_.first + claim.index);
    } catch (...) {
      lock.unlock();
      Fail(claim.index);
      return std::nullopt;
    }
  }
  return claim;
}

void ClipRun::RenderClaimed(Claim& claim, refhost::SpareWorlds& spare) {
  const long long frame = plan_.first + claim.index;
  refhost::FrameSettings settings = plan_.settings;
  settings.in_data.current_time = plan_.time_of(frame);
  settings.layer = plan_.footage != nullptr ? claim.footage_layer.get() : plan_.picture;
  if (plan_.move_panel_time) {
    host_.params().SetCurrentTime(settings.in_data.current_time, settings.in_data.time_scale);
  }
  refhost::FrameReport report = refhost::RenderFrame(host_, settings, &spare);
  plan_.check(report, frame);
  if (plan_.write_any_order) plan_.write_any_order(frame, *report.output);
  std::lock_guard lock(mutex_);
  RenderedFrame& done = ready_[claim.index];
  if (keep_output_) {
    done.output = std::move(report.output);
  } else {
    spare.output = std::move(report.output);
  }
  done.layer = std::move(claim.footage_layer);
  ++finished_;
  changed_.notify_all();
}

void ClipRun::Job() {
  // Each job renders into the same worlds frame after frame.
  refhost::SpareWorlds spare;
  while (auto claim = ClaimFrame(spare)) {
    try {
      RenderClaimed(*claim, spare);
    } catch (...) {
      Fail(claim->index);
      return;
    }
  }
}

// Writes the frames that are ready in order, the lock released while writing.
void ClipRun::WriteReadyFrames(std::unique_lock<std::mutex>& lock) {
  while (!stop_ && ready_.contains(next_write_)) {
    RenderedFrame frame = std::move(ready_[next_write_]);
    ready_.erase(next_write_);
    lock.unlock();
    if (keep_output_) {
      const refhost::World* layer = plan_.footage != nullptr ? frame.layer.get() : plan_.picture;
      plan_.write_in_order(plan_.first + next_write_, *frame.output, layer);
    }
    lock.lock();
    if (frame.output) written_outputs_.push_back(std::move(frame.output));
    ++next_write_;
    changed_.notify_all();
  }
}

void ClipRun::Run() {
  {
    std::vector<std::jthread> jobs;
    // Declared after the jobs, so it runs first on the way out: a job waiting for room is woken
    // and stops before it is joined.
    struct StopOnExit {
      ClipRun& run;
      ~StopOnExit() { run.Stop(); }
    } stop_on_exit{*this};
    try {
      for (int i = 0; i < plan_.jobs; ++i) jobs.emplace_back([this] { Job(); });
      std::unique_lock lock(mutex_);
      while (next_write_ < plan_.count && !stop_) {
        changed_.wait_for(lock, std::chrono::milliseconds(100),
                          [&] { return stop_ || ready_.contains(next_write_); });
        const long long done = finished_;
        WriteReadyFrames(lock);
        lock.unlock();
        if (plan_.progress != nullptr) plan_.progress->Update(done);
        lock.lock();
      }
    } catch (...) {
      Fail(next_write_);
    }
  }
  if (error_) std::rethrow_exception(error_);
}

}  // namespace

void RenderClip(refhost::Host& host, const ClipPlan& plan) { ClipRun(host, plan).Run(); }

}  // namespace metronova_cli
