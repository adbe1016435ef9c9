// runIndependentTasks and runTasksWithinBudget: every task runs once whatever the thread count, and a failing task's
// exception reaches the caller (the lowest index of several) after all tasks ended.
#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "uvcore/atlas/chart_layout_pool.h"

namespace {

TEST(IndependentTasks, EveryTaskRunsOnceOnAnyNumberOfThreads) {
  for (size_t count : {size_t(0), size_t(1), size_t(97)})
    for (unsigned threads : {0u, 1u, 3u, 16u}) {
      std::vector<std::atomic<int>> runs(count);
      atlas::runIndependentTasks(count, threads, [&](size_t i) { ++runs[i]; });
      for (size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1) << count << " tasks, " << threads << " threads";
    }
}

TEST(IndependentTasks, TheFailureOfTheLowestIndexPassesAfterAllTasksEnded) {
  for (unsigned threads : {1u, 4u}) {
    std::atomic<int> ran{0};
    try {
      atlas::runIndependentTasks(40, threads, [&](size_t i) {
        ++ran;
        if (i == 31 || i == 7) throw std::runtime_error("task " + std::to_string(i));
      });
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "task 7") << threads << " threads";
    }
    EXPECT_EQ(ran.load(), 40) << threads << " threads";
  }
}

// Tasks start while their costs fit the budget beside the running ones' (several at once when they
// fit, as many as the threads allow), and a task over the whole budget runs alone.
TEST(TasksWithinBudget, RunningCostsStayWithinTheBudgetAndTasksFittingIt) {
  //                       0  1  2  3  4  5   6  7  8  9 10 11
  const std::vector<size_t> costs = {1, 1, 1, 3, 1, 2, 9, 1, 1, 1, 2, 1};
  const size_t budget = 3;
  for (unsigned threads : {1u, 3u, 8u}) {
    std::mutex mutex;
    std::condition_variable changed;
    size_t inUse = 0, running = 0, mostRunning = 0;
    std::vector<int> runs(costs.size(), 0);
    bool overBudget = false;
    atlas::runTasksWithinBudget(costs.size(), threads, costs, budget, [&](size_t i) {
      std::unique_lock<std::mutex> lock(mutex);
      ++runs[i];
      inUse += costs[i];
      ++running;
      mostRunning = std::max(mostRunning, running);
      if (running > 1 && inUse > budget) overBudget = true;
      changed.notify_all();
      // The first three fit at once: each waits (a while at most) for the others to start.
      if (i < 3) changed.wait_for(lock, std::chrono::seconds(10), [&] { return mostRunning >= std::min(3u, threads); });
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      lock.lock();
      inUse -= costs[i];
      --running;
    });
    EXPECT_FALSE(overBudget) << threads << " threads";
    EXPECT_EQ(mostRunning, std::min<size_t>(3, threads)) << threads << " threads";
    for (size_t i = 0; i < costs.size(); ++i) EXPECT_EQ(runs[i], 1) << "task " << i << ", " << threads << " threads";
  }
  for (unsigned threads : {1u, 4u}) {
    try {
      atlas::runTasksWithinBudget(costs.size(), threads, costs, budget, [&](size_t i) {
        if (i == 9 || i == 6) throw std::runtime_error("task " + std::to_string(i));
      });
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "task 6") << threads << " threads";
    }
  }
}

// Charts of no polygons (as cheap as charts come) are claimed in runs, not one by one, and each
// is waited for and released in order on any number of threads.
TEST(ChartLayoutPool, SmallChartsAreClaimedInRuns) {
  for (unsigned threads : {1u, 4u}) {
    uvcore::PatchList charts(1000);
    const std::vector<std::uint32_t> streams(charts.size(), 1u);
    const uvcore::PointList points;
    const std::set<int> boundary;
    atlas::ChartSettings settings;
    settings.points = &points;
    settings.boundaryPoints = &boundary;
    atlas::ChartLayoutPool pool(charts, settings, streams, threads);
    for (size_t i = 0; i < charts.size(); ++i) {
      try {
        pool.wait(i);
      } catch (const std::exception&) {
        // an empty chart may fail; only the claims are counted here
      }
      pool.release(i);
    }
    EXPECT_LE(pool.claims(), 40u) << threads << " threads";
  }
}

// Many more one-triangle charts than the pool may run ahead of the host's thread (as 16,000
// copies of a triangle make): each release opens room for one more chart, and an idle worker is
// woken when a whole run has room, not once per released chart, and the claims stay runs.
TEST(ChartLayoutPool, IdleWorkersAreNotWokenPerReleasedChart) {
  const size_t count = 5120;
  const uvcore::PointList points(3);  // all at one place: each chart fails at once, as cheap as a chart comes
  uvcore::PolygonStorage storage(count);
  uvcore::PatchList charts(count);
  for (size_t i = 0; i < count; ++i) {
    storage[i].serial = int32_t(i);
    storage[i].corners = {0, 1, 2};
    charts[i].polygons.push_back(&storage[i]);
  }
  const std::vector<std::uint32_t> streams(count, 1u);
  const std::set<int> boundary = {0, 1, 2};
  atlas::ChartSettings settings;
  settings.points = &points;
  settings.boundaryPoints = &boundary;
  settings.flatten.relaxationIteration = 0;
  for (unsigned threads : {1u, 4u}) {
    atlas::ChartLayoutPool pool(charts, settings, streams, threads);
    for (size_t i = 0; i < count; ++i) {
      try {
        pool.wait(i);
      } catch (const std::exception&) {
        // a chart of no area fails; only the hand-overs are counted here
      }
      // The workers fill the room ahead of the first chart (4096 polygons) and go idle; the
      // releases then reopen it one chart at a time.
      for (int k = 0; i == 0 && k < 10000 && pool.idleWorkers() < threads - 1; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (i < 256) std::this_thread::sleep_for(std::chrono::microseconds(100));  // time to wake up
      pool.release(i);
    }
    EXPECT_LE(pool.claims(), 2 * count / 256) << threads << " threads";
    EXPECT_LE(pool.wakeups(), pool.claims() + threads) << threads << " threads";
  }
}

}  // namespace
