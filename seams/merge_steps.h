// Small steps the chart merging passes share.
#pragma once

#include <algorithm>

#include "seams/proposal_context.h"
#include "uvcore/mesh/mesh_records.h"

namespace seams {

// Counts an accepted merge in the pass's statistics, when it keeps them.
inline void noteMerge(ProposalContext& context) {
  if (context.stats != nullptr) ++context.stats->acceptedMerges;
}

// The polygons of `first` followed by those of `second`.
inline uvcore::PolygonList joined(const uvcore::PolygonList& first, const uvcore::PolygonList& second) {
  uvcore::PolygonList all;
  all.reserve(first.size() + second.size());
  all.insert(all.end(), first.begin(), first.end());
  all.insert(all.end(), second.begin(), second.end());
  return all;
}

// Copies of a candidate's polygons, for a trial that cuts them (a cut renumbers their corners)
// while other trials and the pass read the originals. The copies lie in serial order, as the
// originals lie in the run's polygon storage, so sets of polygons keep the originals' order; the
// list keeps the candidate's order.
struct PolygonCopies {
  explicit PolygonCopies(const uvcore::PolygonList& originals) {
    uvcore::PolygonList bySerial = originals;
    std::sort(bySerial.begin(), bySerial.end(),
              [](const uvcore::PolygonRecord* a, const uvcore::PolygonRecord* b) { return a->serial < b->serial; });
    storage.reserve(bySerial.size());
    for (const uvcore::PolygonRecord* polygon : bySerial) storage.push_back(*polygon);
    polygons.reserve(originals.size());
    for (const uvcore::PolygonRecord* polygon : originals)
      polygons.push_back(&*std::lower_bound(storage.begin(), storage.end(), polygon->serial,
                                           [](const uvcore::PolygonRecord& p, int32_t serial) { return p.serial < serial; }));
  }
  PolygonCopies(const PolygonCopies&) = delete;
  PolygonCopies& operator=(const PolygonCopies&) = delete;

  std::vector<uvcore::PolygonRecord> storage;  // by serial; never resized after construction
  uvcore::PolygonList polygons;                // the candidate's order
};

}  // namespace seams
