// The host's iterate suites on their own: once per destination pixel, the source pixel at the
// same place or a zero pixel, only the given area, and the first failure in row order.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "refhost/iterate_suites.h"
#include "refhost/worker_pool.h"
#include "refhost/worlds.h"

namespace render_test {
namespace {

using refhost::Depth;
using refhost::World;

struct Visits {
  A_long width = 0;
  std::vector<std::atomic<int>> counts;
  std::atomic<int> wrong_source{0};
  A_long fail_x = -1, fail_y = -1;  // the pixel that returns an error
  Visits(A_long w, A_long h) : width(w), counts(std::size_t(w) * std::size_t(h)) {}
};

// Writes (x, y) into the destination and checks that the source pixel carries the same
// coordinates, or is all zero where the source world ends.
PF_Err Visit16(void* refcon, A_long x, A_long y, PF_Pixel16* in, PF_Pixel16* out) {
  auto& v = *static_cast<Visits*>(refcon);
  v.counts[std::size_t(y) * std::size_t(v.width) + std::size_t(x)].fetch_add(1);
  const bool from_source = in->alpha == 1;
  const bool right = from_source ? (in->red == x && in->green == y)
                                 : (in->alpha == 0 && in->red == 0 && in->green == 0 && in->blue == 0);
  if (!right) v.wrong_source.fetch_add(1);
  in->red = 999;  // a function writing through `in` must not disturb the next pixel's zero
  *out = {7, A_u_short(x), A_u_short(y), 0};
  return x == v.fail_x && y == v.fail_y ? PF_Err(1000 + y) : PF_Err_NONE;
}

std::unique_ptr<World> Source(A_long w, A_long h) {
  auto src = std::make_unique<World>(w, h, Depth::k16, 8);
  for (A_long y = 0; y < h; ++y) {
    for (A_long x = 0; x < w; ++x) src->At<PF_Pixel16>(x, y) = {1, A_u_short(x), A_u_short(y), 0};
  }
  return src;
}

TEST(RenderIterate, CallsEveryPixelOnceWithTheSourceAtTheSamePlace) {
  struct Case {
    const char* name;
    A_long src_w, src_h;  // 0: no source
    const PF_Rect* area;
  };
  const PF_Rect area{-5, 10, 90, 31};
  const Case cases[] = {
      {"source as large", 70, 50, nullptr},
      {"source smaller: zero pixels beyond it", 40, 20, nullptr},
      {"no source", 0, 0, nullptr},
      {"area clipped to the world", 70, 50, &area},
  };
  for (const Case& c : cases) {
    World dst(70, 50, Depth::k16, 4);
    const auto src = c.src_w > 0 ? Source(c.src_w, c.src_h) : nullptr;
    Visits visits(70, 50);
    const PF_Err err = refhost::Iterate16Suite().iterate(
        nullptr, 0, 50, src ? src->get() : nullptr, c.area, &visits, Visit16, dst.get());
    EXPECT_EQ(err, PF_Err_NONE) << c.name;
    EXPECT_EQ(visits.wrong_source.load(), 0) << c.name;
    for (A_long y = 0; y < 50; ++y) {
      for (A_long x = 0; x < 70; ++x) {
        const bool inside = c.area == nullptr || (x < 70 && y >= 10 && y < 31);
        ASSERT_EQ(visits.counts[std::size_t(y) * 70 + std::size_t(x)].load(), inside ? 1 : 0)
            << c.name << " at " << x << "," << y;
        if (inside) {
          ASSERT_EQ(dst.At<PF_Pixel16>(x, y).red, x);
        }
      }
    }
    EXPECT_TRUE(dst.PaddingIntact()) << c.name;
  }
}

TEST(RenderIterate, ReturnsTheFirstFailureAndRefusesAWorldOfAnotherDepth) {
  // Spread over the host's threads through a command context-free call: one thread.
  World dst(64, 300, Depth::k16);
  Visits visits(64, 300);
  visits.fail_x = 3;
  visits.fail_y = 120;
  EXPECT_EQ(refhost::Iterate16Suite().iterate(nullptr, 0, 300, nullptr, nullptr, &visits, Visit16,
                                              dst.get()),
            1120);
  // Nothing after the failing pixel was visited on the failing row.
  EXPECT_EQ(visits.counts[120 * 64 + 4].load(), 0);

  World eight(8, 8, Depth::k8);
  EXPECT_EQ(refhost::Iterate16Suite().iterate(nullptr, 0, 8, nullptr, nullptr, &visits, Visit16,
                                              eight.get()),
            PF_Err_BAD_CALLBACK_PARAM);
  PF_PixelFormat format = 0;
  EXPECT_EQ(refhost::WorldSuite().PF_GetPixelFormat(eight.get(), &format), PF_Err_NONE);
  EXPECT_EQ(format, PF_PixelFormat_ARGB32);
  PF_EffectWorld copy = *dst.get();  // known by its pixels, also as a copy
  EXPECT_EQ(refhost::WorldSuite().PF_GetPixelFormat(&copy, &format), PF_Err_NONE);
  EXPECT_EQ(format, PF_PixelFormat_ARGB64);
}

TEST(RenderIterate, PoolRunsTheTaskOnEveryThreadAndStaysUsable) {
  refhost::WorkerPool pool(3);
  std::atomic<int> runs{0};
  auto task = [](void* c) { static_cast<std::atomic<int>*>(c)->fetch_add(1); };
  for (int i = 0; i < 50; ++i) EXPECT_EQ(pool.Run(task, &runs), 3);
  EXPECT_EQ(runs.load(), 150);
  pool.SetThreads(1);
  EXPECT_EQ(pool.Run(task, &runs), 1);
  EXPECT_EQ(runs.load(), 151);
}

}  // namespace
}  // namespace render_test
