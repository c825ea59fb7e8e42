/*
 * Times an empty loop body, which leaves only the loop's own overhead.
 */
#include <benchmark/benchmark.h>
static void BM_Nothing(benchmark::State& state) { for (auto _ : state) {} }
BENCHMARK(BM_Nothing);
BENCHMARK_MAIN();
