// Decimating a mesh with a UV atlas keeps the charts apart: a contraction that moves a chart's
// border UVs may not lay them across another chart's border.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "fixtures.h"
#include "simplify/uv_border_index.h"
#include "simplify/work.h"
#include "simplify/work_state.h"

namespace {

using namespace simplify_test;
using simplify::SimplifyEdgeKey;
using simplify::SimplifyMesh;

// A projected atlas: every triangle goes to the chart of its normal's dominant axis and sign (six
// charts at most), laid out by projecting onto the other two axes; the charts sit side by side in
// a 3 × 2 grid of tiles `gap` apart.
CornerChannel projectedAtlas(const Surface& surface, double gap) {
  CornerChannel channel;
  channel.kind = simplify::kUvChannel;
  for (const Triangle& t : surface.triangles) {
    const Vector3& a = surface.points[size_t(t[0])];
    const Vector3 n = cross(surface.points[size_t(t[1])] - a, surface.points[size_t(t[2])] - a);
    int axis = 0;
    for (int k = 1; k < 3; ++k)
      if (std::fabs(n[k]) > std::fabs(n[axis])) axis = k;
    const int chart = 2 * axis + (n[axis] < 0.0 ? 1 : 0);
    const double tileU = (chart % 3) * (2.0 + gap), tileV = (chart / 3) * (2.0 + gap);
    for (int k = 0; k < 3; ++k) {
      const Vector3& p = surface.points[size_t(t[size_t(k)])];
      channel.cornerValues.push_back({tileU + 1.0 + p[(axis + 1) % 3], tileV + 1.0 + p[(axis + 2) % 3]});
    }
  }
  return channel;
}

// A height field's planar projection cut into its four quadrants, moved `gap` apart.
CornerChannel quadrantAtlas(const Surface& surface, double gap) {
  CornerChannel channel;
  channel.kind = simplify::kUvChannel;
  for (const Triangle& t : surface.triangles) {
    Vector3 centre(0.0);
    for (int32_t v : t) centre += surface.points[size_t(v)] / 3.0;
    const double du = centre[0] < 0.5 ? 0.0 : gap, dv = centre[1] < 0.5 ? 0.0 : gap;
    for (int32_t v : t) channel.cornerValues.push_back({surface.points[size_t(v)][0] + du, surface.points[size_t(v)][1] + dv});
  }
  return channel;
}

// The UV border segments (value pairs used by one living triangle) of the first UV channel.
std::vector<SimplifyEdgeKey> uvBorderSegments(const SimplifyMesh& mesh) {
  std::map<int64_t, int> uses;
  for (const auto& t : mesh.triangles)
    if (t.alive)
      for (int k = 0; k < 3; ++k) ++uses[SimplifyEdgeKey(t.cornerValue(0, k), t.cornerValue(0, (k + 1) % 3)).order];
  std::vector<SimplifyEdgeKey> borders;
  for (const auto& entry : uses)
    if (entry.second == 1) borders.emplace_back(int32_t(entry.first >> 32), int32_t(entry.first & 0xffffffff));
  return borders;
}

// Pairs of UV border segments (sides whose value pair no other living triangle has) of the first
// UV channel that cross.
int32_t crossingUvBorders(const SimplifyMesh& mesh) {
  const auto& values = mesh.channels[0].values;
  const std::vector<SimplifyEdgeKey> borders = uvBorderSegments(mesh);
  int32_t crossings = 0;
  for (size_t i = 0; i < borders.size(); ++i)
    for (size_t j = i + 1; j < borders.size(); ++j)
      crossings += simplify::uvSegmentsCross(
          values[size_t(borders[i].smaller)].value.data(), values[size_t(borders[i].larger)].value.data(),
          values[size_t(borders[j].smaller)].value.data(), values[size_t(borders[j].larger)].value.data());
  return crossings;
}

TEST(UvBorders, ContractionsDoNotLayAChartsBorderAcrossAnother) {
  struct Case {
    std::string name;
    Surface surface;
    CornerChannel atlas;
    double ratio;
  };
  const Surface sphere = icosphere(3), field = wavyField(24);
  const Case cases[] = {
      {"sphere, 25%", sphere, projectedAtlas(sphere, 0.02), 0.25},
      {"sphere, 10%", sphere, projectedAtlas(sphere, 0.02), 0.1},
      {"field, 25%", field, quadrantAtlas(field, 0.01), 0.25},
      {"field, 10%", field, quadrantAtlas(field, 0.01), 0.1},
      {"sphere, narrow gaps, 5%", sphere, projectedAtlas(sphere, 0.002), 0.05},
      {"field, narrow gaps, 5%", field, quadrantAtlas(field, 0.002), 0.05},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimplifyMesh mesh = buildMesh(c.surface, {c.atlas});
    ASSERT_EQ(mesh.channels.size(), 1u);
    ASSERT_EQ(crossingUvBorders(mesh), 0) << "the input atlas overlaps";
    auto work = simplify::createWork(mesh.vertices, mesh.channels, mesh.triangles, plainOptions());
    simplify::DecimationContext context;
    context.uvChannelCount = 1;
    const int32_t target = int32_t(double(c.surface.triangles.size()) * c.ratio);
    ASSERT_EQ(simplify::decimateToTarget(*work, mesh.vertices, mesh.channels, mesh.triangles, target, context), 0);
    EXPECT_LE(livingTriangles(mesh), target + 2);
    EXPECT_EQ(crossingUvBorders(mesh), 0);
    // The loop's index of border segments, kept up to date contraction by contraction, holds
    // exactly the result's border segments.
    simplify::UvBorderIndex& index = simplify::workState(*work).uvBorders[0];
    const std::vector<SimplifyEdgeKey> borders = uvBorderSegments(mesh);
    EXPECT_EQ(index.size(), int64_t(borders.size()));
    for (const SimplifyEdgeKey& key : borders) EXPECT_NE(index.findKey(key.order), nullptr);
  }
}

TEST(UvBorders, SegmentsCrossOnlyInsideBoth) {
  struct Case {
    const char* name;
    double p1[2], p2[2], q1[2], q2[2];
    bool cross;
  };
  const Case cases[] = {
      {"an X", {0, 0}, {2, 2}, {0, 2}, {2, 0}, true},
      {"apart", {0, 0}, {1, 0}, {0, 1}, {1, 1}, false},
      {"sharing an end", {0, 0}, {1, 1}, {1, 1}, {2, 0}, false},
      {"one ending on the other", {0, 0}, {2, 0}, {1, 0}, {1, 1}, false},
      {"overlapping on one line", {0, 0}, {2, 0}, {1, 0}, {3, 0}, false},
      {"the lines cross beyond one", {0, 0}, {1, 1}, {3, 0}, {2, 1}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(simplify::uvSegmentsCross(c.p1, c.p2, c.q1, c.q2), c.cross) << c.name;
}

}  // namespace
