/*
 * Builds small meshes for the seam tests, runs seam proposal and UV making inside one host edit
 * each, and measures the UV atlas that results. Builders refer to points by the index addPoint
 * returns, and most add faces through addFace so that corners can be listed counter-clockwise from
 * outside. makeQuadCube and makeHoledPlate create each lattice point once, through a map keyed by
 * integer coordinates. EditSession opens the edit, scans the foreground point and polygon
 * identifiers, and selects the UV map; proposeSeams and makeUv each wrap one session under a
 * stdout redirect. checkUvs then reads corner UVs back from the scene and counts unmapped
 * polygons, bad corners, flipped and overlapping fan triangles, and charts.
 */
#include "seams_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <numeric>
#include <set>
#include <stdexcept>
#include <unordered_map>

#include "host/scan_callbacks.h"
#include "modeler/ids.h"
#include "modeler/scene_io.h"
#include "modeler/stdout_redirect.h"
#include "seams/seam_tool_mesh.h"
#include "uvcore/atlas/atlas_driver.h"
#include "tests/temp_folder.h"

namespace seams_test {

namespace {

// Adds a face given counter-clockwise seen from outside, in the host's order.
void addFace(modeler::Scene& scene, std::vector<uint32_t> corners, const std::string& surface = "Default") {
  // Callers list corners counter-clockwise from outside. flipCornerOrder rewrites them in place
  // before addPolygon stores them, which is why corners is taken by value.
  modeler::flipCornerOrder(corners.data(), corners.size());
  scene.addPolygon(corners, surface);
}

// A closed surface of revolution around z: `rows` rings of `segments` points at the given (radius,
// z), and two pole points, joined by quads and pole fans.
modeler::Scene makeRevolved(int segments, const std::vector<std::pair<double, double>>& rings, double zBottom,
                            double zTop) {
  modeler::Scene scene;
  // Point 0 is the bottom pole, rings follow from index 1, and the top pole is added last; the
  // at() arithmetic relies on this layout.
  const uint32_t bottom = scene.addPoint(0.0, 0.0, zBottom);
  for (const auto& [r, z] : rings)
    for (int i = 0; i < segments; ++i) {
      const double a = 2.0 * M_PI * i / segments;
      scene.addPoint(r * std::cos(a), r * std::sin(a), z);
    }
  const uint32_t top = scene.addPoint(0.0, 0.0, zTop);
  auto at = [&](size_t ring, int i) {
    // Gives the index of point i on ring `ring`, with i wrapped so that i = -1 or i = segments
    // reach the closing column. For example, segments 8, ring 2, i 8 gives 1 + 16 + 0 = 17.
    return uint32_t(1 + ring * size_t(segments) + size_t((i + segments) % segments));
  };
  // The bottom fan lists at(0, i + 1) before at(0, i) and the top fan lists the reverse. Both fans
  // and the side quads therefore run counter-clockwise seen from outside.
  for (int i = 0; i < segments; ++i) addFace(scene, {bottom, at(0, i + 1), at(0, i)});
  for (size_t ring = 0; ring + 1 < rings.size(); ++ring)
    for (int i = 0; i < segments; ++i)
      addFace(scene, {at(ring, i), at(ring, i + 1), at(ring + 1, i + 1), at(ring + 1, i)});
  for (int i = 0; i < segments; ++i) addFace(scene, {top, at(rings.size() - 1, i), at(rings.size() - 1, i + 1)});
  return scene;
}

}  // namespace

modeler::Scene makeQuadCube(int n, bool surfacePerFace) {
  modeler::Scene scene;
  // Keys are integer lattice coordinates 0..n per axis, so points on cube edges and corners shared
  // by two or three faces are added once and the mesh is closed. With n = 4 that is 125 - 27 = 98
  // points.
  std::map<std::array<int, 3>, uint32_t> index;
  auto pointOf = [&](std::array<int, 3> l) {
    auto found = index.find(l);
    if (found != index.end()) return found->second;
    // Maps lattice 0..n onto -1..1. The ends give exactly -1 and 1, which cubeEdgePairs compares
    // with ==.
    const uint32_t id = scene.addPoint(2.0 * l[0] / n - 1.0, 2.0 * l[1] / n - 1.0, 2.0 * l[2] / n - 1.0);
    index.emplace(l, id);
    return id;
  };
  for (int face = 0; face < 6; ++face) {
    // Faces 0 and 1 lie at x = ±1, faces 2 and 3 at y, and faces 4 and 5 at z; even faces are the
    // positive side.
    const int axis = face / 2;
    const bool positive = face % 2 == 0;
    int t1 = (axis + 1) % 3, t2 = (axis + 2) % 3;
    // Swapping the two tangent axes on the negative side reverses the quads' winding, so that face
    // also runs counter-clockwise seen from outside.
    if (!positive) std::swap(t1, t2);
    const std::string surface = surfacePerFace ? "face" + std::to_string(face) : "Default";
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        std::vector<uint32_t> corners;
        for (auto [di, dj] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}}) {
          std::array<int, 3> l{};
          l[size_t(axis)] = positive ? n : 0;
          l[size_t(t1)] = i + di;
          l[size_t(t2)] = j + dj;
          corners.push_back(pointOf(l));
        }
        addFace(scene, corners, surface);
      }
  }
  return scene;
}

