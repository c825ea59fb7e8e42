#include "refhost/iterate_suites.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>

#include "refhost/host.h"
#include "refhost/suites.h"
#include "refhost/worker_pool.h"
#include "refhost/worlds.h"

namespace refhost {
namespace {

template <class Pixel>
using PixelFunction = PF_Err (*)(void* refcon, A_long x, A_long y, Pixel* in, Pixel* out);

template <class Pixel>
constexpr PF_PixelFormat kFormat = PF_PixelFormat_ARGB32;
template <>
constexpr PF_PixelFormat kFormat<PF_Pixel16> = PF_PixelFormat_ARGB64;
template <>
constexpr PF_PixelFormat kFormat<PF_PixelFloat> = PF_PixelFormat_ARGB128;

// A world the host knows must be of the suite's depth; an unknown one is taken as it is.
bool FormatFits(const PF_EffectWorld* world, PF_PixelFormat expected) {
  PF_PixelFormat format;
  return !FindWorldFormat(world->data, &format) || format == expected;
}

// One iterate call, shared by the threads that work on it.
template <class Pixel>
struct IterateJob {
  void* refcon;
  PixelFunction<Pixel> function;
  unsigned char* dst_data;
  std::ptrdiff_t dst_rowbytes;
  const unsigned char* src_data;  // null: no source
  std::ptrdiff_t src_rowbytes;
  A_long src_width;
  A_long src_height;
  A_long left, top, right, bottom;
  A_long band_rows;
  A_long bands;

  std::atomic<A_long> next_band{0};
  std::atomic<bool> failed{false};
  std::mutex error_mutex;  // taken only when a call fails
  int64_t error_pixel = std::numeric_limits<int64_t>::max();
  PF_Err error = PF_Err_NONE;

  void Fail(A_long x, A_long y, PF_Err err) {
    const int64_t pixel = int64_t(y) * (int64_t(right) - left) + (int64_t(x) - left);
    std::lock_guard lock(error_mutex);
    if (pixel < error_pixel) {
      error_pixel = pixel;
      error = err;
    }
    failed.store(true, std::memory_order_relaxed);
  }

  // Returns false after a failing call.
  bool DoRow(A_long y) {
    // Locals, so that they stay in registers across the calls.
    void* const context = refcon;
    const PixelFunction<Pixel> call = function;
    Pixel* out = reinterpret_cast<Pixel*>(dst_data + std::ptrdiff_t(y) * dst_rowbytes);
    A_long x = left;
    if (src_data != nullptr && y < src_height) {
      Pixel* in = reinterpret_cast<Pixel*>(const_cast<unsigned char*>(src_data) +
                                           std::ptrdiff_t(y) * src_rowbytes);
      const A_long end = std::min(right, src_width);
      auto visit = [&](A_long at) {
        if (const PF_Err err = call(context, at, y, in + at, out + at); err != PF_Err_NONE) {
          Fail(at, y, err);
          return false;
        }
        return true;
      };
      // Four calls a turn, each checked before the next: the loop's own branch is taken once
      // every four pixels, as a host's tight loop would have it.
      for (; end - x >= 4; x += 4) {
        if (!visit(x) || !visit(x + 1) || !visit(x + 2) || !visit(x + 3)) return false;
      }
      for (; x < end; ++x) {
        if (!visit(x)) return false;
      }
    }
    for (; x < right; ++x) {
      Pixel zero{};  // fresh for every call: a function may write through `in`
      if (const PF_Err err = call(context, x, y, &zero, out + x); err != PF_Err_NONE) {
        Fail(x, y, err);
        return false;
      }
    }
    return true;
  }

