// The stand-in host's scene readers on a generated grid of about a million triangles (and a tenth of
// it), written once as OBJ (positions, one UV per point, faces "v/vt") and as OFF: the OBJ is read in
// one pass, so its time and peak memory should stay within a small factor of the OFF's.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "bench/resident_memory.h"
#include "modeler/scene_io.h"

namespace {

// Writes an n x n grid of quads, each cut into two triangles, as OBJ and OFF; returns the base path.
std::string gridFiles(int n) {
  const std::string base = "/tmp/scene_read_bench_" + std::to_string(getpid()) + "_" + std::to_string(n);
  std::ofstream obj(base + ".obj"), off(base + ".off");
  const int points = (n + 1) * (n + 1), triangles = 2 * n * n;
  off << "OFF\n" << points << " " << triangles << " 0\n";
  char line[160];
  for (int y = 0; y <= n; ++y)
    for (int x = 0; x <= n; ++x) {
      const double px = x / double(n), py = y / double(n), pz = 0.1 * px * py;
      std::snprintf(line, sizeof line, "%.17g %.17g %.17g\n", px, py, pz);
      obj << "v " << line;
      off << line;
    }
  for (int y = 0; y <= n; ++y)
    for (int x = 0; x <= n; ++x) {
      std::snprintf(line, sizeof line, "vt %.9g %.9g\n", x / double(n), y / double(n));
      obj << line;
    }
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const int a = y * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
      std::snprintf(line, sizeof line, "f %d/%d %d/%d %d/%d\nf %d/%d %d/%d %d/%d\n", a + 1, a + 1, b + 1, b + 1, d + 1,
                    d + 1, a + 1, a + 1, d + 1, d + 1, c + 1, c + 1);
      obj << line;
      off << "3 " << a << " " << b << " " << d << "\n3 " << a << " " << d << " " << c << "\n";
    }
  return base;
}

void readScene(benchmark::State& state, const char* extension) {
  const int n = int(state.range(0));
  const std::string base = gridFiles(n), path = base + extension;
  long peakKb = 0;
  for (auto _ : state) {
    bench_memory::resetPeak();
    const long before = bench_memory::statusKb("VmRSS");
    modeler::Scene scene;
    std::string error;
    if (!modeler::readSceneFile(path, &scene, &error)) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(scene.points.data());
    peakKb = bench_memory::statusKb("VmHWM") - before;
  }
  state.counters["triangles"] = 2.0 * n * n;
  state.counters["peak_MB"] = peakKb / 1024.0;
  std::remove((base + ".obj").c_str());
  std::remove((base + ".off").c_str());
}

void readObj(benchmark::State& state) { readScene(state, ".obj"); }
void readOff(benchmark::State& state) { readScene(state, ".off"); }

BENCHMARK(readObj)->Arg(224)->Arg(707)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(readOff)->Arg(224)->Arg(707)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
