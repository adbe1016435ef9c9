// The decimation loop alone on one mesh, one thread: reads an OFF mesh (or generates a surface),
// normalises it as the decimator does, builds the state and runs one goal, and reports the time of
// the set-up and of the loop and the peak resident memory while they run (the records and the
// state) as one line of JSON. The
// result can be written as OFF (in the input's units) for a distance measurement.
//
//   simplify_bench MESH RATIO [--out RESULT.off] [--input-out INPUT.off] [--volume] [--continuous]
//                  [--uv]
//
// MESH is an OFF file or "terrain:N" (a bumpy height field of 2 N² triangles; --input-out writes
// it, for the distance measurement). RATIO below 1 is a fraction of the input's triangles,
// otherwise a triangle count. --uv gives the mesh a UV channel (a planar projection cut in two
// islands) and a colour channel, to time the attribute paths.
#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "bench/resident_memory.h"
#include "modeler/scene_io.h"
#include "simplify/records.h"
#include "simplify/work.h"
#include "simplify/work_state.h"

// Allocations made through operator new, to show that the loop allocates (next to) nothing per
// contraction.
static uint64_t gAllocations = 0;
void* operator new(size_t size) {
  ++gAllocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
// The vertex records are cache-line aligned, so their vectors come through the aligned forms.
void* operator new(size_t size, std::align_val_t alignment) {
  ++gAllocations;
  const size_t align = static_cast<size_t>(alignment);
  const size_t rounded = size == 0 ? align : (size + align - 1) / align * align;  // as aligned_alloc wants
  if (void* p = std::aligned_alloc(align, rounded)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

using mathlib::Vector3;

struct InputMesh {
  std::vector<Vector3> points;
  std::vector<std::array<int32_t, 3>> triangles;  // counter-clockwise, as in the file
};

bool loadOff(const std::string& path, InputMesh* mesh, std::string* error) {
  modeler::Scene scene;
  if (!modeler::readSceneFile(path, &scene, error)) return false;
  for (const auto& p : scene.points) mesh->points.emplace_back(p.position[0], p.position[1], p.position[2]);
  for (uint32_t i = 0; i < scene.polygons.size(); ++i) {
    std::vector<uint32_t> corners(scene.polygonCorners(i), scene.polygonCorners(i) + scene.polygons[i].cornerCount);
    modeler::flipCornerOrder(corners.data(), corners.size());  // back to the file's order
    for (size_t k = 1; k + 1 < corners.size(); ++k)
      mesh->triangles.push_back({int32_t(corners[0]), int32_t(corners[k]), int32_t(corners[k + 1])});
  }
  return true;
}

// A height field over [0, 1]² with bumps of several sizes.
InputMesh terrain(int n) {
  InputMesh mesh;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) {
      const double x = double(i) / n, y = double(j) / n;
      const double z = 0.08 * std::sin(6.1 * x) * std::cos(4.3 * y) + 0.02 * std::sin(23.0 * x + 9.0 * y) +
                       0.005 * std::cos(71.0 * y - 37.0 * x);
      mesh.points.emplace_back(x, y, z);
    }
  auto id = [n](int i, int j) { return int32_t(j * (n + 1) + i); };
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      mesh.triangles.push_back({id(i, j), id(i + 1, j), id(i + 1, j + 1)});
      mesh.triangles.push_back({id(i, j), id(i + 1, j + 1), id(i, j + 1)});
    }
  return mesh;
}

// The decimator's normalisation: positions scaled by 1 / the largest extent, about the origin.
double normalisationScale(const InputMesh& mesh) {
  Vector3 lo(HUGE_VAL), hi(-HUGE_VAL);
  for (const Vector3& p : mesh.points)
    for (int i = 0; i < 3; ++i) lo[i] = std::min(lo[i], p[i]), hi[i] = std::max(hi[i], p[i]);
  const double extent = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
  return extent > 0.0 ? 1.0 / extent : 1.0;
}

simplify::SimplifyMesh buildRecords(const InputMesh& input, double scale, bool attributes) {
  simplify::SimplifyMesh mesh;
  const int32_t surface = mesh.texts.intern("Default");
  mesh.vertices.resize(input.points.size());
  for (size_t i = 0; i < input.points.size(); ++i) mesh.vertices[i].position = input.points[i] * scale;
  Vector3 lo(HUGE_VAL), hi(-HUGE_VAL);
  for (const Vector3& p : input.points)
    for (int i = 0; i < 3; ++i) lo[i] = std::min(lo[i], p[i]), hi[i] = std::max(hi[i], p[i]);
  if (attributes) {
    mesh.channels.resize(2);
    mesh.channels[0].kind = simplify::kColourChannel;
    mesh.channels[0].borderWeight = 5.0;
    mesh.channels[1].kind = simplify::kUvChannel;
    mesh.channels[1].borderWeight = 5.0;
    mesh.firstUvChannel = 1;
    mesh.uvChannelCount = 1;
  }
  // Per vertex and side, the value index of each channel (the reader interns values per vertex).
  std::map<std::pair<int32_t, int>, int32_t> uvIndex, colourIndex;
  mesh.triangles.resize(input.triangles.size());
  for (size_t t = 0; t < input.triangles.size(); ++t) {
    simplify::SimplifyTriangle& tri = mesh.triangles[t];
    tri.surface = surface;
    for (int k = 0; k < 3; ++k) tri.corners[k] = input.triangles[t][size_t(k)];
    if (!attributes) continue;
    tri.cornerValues.resize(6);
    const Vector3 centroid = (input.points[size_t(tri.corners[0])] + input.points[size_t(tri.corners[1])] +
                              input.points[size_t(tri.corners[2])]) / 3.0;
    const int side = centroid.x < (lo.x + hi.x) / 2 ? 0 : 1;
    for (int k = 0; k < 3; ++k) {
      const int32_t v = tri.corners[k];
      const Vector3 p = (input.points[size_t(v)] - lo) * scale;
      auto colour = colourIndex.emplace(std::make_pair(v, 0), int32_t(mesh.channels[0].values.size()));
      if (colour.second) {
        simplify::AttributeValue value;
        const double c[3] = {0.1 * p.x, 0.1 * p.y, 0.1 * p.z};  // colours in the weighted space
        value.value.assign(3, c);
        mesh.channels[0].values.push_back(value);
      }
      auto uv = uvIndex.emplace(std::make_pair(v, side), int32_t(mesh.channels[1].values.size()));
      if (uv.second) {
        simplify::AttributeValue value;
        const double c[2] = {0.1 * (p.x + side), 0.1 * p.y};
        value.value.assign(2, c);
        mesh.channels[1].values.push_back(value);
      }
      tri.cornerValue(0, k) = colour.first->second;
      tri.cornerValue(1, k) = uv.first->second;
    }
  }
  return mesh;
}

bool writeOff(const std::string& path, const simplify::SimplifyMesh& mesh, double scale) {
  std::vector<int32_t> index(mesh.vertices.size(), -1);
  std::vector<int32_t> used;
  int32_t faces = 0;
  for (const auto& t : mesh.triangles) {
    if (!t.alive) continue;
    ++faces;
    for (int32_t v : t.corners)
      if (index[size_t(v)] < 0) index[size_t(v)] = int32_t(used.size()), used.push_back(v);
  }
  std::ofstream out(path);
  out << "OFF\n" << used.size() << " " << faces << " 0\n";
  out.precision(17);
  for (int32_t v : used) {
    const Vector3 p = mesh.vertices[size_t(v)].position / scale;
    out << p.x << " " << p.y << " " << p.z << "\n";
  }
  for (const auto& t : mesh.triangles)
    if (t.alive) out << "3 " << index[size_t(t.corners[0])] << " " << index[size_t(t.corners[1])] << " "
                     << index[size_t(t.corners[2])] << "\n";
  return bool(out);
}


double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// CPU time of this thread: the figure that other work on a shared machine disturbs least.
double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: %s MESH.off|terrain:N RATIO [--out RESULT.off] [--input-out INPUT.off] [--volume] "
                 "[--continuous] [--uv]\n",
                 argv[0]);
    return 2;
  }
  const std::string source = argv[1];
  const double ratio = std::atof(argv[2]);
  std::string outPath, inputOutPath;
  simplify::WorkOptions options;
  bool attributes = false;
  for (int i = 3; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--out") && i + 1 < argc) outPath = argv[++i];
    else if (!std::strcmp(argv[i], "--input-out") && i + 1 < argc) inputOutPath = argv[++i];
    else if (!std::strcmp(argv[i], "--volume")) options.preserveVolume = true;
    else if (!std::strcmp(argv[i], "--continuous")) options.continuous = true;
    else if (!std::strcmp(argv[i], "--uv")) attributes = true;
    else {
      std::fprintf(stderr, "unknown argument %s\n", argv[i]);
      return 2;
    }
  }

  InputMesh input;
  if (source.rfind("terrain:", 0) == 0) {
    input = terrain(std::atoi(source.c_str() + 8));
  } else {
    std::string error;
    if (!loadOff(source, &input, &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
  }
  const double scale = normalisationScale(input);
  simplify::SimplifyMesh mesh = buildRecords(input, scale, attributes);
  if (!inputOutPath.empty() && !writeOff(inputOutPath, mesh, scale)) {
    std::fprintf(stderr, "cannot write %s\n", inputOutPath.c_str());
    return 1;
  }
  input = InputMesh();
  const int32_t faces = int32_t(mesh.triangles.size());
  const int32_t target = ratio < 1.0 ? int32_t(faces * ratio) : int32_t(ratio);

  // The peak from here on: the records and the state, not the reading of the file.
  bench_memory::resetPeak();
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = threadSeconds();
  auto work = simplify::createWork(mesh.vertices, mesh.channels, mesh.triangles, options);
  const double setup = secondsSince(start);
  const auto loopStart = std::chrono::steady_clock::now();
  const uint64_t allocationsBefore = gAllocations;
  simplify::decimateToTarget(*work, mesh.vertices, mesh.channels, mesh.triangles, target, {});
  const uint64_t loopAllocations = gAllocations - allocationsBefore;
  const double loop = secondsSince(loopStart);
  const double total = secondsSince(start);
  const double cpu = threadSeconds() - cpuStart;
  const int32_t result = simplify::triangleCount(*work);
  const simplify::Work_& state = simplify::workState(*work);
  const long long reusedPositions = state.reusedPositions, reusedCosts = state.reusedCosts;
  const long long reusedRefusals = state.reusedRefusals, popped = state.poppedPairs, refused = state.refusedPairs;
  work.reset();

  std::printf("{\"mesh\": \"%s\", \"faces\": %d, \"target\": %d, \"result\": %d, \"setup_s\": %.4f, \"loop_s\": %.4f, "
              "\"total_s\": %.4f, \"cpu_s\": %.4f, \"peak_mb\": %.1f, \"loop_allocations\": %llu, \"reused_positions\": %lld, "
              "\"reused_costs\": %lld, \"reused_refusals\": %lld, \"popped\": %lld, \"refused\": %lld}\n",
              source.c_str(), faces, target, result, setup, loop, total, cpu, bench_memory::statusKb("VmHWM") / 1024.0,
              (unsigned long long)loopAllocations, reusedPositions, reusedCosts, reusedRefusals, popped, refused);
  if (!outPath.empty() && !writeOff(outPath, mesh, scale)) {
    std::fprintf(stderr, "cannot write %s\n", outPath.c_str());
    return 1;
  }
  return 0;
}