  // noexcept: a pixel function that throws ends the program rather than leaving other threads
  // working on a job whose caller has gone.
  static void Work(void* context) noexcept {
    auto& job = *static_cast<IterateJob*>(context);
    for (;;) {
      if (job.failed.load(std::memory_order_relaxed)) return;
      const A_long band = job.next_band.fetch_add(1, std::memory_order_relaxed);
      if (band >= job.bands) return;
      const A_long first = job.top + band * job.band_rows;
      const A_long last = std::min(job.bottom, first + job.band_rows);
      for (A_long y = first; y < last; ++y) {
        if (!job.DoRow(y)) return;
        if (job.failed.load(std::memory_order_relaxed)) return;
      }
    }
  }
};

template <class Pixel>
PF_Err Iterate(PF_InData* in_data, A_long /*progress_base*/, A_long /*progress_final*/,
               PF_EffectWorld* src, const PF_Rect* area, void* refcon,
               PixelFunction<Pixel> function, PF_EffectWorld* dst) {
  if (dst == nullptr || function == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  if (!FormatFits(dst, kFormat<Pixel>) || (src != nullptr && !FormatFits(src, kFormat<Pixel>))) {
    return PF_Err_BAD_CALLBACK_PARAM;
  }
  PF_Rect bounds{0, 0, dst->width, dst->height};
  if (area != nullptr) {
    bounds = {std::max(area->left, A_long{0}), std::max(area->top, A_long{0}),
              std::min(area->right, dst->width), std::min(area->bottom, dst->height)};
  }
  if (bounds.left >= bounds.right || bounds.top >= bounds.bottom) return PF_Err_NONE;

  IterateJob<Pixel> job;
  job.refcon = refcon;
  job.function = function;
  job.dst_data = reinterpret_cast<unsigned char*>(dst->data);
  job.dst_rowbytes = dst->rowbytes;
  job.src_data = src != nullptr ? reinterpret_cast<const unsigned char*>(src->data) : nullptr;
  job.src_rowbytes = src != nullptr ? src->rowbytes : 0;
  job.src_width = src != nullptr ? src->width : 0;
  job.src_height = src != nullptr ? src->height : 0;
  job.left = bounds.left;
  job.top = bounds.top;
  job.right = bounds.right;
  job.bottom = bounds.bottom;

  // The pass belongs to the host whose command is running; outside a command (no effect_ref)
  // the calling thread does it alone.
  WorkerPool* pool = nullptr;
  if (in_data != nullptr && in_data->effect_ref != nullptr) {
    pool = &Host::FromEffectRef(in_data->effect_ref).workers();
  }
  const A_long rows = bounds.bottom - bounds.top;
  const int threads = pool != nullptr ? pool->threads() : 1;
  // Small bands keep the threads evenly busy although the dial's pixels cost far more than the
  // empty ones around it.
  job.band_rows = std::clamp<A_long>(rows / (A_long(threads) * 8), 1, 16);
  job.bands = (rows + job.band_rows - 1) / job.band_rows;
  if (pool != nullptr && threads > 1 && job.bands > 1) {
    pool->Run(&IterateJob<Pixel>::Work, &job);
  } else {
    IterateJob<Pixel>::Work(&job);
  }
  return job.error;
}

template <class Pixel>
PF_Err IterateOrigin(PF_InData*, A_long, A_long, PF_EffectWorld*, const PF_Rect*, const PF_Point*,
                     void*, PixelFunction<Pixel>, PF_EffectWorld*) {
  return PF_Err_INVALID_CALLBACK;  // not offered: the effect uses plain iterate only
}

const PF_Iterate8Suite2 iterate8_suite = {Iterate<PF_Pixel8>, IterateOrigin<PF_Pixel8>, nullptr,
                                          nullptr, nullptr};
const PF_iterate16Suite2 iterate16_suite = {Iterate<PF_Pixel16>, IterateOrigin<PF_Pixel16>,
                                            nullptr};
const PF_iterateFloatSuite1 iterate_float_suite = {Iterate<PF_PixelFloat>,
                                                   IterateOrigin<PF_PixelFloat>, nullptr};

}  // namespace

const PF_Iterate8Suite2& Iterate8Suite() { return iterate8_suite; }
const PF_iterate16Suite2& Iterate16Suite() { return iterate16_suite; }
const PF_iterateFloatSuite1& IterateFloatSuite() { return iterate_float_suite; }

void OfferRenderSuites(SuiteRegistry& registry) {
  registry.Add(kPFWorldSuite, kPFWorldSuiteVersion2, &WorldSuite());
  registry.Add(kPFIterate8Suite, kPFIterate8SuiteVersion2, &Iterate8Suite());
  registry.Add(kPFIterate16Suite, kPFIterate16SuiteVersion2, &Iterate16Suite());
  registry.Add(kPFIterateFloatSuite, kPFIterateFloatSuiteVersion1, &IterateFloatSuite());
}

}  // namespace refhost
