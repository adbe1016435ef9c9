// Attributes through the simplification: linear fields are reproduced, seams survive, preserved
// polygons keep their points and values.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "fixtures.h"
#include "simplify/work.h"

namespace {

using namespace simplify_test;
using simplify::SimplifyMesh;

std::vector<double> colourField(const Vector3& p) { return {0.2 + 0.3 * p.x, 0.5 - 0.2 * p.y, 0.1 + 0.1 * p.x + 0.2 * p.y}; }
std::vector<double> uvField(const Vector3& p) { return {0.5 * p.x + 0.1, 0.25 * p.y + 0.3}; }
std::vector<double> weightField(const Vector3& p) { return {0.3 * p.x + 0.6 * p.y, 1.0 - p.x}; }
std::vector<double> morphField(const Vector3& p) { return {0.1 * p.x, 0.2 * p.y, 0.05 * (p.x + p.y)}; }

void expectField(const mathlib::VectorN& value, const std::vector<double>& expected, const char* what) {
  ASSERT_EQ(size_t(value.size()), expected.size()) << what;
  for (size_t j = 0; j < expected.size(); ++j) EXPECT_NEAR(value[int(j)], expected[j], 1e-6) << what << " " << j;
}

TEST(Attributes, LinearFieldsOnAPlaneAreReproducedAtEveryOutputVertex) {
  // Each case runs once with `continuous` off and once on; both must reproduce the same fields.
  for (const bool continuous : {false, true}) {
    SCOPED_TRACE(continuous ? "continuous" : "plain");
    const Surface plane = gridPlane(12);
    std::vector<std::vector<double>> weights, values;
    for (const Vector3& p : plane.points) weights.push_back(weightField(p)), values.push_back(morphField(p));
    // Two corner channels (colour, then UV) plus per-vertex weights and morph values, all sampled
    // from affine functions of x and y, so any point the decimation keeps on the plane has a known
    // exact value to compare against.
    SimplifyMesh mesh = buildMesh(plane,
                                  {fieldChannel(plane, simplify::kColourChannel, colourField),
                                   fieldChannel(plane, simplify::kUvChannel, uvField)},
                                  weights, values);
    simplify::WorkOptions options;
    options.weightMapWeight = 0.1;
    options.continuous = continuous;
    auto work = simplify::createWork(mesh.vertices, mesh.channels, mesh.triangles, options);
    // The check below allows one triangle over the target of 60.
    simplify::decimateToTarget(*work, mesh.vertices, mesh.channels, mesh.triangles, 60, {});
    EXPECT_LE(livingTriangles(mesh), 61);
    for (const auto& t : mesh.triangles) {
      if (!t.alive) continue;
      for (int k = 0; k < 3; ++k) {
        const Vector3& p = mesh.vertices[size_t(t.corners[k])].position;
        // Positions must stay on the plane, otherwise the field evaluated at `p` would not be a
        // fair expectation.
        EXPECT_NEAR(p.z, 0.0, 1e-12);
        // `cornerValue(0, k)` picks corner k's index into channel 0's value list; channel order
        // follows the list handed to `buildMesh`.
        expectField(mesh.channels[0].values[size_t(t.cornerValue(0, k))].value, colourField(p), "colour");
        expectField(mesh.channels[1].values[size_t(t.cornerValue(1, k))].value, uvField(p), "uv");
      }
    }
    // Vertex attributes are checked only on vertices that living triangles still use.
    for (int32_t v : usedVertices(mesh)) {
      const Vector3& p = mesh.vertices[size_t(v)].position;
      expectField(mesh.vertices[size_t(v)].attributes().weights, weightField(p), "weights");
      expectField(mesh.vertices[size_t(v)].attributes().values, morphField(p), "morph");
    }
  }
}

// A plane whose UVs are cut along x = 0.5 below y = 0.5: right of the cut they are shifted by a
// jump that shrinks to nothing at (0.5, 0.5), where the cut ends.
std::vector<double> cutUv(const Vector3& p, bool right) {
  // The 1e-12 slack lets y = 0.5 count as below the cut, where the jump is zero anyway. Example:
  // at (0.5, 0) the left side reads (0.5, 0) and the right side (0.75, 0); at (0.5, 0.5) both read
  // (0.5, 0.5).
  const double jump = right && p.y < 0.5 + 1e-12 ? 0.5 * (0.5 - p.y) : 0.0;
  return {p.x + jump, p.y};
}

// One value per corner in triangle order; the side is chosen by the triangle's centroid, so a
// vertex on the cut gets the left value from triangles on one side and the shifted value from
// those on the other.
CornerChannel cutUvChannel(const Surface& plane) {
  CornerChannel channel;
  for (const Triangle& t : plane.triangles) {
    const Vector3 centroid = (plane.points[size_t(t[0])] + plane.points[size_t(t[1])] + plane.points[size_t(t[2])]) / 3.0;
    for (int32_t v : t) channel.cornerValues.push_back(cutUv(plane.points[size_t(v)], centroid.x > 0.5 && centroid.y < 0.5));
  }
  return channel;
}

TEST(Attributes, UvSeamSurvivesWithoutFlippedUvTriangles) {
  const Surface plane = gridPlane(16);
  SimplifyMesh mesh = buildMesh(plane, {cutUvChannel(plane)});
  auto work = simplify::createWork(mesh.vertices, mesh.channels, mesh.triangles, plainOptions());
  simplify::decimateToTarget(*work, mesh.vertices, mesh.channels, mesh.triangles, 80, {});
  EXPECT_LE(livingTriangles(mesh), 81);

  // Values per vertex over its living corners; several only on the cut.
  std::vector<std::set<int32_t>> valuesAt(mesh.vertices.size());
  const auto& uv = mesh.channels[0].values;
  for (const auto& t : mesh.triangles) {
    if (!t.alive) continue;
    for (int k = 0; k < 3; ++k) valuesAt[size_t(t.corners[k])].insert(t.cornerValue(0, k));
    // UV triangles keep the orientation of the plane.
    const mathlib::VectorN& a = uv[size_t(t.cornerValue(0, 0))].value;
    const mathlib::VectorN& b = uv[size_t(t.cornerValue(0, 1))].value;
    const mathlib::VectorN& c = uv[size_t(t.cornerValue(0, 2))].value;
    // The 2D cross product of the UV edges must stay positive; zero (a collapsed UV triangle)
    // fails as well.
    EXPECT_GT((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]), 0.0) << "flipped UV triangle";
    // Every corner still carries its side's UV.
    const Vector3 centroid = (mesh.vertices[size_t(t.corners[0])].position + mesh.vertices[size_t(t.corners[1])].position +
                              mesh.vertices[size_t(t.corners[2])].position) / 3.0;
    // The side is recomputed from the surviving triangle's own centroid, so every corner must
    // still carry the value of the side the triangle now lies on.
    for (int k = 0; k < 3; ++k) {
      const Vector3& p = mesh.vertices[size_t(t.corners[k])].position;
      expectField(uv[size_t(t.cornerValue(0, k))].value, cutUv(p, centroid.x > 0.5 && centroid.y < 0.5), "uv");
    }
  }
  int32_t seamPoints = 0;
  for (size_t v = 0; v < valuesAt.size(); ++v) {
    if (valuesAt[v].size() < 2) continue;
    ++seamPoints;
    const Vector3& p = mesh.vertices[v].position;
    // Only vertices on x = 0.5 below the cut's end may keep several values.
    EXPECT_NEAR(p.x, 0.5, 1e-9) << "per-polygon values off the cut at vertex " << v;
    EXPECT_LT(p.y, 0.5) << v;
  }
  EXPECT_GE(seamPoints, 1);  // the cut's open end on the border at least
}

