// The one entry point of the atlas benchmarks: every *_bench.cpp of this folder registers its
// cases with Google Benchmark and links into this executable.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
