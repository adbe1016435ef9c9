/*
 * Builds the test surfaces (a flat grid, a noisy height field, an icosphere, a tessellated cube
 * and a torus) as point lists with outward-wound triangles. It turns a surface, its corner
 * channels and per-point weight and morph values into a SimplifyMesh, and measures a result over
 * alive triangles only. The edge-based measures share edgeUse, which counts each undirected edge's
 * uses. NearestTriangle stores a reference to its surface, which must outlive it, and precomputes
 * a bounding sphere per triangle so that distance can skip triangles that cannot be nearer.
 */
#include "fixtures.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <random>

#include "envelope_fixtures.h"
#include "mathlib/geometry.h"

namespace simplify_test {

using simplify::SimplifyMesh;

// Point (i, j) sits at index j(n + 1) + i, so n = 2 gives 9 points and 8 triangles. Both triangles
// of a cell turn counter-clockwise seen from +z.
Surface gridPlane(int n, double size) {
  Surface s;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) s.points.emplace_back(size * i / n, size * j / n, 0.0);
  auto id = [n](int i, int j) { return int32_t(j * (n + 1) + i); };
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      s.triangles.push_back({id(i, j), id(i + 1, j), id(i + 1, j + 1)});
      s.triangles.push_back({id(i, j), id(i + 1, j + 1), id(i, j + 1)});
    }
  return s;
}

// The fixed seed makes the noise identical on every call. Coordinates divide by n - 1, so n must
// be at least 2. Each cell is split along its a–d diagonal.
Surface wavyField(int n) {
  Surface s;
  std::mt19937 random(3);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const double x = double(i) / (n - 1), y = double(j) / (n - 1);
      s.points.emplace_back(x, y, 0.08 * std::sin(6 * x) * std::cos(5 * y) + 0.002 * noise(random));
    }
  for (int j = 0; j + 1 < n; ++j)
    for (int i = 0; i + 1 < n; ++i) {
      const int32_t a = j * n + i, b = a + 1, c = a + n, d = c + 1;
      s.triangles.push_back({a, b, d});
      s.triangles.push_back({a, d, c});
    }
  return s;
}

// Each radius is the largest corner distance from the centroid, so every point of the triangle
// lies inside that sphere.
NearestTriangle::NearestTriangle(const Surface& surface) : surface_(surface) {
  for (const Triangle& t : surface.triangles) {
    const Vector3& a = surface.points[size_t(t[0])];
    const Vector3& b = surface.points[size_t(t[1])];
    const Vector3& c = surface.points[size_t(t[2])];
    const Vector3 centre = (a + b + c) / 3.0;
    centres_.push_back(centre);
    radii_.push_back(std::max({length(a - centre), length(b - centre), length(c - centre)}));
  }
}

double NearestTriangle::distance(const Vector3& p) const {
  double best = 1e300;
  for (size_t i = 0; i < centres_.size(); ++i) {
    // No point of triangle i is closer to p than length(p - centre) - radius, so once that bound
    // reaches best the triangle cannot improve it. An empty surface returns 1e300.
    if (length(p - centres_[i]) - radii_[i] >= best) continue;
    const Triangle& t = surface_.triangles[i];
    best = std::min(best, length(p - envelope_test::closestPointOnTriangle(p, surface_.points[size_t(t[0])],
                                                                           surface_.points[size_t(t[1])],
                                                                           surface_.points[size_t(t[2])])));
  }
  return best;
}