modeler::Scene makeTorus(int nu, int nv, double majorRadius, double minorRadius) {
  modeler::Scene scene;
  for (int j = 0; j < nv; ++j)
    for (int i = 0; i < nu; ++i) {
      const double u = 2.0 * M_PI * i / nu, v = 2.0 * M_PI * j / nv;
      const double r = majorRadius + minorRadius * std::cos(v);
      scene.addPoint(r * std::cos(u), r * std::sin(u), minorRadius * std::sin(v));
    }
  // The index j * nu + i matches the loop that added the points. Wrapping makes the last column
  // and row reuse column 0 and row 0 (with nu 4, at(4, 0) is 0), so no seam points are duplicated.
  auto at = [&](int i, int j) { return uint32_t(((j + nv) % nv) * nu + (i + nu) % nu); };
  for (int j = 0; j < nv; ++j)
    for (int i = 0; i < nu; ++i) addFace(scene, {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
  return scene;
}

modeler::Scene makeCapsule(int segments, int rings, int capRings, double radius, double length) {
  std::vector<std::pair<double, double>> rows;
  for (int k = 1; k <= capRings; ++k) {  // bottom cap, from the pole to the equator
    // k = capRings gives angle 0: the equator row at full radius and z = -length / 2. The pole
    // itself is left to makeRevolved.
    const double a = -M_PI / 2 + (M_PI / 2) * k / capRings;
    rows.emplace_back(radius * std::cos(a), -length / 2 + radius * std::sin(a));
  }
  // Cylinder rows start above that equator. The last one, at z = length / 2, also serves as the
  // top cap's equator.
  for (int k = 1; k <= rings; ++k) rows.emplace_back(radius, -length / 2 + length * k / rings);
  // k stops below capRings because makeRevolved adds the pole, giving 2 * capRings + rings - 1
  // rows. For example, capRings 2, rings 1, radius 1 and length 2 give rows at z ≈ -1.71, -1, 1
  // and 1.71, with poles at ±2.
  for (int k = 1; k < capRings; ++k) {
    const double a = (M_PI / 2) * k / capRings;
    rows.emplace_back(radius * std::cos(a), length / 2 + radius * std::sin(a));
  }
  return makeRevolved(segments, rows, -length / 2 - radius, length / 2 + radius);
}

modeler::Scene makeSphere(int segments, int stacks, double radius) {
  std::vector<std::pair<double, double>> rows;
  // k runs from 1 to stacks - 1, giving stacks - 1 rings between the poles. For example, stacks 4
  // gives rings at latitudes -45, 0 and 45 degrees.
  for (int k = 1; k < stacks; ++k) {
    const double a = -M_PI / 2 + M_PI * k / stacks;
    rows.emplace_back(radius * std::cos(a), radius * std::sin(a));
  }
  return makeRevolved(segments, rows, -radius, radius);
}

modeler::Scene makeTube(int n, int m) {
  modeler::Scene scene;
  for (int j = 0; j <= m; ++j)
    for (int i = 0; i < n; ++i) scene.addPoint(std::cos(2 * M_PI * i / n), std::sin(2 * M_PI * i / n), 0.5 * j);
  for (int j = 0; j < m; ++j)
    for (int i = 0; i < n; ++i) {
      // b wraps to column 0 after the last column, closing the tube around z.
      const uint32_t a = uint32_t(j * n + i), b = uint32_t(j * n + (i + 1) % n);
      // Unlike the other builders, these corners go to addPolygon unchanged rather than through
      // addFace.
      scene.addPolygon({a, uint32_t(a + n), uint32_t(b + n), b});
    }
  return scene;
}

modeler::Scene makeFoldedStrip(const std::vector<double>& degrees) {
  modeler::Scene scene;
  double x = 0.0, z = 0.0;
  // Each step appends the two points of the next profile vertex (y = 0, then y = 1), so quad k
  // spans points 2k to 2k + 3. For example, degrees {0, 90} gives a flat quad and then one
  // standing at x = 1 from z = 0 to z = 1.
  scene.addPoint(x, 0.0, z);
  scene.addPoint(x, 1.0, z);
  for (size_t k = 0; k < degrees.size(); ++k) {
    const double a = degrees[k] * M_PI / 180.0;
    x += std::cos(a);
    z += std::sin(a);
    scene.addPoint(x, 0.0, z);
    scene.addPoint(x, 1.0, z);
    const uint32_t p = uint32_t(2 * k);
    addFace(scene, {p, p + 2, p + 3, p + 1});
  }
  return scene;
}

modeler::Scene makeRamp(int quads, double stepDegrees, double rise) {
  modeler::Scene scene;
  // Points 2k and 2k + 1 lie at radius 1 and radius 2, at angle k * stepDegrees and height k *
  // rise; quad k joins step k to step k + 1.
  for (int k = 0; k <= quads; ++k) {
    const double a = k * stepDegrees * M_PI / 180.0;
    scene.addPoint(std::cos(a), std::sin(a), k * rise);
    scene.addPoint(2.0 * std::cos(a), 2.0 * std::sin(a), k * rise);
  }
  for (int k = 0; k < quads; ++k) {
    const uint32_t p = uint32_t(2 * k);
    addFace(scene, {p, p + 1, p + 3, p + 2});
  }
  return scene;
}

modeler::Scene makeHoledPlate(int cells, int k) {
  modeler::Scene scene;
  std::map<std::array<int, 3>, uint32_t> index;  // lattice points in steps of 1 / k
  auto at = [&](int x, int y, int z) {
    const auto found = index.find({x, y, z});
    if (found != index.end()) return found->second;
    // Lattice point (x, y, z) becomes (x / k, y / k, z / k), so the plate spans 0..cells in x and
    // y and 0..1 in z.
    const uint32_t id = scene.addPoint(double(x) / k, double(y) / k, double(z) / k);
    index.emplace(std::array<int, 3>{x, y, z}, id);
    return id;
  };
  // Cells outside the grid count as not solid, so the wall loop below also builds the plate's
  // outer rim. A cell with both indices odd is a hole; for example, cells 3 leaves only cell (1,
  // 1) open.
  auto solid = [&](int i, int j) { return i >= 0 && j >= 0 && i < cells && j < cells && !(i % 2 == 1 && j % 2 == 1); };
  for (int i = 0; i < cells; ++i)
    for (int j = 0; j < cells; ++j) {
      if (!solid(i, j)) continue;
      for (int u = 0; u < k; ++u)
        for (int v = 0; v < k; ++v) {
          const int x = i * k + u, y = j * k + v;
          // The top (z = k) and bottom (z = 0) subdivisions list their corners in opposite orders,
          // so both face away from the plate.
          addFace(scene, {at(x, y, k), at(x + 1, y, k), at(x + 1, y + 1, k), at(x, y + 1, k)});
          addFace(scene, {at(x, y, 0), at(x, y + 1, 0), at(x + 1, y + 1, 0), at(x + 1, y, 0)});
        }
      // Walls towards every neighbour that is not solid, facing it.
      for (int s = 0; s < k; ++s)
        for (int h = 0; h < k; ++h) {
          // a runs along y for the walls on x boundaries, and b runs along x for the walls on y
          // boundaries; h climbs through the thickness from z 0 to k.
          const int a = j * k + s, b = i * k + s;
          if (!solid(i + 1, j)) {
            const int x = (i + 1) * k;
            addFace(scene, {at(x, a, h), at(x, a + 1, h), at(x, a + 1, h + 1), at(x, a, h + 1)});
          }
          if (!solid(i - 1, j)) {
            const int x = i * k;
            addFace(scene, {at(x, a, h), at(x, a, h + 1), at(x, a + 1, h + 1), at(x, a + 1, h)});
          }
          if (!solid(i, j + 1)) {
            const int y = (j + 1) * k;
            addFace(scene, {at(b, y, h), at(b, y, h + 1), at(b + 1, y, h + 1), at(b + 1, y, h)});
          }
          if (!solid(i, j - 1)) {
            const int y = j * k;
            addFace(scene, {at(b, y, h), at(b + 1, y, h), at(b + 1, y, h + 1), at(b, y, h + 1)});
          }
        }
    }
  return scene;
}

modeler::Scene makeGrid(int n) {
  modeler::Scene scene;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) scene.addPoint(double(i) / n, double(j) / n, 0.0);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      // a is point j * (n + 1) + i. The quad takes a and its right, upper-right and upper
      // neighbours; for example, with n 2, cell (1, 1) uses points 4, 5, 8 and 7.
      const uint32_t a = uint32_t(j * (n + 1) + i);
      addFace(scene, {a, a + 1, a + uint32_t(n) + 2, a + uint32_t(n) + 1});
    }
  return scene;
}

