/*
 * Converts between the selected-edge map and the edge data file's records, copying each edge's
 * layer and its two 3D end points field by field, and reports each save or load as an
 * EdgeDataResult. saveEdgeData writes records in the map's iteration order and gives Saved with
 * the written count, or CannotSave with the writer's detail. loadEdgeData replaces the pending
 * edges only after the file opened and yielded a non-negative count. showEdgeDataMessage turns the
 * outcome into one info or error message, with the path as its second line.
 */
#include "seams/edge_data_io.h"

#include "mathlib/strings.h"
#include "seams/edge_data_file.h"

namespace seams {

EdgeDataResult saveEdgeData(const SelectedEdgeMap& selected, const std::string& path) {
  std::vector<EdgeDataRecord> records;
  records.reserve(selected.size());
  for (const auto& entry : selected) {
    EdgeDataRecord record;
    record.layer = entry.second.layer;
    for (int k = 0; k < 3; ++k) {
      record.first[k] = entry.second.p0[k];
      record.second[k] = entry.second.p1[k];
    }
    records.push_back(record);
  }
  EdgeDataResult result;
  if (writeEdgeDataFile(path, records, &result.detail)) {
    result.outcome = EdgeDataOutcome::Saved;
    result.edges = records.size();
  } else {
    result.outcome = EdgeDataOutcome::CannotSave;
  }
  return result;
}

EdgeDataResult loadEdgeData(const std::string& path, std::vector<PendingEdge>& pending) {
  std::vector<EdgeDataRecord> records;
  const EdgeDataReadResult read = readEdgeDataFile(path, records);
  EdgeDataResult result;
  // A negative count is refused here, before size_t(read.count) is used for the dropped count
  // below.
  if (!read.opened || !read.countRead || read.count < 0) {
    result.outcome = EdgeDataOutcome::CannotLoad;
    return result;
  }
  // Cleared only past the checks, so that on CannotLoad the caller's pending edges stay as they
  // were.
  pending.clear();
  pending.reserve(records.size());
  for (const EdgeDataRecord& record : records) {
    PendingEdge edge;
    edge.layer = record.layer;
    for (int k = 0; k < 3; ++k) {
      edge.p0[k] = record.first[k];
      edge.p1[k] = record.second[k];
    }
    pending.push_back(edge);
  }
  result.edges = pending.size();
  // The counted records that were not loaded: a count of 10 with 7 loaded edges gives 3 dropped.
  result.dropped = size_t(read.count) - pending.size();
  result.outcome = read.whole() ? EdgeDataOutcome::Loaded : EdgeDataOutcome::LoadedDamaged;
  return result;
}

void showEdgeDataMessage(const MessageService* messages, const EdgeDataResult& result, const std::string& path) {
  if (messages == nullptr) return;
  const char* second = path.c_str();
  switch (result.outcome) {
    case EdgeDataOutcome::Saved:
      messages->info("saved", second);
      break;
    case EdgeDataOutcome::Loaded:
      messages->info("loaded", second);
      break;
    case EdgeDataOutcome::CannotSave: {
      // The path, and why: a reason the user can act on (a FIFO, a read-only file, no folder).
      const std::string where =
          result.detail.empty() ? path : path.empty() ? result.detail : path + ": " + result.detail;
      // With path "a.dat" and detail "read-only" this shows "a.dat: read-only"; with no detail it
      // shows the path alone, and with no path the detail alone.
      messages->error("cannot save file", where.c_str());
      break;
    }
    case EdgeDataOutcome::CannotLoad:
      messages->error("cannot load file", second);
      break;
    case EdgeDataOutcome::LoadedDamaged: {
      // The total is edges + dropped, the file's count: 7 loaded and 3 dropped read "loaded 7 of
      // 10 edges".
      const std::string text =
          mathlib::formatString("damaged file, loaded %zu of %zu edges", result.edges, result.edges + result.dropped);
      messages->error(text.c_str(), second);
      break;
    }
  }
}

}  // namespace seams
