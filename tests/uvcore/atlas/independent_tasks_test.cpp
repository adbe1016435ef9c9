// runIndependentTasks and runTasksWithinBudget: every task runs once whatever the thread count, and a failing task's
// exception reaches the caller (the lowest index of several) after all tasks ended.
#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "mathlib/parallel.h"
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

// A thread that cannot be started, for want of memory as well as of resources, leaves its share
// to the threads already running: every task still runs once, on no more threads than started, and
// a task's own failure still passes. The probe fails the start of thread `failAt` of each call.
std::atomic<size_t> failAt{0};
std::atomic<int> failure{0};  // 0: std::bad_alloc, 1: std::system_error, 2: std::length_error
void failThreadStart(size_t started) {
  if (started != failAt.load()) return;
  switch (failure.load()) {
    case 0: throw std::bad_alloc();
    case 1: throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    default: throw std::length_error("thread state");
  }
}

// `count` one-triangle charts whose three corners lie at one place: each fails at once, so a pool
// over them costs only its hand-overs.
struct PointCharts {
  explicit PointCharts(size_t count) : storage(count), charts(count), streams(count, 1u) {
    for (size_t i = 0; i < count; ++i) {
      storage[i].serial = int32_t(i);
      storage[i].corners = {0, 1, 2};
      charts[i].polygons.push_back(&storage[i]);
    }
    settings.points = &points;
    settings.boundaryPoints = &boundary;
    settings.flatten.relaxationIteration = 0;
  }
  const uvcore::PointList points = uvcore::PointList(3);
  const std::set<int> boundary = {0, 1, 2};
  uvcore::PolygonStorage storage;
  uvcore::PatchList charts;
  const std::vector<std::uint32_t> streams;
  atlas::ChartSettings settings;
};

struct ThreadStartFailure : ::testing::Test {
  void SetUp() override { previous = mathlib::setThreadStartProbe(failThreadStart); }
  void TearDown() override { mathlib::setThreadStartProbe(previous); }
  mathlib::ThreadStartProbe previous = nullptr;
};

TEST_F(ThreadStartFailure, TheStartedThreadsAndTheCallerRunEveryTask) {
  for (int kind : {0, 1, 2})
    for (size_t at : {size_t(0), size_t(1), size_t(3)}) {
      failure = kind;
      failAt = at;
      const std::string what = "failure " + std::to_string(kind) + " at thread " + std::to_string(at);
      std::vector<std::atomic<int>> runs(200);
      std::mutex mutex;
      std::set<std::thread::id> ran;
      atlas::runIndependentTasks(runs.size(), 8, [&](size_t i) {
        ++runs[i];
        std::this_thread::sleep_for(std::chrono::microseconds(200));  // time for every started thread to take some
        std::lock_guard<std::mutex> lock(mutex);
        ran.insert(std::this_thread::get_id());
      });
      for (size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i].load(), 1) << what << ", task " << i;
      EXPECT_LE(ran.size(), at + 1) << what;

      std::vector<int> budgeted(12, 0);
      atlas::runTasksWithinBudget(budgeted.size(), 8, std::vector<size_t>(budgeted.size(), 1), 4,
                                  [&](size_t i) { ++budgeted[i]; });
      for (size_t i = 0; i < budgeted.size(); ++i) EXPECT_EQ(budgeted[i], 1) << what << ", budgeted task " << i;

      try {
        atlas::runIndependentTasks(40, 8, [&](size_t i) {
          if (i == 13 || i == 29) throw std::runtime_error("task " + std::to_string(i));
        });
        ADD_FAILURE() << what << ": no exception";
      } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "task 13") << what;
      }
    }
}

TEST_F(ThreadStartFailure, TheLayoutPoolLaysOutEveryChartOnTheThreadsItHas) {
  const size_t count = 600;
  PointCharts made(count);  // every chart fails at once: only the hand-overs are looked at
  uvcore::PatchList& charts = made.charts;
  const std::vector<std::uint32_t>& streams = made.streams;
  const atlas::ChartSettings& settings = made.settings;
  for (size_t at : {size_t(0), size_t(2)}) {
    failure = 0;
    failAt = at;
    // Made, every chart waited for in order (none left unclaimed for want of a thread), stopped.
    atlas::ChartLayoutPool pool(charts, settings, streams, 8);
    for (size_t i = 0; i < count; ++i) {
      try {
        pool.wait(i);
      } catch (const std::bad_alloc&) {
        ADD_FAILURE() << "failure at thread " << at << " reached chart " << i;
      } catch (const std::exception&) {
        // a chart of no area fails
      }
      pool.release(i);
    }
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
  PointCharts made(count);  // each chart fails at once, as cheap as a chart comes
  uvcore::PatchList& charts = made.charts;
  const std::vector<std::uint32_t>& streams = made.streams;
  const atlas::ChartSettings& settings = made.settings;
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