void selectAll(modeler::Scene& scene) {
  for (modeler::ScenePolygon& polygon : scene.polygons) polygon.selected = true;
}

EditSession::EditSession(modeler::Host& host) : scope_(host) {
  // scope_ is already built when the edit begins. The constructor throws when the host returns no
  // operation, so no test runs with a null op.
  op = host.beginEdit(kEditScopeAll);
  if (op == nullptr) throw std::runtime_error("no edit");
  // Identifiers arrive in scan order over foreground layers only, so points on other layers are
  // absent. The tests index these vectors by scene point index.
  op->scanPoints(op->state, &host::collectPointId, &pointIds, kScanForegroundLayers);
  op->scanPolygons(op->state, &host::collectPolygonId, &polygonIds, kScanForegroundLayers);
  op->selectMap(op->state, nullptr, kMapTypeUv, kUvMap);
}

EditSession::~EditSession() { end(0); }

void EditSession::end(int32_t error) {
  // Clearing op makes end callable early; the destructor's later call then does nothing.
  if (op == nullptr) return;
  op->end(op->state, error, 0);
  op = nullptr;
}

seams::ProposalResult proposeSeams(modeler::Host& host, seams::SelectedEdgeMap& selected, bool fromUv,
                                   bool divideBySurface, double checkLimit, double errorLimit,
                                   seams::ProposalStats* stats, atlas::ChartLayoutStore* layouts) {
  // Declared before the session so it is destroyed after it. This keeps whatever is printed while
  // the edit ends discarded as well.
  modeler::StdoutRedirect quiet;  // the flattening code's developer lines
  EditSession session(host);
  // The session ends with error 0 when it leaves scope, after proposeAtlasSeams has returned.
  return seams::proposeAtlasSeams(session.op, selected, session.pointIds, session.polygonIds, fromUv, divideBySurface,
                                  checkLimit, errorLimit, stats, layouts);
}