// The twelve icosahedron corners are built from the golden ratio t and normalised onto the unit
// sphere. Each level splits every triangle into four, so level 1 gives 12 + 30 = 42 points and 80
// triangles.
Surface icosphere(int levels) {
  const double t = (1.0 + std::sqrt(5.0)) / 2.0;
  Surface s;
  for (const Vector3& p : {Vector3(-1, t, 0), Vector3(1, t, 0), Vector3(-1, -t, 0), Vector3(1, -t, 0),
                           Vector3(0, -1, t), Vector3(0, 1, t), Vector3(0, -1, -t), Vector3(0, 1, -t),
                           Vector3(t, 0, -1), Vector3(t, 0, 1), Vector3(-t, 0, -1), Vector3(-t, 0, 1)})
    s.points.push_back(normalize(p));
  s.triangles = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
                 {11, 10, 2}, {10, 7, 6}, {7, 1, 8},  {3, 9, 4},  {3, 4, 2},   {3, 2, 6}, {3, 6, 8},
                 {3, 8, 9},  {4, 9, 5},  {2, 4, 11}, {6, 2, 10}, {8, 6, 7},   {9, 8, 1}};
  for (int level = 0; level < levels; ++level) {
    // Midpoints are keyed by the sorted vertex pair, so the two triangles sharing an edge reuse
    // one midpoint and the mesh stays closed. The map is rebuilt each level because the edges
    // change.
    std::map<std::pair<int32_t, int32_t>, int32_t> middles;
    auto middle = [&](int32_t a, int32_t b) {
      const auto key = std::make_pair(std::min(a, b), std::max(a, b));
      auto found = middles.find(key);
      if (found != middles.end()) return found->second;
      // The normalised sum lies on the unit sphere, in the same direction as the chord midpoint.
      s.points.push_back(normalize(s.points[size_t(a)] + s.points[size_t(b)]));
      return middles[key] = int32_t(s.points.size() - 1);
    };
    std::vector<Triangle> finer;
    for (const Triangle& tri : s.triangles) {
      const int32_t ab = middle(tri[0], tri[1]), bc = middle(tri[1], tri[2]), ca = middle(tri[2], tri[0]);
      // Each sub-triangle lists its corners in the parent's order, so it keeps the parent's
      // outward winding.
      finer.push_back({tri[0], ab, ca});
      finer.push_back({tri[1], bc, ab});
      finer.push_back({tri[2], ca, bc});
      finer.push_back({ab, bc, ca});
    }
    s.triangles.swap(finer);
  }
  return s;
}

// Points are keyed by integer lattice coordinates, so edges and corners shared by two faces get
// one index and the cube is closed. Lattice value l maps to -1 + 2l/n, so n = 1 gives 8 points and
// 12 triangles.
Surface tessellatedCube(int n) {
  Surface s;
  std::map<std::array<int, 3>, int32_t> ids;
  auto point = [&](std::array<int, 3> lattice) {
    auto found = ids.find(lattice);
    if (found != ids.end()) return found->second;
    s.points.emplace_back(-1.0 + 2.0 * lattice[0] / n, -1.0 + 2.0 * lattice[1] / n, -1.0 + 2.0 * lattice[2] / n);
    return ids[lattice] = int32_t(s.points.size() - 1);
  };
  for (int axis = 0; axis < 3; ++axis) {
    for (int side = 0; side < 2; ++side) {
      // u, v span the face so that u × v points outwards.
      int u = (axis + 1) % 3, v = (axis + 2) % 3;
      // The side-0 face lies at -1, and its outward normal is the opposite one, so swapping u and
      // v reverses the winding.
      if (side == 0) std::swap(u, v);
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
          auto at = [&](int a, int b) {
            std::array<int, 3> l{};
            // The axis coordinate is 0 or n, which puts the face at -1 or +1.
            l[size_t(axis)] = side * n;
            l[size_t(u)] = a;
            l[size_t(v)] = b;
            return point(l);
          };
          s.triangles.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
          s.triangles.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    }
  }
  return s;
}

// Point (i, j) sits at index i·m + j, which gives n·m points and 2nm triangles.
Surface torus(int n, int m) {
  Surface s;
  const double pi = 3.141592653589793;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < m; ++j) {
      const double u = 2 * pi * i / n, v = 2 * pi * j / m;
      s.points.emplace_back((1.0 + 0.35 * std::cos(v)) * std::cos(u), (1.0 + 0.35 * std::cos(v)) * std::sin(u),
                            0.35 * std::sin(v));
    }
  // The indices wrap modulo n and m, so i + 1 = n joins the last ring to the first and j + 1 = m
  // closes each ring.
  auto id = [&](int i, int j) { return int32_t(((i + n) % n) * m + (j + m) % m); };
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < m; ++j) {
      s.triangles.push_back({id(i, j), id(i + 1, j), id(i + 1, j + 1)});
      s.triangles.push_back({id(i, j), id(i + 1, j + 1), id(i, j + 1)});
    }
  return s;
}

// Values are stored at 3t + k in the order buildMesh reads them. Corners that share a point get
// equal values, so buildMesh interns them to one index per vertex.
CornerChannel fieldChannel(const Surface& surface, int32_t kind,
                           const std::function<std::vector<double>(const Vector3&)>& f) {
  CornerChannel channel;
  channel.kind = kind;
  for (const Triangle& t : surface.triangles)
    for (int32_t v : t) channel.cornerValues.push_back(f(surface.points[size_t(v)]));
  return channel;
}

