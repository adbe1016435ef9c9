// Progress record of one atlas run: the host's monitor with its planned and reported steps.
#pragma once

#include <cstdint>

#include "host/host_api.h"

namespace uvcore {

// Filled by the atlas driver and handed to the per-chart pipeline and the relaxation. A stage that
// reports n steps calls step(n): it adds n to `done` and steps the monitor when there is one.
struct ProgressContext {
  const MonitorService* monitorFuncs = nullptr;  // "LWM: Dynamic Monitor"
  ProgressMonitor* monitor = nullptr;            // created from it; null when there is none
  int32_t total = 0;                             // steps planned
  int32_t done = 0;                              // steps reported so far

  // Adds n to `done` (saturating at INT32_MAX) and steps the monitor by n; returns the monitor's
  // answer (non-zero: the user asked to stop), 0 without a monitor.
  int32_t step(int32_t n);

  // Calls the monitor's done operation when there is a monitor, destroys it through monitorFuncs
  // when both are set, and forgets it. Safe to call more than once.
  void finish();
};

}  // namespace uvcore
