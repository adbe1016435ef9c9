#pragma once
// Lays out the charts of one atlas run (layoutChart) on several threads. Charts are started in
// index order; the host's thread takes part while it waits, so one thread in all runs every chart
// on the caller's thread. Workers run at most a window of charts ahead of the last one released,
// (or a few thousand polygons), so the layouts held at once stay a few, not the whole atlas; a
// thread claims runs of consecutive small charts at once, and an idle worker sleeps until a whole
// run has room (woken once, not once per released chart). No thread outlives the pool.
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "mathlib/parallel.h"
#include "uvcore/atlas/chart_pipeline.h"

namespace atlas {

// The project's thread count and task runner (kept under their atlas names).
inline unsigned atlasThreadCount() { return mathlib::threadCount(); }
using mathlib::runIndependentTasks;

// runIndependentTasks for tasks whose memory grows with a known cost (a chart's triangles): tasks
// start in index order, each only while the costs of the tasks running, its own included, stay
// within `budget`; a task starts alone whatever its cost. The peak is that of the tasks the budget
// lets run at once, not of as many as there are threads. Independent tasks compute the same
// whichever thread runs them and when. When tasks throw, the exception of the lowest index passes
// once all have ended.
void runTasksWithinBudget(size_t count, unsigned threads, const std::vector<size_t>& costs, size_t budget,
                          const std::function<void(size_t)>& task);

class ChartLayoutPool {
 public:
  // Starts laying out `charts` (chart i from random stream state streams[i]) on `threads`
  // threads in all, the caller's included. `charts`, `settings` and `streams` must outlive the pool.
  ChartLayoutPool(uvcore::PatchList& charts, const ChartSettings& settings, const std::vector<std::uint32_t>& streams,
                  unsigned threads);
  ~ChartLayoutPool();  // stop()
  ChartLayoutPool(const ChartLayoutPool&) = delete;
  ChartLayoutPool& operator=(const ChartLayoutPool&) = delete;

  // The layout of chart i, once it is done (laying out waiting charts on this thread meanwhile);
  // rethrows what its layout threw. Called from one thread (the host's).
  ChartLayoutWork& wait(size_t i);
  // Frees what the layout of chart i kept, and lets the workers start one chart further on.
  void release(size_t i);
  // Starts no further chart and waits for the running ones. Safe to call more than once.
  void stop();
  // Claims made so far (each a run of consecutive charts): the handovers between threads.
  size_t claims() {
    std::lock_guard<std::mutex> lock(mutex_);
    return claims_;
  }
  // Times an idle worker was woken so far, and the workers idle now.
  size_t wakeups() {
    std::lock_guard<std::mutex> lock(mutex_);
    return wakeups_;
  }
  size_t idleWorkers() {
    std::lock_guard<std::mutex> lock(mutex_);
    return idleWorkers_;
  }

 private:
  // Claims and lays out the next chart; false when none is left, the pool stops or (without
  // waitForRoom) the next chart lies beyond the window.
  bool layOutNext(bool waitForRoom);
  void workerLoop();
  // With mutex_ held. Chart k may be claimed: room by count, or by polygons (a few large charts or
  // many small ones ahead).
  bool hasRoom(size_t k) const {
    return k < released_ + window_ || polygonsBefore_[k + 1] - polygonsBefore_[released_] <= kPolygonsAhead;
  }
  // The end of the longest claim from chart `first` that the claim size allows (at least first + 1).
  size_t sizeEnd(size_t first) const;
  // With mutex_ held. The end of a claim starting at chart `first` (which has room): sizeEnd, or
  // less where the room ends.
  size_t claimEnd(size_t first) const;
  // With mutex_ held. An idle worker has something to do: a claim as long as the claim size allows,
  // or the pool has ended. Each release opens room for one more small chart; waking a worker
  // for every one of them cost more than laying them out.
  bool fullClaimOpen() const;

  uvcore::PatchList& charts_;
  const ChartSettings& settings_;
  const std::vector<std::uint32_t>& streams_;
  std::vector<ChartLayoutWork> work_;
  std::vector<std::exception_ptr> errors_;
  // Guarded by mutex_:
  std::vector<char> done_;
  size_t next_ = 0;      // the next chart to claim
  size_t released_ = 0;  // charts released so far
  bool stopping_ = false;
  size_t window_ = 2;    // how many charts past the released ones may be claimed
  size_t claims_ = 0;
  size_t idleWorkers_ = 0;  // workers waiting on room_
  size_t wakeups_ = 0;
  static constexpr size_t kNone = ~size_t(0);
  size_t awaited_ = kNone;  // the chart wait() sleeps on: only its claim's end wakes it
  std::vector<size_t> polygonsBefore_;  // polygons of the charts before chart i (size + 1 entries)
  // Charts past the released ones may also be claimed while they hold this many polygons in all,
  // and one claim takes consecutive charts up to this many polygons.
  static constexpr size_t kPolygonsAhead = 4096;
  static constexpr size_t kPolygonsPerClaim = 256;
  std::mutex mutex_;
  std::condition_variable finished_;  // a chart is done
  std::condition_variable room_;      // a chart was released, or the pool stops
  std::vector<std::thread> threads_;
};

}  // namespace atlas
