// The last check's run ahead: its task runner and its regrouping of a divided chart by labels.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "seams/check_ahead.h"
#include "seams/seam_tool_mesh.h"
#include "seams_test_support.h"
#include "uvcore/mesh/patch_grouping.h"

namespace {

using namespace seams_test;

TEST(CheckAhead, TheRunnerRunsEveryTaskAndEveryTaskTheyAddOnceWithinTheBudget) {
  // A binary tree of tasks: task id adds 2 id + 1 and 2 id + 2 below `count`, costing 1 + id % 7.
  // The runner must run each once, whatever the threads, and never hold more cost at once than the
  // budget (or a single task above it).
  struct Case {
    const char* name;
    size_t roots, count, budget;
    unsigned threads;
  };
  const Case cases[] = {
      {"one thread", 1, 200, 100, 1},       {"eight threads, room for all", 1, 200, 1000, 8},
      {"eight threads, room for two", 1, 200, 12, 8}, {"budget below every task: one at a time", 1, 100, 0, 4},
      {"several roots", 3, 60, 20, 3},      {"roots only", 5, 5, 10, 2},
  };
  for (const Case& c : cases) {
    auto cost = [](size_t id) { return 1 + id % 7; };
    std::vector<std::atomic<int>> runs(c.count);
    std::mutex mutex;
    size_t inUse = 0, peak = 0, running = 0, peakRunning = 0;
    std::vector<size_t> costs;
    for (size_t id = 0; id < c.roots; ++id) costs.push_back(cost(id));
    seams::runGrowingTasks(costs, c.threads, c.budget, [&](size_t id, const seams::AddTask& add) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        inUse += cost(id);
        ++running;
        peak = std::max(peak, inUse);
        peakRunning = std::max(peakRunning, running);
      }
      ++runs[id];
      if (c.roots == 1)
        for (size_t child : {2 * id + 1, 2 * id + 2})
          if (child < c.count) add(child, cost(child));
      std::lock_guard<std::mutex> lock(mutex);
      inUse -= cost(id);
      --running;
    });
    const size_t ran = c.roots == 1 ? c.count : c.roots;
    for (size_t id = 0; id < ran; ++id) EXPECT_EQ(runs[id].load(), 1) << c.name << " task " << id;
    EXPECT_LE(peak, std::max<size_t>(c.budget, 7)) << c.name;
    if (c.budget == 0) {
      EXPECT_EQ(peakRunning, 1u) << c.name;
    }
  }
}

TEST(CheckAhead, TheRunnerPassesATasksExceptionAndStartsNoHigherTask) {
  // One thread: the tasks run costliest first, so the root, then its added task, which throws.
  size_t ran = 0;
  EXPECT_THROW(seams::runGrowingTasks({5}, 1, 100,
                                      [&](size_t id, const seams::AddTask& add) {
                                        ++ran;
                                        if (id == 0) {
                                          add(1, 4);
                                          add(2, 1);
                                          return;
                                        }
                                        if (id == 1) throw std::runtime_error("no room");
                                      }),
               std::runtime_error);
  EXPECT_EQ(ran, 2u);  // task 2 never started
}