void makeUv(modeler::Host& host, const seams::SelectedEdgeMap& selected, const atlas::ChartLayoutStore* storedLayouts,
            int32_t makeFast) {
  modeler::StdoutRedirect quiet;
  EditSession session(host);
  seams::SeamToolMesh mesh;
  // Builds the seam tool's own mesh from the edit. Its pointIndex then translates the selected
  // point identifiers into that mesh's indices for the seam adjacency.
  seams::importSeamToolMesh(mesh, session.op, session.pointIds, session.polygonIds);
  uvcore::VertexAdjacency seamAdjacency;
  seams::seamAdjacencyFromSelection(seamAdjacency, selected, mesh.pointIndex);
  // std::set<int>() and atlas::PointIdSet() pass empty sets; the other literal arguments are
  // passed as they stand.
  atlas::buildUvAtlas(nullptr, nullptr, session.op, mesh.points, mesh.polygons, mesh.selectedPolygons, std::set<int>(),
                      1, kUvMap, makeFast, 1, seamAdjacency, atlas::PointIdSet(), 0, 0.0, 10.0, 40, 0.01,
                      storedLayouts);
}

bool cornerUv(const modeler::Scene& scene, uint32_t polygon, uint32_t corner, float out[2]) {
  const modeler::VertexMap* map = scene.findMap(kMapTypeUv, kUvMap);
  if (map == nullptr) return false;
  // Returns false when the scene has no kUvMap, or when neither the polygon lookup nor the point
  // lookup yields a value.
  const uint32_t point = scene.polygonCorners(polygon)[corner];
  return map->polygonValue(polygon, point, out) || map->pointValue(point, out);
}

