// runIndependentTasks: every task runs once whatever the thread count, and a failing task's
// exception reaches the caller (the lowest index of several) after all tasks ended.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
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

}  // namespace
