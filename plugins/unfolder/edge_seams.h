// Seams from the edge data file: each stored edge becomes a pair of vertex indices, found by the
// layer and exact position of its two ends among the scanned points.
#pragma once

#include <string>
#include <vector>

#include "host/host_api.h"
#include "uvcore/mesh/mesh_records.h"

namespace unfolder {

// Reads the edge data file at `path` and adds every edge whose two ends match scanned points
// (same layer, exactly equal positions; vertex i is pointIds[i]) to `seams`, both ways. Ends that
// match no point drop their record silently, as do records joining a point to itself. Of points
// with equal layer and position the later one is matched. Returns false when the file cannot be
// opened (nothing is added then).
bool readEdgeSeams(EditOperation* op, const std::vector<PointId>& pointIds, const std::string& path,
                   uvcore::VertexAdjacency& seams);

}  // namespace unfolder