namespace {

struct UvTriangle {
  double x[3], y[3];
};

// Interiors overlap: no edge direction of either triangle separates them by more than `eps`.
bool interiorsOverlap(const UvTriangle& a, const UvTriangle& b, double eps) {
  for (const UvTriangle* t : {&a, &b})
    for (int k = 0; k < 3; ++k) {
      // The axis is the normal of edge k. A degenerate edge has no normal and is skipped.
      const double nx = -(t->y[(k + 1) % 3] - t->y[k]), ny = t->x[(k + 1) % 3] - t->x[k];
      const double len = std::hypot(nx, ny);
      if (len == 0.0) continue;
      double lo1 = 1e300, hi1 = -1e300, lo2 = 1e300, hi2 = -1e300;
      for (int c = 0; c < 3; ++c) {
        const double p = (a.x[c] * nx + a.y[c] * ny) / len, q = (b.x[c] * nx + b.y[c] * ny) / len;
        lo1 = std::min(lo1, p);
        hi1 = std::max(hi1, p);
        lo2 = std::min(lo2, q);
        hi2 = std::max(hi2, q);
      }
      // The triangles count as separated when their projections overlap by no more than eps, so
      // two triangles sharing an edge do not overlap. For example, (0,0),(1,0),(0,1) and
      // (1,0),(1,1),(0,1) both project to 0.707 on the shared edge's normal, so hi1 equals lo2.
      if (hi1 <= lo2 + eps || hi2 <= lo1 + eps) return false;
    }
  return true;
}

size_t findRoot(std::vector<size_t>& parent, size_t x) {
  while (parent[x] != x) x = parent[x] = parent[parent[x]];
  return x;
}

}  // namespace

