// Small meshes built straight into the working records (no host), for the mesh model tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "mathlib/geometry.h"
#include "mathlib/vector3.h"
#include "uvcore/mesh/mesh_records.h"
#include "uvcore/mesh/patch_grouping.h"

namespace meshtest {

using mathlib::Vector3;

// Points and polygons with corners in stored order; every polygon selected unless told otherwise.
struct TestMesh {
  uvcore::PointList points;
  uvcore::PolygonStorage storage;
  uvcore::PolygonList polygons;
  uvcore::SurfaceNameSet surfaces;
  int importedCount = 0;

  TestMesh() = default;
  TestMesh(const TestMesh&) = delete;  // polygon pointers point into storage
  TestMesh& operator=(const TestMesh&) = delete;

  void build(const std::vector<Vector3>& positions, const std::vector<std::vector<int32_t>>& faces,
             const std::vector<std::string>& surfaceNames = {}) {
    points.clear();
    for (size_t i = 0; i < positions.size(); ++i) {
      uvcore::PointRecord p;
      p.hostId = reinterpret_cast<PointId>(uintptr_t(0x1000 + 16 * i));
      p.position = positions[i];
      points.push_back(p);
    }
    importedCount = int(points.size());
    storage.assign(faces.size(), uvcore::PolygonRecord());
    polygons.clear();
    for (size_t j = 0; j < faces.size(); ++j) {
      uvcore::PolygonRecord& r = storage[j];
      r.hostId = reinterpret_cast<PolygonId>(uintptr_t(0x100000 + 16 * j));
      r.serial = int32_t(j);
      r.corners = faces[j];
      r.selected = 1;
      const std::string name = j < surfaceNames.size() ? surfaceNames[j] : "Default";
      r.surfaceName = surfaces.insert(name).first->c_str();
      std::vector<Vector3> cp;
      for (int32_t v : r.corners) cp.push_back(points[size_t(v)].position);
      r.area = mathlib::polygonArea(&r.normal, int(cp.size()), cp.data());
      polygons.push_back(&r);
    }
  }

  // Unit cube, six outward quads (counter-clockwise seen from outside).
  void buildBox() {
    build({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},
          {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}});
  }

  // Torus of ring x tube quads, consistently oriented.
  void buildTorus(int ring, int tube) {
    std::vector<Vector3> pos;
    std::vector<std::vector<int32_t>> faces;
    for (int i = 0; i < ring; ++i)
      for (int j = 0; j < tube; ++j) {
        const double u = 2 * mathlib::kPi * i / ring, v = 2 * mathlib::kPi * j / tube;
        pos.push_back({(3 + std::cos(v)) * std::cos(u), (3 + std::cos(v)) * std::sin(u), std::sin(v)});
      }
    auto id = [&](int i, int j) { return int32_t(((i + ring) % ring) * tube + (j + tube) % tube); };
    for (int i = 0; i < ring; ++i)
      for (int j = 0; j < tube; ++j) faces.push_back({id(i, j), id(i + 1, j), id(i + 1, j + 1), id(i, j + 1)});
    build(pos, faces);
  }

  // Planar grid of nx x ny unit squares in z = 0, each cut into two triangles (diagonal chosen by
  // `diagonal(i, j)`: true = from (i, j) to (i + 1, j + 1)).
  template <class Diagonal>
  void buildTriangleGrid(int nx, int ny, double cell, Diagonal diagonal) {
    std::vector<Vector3> pos;
    std::vector<std::vector<int32_t>> faces;
    for (int j = 0; j <= ny; ++j)
      for (int i = 0; i <= nx; ++i) pos.push_back({i * cell, j * cell, 0.0});
    auto id = [&](int i, int j) { return int32_t(j * (nx + 1) + i); };
    for (int j = 0; j < ny; ++j)
      for (int i = 0; i < nx; ++i) {
        const int32_t a = id(i, j), b = id(i + 1, j), c = id(i + 1, j + 1), d = id(i, j + 1);
        if (diagonal(i, j)) {
          faces.push_back({a, b, c});
          faces.push_back({a, c, d});
        } else {
          faces.push_back({a, b, d});
          faces.push_back({b, c, d});
        }
      }
    build(pos, faces);
  }
};

// Triangles of the polygons one to one (for meshes made of triangles).
// The triangle of vertices a, b, c in that order.
inline uvcore::TriangleRecord triangle(int32_t a, int32_t b, int32_t c) {
  uvcore::TriangleRecord t;
  t.vertices[0] = a;
  t.vertices[1] = b;
  t.vertices[2] = c;
  return t;
}

inline uvcore::TriangleList trianglesOf(const uvcore::PolygonList& polygons) {
  uvcore::TriangleList out;
  for (uvcore::PolygonRecord* p : polygons) {
    uvcore::TriangleRecord t;
    for (int k = 0; k < 3; ++k) t.vertices[k] = p->corners[size_t(k)];
    t.sourcePolygon = p;
    out.push_back(t);
  }
  return out;
}

// Edge-connected patches of the selected polygons, as the first grouping step makes them.
inline uvcore::PatchList groupAll(TestMesh& mesh) {
  uvcore::EdgePolygonMap edges;
  uvcore::buildPolygonAdjacency(nullptr, nullptr, &edges, mesh.polygons);
  uvcore::PatchList patches;
  uvcore::groupSelectedPolygons(patches, mesh.polygons, edges);
  return patches;
}

// Each patch as the serials of its polygons, in patch order.
inline std::vector<std::vector<int>> serials(const uvcore::PatchList& patches) {
  std::vector<std::vector<int>> out;
  for (const auto& patch : patches) {
    out.emplace_back();
    for (auto* p : patch.polygons) out.back().push_back(p->serial);
  }
  return out;
}

}  // namespace meshtest