TEST(Attributes, PreservedPolygonsKeepTheirPointsAndValues) {
  // The cell with its corner at the cut's end, (0.5, 0.5), is kept as a preserved polygon: its
  // corners must not move and the values it uses must not change.
  const Surface plane = gridPlane(8);
  SimplifyMesh mesh = buildMesh(plane, {cutUvChannel(plane)});
  // Cell (4, 4) of an 8 x 8 grid starts at (0.5, 0.5); the match is on each triangle's first
  // corner, and the assert requires exactly two such triangles.
  std::vector<int32_t> kept;  // the two triangles of cell (4, 4)
  for (size_t t = 0; t < mesh.triangles.size(); ++t) {
    const Vector3& p = mesh.vertices[size_t(mesh.triangles[t].corners[0])].position;
    if (std::fabs(p.x - 0.5) < 1e-9 && std::fabs(p.y - 0.5) < 1e-9) kept.push_back(int32_t(t));
  }
  ASSERT_EQ(kept.size(), 2u);
  simplify::PreservedPolygon polygon;
  polygon.cornerValues.resize(1);
  const auto& first = mesh.triangles[size_t(kept[0])];
  const auto& second = mesh.triangles[size_t(kept[1])];
  // The quad is the first triangle's three corners followed by the second triangle's third corner,
  // with corner and value indices kept in parallel.
  for (int k : {0, 1, 2}) polygon.corners.push_back(first.corners[k]), polygon.cornerValues[0].push_back(first.cornerValue(0, k));
  polygon.corners.push_back(second.corners[2]);
  polygon.cornerValues[0].push_back(second.cornerValue(0, 2));
  mesh.preservedPolygons.push_back(polygon);
  // `kept` is in ascending order, so the later triangle is erased first and `kept[0]` still
  // indexes the right triangle.
  mesh.triangles.erase(mesh.triangles.begin() + kept[1]);
  mesh.triangles.erase(mesh.triangles.begin() + kept[0]);
  for (int32_t v : polygon.corners) mesh.vertices[size_t(v)].preserved = 1;
  // Positions and values are copied before decimation so they can be compared exactly afterwards.
  std::vector<Vector3> positions;
  std::vector<mathlib::VectorN> values;
  for (size_t i = 0; i < polygon.corners.size(); ++i) {
    positions.push_back(mesh.vertices[size_t(polygon.corners[i])].position);
    values.push_back(mesh.channels[0].values[size_t(polygon.cornerValues[0][i])].value);
  }

  auto work = simplify::createWork(mesh.vertices, mesh.channels, mesh.triangles, plainOptions());
  simplify::decimateToTarget(*work, mesh.vertices, mesh.channels, mesh.triangles, 10, {});
  for (size_t i = 0; i < polygon.corners.size(); ++i) {
    EXPECT_EQ(mesh.vertices[size_t(polygon.corners[i])].position, positions[i]) << i;
    const mathlib::VectorN& now = mesh.channels[0].values[size_t(polygon.cornerValues[0][i])].value;
    ASSERT_EQ(now.size(), values[i].size());
    // Exact equality, not a tolerance: preserved values must not be touched at all.
    for (int j = 0; j < now.size(); ++j) EXPECT_EQ(now[j], values[i][j]) << i << " " << j;
  }
}

}  // namespace