UvCheck checkUvs(const modeler::Scene& scene) {
  UvCheck check;
  check.polygons = scene.polygons.size();
  std::vector<UvTriangle> triangles;
  std::vector<std::vector<std::array<float, 2>>> uvs(scene.polygons.size());
  for (uint32_t p = 0; p < scene.polygons.size(); ++p) {
    const uint32_t n = scene.polygons[p].cornerCount;
    bool mapped = true;
    for (uint32_t k = 0; k < n; ++k) {
      std::array<float, 2> uv{};
      if (!cornerUv(scene, p, k, uv.data())) {
        mapped = false;
        break;
      }
      // The count is per corner, not per polygon.
      if (!std::isfinite(uv[0]) || !std::isfinite(uv[1]) || uv[0] < 0.0f || uv[0] > 1.0f || uv[1] < 0.0f ||
          uv[1] > 1.0f)
        ++check.outside;
      uvs[p].push_back(uv);
    }
    if (!mapped) {
      ++check.unmapped;
      // Clearing the UVs marks the polygon as unmapped, both for uvAt and for the chart count
      // below.
      uvs[p].clear();
      continue;
    }
    // The atlas works in the reverse of the host's corner order.
    std::vector<std::array<float, 2>> c(uvs[p].rbegin(), uvs[p].rend());
    // Fans out from corner 0, making n - 2 triangles per polygon; a quad gives (0, 1, 2) and (0,
    // 2, 3).
    for (uint32_t k = 1; k + 1 < n; ++k) {
      UvTriangle t{{c[0][0], c[k][0], c[k + 1][0]}, {c[0][1], c[k][1], c[k + 1][1]}};
      const double area = (t.x[1] - t.x[0]) * (t.y[2] - t.y[0]) - (t.y[1] - t.y[0]) * (t.x[2] - t.x[0]);
      // area is twice the signed area. The negated test counts zero and NaN areas as flipped too.
      if (!(area > 0.0)) ++check.flipped;
      triangles.push_back(t);
    }
  }
  // Overlaps: candidate pairs from a uniform grid over the unit square.
  const int cells = std::max(1, int(std::sqrt(double(triangles.size())) / 2));
  std::unordered_map<int64_t, std::vector<size_t>> grid;
  // Clamping puts UVs outside the unit square into border cells instead of dropping them.
  auto cellOf = [&](double v) { return std::min(cells - 1, std::max(0, int(v * cells))); };
  for (size_t i = 0; i < triangles.size(); ++i) {
    const UvTriangle& t = triangles[i];
    // Each triangle is registered in every cell its bounding box touches.
    const int x0 = cellOf(std::min({t.x[0], t.x[1], t.x[2]})), x1 = cellOf(std::max({t.x[0], t.x[1], t.x[2]}));
    const int y0 = cellOf(std::min({t.y[0], t.y[1], t.y[2]})), y1 = cellOf(std::max({t.y[0], t.y[1], t.y[2]}));
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) grid[int64_t(y) * cells + x].push_back(i);
  }
  // A set is needed because a pair sharing several cells is tested in each of them. Indices enter
  // each cell in increasing order, so every pair appears as (smaller, larger) and repeats
  // collapse.
  std::set<std::pair<size_t, size_t>> overlapping;
  for (const auto& cell : grid)
    for (size_t a = 0; a < cell.second.size(); ++a)
      for (size_t b = a + 1; b < cell.second.size(); ++b)
        if (interiorsOverlap(triangles[cell.second[a]], triangles[cell.second[b]], 1e-9))
          overlapping.emplace(cell.second[a], cell.second[b]);
  check.overlapping = overlapping.size();

  // Charts: polygons joined across edges whose two ends show equal UVs from both sides.
  std::vector<size_t> parent(scene.polygons.size());
  std::iota(parent.begin(), parent.end(), 0);
  std::map<std::pair<uint32_t, uint32_t>, std::vector<std::pair<uint32_t, uint32_t>>> edgeUses;  // (polygon, corner)
  for (uint32_t p = 0; p < scene.polygons.size(); ++p) {
    const uint32_t n = scene.polygons[p].cornerCount;
    const uint32_t* c = scene.polygonCorners(p);
    for (uint32_t k = 0; k < n; ++k)
      edgeUses[{std::min(c[k], c[(k + 1) % n]), std::max(c[k], c[(k + 1) % n])}].emplace_back(p, k);
  }
  // Returns the UV at the first corner of p that sits on that point, or null when p is unmapped.
  auto uvAt = [&](uint32_t p, uint32_t point) -> const std::array<float, 2>* {
    const uint32_t* c = scene.polygonCorners(p);
    for (uint32_t k = 0; k < scene.polygons[p].cornerCount; ++k)
      if (c[k] == point && !uvs[p].empty()) return &uvs[p][k];
    return nullptr;
  };
  for (const auto& [edge, uses] : edgeUses)
    for (size_t i = 1; i < uses.size(); ++i) {
      const uint32_t p = uses[0].first, q = uses[i].first;
      const auto *pa = uvAt(p, edge.first), *pb = uvAt(p, edge.second), *qa = uvAt(q, edge.first),
                 *qb = uvAt(q, edge.second);
      if (pa && pb && qa && qb && *pa == *qa && *pb == *qb) parent[findRoot(parent, p)] = findRoot(parent, q);
    }
  std::set<size_t> roots;
  // Unmapped polygons form no chart.
  for (uint32_t p = 0; p < scene.polygons.size(); ++p)
    if (!uvs[p].empty()) roots.insert(findRoot(parent, p));
  check.charts = roots.size();
  return check;
}

