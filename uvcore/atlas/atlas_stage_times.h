#pragma once
// Optional wall-clock accounting of the atlas driver's stages, for benchmarks. Off (null) unless a
// caller installs a record; the driver and the per-chart pipeline then add their seconds to it.
#include <chrono>

namespace atlas {

struct AtlasStageTimes {
  double charts = 0.0;      // grouping, irregular edges, seam cutting, substitution
  double flattening = 0.0;  // triangulation, chart repair, ABF++ / LSCM, fold-over repair
  double relaxation = 0.0;
  double placement = 0.0;   // kept UVs, orientation, fit
  double packing = 0.0;     // the box packing alone (measured on a copy of the charts)
  double layout = 0.0;      // kept islands, density, packing and write-back together (the copy excluded)
  int chartCount = 0;       // charts made
  int placedCount = 0;      // charts written
  int storedCount = 0;      // charts whose flattening was taken from stored layouts
};

// Installs the record the driver adds to (null switches the accounting off); returns the old one.
AtlasStageTimes* setAtlasStageTimes(AtlasStageTimes* times);
AtlasStageTimes* atlasStageTimes();

// Adds the seconds from its construction to its destruction to *target (nothing when null).
class StageTimer {
 public:
  explicit StageTimer(double* target)
      : target_(target), start_(target ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point()) {}
  ~StageTimer() {
    if (target_ != nullptr) *target_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }
  StageTimer(const StageTimer&) = delete;
  StageTimer& operator=(const StageTimer&) = delete;

 private:
  double* target_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace atlas
