// Selected edges: the key's order, "Make Atlas from Surface", matching loaded edges by position,
// and a selection saved in one window and loaded in another.
#include "seams/selected_edges.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>

#include "modeler/ids.h"
#include "seams/edge_data_io.h"
#include "seams/seam_tool_mesh.h"
#include "seams_test_support.h"

namespace {

using namespace seams_test;

// Builds an identifier from a raw number, so keys can be tested at chosen unsigned values without
// any scene.
PointId pointId(uintptr_t value) { return reinterpret_cast<PointId>(value); }

TEST(SelectedEdges, AKeyIsTheSameFromBothEndsAndOrdersIdentifiersAsUnsignedNumbers) {
  // high has bit 31 set and top has every bit set, so each would sort before low under a signed
  // comparison. The checks expect the smaller identifier first and pairs compared first end, then
  // second.
  const PointId low = pointId(5), high = pointId(uintptr_t(0x80000001u)), top = pointId(~uintptr_t(0));
  EXPECT_EQ(seams::PointPairKey(high, low), seams::PointPairKey(low, high));
  EXPECT_EQ(seams::PointPairKey(high, low).first, low);
  EXPECT_EQ(seams::PointPairKey(top, high).second, top);
  EXPECT_TRUE(seams::PointPairKey(low, high) < seams::PointPairKey(low, top));
  EXPECT_TRUE(seams::PointPairKey(low, top) < seams::PointPairKey(high, top));
  EXPECT_FALSE(seams::PointPairKey(high, top) < seams::PointPairKey(high, top));
}

TEST(SelectedEdges, SurfaceTagsSelectEveryEdgeBetweenTwoSurfacesAndNoBorder) {
  struct Case {
    const char* name;
    modeler::Scene scene;
    size_t expected;
  };
  // Polygons are stored row by row, so q % 4 is the column. Columns 0 and 1 become "left", which
  // puts 4 edges between the two surfaces.
  modeler::Scene halves = makeGrid(4);  // two surfaces on an open grid: 4 inner edges, no border
  for (uint32_t q = 0; q < halves.polygons.size(); ++q)
    if (q % 4 < 2) halves.polygons[q].surface = halves.surfaceIndex("left");
  // 48 is the cube's 12 edges times 4 segments each. A single surface yields none, and the grid's
  // border edges are not counted.
  const Case cases[] = {{"six surfaces", makeQuadCube(4, true), 48},
                        {"one surface", makeQuadCube(4, false), 0},
                        {"open grid in halves", halves, 4}};
  for (const Case& c : cases) {
    modeler::Host host(c.scene);
    seams::SelectedEdgeMap selected;
    EditSession session(host);
    const size_t added =
        seams::seamsFromSurfaceTags(session.op, selected, session.pointIds, session.polygonIds, kTagSurface);
    EXPECT_EQ(added, c.expected) << c.name;
    EXPECT_EQ(selected.size(), c.expected) << c.name;
  }
  // A second run checks which edges were chosen and the positions stored with them.
  const modeler::Scene cube = makeQuadCube(4, true);
  modeler::Host host(cube);
  seams::SelectedEdgeMap selected;
  {
    EditSession session(host);
    seams::seamsFromSurfaceTags(session.op, selected, session.pointIds, session.polygonIds, kTagSurface);
  }
  EXPECT_EQ(selectedScenePairs(host, selected), cubeEdgePairs(cube));
  // The first key's first end must carry that point's position in both double and float form, with
  // layer 1 for points added without a layer.
  const seams::SelectedEdge& any = selected.begin()->second;
  uint32_t first = 0;
  ASSERT_TRUE(modeler::handleToIndex(modeler::kPointTag, selected.begin()->first.first, &first));
  EXPECT_EQ(any.p0[0], cube.points[first].position[0]);
  EXPECT_EQ(any.p0f[2], float(cube.points[first].position[2]));
  EXPECT_EQ(any.layer, 1);
}

TEST(SelectedEdges, SavedInOneWindowTheSelectionLoadsBackInAnother) {
  modeler::Scene cube = makeQuadCube(4, true);
  cube.addPoint(5.0, 5.0, 5.0, 2);  // a point of another layer takes no part
  modeler::Host host(cube);
  seams::SelectedEdgeMap first;
  {
    EditSession session(host);
    seams::seamsFromSurfaceTags(session.op, first, session.pointIds, session.polygonIds, kTagSurface);
  }
  // Saving and reloading through a file stands between the two sessions.
  const std::string path = makeTempFolder() + "/edge_data";
  EXPECT_EQ(seams::saveEdgeData(first, path).outcome, seams::EdgeDataOutcome::Saved);

  std::vector<seams::PendingEdge> pending;
  EXPECT_EQ(seams::loadEdgeData(path, pending).outcome, seams::EdgeDataOutcome::Loaded);
  EXPECT_EQ(pending.size(), 48u);
  seams::SelectedEdgeMap second;
  // A new edit on the same host restores the keys from positions alone; a matched count of 48 and
  // an emptied pending list show every edge was found.
  EditSession session(host);
  EXPECT_EQ(seams::matchPendingEdges(session.op, second, pending, session.pointIds), 48u);
  EXPECT_TRUE(pending.empty());
  ASSERT_EQ(second.size(), first.size());
  // Both maps are ordered by key, so walking them side by side compares entry with entry.
  for (auto a = first.begin(), b = second.begin(); a != first.end(); ++a, ++b) {
    EXPECT_EQ(a->first, b->first);
    EXPECT_EQ(a->second.layer, b->second.layer);
  }
}

TEST(SelectedEdges, LoadedEdgesMatchByExactPositionWhateverTheirLayer) {
  modeler::Scene scene;
  const uint32_t a = scene.addPoint(0, 0, 0), b = scene.addPoint(1, 0, 0), c = scene.addPoint(0, 1, 0);
  const uint32_t twinOfC = scene.addPoint(0, 1, 0);  // scanned later: it wins the match
  scene.addPolygon({a, b, c});
  modeler::Host host(scene);
  EditSession session(host);
  auto edge = [](int32_t layer, std::array<double, 3> p, std::array<double, 3> q) {
    seams::PendingEdge e;
    e.layer = layer;
    for (int k = 0; k < 3; ++k) {
      e.p0[k] = p[size_t(k)];
      e.p1[k] = q[size_t(k)];
    }
    return e;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<seams::PendingEdge> pending = {
      edge(7, {1, 0, 0}, {0, 0, 0}),    // another layer in the file: still matched
      edge(1, {0, 0, 0}, {0, 1, 0}),    // the later of two points at one position
      edge(1, {0, 0, 0}, {0, 0, 0.5}),  // one end matches no point: dropped
      edge(1, {nan, 0, 0}, {0, 0, 0}),  // not a position: dropped
      edge(1, {1, 0, 0}, {1, 0, 0}),    // both ends at one point: dropped
  };
  seams::SelectedEdgeMap selected;
  // An entry on edge b-c placed before matching must keep its layer 3. The two matched pending
  // edges bring the size to 3.
  const seams::PointPairKey kept(session.pointIds[b], session.pointIds[c]);
  selected[kept].layer = 3;  // an earlier selection stays
  EXPECT_EQ(seams::matchPendingEdges(session.op, selected, pending, session.pointIds), 2u);
  EXPECT_TRUE(pending.empty());
  ASSERT_EQ(selected.size(), 3u);
  const seams::SelectedEdge& ab = selected.at(seams::PointPairKey(session.pointIds[a], session.pointIds[b]));
  EXPECT_EQ(ab.layer, 7);
  EXPECT_EQ(ab.p0[0], 1.0);  // positions as stored, not reordered by identifier
  EXPECT_EQ(ab.p1f[0], 0.0f);
  // The edge ends at twinOfC rather than c, because the later point at that position wins.
  EXPECT_EQ(selected.count(seams::PointPairKey(session.pointIds[a], session.pointIds[twinOfC])), 1u);
  EXPECT_EQ(selected.at(kept).layer, 3);
}

}  // namespace