std::vector<std::pair<uint32_t, uint32_t>> selectedScenePairs(const modeler::Host& /*host*/,
                                                              const seams::SelectedEdgeMap& selected) {
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  for (const auto& entry : selected) {
    uint32_t a = 0, b = 0;
    // Keys whose identifiers don't convert to scene point indices are skipped; the host argument
    // is not used.
    if (!modeler::handleToIndex(modeler::kPointTag, entry.first.first, &a) ||
        !modeler::handleToIndex(modeler::kPointTag, entry.first.second, &b))
      continue;
    pairs.emplace_back(std::min(a, b), std::max(a, b));
  }
  // Sorted so the result compares element by element with cubeEdgePairs, which builds its result
  // from an ordered set.
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

std::vector<std::pair<uint32_t, uint32_t>> cubeEdgePairs(const modeler::Scene& scene) {
  std::set<std::pair<uint32_t, uint32_t>> pairs;
  auto onCubeEdge = [&](uint32_t p) {
    int extremes = 0;
    // Comparing exactly with 1.0 works because makeQuadCube places boundary lattice points at
    // exactly ±1.
    for (double c : scene.points[p].position) extremes += std::fabs(c) == 1.0 ? 1 : 0;
    return extremes >= 2;
  };
  for (uint32_t q = 0; q < scene.polygons.size(); ++q) {
    const uint32_t* c = scene.polygonCorners(q);
    const uint32_t n = scene.polygons[q].cornerCount;
    for (uint32_t k = 0; k < n; ++k) {
      const uint32_t a = c[k], b = c[(k + 1) % n];
      // Both ends on cube edges and the edge along one of them: the other two coordinates agree.
      int same = 0;
      for (int axis = 0; axis < 3; ++axis)
        same += (scene.points[a].position[axis] == scene.points[b].position[axis] &&
                 std::fabs(scene.points[a].position[axis]) == 1.0)
                    ? 1
                    : 0;
      // With n = 4, each of the 12 cube edges holds 4 mesh edges, giving 48 pairs. Each is met
      // from two faces and kept once by the set.
      if (onCubeEdge(a) && onCubeEdge(b) && same == 2) pairs.emplace(std::min(a, b), std::max(a, b));
    }
  }
  return std::vector<std::pair<uint32_t, uint32_t>>(pairs.begin(), pairs.end());
}

std::string makeTempFolder() { return testsupport::makeTempFolder("seams-test-"); }

}  // namespace seams_test
