#include <benchmark/benchmark.h>

#include "platform/io_errors.h"

// Keeps the benchmark wiring built and runnable before the codec benchmarks land.
static void BM_IoCodeFromErrno(benchmark::State &state) {
  int err = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(platform::IoCodeFromErrno(err++ & 127));
}
BENCHMARK(BM_IoCodeFromErrno);
