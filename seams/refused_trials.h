// The refusals of absorption merging, kept so that a trial refused before as it stood is not
// flattened again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

#include "uvcore/flatten/trial_stop.h"
#include "uvcore/mesh/mesh_records.h"

namespace seams {

// All that decides a trial of absorption: the polygons flattened, in order, the border whose two
// sides must not overlap, and the trial's random stream.
struct TrialKey {
  std::vector<int32_t> polygons;  // serials, the small chart's first, then those grown
  std::vector<uvcore::EdgeKey> shared;
  std::uint32_t stream = 0;
  bool operator==(const TrialKey& o) const {
    return std::tie(stream, polygons, shared) == std::tie(o.stream, o.polygons, o.shared);
  }
};

// The latest trial the pass refused, by small chart. A large chart that absorbs one neighbour has
// its other small neighbours tried again; where the part grown beside one of them is the one its
// last trial flattened, that trial would be refused again. The keys are exact, so a refusal found
// here is the trial's own outcome whichever thread ran it first; the trials running ahead share it.
// One key a chart: a key holds every polygon the trial flattened, and the repeats come one after
// another.
class RefusedTrials {
 public:
  // True when `key` is the latest refusal of `small`; counts it then.
  bool holds(int32_t small, const TrialKey& key) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto it = keys_.find(small);
    const bool found = it != keys_.end() && it->second == key;
    repeats_ += found ? 1 : 0;
    return found;
  }
  // The trials found refused before.
  size_t repeats() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return repeats_;
  }
  // Remembers that `key`, a trial of the small chart `small`, was refused, in place of its last;
  // nothing when this thread's trial was told to end (uvcore::trialCancelRequested): it failed
  // for no fault of its own, and remembered it would refuse its repeat unflattened.
  void add(int32_t small, TrialKey key) {
    if (uvcore::trialCancelRequested()) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    keys_[small] = std::move(key);
  }
  // Forgets the trial of a chart that merged: it is never the same small chart again.
  void forget(int32_t chart) {
    const std::lock_guard<std::mutex> lock(mutex_);
    keys_.erase(chart);
  }

 private:
  mutable std::mutex mutex_;
  std::map<int32_t, TrialKey> keys_;
  size_t repeats_ = 0;
};

}  // namespace seams