namespace {

// Living triangles whose UV triangle turns against the given sign, or has no area.
int32_t flippedUvTriangles(const SimplifyMesh& mesh, int channel, double sign) {
  int32_t flipped = 0;
  const auto& uv = mesh.channels[size_t(channel)].values;
  for (const auto& t : mesh.triangles) {
    if (!t.alive) continue;
    const mathlib::VectorN& a = uv[size_t(t.cornerValue(channel, 0))].value;
    const mathlib::VectorN& b = uv[size_t(t.cornerValue(channel, 1))].value;
    const mathlib::VectorN& c = uv[size_t(t.cornerValue(channel, 2))].value;
    // `sign` flips which turn counts as correct; the `<= 0` also counts UV triangles of zero area.
    flipped += sign * ((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])) <= 0.0;
  }
  return flipped;
}

// UVs of a plane swirled about its centre, more the farther out: curved everywhere, and no
// triangle turned over.
std::vector<double> swirledUv(const Vector3& p) {
  // Rotation about (0.5, 0.5) by 4 times the distance from it. Example: (1, 0.5) has x = 0.5, y =
  // 0, angle 2 radians, so it maps to (0.5 cos 2, 0.5 sin 2); the centre itself stays put.
  const double x = p.x - 0.5, y = p.y - 0.5, angle = 4.0 * std::sqrt(x * x + y * y);
  return {std::cos(angle) * x - std::sin(angle) * y, std::sin(angle) * x + std::cos(angle) * y};
}

TEST(Attributes, UvTrianglesKeepTheirTurnDownToFewTriangles) {
  const Surface plane = wavyField(24);
  // The mesh is rebuilt for each target, so every run starts from the full plane rather than from
  // the previous result.
  for (const int32_t target : {200, 100, 50, 20}) {
    SCOPED_TRACE(target);
    SimplifyMesh mesh = buildMesh(plane, {fieldChannel(plane, simplify::kUvChannel, swirledUv)});
    // The input must have no turned triangles, so any flip found afterwards comes from the
    // decimation.
    ASSERT_EQ(flippedUvTriangles(mesh, 0, 1.0), 0);
    auto work = simplify::createWork(mesh.vertices, mesh.channels, mesh.triangles, plainOptions());
    simplify::decimateToTarget(*work, mesh.vertices, mesh.channels, mesh.triangles, target, {});
    EXPECT_LE(livingTriangles(mesh), target + 1);
    EXPECT_EQ(flippedUvTriangles(mesh, 0, 1.0), 0);
  }
}

}  // namespace
