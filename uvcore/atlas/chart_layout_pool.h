#pragma once
// Lays out the charts of one atlas run (layoutChart) on several threads. Charts are started in
// index order; the host's thread takes part while it waits, so one thread in all runs every chart
// on the caller's thread. No thread outlives the pool.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "uvcore/atlas/chart_pipeline.h"

namespace atlas {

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
  // rethrows what its layout threw.
  ChartLayoutWork& wait(size_t i);
  // Frees what the layout of chart i kept.
  void release(size_t i);
  // Starts no further chart and waits for the running ones. Safe to call more than once.
  void stop();

 private:
  bool layOutNext();  // claims and lays out the next chart; false when none is left
  void workerLoop();

  uvcore::PatchList& charts_;
  const ChartSettings& settings_;
  const std::vector<std::uint32_t>& streams_;
  std::vector<ChartLayoutWork> work_;
  std::vector<std::exception_ptr> errors_;
  std::vector<char> done_;  // guarded by mutex_
  std::atomic<size_t> next_{0};
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::condition_variable finished_;
  std::vector<std::thread> threads_;
};

}  // namespace atlas
