/*
 * Builds the seam adjacency from the edge data file. Each scanned point is indexed by layer and
 * position under its vertex number, then both ends of every stored edge are looked up and the two
 * vertices are linked both ways.
 */
#include "plugins/unfolder/edge_seams.h"

#include "seams/edge_data_file.h"

namespace unfolder {

bool readEdgeSeams(EditOperation* op, const std::vector<PointId>& pointIds, const std::string& path,
                   uvcore::VertexAdjacency& seams) {
  std::vector<seams::EdgeDataRecord> records;
  if (!seams::readEdgeDataFile(path, records).opened) return false;
  if (records.empty()) return true;

  seams::PointPositionIndex index;
  index.reserve(pointIds.size());
  for (size_t i = 0; i < pointIds.size(); ++i) {
    const PointInfo* info = op->pointInfo(op->state, pointIds[i]);
    // Points the host gives no info for stay out of the index, so edges that touch them never
    // match.
    if (info != nullptr) index.add(info->layer, info->position, int32_t(i));
  }

  for (const seams::EdgeDataRecord& record : records) {
    const int32_t a = index.find(record.layer, record.first);
    const int32_t b = index.find(record.layer, record.second);
    if (a < 0 || b < 0 || a == b) continue;
    seams[a].insert(b);
    seams[b].insert(a);
  }
  return true;
}

}  // namespace unfolder