TEST(CheckAhead, TheRunnerPassesTheLowestThrowingTasksExceptionWhateverTheThreads) {
  // Tasks that throw their id. On one thread the costliest runs first, so the first to throw in
  // time is not the lowest; on more threads any may be first. The lowest id must pass each time.
  struct Added {
    size_t by, id, cost;
  };
  struct Case {
    const char* name;
    std::vector<size_t> rootCosts;
    std::vector<Added> added;
    std::vector<size_t> throwing;
    size_t passes;
  };
  const Case cases[] = {
      {"a costlier root throws before a lower one", {1, 5}, {}, {0, 1}, 0},
      {"two added tasks, the costlier higher", {1, 1}, {{0, 2, 1}, {1, 3, 9}}, {2, 3}, 2},
      {"a root below an added task", {1, 9}, {{1, 2, 9}}, {0, 2}, 0},
      {"a root throws while lower roots add tasks above it", {2, 2, 9}, {{0, 3, 1}, {1, 4, 1}}, {2, 3, 4}, 2},
      {"one of many roots", {3, 1, 4, 1, 5, 9, 2, 6}, {}, {3, 5, 7}, 3},
      {"an added task of the largest id, alone", {1}, {{0, SIZE_MAX, 1}}, {SIZE_MAX}, SIZE_MAX},
  };
  for (const Case& c : cases)
    for (unsigned threads : {1u, 2u, 8u}) {
      std::string passed;
      try {
        seams::runGrowingTasks(c.rootCosts, threads, 100, [&](size_t id, const seams::AddTask& add) {
          for (const Added& a : c.added)
            if (a.by == id) add(a.id, a.cost);
          if (std::count(c.throwing.begin(), c.throwing.end(), id)) throw std::runtime_error(std::to_string(id));
        });
      } catch (const std::runtime_error& e) {
        passed = e.what();
      }
      EXPECT_EQ(passed, std::to_string(c.passes)) << c.name << ", " << threads << " threads";
    }
}

// A grid's polygons labelled by a pattern: the pieces the labels give must come out as the records'
// own regrouping gives them (the same pieces, each polygon in the same place), with the rest of the
// part already visited, as the check leaves it when it regroups one divided chart.
TEST(CheckAhead, PiecesByLabelFollowTheRegroupingOfTheRecords) {
  struct Case {
    const char* name;
    std::function<int32_t(int i, int j)> label;  // of the quad at column i, row j of a 6 x 6 grid
    bool wholeGrid;                              // the chart is the whole grid, else its columns 1 to 4
  };
  const Case cases[] = {
      {"one label", [](int, int) { return 0; }, true},
      {"two halves", [](int i, int) { return i < 3 ? 0 : 1; }, true},
      {"stripes: one label in three pieces", [](int, int j) { return j % 2; }, true},
      {"a block in a ring", [](int i, int j) { return i >= 2 && i < 4 && j >= 2 && j < 4 ? 7 : 3; }, true},
      {"a diagonal staircase", [](int i, int j) { return i + j < 6 ? 1 : 2; }, true},
      {"a spiral arm", [](int i, int j) { return (i == 1 && j > 0) || (j == 5 && i > 0) || (i == 4 && j > 1) ? 5 : 0; }, true},
      {"part of the grid, the rest with the same label", [](int i, int j) { return j < 3 || i == 2 ? 0 : 1; }, false},
  };
  for (const Case& c : cases) {
    modeler::Host host(makeGrid(6));
    EditSession session(host);
    seams::SeamToolMesh mesh;
    seams::importSeamToolMesh(mesh, session.op, session.pointIds, session.polygonIds);
    uvcore::EdgePolygonMap edges;
    uvcore::buildPolygonAdjacency(nullptr, nullptr, &edges, mesh.polygons);
    uvcore::PolygonList chart;
    for (uvcore::PolygonRecord* p : mesh.polygons) {
      const int i = p->serial % 6, j = p->serial / 6;
      p->selected = 1;
      p->groupId = c.label(i, j);
      p->visited = 1;
      if (c.wholeGrid || (i >= 1 && i <= 4)) chart.push_back(p);
    }
    const seams::PolygonLabels labels(mesh.polygons);
    std::vector<uvcore::PolygonList> pieces;
    seams::piecesByLabel(pieces, chart, labels, edges);
    uvcore::PatchList regrouped;
    uvcore::groupSelectedPolygons(regrouped, chart, edges);
    ASSERT_EQ(pieces.size(), regrouped.size()) << c.name;
    for (size_t k = 0; k < pieces.size(); ++k) EXPECT_EQ(pieces[k], regrouped[k].polygons) << c.name << " piece " << k;
  }
}

}  // namespace
