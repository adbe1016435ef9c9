// "Make Atlas" then "Make UV" through the stand-in host: on closed meshes the proposed seams cut
// every part into charts that the atlas flattens without flips or overlaps.
#include <gtest/gtest.h>

#include <cstdlib>

#include "seams_test_support.h"

namespace {

using namespace seams_test;

struct ClosedMeshCase {
  const char* name;
  modeler::Scene (*make)();
  size_t leastCharts;  // a cube unfolds into one net; the others need more than one chart
};

// "Make Atlas" then "Make UV" on the whole scene, as a user runs them; the atlas as checkUvs finds it.
UvCheck proposeAndMakeUv(modeler::Scene scene, seams::SelectedEdgeMap& selected,
                         seams::ProposalStats* stats = nullptr) {
  selectAll(scene);
  modeler::Host host(scene);
  EXPECT_EQ(proposeSeams(host, selected, false, true, 0.1, 0.5, stats).status, seams::ProposalStatus::Proposed);
  makeUv(host, selected);
  return checkUvs(host.scene());
}

TEST(AtlasFromProposal, ClosedMeshesGetAWholeAtlas) {
  setenv("MESHTOOLS_SEED", "3", 1);
  const ClosedMeshCase cases[] = {
      {"cube", [] { return makeQuadCube(4, false); }, 1},
      {"torus", [] { return makeTorus(32, 12, 1.0, 0.35); }, 2},
      {"capsule", [] { return makeCapsule(16, 6, 4, 0.5, 2.0); }, 2},
      {"sphere", [] { return makeSphere(24, 12, 1.0); }, 2},
  };
  for (const ClosedMeshCase& c : cases) {
    seams::SelectedEdgeMap selected;
    const UvCheck check = proposeAndMakeUv(c.make(), selected);
    EXPECT_FALSE(selected.empty()) << c.name;
    EXPECT_EQ(check.unmapped, 0u) << c.name;
    EXPECT_EQ(check.flipped, 0u) << c.name;
    EXPECT_EQ(check.outside, 0u) << c.name;
    EXPECT_EQ(check.overlapping, 0u) << c.name;
    EXPECT_GE(check.charts, c.leastCharts) << c.name;
  }
}

TEST(AtlasFromProposal, ACubeOfSixQuadsBecomesOneNet) {
  // Too few polygons for any trial of the merging passes (the size limit truncates to 0), the cube
  // still comes out as one chart, not two halves of six triangles.
  setenv("MESHTOOLS_SEED", "3", 1);
  seams::SelectedEdgeMap selected;
  const UvCheck check = proposeAndMakeUv(makeQuadCube(1, false), selected);
  EXPECT_EQ(selected.size(), 7u);  // a tree through the eight corners
  EXPECT_EQ(check.unmapped, 0u);
  EXPECT_EQ(check.flipped, 0u);
  EXPECT_EQ(check.overlapping, 0u);
  EXPECT_EQ(check.charts, 1u);
}

TEST(AtlasFromProposal, APlateWithHolesIsNotShatteredIntoSlivers) {
  // Round each hole the walls and faces meet at corners of more than a full turn, which no layout
  // lays flat: the last check divides the charts there, and on the larger plate the small pieces
  // its divisions leave join a neighbour where they still lie flat.
  struct Case {
    const char* name;
    int cells, quadsPerSide;
    size_t joins, charts;  // at least, at most
  };
  const Case cases[] = {{"5 x 5 cells of 3 x 3 quads", 5, 3, 0, 30}, {"7 x 7 cells of 2 x 2 quads", 7, 2, 1, 30}};
  setenv("MESHTOOLS_SEED", "3", 1);
  for (const Case& c : cases) {
    seams::SelectedEdgeMap selected;
    seams::ProposalStats stats;
    const UvCheck check = proposeAndMakeUv(makeHoledPlate(c.cells, c.quadsPerSide), selected, &stats);
    EXPECT_EQ(check.unmapped, 0u) << c.name;
    EXPECT_EQ(check.flipped, 0u) << c.name;
    EXPECT_EQ(check.overlapping, 0u) << c.name;
    EXPECT_GE(stats.chartSplits, 1u) << c.name;
    EXPECT_GE(stats.chartJoins, c.joins) << c.name;
    EXPECT_EQ(check.charts, stats.charts) << c.name;
    EXPECT_LE(check.charts, c.charts) << c.name;
  }
}

}  // namespace
