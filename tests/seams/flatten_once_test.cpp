// "Make Atlas" then "Make UV" flatten each chart once: Make UV takes the layouts that the proposal's
// last check made, where the chart, its cut and the settings are the same, and gets the bits that
// flattening the chart again gives; and the files do not depend on the thread count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "modeler/ids.h"
#include "seams_test_support.h"
#include "uvcore/atlas/atlas_stage_times.h"
#include "uvcore/atlas/local_chart.h"

namespace {

using namespace seams_test;

struct MeshCase {
  const char* name;
  modeler::Scene (*make)();
};

// Quads (the fan distance mesh), triangles, and a plate whose check divides and joins charts.
const MeshCase kCases[] = {
    {"capsule", [] { return makeCapsule(16, 6, 4, 0.5, 2.0); }},
    {"sphere", [] { return makeSphere(24, 12, 1.0); }},
    {"holed plate", [] { return makeHoledPlate(5, 3); }},
};

std::vector<float> allCornerUvs(const modeler::Scene& scene) {
  std::vector<float> values;
  for (uint32_t q = 0; q < scene.polygons.size(); ++q)
    for (uint32_t k = 0; k < scene.polygons[q].cornerCount; ++k) {
      float uv[2] = {NAN, NAN};
      cornerUv(scene, q, k, uv);
      values.insert(values.end(), uv, uv + 2);
    }
  return values;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Make UV on a fresh copy of the scene with `selected` as seams; the counts of the driver.
struct MakeUvRun {
  std::vector<float> uvs;
  atlas::AtlasStageTimes times;
};

MakeUvRun runMakeUv(const modeler::Scene& scene, const seams::SelectedEdgeMap& selected,
                    const atlas::ChartLayoutStore* stored, int32_t makeFast = 0) {
  modeler::Host host(scene);
  MakeUvRun run;
  atlas::AtlasStageTimes* previous = atlas::setAtlasStageTimes(&run.times);
  makeUv(host, selected, stored, makeFast);
  atlas::setAtlasStageTimes(previous);
  run.uvs = allCornerUvs(host.scene());
  const UvCheck check = checkUvs(host.scene());
  EXPECT_EQ(check.unmapped, 0u);
  EXPECT_EQ(check.flipped, 0u);
  return run;
}

class FlattenOnce : public ::testing::Test {
 protected:
  void SetUp() override { setenv("MESHTOOLS_SEED", "5", 1); }
  void TearDown() override { unsetenv("MESHTOOLS_THREADS"); }

  // Make Atlas on the scene, keeping the check's layouts made from `seed`.
  seams::SelectedEdgeMap propose(const modeler::Scene& scene, atlas::ChartLayoutStore& store, uint32_t seed) {
    modeler::Host host(scene);
    seams::SelectedEdgeMap selected;
    store.clear();
    store.seed = seed;
    EXPECT_EQ(proposeSeams(host, selected, false, true, 0.1, 0.5, nullptr, &store).status,
              seams::ProposalStatus::Proposed);
    return selected;
  }
};

TEST_F(FlattenOnce, MakeUvTakesEveryCheckedChartAndGetsTheBitsOfFlatteningItAgain) {
  for (const MeshCase& c : kCases) {
    SCOPED_TRACE(c.name);
    modeler::Scene scene = c.make();
    selectAll(scene);
    atlas::ChartLayoutStore store;
    const seams::SelectedEdgeMap selected = propose(scene, store, 77);
    ASSERT_FALSE(store.empty());
    const MakeUvRun taken = runMakeUv(scene, selected, &store);
    EXPECT_GT(taken.times.chartCount, 1);
    EXPECT_EQ(taken.times.storedCount, taken.times.chartCount);
    // The same seed without layouts: every chart flattened again.
    atlas::ChartLayoutStore seedOnly;
    seedOnly.seed = store.seed;
    const MakeUvRun again = runMakeUv(scene, selected, &seedOnly);
    EXPECT_EQ(again.times.storedCount, 0);
    EXPECT_TRUE(sameBits(taken.uvs, again.uvs));
  }
}

TEST_F(FlattenOnce, ChartsWhoseCutOrSettingsChangedAreFlattenedAgain) {
  modeler::Scene scene = makeSphere(24, 12, 1.0);
  selectAll(scene);
  atlas::ChartLayoutStore store;
  seams::SelectedEdgeMap selected = propose(scene, store, 78);
  atlas::ChartLayoutStore seedOnly;
  seedOnly.seed = store.seed;

  // Another setting of the flattening: nothing is taken.
  const MakeUvRun fast = runMakeUv(scene, selected, &store, 1);
  EXPECT_EQ(fast.times.storedCount, 0);

  // A slit from a seam into one chart: that chart keeps its polygons but not its cut.
  const std::vector<std::pair<uint32_t, uint32_t>> seamPairs = selectedScenePairs(modeler::Host(scene), selected);
  ASSERT_FALSE(seamPairs.empty());
  std::vector<uint32_t> onSeam;
  for (const auto& pair : seamPairs) onSeam.insert(onSeam.end(), {pair.first, pair.second});
  std::sort(onSeam.begin(), onSeam.end());
  std::pair<uint32_t, uint32_t> slit{0, 0};
  for (uint32_t q = 0; q < scene.polygons.size() && slit.first == slit.second; ++q) {
    const uint32_t* corners = scene.polygonCorners(q);
    const uint32_t n = scene.polygons[q].cornerCount;
    for (uint32_t k = 0; k < n; ++k) {
      const uint32_t a = corners[k], b = corners[(k + 1) % n];
      const std::pair<uint32_t, uint32_t> edge(std::min(a, b), std::max(a, b));
      const bool isSeam = std::find(seamPairs.begin(), seamPairs.end(), edge) != seamPairs.end();
      // One end on a seam, the other inside the chart.
      if (!isSeam && std::binary_search(onSeam.begin(), onSeam.end(), a) !=
                         std::binary_search(onSeam.begin(), onSeam.end(), b)) {
        slit = edge;
        break;
      }
    }
  }
  ASSERT_NE(slit.first, slit.second);
  seams::SelectedEdgeMap slitSelection = selected;
  slitSelection[seams::PointPairKey(modeler::idToHandle<PointId>(modeler::kPointTag, slit.first),
                                    modeler::idToHandle<PointId>(modeler::kPointTag, slit.second))] =
      seams::SelectedEdge();
  const MakeUvRun taken = runMakeUv(scene, slitSelection, &store);
  EXPECT_EQ(taken.times.storedCount, taken.times.chartCount - 1);
  const MakeUvRun again = runMakeUv(scene, slitSelection, &seedOnly);
  EXPECT_TRUE(sameBits(taken.uvs, again.uvs));
}

TEST_F(FlattenOnce, MakeAtlasAndMakeUvGiveTheSameBitsOnOneTwoAndEightThreads) {
  for (const MeshCase& c : kCases) {
    SCOPED_TRACE(c.name);
    modeler::Scene scene = c.make();
    selectAll(scene);
    std::vector<float> reference;
    size_t referenceSeams = 0;
    for (const char* threads : {"1", "2", "8"}) {
      setenv("MESHTOOLS_THREADS", threads, 1);
      atlas::ChartLayoutStore store;
      const seams::SelectedEdgeMap selected = propose(scene, store, 79);
      const MakeUvRun run = runMakeUv(scene, selected, &store);
      if (reference.empty()) {
        reference = run.uvs;
        referenceSeams = selected.size();
      } else {
        EXPECT_EQ(selected.size(), referenceSeams) << threads << " threads";
        EXPECT_TRUE(sameBits(run.uvs, reference)) << threads << " threads";
      }
    }
  }
}

}  // namespace
