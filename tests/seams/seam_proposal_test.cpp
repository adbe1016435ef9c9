// "Make Atlas" and "Make Atlas from UV" through the stand-in host: seams from a UV map, seeds,
// repeatability, partial selections and meshes that cannot be segmented.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <set>

#include "mathlib/random.h"
#include "modeler/ids.h"
#include "seams/seam_tool_mesh.h"
#include "seams_test_support.h"

namespace {

using namespace seams_test;

// Every polygon of a cube gets UVs: per face a projection onto the face's plane (per-polygon values,
// so that each face is an island), or one projection for all (point values: one island).
void mapCube(modeler::Scene& scene, bool islandPerFace) {
  // Two floats per entry; mapCube fills it either per polygon corner or per point, depending on
  // islandPerFace.
  modeler::VertexMap& map = scene.map(kMapTypeUv, kUvMap, 2);
  for (uint32_t q = 0; q < scene.polygons.size(); ++q) {
    const uint32_t* c = scene.polygonCorners(q);
    // The face's axis: the coordinate all corners share at +-1.
    int axis = 0;
    // Keeps the last coordinate that every corner of the polygon shares. On an axis-aligned cube
    // face only the coordinate across the face is shared, so that one becomes the axis.
    for (int k = 0; k < 3; ++k) {
      bool shared = true;
      for (uint32_t i = 0; i < scene.polygons[q].cornerCount; ++i)
        shared = shared && scene.points[c[i]].position[k] == scene.points[c[0]].position[k];
      if (shared) axis = k;
    }
    for (uint32_t i = 0; i < scene.polygons[q].cornerCount; ++i) {
      const double* p = scene.points[c[i]].position;
      if (islandPerFace) {
        // Per-face values are keyed by polygon and point, so a point shared by two faces gets two
        // UVs and the faces split into islands. The u offset of 3 per axis and the v offset of 3
        // for the positive side move each face to its own spot. For example, corner (1, 0.5, 0.25)
        // on an x face gives u = 0.5 and v = 0.25 + 3 = 3.25.
        const float uv[2] = {float(p[(axis + 1) % 3] + 3.0 * axis), float(p[(axis + 2) % 3] + 3.0 * (p[axis] > 0))};
        map.setPolygonValue(q, c[i], uv);
      } else {
        // Point values give every polygon at a point the same UV, so the whole cube is one
        // connected island with no UV borders.
        const float uv[2] = {float(p[0] + 0.5 * p[2]), float(p[1] + 0.25 * p[2])};
        map.setPointValue(c[i], uv);
      }
    }
  }
}

std::vector<std::pair<uint32_t, uint32_t>> proposeFromUv(const modeler::Scene& scene) {
  modeler::Host host(scene);
  seams::SelectedEdgeMap selected;
  // The third argument set to true makes the proposal read seams from the UV map rather than
  // segment the mesh. The result is returned as point-index pairs, which can be compared with
  // edges built as (min, max).
  EXPECT_EQ(proposeSeams(host, selected, true).status, seams::ProposalStatus::Proposed);
  return selectedScenePairs(host, selected);
}

TEST(SeamProposal, FromUvTheSeamsAreExactlyTheBordersOfTheIslands) {
  modeler::Scene islands = makeQuadCube(2, false);
  mapCube(islands, true);
  const std::vector<std::pair<uint32_t, uint32_t>> faceBorders = proposeFromUv(islands);
  EXPECT_EQ(faceBorders.size(), 24u);  // 12 cube edges of 2 polygon edges
  // The face borders are the edges between surfaces of the same cube with a surface per face.
  {
    // The same cube built with one surface tag per face. Its surface borders must match the UV
    // island borders pair for pair and in the same order, because whole vectors are compared.
    modeler::Host host(makeQuadCube(2, true));
    seams::SelectedEdgeMap bySurface;
    EditSession session(host);
    seams::seamsFromSurfaceTags(session.op, bySurface, session.pointIds, session.polygonIds, kTagSurface);
    EXPECT_EQ(selectedScenePairs(host, bySurface), faceBorders);
  }

  modeler::Scene one = makeQuadCube(2, false);
  mapCube(one, false);
  EXPECT_TRUE(proposeFromUv(one).empty());

  // A point without a UV leaves every polygon around it out: the edges between those polygons and
  // the mapped ones are seams.
  const uint32_t lonely = one.polygonCorners(0)[0];
  // After this removal, lonely has no UV, so every polygon that uses it counts as unmapped.
  one.map(kMapTypeUv, kUvMap, 2).removePointValue(lonely);
  std::map<std::pair<uint32_t, uint32_t>, std::vector<bool>> edgeMapped;
  for (uint32_t q = 0; q < one.polygons.size(); ++q) {
    const uint32_t* c = one.polygonCorners(q);
    // The cube is all quads, so four corners are searched. A polygon is mapped only when lonely is
    // not among its corners.
    const bool mapped = std::find(c, c + 4, lonely) == c + 4;
    for (uint32_t k = 0; k < 4; ++k)
      edgeMapped[{std::min(c[k], c[(k + 1) % 4]), std::max(c[k], c[(k + 1) % 4])}].push_back(mapped);
  }
  std::set<std::pair<uint32_t, uint32_t>> border;
  // On this closed cube each edge has exactly two polygons, so mapped holds two entries. An edge
  // is a border when one side is mapped and the other is not.
  for (const auto& [edge, mapped] : edgeMapped)
    if (mapped[0] != mapped[1]) border.insert(edge);
  // Six border edges mean lonely is a cube corner with three quads around it. Each quad has two
  // edges that do not touch lonely, and 3 × 2 = 6.
  EXPECT_EQ(border.size(), 6u);
  const auto found = proposeFromUv(one);
  const std::set<std::pair<uint32_t, uint32_t>> foundSet(found.begin(), found.end());
  EXPECT_EQ(foundSet, border);
}

TEST(SeamProposal, ASelectionKeepsItsSeamsAndAFixedSeedGivesTheSameSeams) {
  setenv("MESHTOOLS_SEED", "5", 1);
  modeler::Scene torus = makeTorus(24, 10, 1.0, 0.4);
  selectAll(torus);
  modeler::Host host(torus);
  seams::SelectedEdgeMap first, second;
  // A selected edge between the points with ids 0 and 1, tagged with layer 9. The proposal must
  // keep it, which the check after both runs confirms.
  const seams::PointPairKey seed(reinterpret_cast<PointId>(uintptr_t(modeler::makeId(modeler::kPointTag, 0))),
                                 reinterpret_cast<PointId>(uintptr_t(modeler::makeId(modeler::kPointTag, 1))));
  first[seed].layer = 9;
  second[seed].layer = 9;
  // The global random state differs before each run, yet both runs must give the same pairs.
  mathlib::setRandomState(1);
  ASSERT_EQ(proposeSeams(host, first).status, seams::ProposalStatus::Proposed);
  mathlib::setRandomState(12345);  // whatever was drawn before, the proposal seeds its own draws
  ASSERT_EQ(proposeSeams(host, second).status, seams::ProposalStatus::Proposed);
  EXPECT_GT(first.size(), 1u);
  EXPECT_EQ(selectedScenePairs(host, first), selectedScenePairs(host, second));
  EXPECT_EQ(first.count(seed), 1u);  // a selected edge stays selected
}

// A mesh of two components is cut component by component: the second torus gets the seams that
// open it as the first does (each component's merging passes read the moments of the whole mesh's
// polygons).
TEST(SeamProposal, EachComponentOfAMeshOfSeveralIsCut) {
  modeler::Scene scene = makeTorus(24, 10, 1.0, 0.4);
  const modeler::Scene second = makeTorus(20, 8, 1.0, 0.4);
  const uint32_t offset = uint32_t(scene.points.size());
  // The second torus is shifted 4 along x so it stays apart from the first. Its point indices
  // start at offset, and its polygons use the shifted indices.
  for (const modeler::ScenePoint& p : second.points) scene.addPoint(p.position[0] + 4.0, p.position[1], p.position[2]);
  for (uint32_t q = 0; q < second.polygons.size(); ++q) {
    const uint32_t* c = second.polygonCorners(q);
    std::vector<uint32_t> corners(c, c + second.polygons[q].cornerCount);
    for (uint32_t& v : corners) v += offset;
    scene.addPolygon(corners);
  }
  selectAll(scene);
  modeler::Host host(scene);
  seams::SelectedEdgeMap selected;
  ASSERT_EQ(proposeSeams(host, selected).status, seams::ProposalStatus::Proposed);
  size_t onFirst = 0, onSecond = 0;
  // A seam belongs to the second torus exactly when its smaller point index is at least offset.
  for (const auto& [a, b] : selectedScenePairs(host, selected)) ++(a < offset ? onFirst : onSecond);
  EXPECT_GT(onFirst, 1u);
  EXPECT_GT(onSecond, 1u);
}

TEST(SeamProposal, AGentlyCurvedSheetNeedsNoSeam) {
  modeler::Scene sheet = makeGrid(8);
  // The height z = 0.3·sin(2x)·y stays small and smooth, so the proposal is expected to add no
  // seam at all.
  for (modeler::ScenePoint& p : sheet.points) p.position[2] = 0.3 * std::sin(2.0 * p.position[0]) * p.position[1];
  selectAll(sheet);
  modeler::Host host(sheet);
  seams::SelectedEdgeMap selected;
  ASSERT_EQ(proposeSeams(host, selected).status, seams::ProposalStatus::Proposed);
  EXPECT_TRUE(selected.empty());
}

TEST(SeamProposal, OnlySelectedPolygonsAreSegmentedAndBorderTheRest) {
  modeler::Scene cube = makeQuadCube(3, true);
  // At resolution 3 each face has 3 × 3 = 9 polygons, so the first 27 polygons make up three whole
  // faces.
  for (uint32_t q = 0; q < cube.polygons.size(); ++q) cube.polygons[q].selected = q < 27;  // faces 0, 1, 2
  modeler::Host host(cube);
  seams::SelectedEdgeMap selected;
  ASSERT_EQ(proposeSeams(host, selected).status, seams::ProposalStatus::Proposed);
  std::map<std::pair<uint32_t, uint32_t>, std::vector<uint32_t>> edgePolygons;
  for (uint32_t q = 0; q < cube.polygons.size(); ++q) {
    const uint32_t* c = cube.polygonCorners(q);
    for (uint32_t k = 0; k < 4; ++k)
      edgePolygons[{std::min(c[k], c[(k + 1) % 4]), std::max(c[k], c[(k + 1) % 4])}].push_back(q);
  }
  size_t selectedBorder = 0;
  const auto pairs = selectedScenePairs(host, selected);
  const std::set<std::pair<uint32_t, uint32_t>> seams(pairs.begin(), pairs.end());
  for (const auto& [edge, polygons] : edgePolygons) {
    // The cube is closed, so every edge has exactly two polygons.
    const bool a = cube.polygons[polygons[0]].selected, b = cube.polygons[polygons[1]].selected;
    if (a != b) {
      ++selectedBorder;
      EXPECT_TRUE(seams.count(edge)) << "border of the selection";
    }
    // Edges lying wholly in the unselected part must stay free of seams.
    if (!a && !b) {
      EXPECT_FALSE(seams.count(edge)) << "between two unselected polygons";
    }
  }
  EXPECT_EQ(selectedBorder, 8u * 3u);  // faces +x, -x, +y meet the three others along 8 cube edges
}

TEST(SeamProposal, MeshesThatCannotBeSegmentedSayWhyAndOddLimitsAreHeld) {
  struct Case {
    const char* name;
    modeler::Scene scene;
    seams::ProposalStatus status;
  };
  modeler::Scene nan = makeQuadCube(2, false);
  // One coordinate of one point is NaN, which the proposal must report as NonFinitePositions.
  nan.points[3].position[1] = std::numeric_limits<double>::quiet_NaN();
  modeler::Scene lines;
  // A single two-point polygon counts as having no polygons, just like an empty scene.
  lines.addPolygon({lines.addPoint(0, 0, 0), lines.addPoint(1, 0, 0)});
  const Case cases[] = {
      {"empty", modeler::Scene(), seams::ProposalStatus::NoPolygons},
      {"only two-point polygons", lines, seams::ProposalStatus::NoPolygons},
      {"a point that is not a number", nan, seams::ProposalStatus::NonFinitePositions},
  };
  for (const Case& c : cases) {
    modeler::Scene scene = c.scene;
    selectAll(scene);
    modeler::Host host(scene);
    seams::SelectedEdgeMap selected;
    // An earlier selection, tagged with layer 4, that a failed proposal must leave as the only
    // entry.
    selected[seams::PointPairKey(reinterpret_cast<PointId>(1), reinterpret_cast<PointId>(2))].layer = 4;
    const seams::ProposalResult result = proposeSeams(host, selected);
    EXPECT_EQ(result.status, c.status) << c.name;
    // Each failure status has a text, and the Proposed status has none.
    EXPECT_NE(seams::proposalFailureText(result.status), nullptr) << c.name;
    EXPECT_EQ(selected.size(), 1u) << c.name;
  }
  EXPECT_EQ(seams::proposalFailureText(seams::ProposalStatus::Proposed), nullptr);

  const double inf = std::numeric_limits<double>::infinity(), nanLimit = std::numeric_limits<double>::quiet_NaN();
  // A NaN check limit becomes 0.1, and other values are clamped into [0, 1].
  EXPECT_EQ(seams::clampCheckLimit(nanLimit), 0.1);
  EXPECT_EQ(seams::clampCheckLimit(-1.0), 0.0);
  EXPECT_EQ(seams::clampCheckLimit(5.0), 1.0);
  EXPECT_EQ(seams::clampCheckLimit(inf), 1.0);
  // Each pair gives the check limit and the error limit passed to proposeSeams. Even out-of-range,
  // infinite or NaN values must still give a proposal whose UVs are fully mapped, not flipped and
  // not overlapping.
  const std::pair<double, double> limits[] = {{nanLimit, 0.5}, {-1.0, 0.5}, {5.0, 0.5},  {inf, 0.5},
                                              {0.1, nanLimit}, {0.1, inf},  {0.1, -1.0}, {1.0, 1e300}};
  for (const auto& [check, error] : limits) {
    modeler::Scene sphere = makeSphere(12, 6, 1.0);
    selectAll(sphere);
    modeler::Host host(sphere);
    seams::SelectedEdgeMap selected;
    ASSERT_EQ(proposeSeams(host, selected, false, true, check, error).status, seams::ProposalStatus::Proposed)
        << check << " " << error;
    makeUv(host, selected);
    const UvCheck uv = checkUvs(host.scene());
    EXPECT_EQ(uv.unmapped, 0u) << check << " " << error;
    EXPECT_EQ(uv.flipped, 0u) << check << " " << error;
    EXPECT_EQ(uv.overlapping, 0u) << check << " " << error;
  }
}

TEST(SeamProposal, APolygonFinIsCutOffAndTheRestStillGetsAnAtlas) {
  modeler::Scene cube = makeQuadCube(2, false);
  // A fin on the edge between two points of the cube: three polygons meet at that edge.
  uint32_t a = 0, b = 0;
  for (uint32_t p = 0; p < cube.points.size(); ++p) {
    const double* x = cube.points[p].position;
    // The two cube points at (1,1,0) and (1,1,1) become the ends of the edge the fin hangs from.
    if (x[0] == 1.0 && x[1] == 1.0 && x[2] == 0.0) a = p;
    if (x[0] == 1.0 && x[1] == 1.0 && x[2] == 1.0) b = p;
  }
  const uint32_t c = cube.addPoint(2.0, 2.0, 1.0), d = cube.addPoint(2.0, 2.0, 0.0);
  // A quad along edge a–b puts a third polygon on that edge, so it is no longer shared by just two
  // polygons.
  cube.addPolygon({a, b, c, d});
  selectAll(cube);
  modeler::Host host(cube);
  seams::SelectedEdgeMap selected;
  ASSERT_EQ(proposeSeams(host, selected).status, seams::ProposalStatus::Proposed);
  const auto pairs = selectedScenePairs(host, selected);
  // The fin's edge a–b, written as (min, max), must be among the proposed seams.
  EXPECT_TRUE(std::count(pairs.begin(), pairs.end(), std::make_pair(std::min(a, b), std::max(a, b))));
  makeUv(host, selected);
  const UvCheck uv = checkUvs(host.scene());
  EXPECT_EQ(uv.unmapped, 0u);
  EXPECT_EQ(uv.flipped, 0u);
  EXPECT_EQ(uv.overlapping, 0u);
}

}  // namespace