// When weights or values are non-empty, they are indexed by point and need one entry per point.
// valueCount comes from the first entry's length.
SimplifyMesh buildMesh(const Surface& surface, const std::vector<CornerChannel>& channels,
                       const std::vector<std::vector<double>>& weights, const std::vector<std::vector<double>>& values) {
  SimplifyMesh mesh;
  // Every triangle is tagged with the one interned "Default" surface name.
  const int32_t surfaceId = mesh.texts.intern("Default");
  for (size_t i = 0; i < surface.points.size(); ++i) {
    simplify::SimplifyVertex v;
    v.position = surface.points[i];
    if (!weights.empty()) v.attributes().weights.assign(int(weights[i].size()), weights[i].data());
    if (!values.empty()) v.attributes().values.assign(int(values[i].size()), values[i].data());
    mesh.vertices.push_back(v);
    // inputPositions keeps a copy of each starting position, parallel to vertices.
    mesh.inputPositions.push_back(v.position);
  }
  mesh.valueCount = mesh.morphValueCount = values.empty() ? 0 : int32_t(values[0].size());
  for (const CornerChannel& source : channels) {
    simplify::AttributeChannel channel;
    channel.kind = source.kind;
    channel.borderWeight = source.borderWeight;
    mesh.channels.push_back(channel);
  }
  mesh.uvChannelCount = 0;
  for (const auto& c : mesh.channels) mesh.uvChannelCount += c.kind == simplify::kUvChannel;
  // For a list of [colour, uv] channels, uvChannelCount is 1 and firstUvChannel is 1. This marks
  // where the UV channels begin when they are listed last.
  mesh.firstUvChannel = int32_t(mesh.channels.size()) - mesh.uvChannelCount;

  // Values are interned per vertex, compared as single-precision numbers.
  std::vector<std::map<std::pair<int32_t, std::vector<float>>, int32_t>> interned(channels.size());
  for (size_t t = 0; t < surface.triangles.size(); ++t) {
    simplify::SimplifyTriangle tri;
    tri.surface = surfaceId;
    for (int k = 0; k < 3; ++k) tri.corners[k] = surface.triangles[t][size_t(k)];
    tri.cornerValues.resize(3 * channels.size());
    for (size_t c = 0; c < channels.size(); ++c) {
      for (int k = 0; k < 3; ++k) {
        const std::vector<double>& value = channels[c].cornerValues[3 * t + size_t(k)];
        // Corners of the same vertex whose values match in float precision share one index, which
        // stores the first double value seen. Equal values at different vertices still get
        // separate indices.
        const auto key = std::make_pair(tri.corners[k], std::vector<float>(value.begin(), value.end()));
        auto found = interned[c].find(key);
        int32_t index;
        if (found != interned[c].end()) {
          index = found->second;
        } else {
          // A new index is the current size, so indices are dense and in first-seen order.
          index = int32_t(mesh.channels[c].values.size());
          simplify::AttributeValue v;
          v.value.assign(int(value.size()), value.data());
          mesh.channels[c].values.push_back(v);
          interned[c][key] = index;
        }
        // cornerValue addresses this triangle's 3 × channel-count slots sized above.
        tri.cornerValue(int(c), k) = index;
      }
    }
    mesh.triangles.push_back(tri);
  }
  return mesh;
}

namespace {

// Sorting the pair counts (a, b) and (b, a) as one edge. Triangles that are not alive are skipped.
std::map<std::pair<int32_t, int32_t>, int32_t> edgeUse(const SimplifyMesh& mesh) {
  std::map<std::pair<int32_t, int32_t>, int32_t> use;
  for (const auto& t : mesh.triangles) {
    if (!t.alive) continue;
    for (int k = 0; k < 3; ++k) {
      const int32_t a = t.corners[k], b = t.corners[(k + 1) % 3];
      ++use[{std::min(a, b), std::max(a, b)}];
    }
  }
  return use;
}

}  // namespace

int32_t livingTriangles(const SimplifyMesh& mesh) {
  int32_t n = 0;
  for (const auto& t : mesh.triangles) n += t.alive;
  return n;
}

int32_t crowdedEdgeCount(const SimplifyMesh& mesh) {
  int32_t n = 0;
  // An edge used by more than two alive triangles is counted here.
  for (const auto& e : edgeUse(mesh)) n += e.second > 2;
  return n;
}

