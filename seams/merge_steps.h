// Small steps the chart merging passes share.
#pragma once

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

}  // namespace seams
