#include "cli/render/clip_render.h"

#include <chrono>
#include <climits>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "cli/video/footage_input.h"

namespace metronova_cli {
namespace {

struct RenderedFrame {
  std::unique_ptr<refhost::World> output;  // kept only for the in-order writer
  std::shared_ptr<const refhost::World> layer;
};

}  // namespace

void RenderClip(refhost::Host& host, const ClipPlan& plan) {
  std::mutex mutex;
  std::condition_variable changed;
  long long next_claim = 0, next_write = 0, finished = 0;
  std::map<long long, RenderedFrame> ready;
  // Output worlds the in-order writer is done with, for the jobs to render into again.
  std::vector<std::unique_ptr<refhost::World>> written_outputs;
  std::exception_ptr error;
  long long error_at = LLONG_MAX;
  bool stop = false;
  // Frames rendered ahead of the writer are held in memory: at most two per job.
  const long long window = 2LL * plan.jobs;
  const bool keep_output = bool(plan.write_in_order);

  const auto fail = [&](long long index) {
    std::lock_guard lock(mutex);
    if (index < error_at) {
      error = std::current_exception();
      error_at = index;
    }
    stop = true;
    changed.notify_all();
  };

  const auto job = [&] {
    // Each job renders into the same worlds frame after frame.
    refhost::SpareWorlds spare;
    for (;;) {
      long long index = 0;
      std::shared_ptr<const refhost::World> footage_layer;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] {
          return stop || next_claim >= plan.count || next_claim < next_write + window;
        });
        if (stop || next_claim >= plan.count) return;
        index = next_claim++;
        if (!spare.output && !written_outputs.empty()) {
          spare.output = std::move(written_outputs.back());
          written_outputs.pop_back();
        }
        // The video is decoded in order, so the frame is taken as the frame is claimed.
        if (plan.footage != nullptr) {
          try {
            footage_layer = plan.footage->FrameAt(plan.first + index);
          } catch (...) {
            lock.unlock();
            fail(index);
            return;
          }
        }
      }
      try {
        const long long frame = plan.first + index;
        refhost::FrameSettings settings = plan.settings;
        settings.in_data.current_time = plan.time_of(frame);
        settings.layer = plan.footage != nullptr ? footage_layer.get() : plan.picture;
        if (plan.move_panel_time) {
          host.params().SetCurrentTime(settings.in_data.current_time, settings.in_data.time_scale);
        }
        refhost::FrameReport report = refhost::RenderFrame(host, settings, &spare);
        plan.check(report, frame);
        if (plan.write_any_order) plan.write_any_order(frame, *report.output);
        std::lock_guard lock(mutex);
        RenderedFrame& done = ready[index];
        if (keep_output) {
          done.output = std::move(report.output);
        } else {
          spare.output = std::move(report.output);
        }
        done.layer = std::move(footage_layer);
        ++finished;
        changed.notify_all();
      } catch (...) {
        fail(index);
        return;
      }
    }
  };

  {
    std::vector<std::jthread> jobs;
    // Declared after the jobs, so it runs first on the way out: a job waiting for room is woken
    // and stops before it is joined.
    struct StopOnExit {
      std::mutex& mutex;
      bool& stop;
      std::condition_variable& changed;
      ~StopOnExit() {
        std::lock_guard lock(mutex);
        stop = true;
        changed.notify_all();
      }
    } stop_on_exit{mutex, stop, changed};
    try {
      for (int i = 0; i < plan.jobs; ++i) jobs.emplace_back(job);
      std::unique_lock lock(mutex);
      while (next_write < plan.count && !stop) {
        changed.wait_for(lock, std::chrono::milliseconds(100),
                         [&] { return stop || ready.contains(next_write); });
        const long long done = finished;
        while (!stop && ready.contains(next_write)) {
          RenderedFrame frame = std::move(ready[next_write]);
          ready.erase(next_write);
          lock.unlock();
          if (keep_output) {
            const refhost::World* layer =
                plan.footage != nullptr ? frame.layer.get() : plan.picture;
            plan.write_in_order(plan.first + next_write, *frame.output, layer);
          }
          lock.lock();
          if (frame.output) written_outputs.push_back(std::move(frame.output));
          ++next_write;
          changed.notify_all();
        }
        lock.unlock();
        if (plan.progress != nullptr) plan.progress->Update(done);
        lock.lock();
      }
    } catch (...) {
      fail(next_write);
    }
  }
  if (error) std::rethrow_exception(error);
}

}  // namespace metronova_cli