int32_t boundaryEdgeCount(const SimplifyMesh& mesh) {
  int32_t n = 0;
  for (const auto& e : edgeUse(mesh)) n += e.second == 1;
  return n;
}

std::vector<int32_t> usedVertices(const SimplifyMesh& mesh) {
  std::vector<int32_t> used;
  for (const auto& t : mesh.triangles)
    if (t.alive) used.insert(used.end(), t.corners, t.corners + 3);
  std::sort(used.begin(), used.end());
  used.erase(std::unique(used.begin(), used.end()), used.end());
  return used;
}

int32_t eulerCharacteristic(const SimplifyMesh& mesh) {
  // Only vertices used by alive triangles count. The icosahedron gives 12 - 30 + 20 = 2, and a
  // closed torus gives 0.
  return int32_t(usedVertices(mesh).size()) - int32_t(edgeUse(mesh).size()) + livingTriangles(mesh);
}

std::array<Vector3, 3> cornerPositions(const SimplifyMesh& mesh, const simplify::SimplifyTriangle& t) {
  return {mesh.vertices[size_t(t.corners[0])].position, mesh.vertices[size_t(t.corners[1])].position,
          mesh.vertices[size_t(t.corners[2])].position};
}

double enclosedVolume(const SimplifyMesh& mesh) {
  double volume = 0.0;
  for (const auto& t : mesh.triangles) {
    if (!t.alive) continue;
    const auto [a, b, c] = cornerPositions(mesh, t);
    // Each term is the signed volume of the tetrahedron spanned by the origin and the triangle.
    // For a closed, outward-wound mesh the sum is the enclosed volume, about 8 for
    // tessellatedCube.
    volume += dot(a, cross(b, c)) / 6.0;
  }
  return volume;
}

double smallestArea(const SimplifyMesh& mesh) {
  // With no alive triangle the result stays HUGE_VAL.
  double smallest = HUGE_VAL;
  for (const auto& t : mesh.triangles) {
    if (!t.alive) continue;
    const auto [a, b, c] = cornerPositions(mesh, t);
    smallest = std::min(smallest, length(cross(b - a, c - a)) / 2.0);
  }
  return smallest;
}

namespace {

// Distance from p to the triangle a b c: to the plane inside it, else to the nearest edge.
double pointTriangleDistance(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c) {
  // p is projected onto the plane, and q is inside when it lies on the inner side of all three
  // edges relative to n. A zero-area triangle (nn = 0) uses only the edge distances.
  const Vector3 n = cross(b - a, c - a);
  const double nn = dot(n, n);
  if (nn > 0.0) {
    const Vector3 q = p - n * (dot(p - a, n) / nn);
    if (dot(cross(b - a, q - a), n) >= 0 && dot(cross(c - b, q - b), n) >= 0 && dot(cross(a - c, q - c), n) >= 0)
      return length(p - q);
  }
  return std::min({mathlib::distanceToSegment(nullptr, p, a, b), mathlib::distanceToSegment(nullptr, p, b, c),
                   mathlib::distanceToSegment(nullptr, p, c, a)});
}

}  // namespace

// Each alive triangle is compared against every input triangle, and a tie keeps the first nearest.
// A zero dot product counts as flipped, which includes zero-area and perpendicular triangles.
int32_t flippedAgainstInput(const Surface& input, const SimplifyMesh& mesh) {
  int32_t flipped = 0;
  for (const auto& t : mesh.triangles) {
    if (!t.alive) continue;
    const auto [a, b, c] = cornerPositions(mesh, t);
    const Vector3 centroid = (a + b + c) / 3.0;
    double best = HUGE_VAL;
    Vector3 nearestNormal;
    for (const Triangle& in : input.triangles) {
      const Vector3& p = input.points[size_t(in[0])];
      const Vector3& q = input.points[size_t(in[1])];
      const Vector3& r = input.points[size_t(in[2])];
      const double d = pointTriangleDistance(centroid, p, q, r);
      // Only the sign of the dot product is used, so the normal is left unnormalised.
      if (d < best) best = d, nearestNormal = cross(q - p, r - p);
    }
    flipped += dot(cross(b - a, c - a), nearestNormal) <= 0.0;
  }
  return flipped;
}

simplify::WorkOptions plainOptions() { return simplify::WorkOptions(); }

// Only the envelope flag differs from the defaults.
simplify::WorkOptions envelopeOptions() {
  simplify::WorkOptions options;
  options.envelope = true;
  return options;
}

}  // namespace simplify_test
