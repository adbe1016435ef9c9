// Helpers of the last check that runs a part's chart divisions ahead, each chart's pieces as soon as
// its division is known: a runner of tasks that add tasks, and the regrouping of a divided chart
// into its pieces by a label table instead of the records' group numbers (which other threads'
// charts must not see change).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "uvcore/mesh/mesh_records.h"

namespace seams {

// Queues a further task: its id (the caller's numbering) and its cost.
using AddTask = std::function<void(size_t id, size_t cost)>;

// Runs tasks 0 .. costs.size() - 1 and every task they add (through `add`, from inside a task) on
// up to `threads` threads, the caller's included, until none is left. Of the waiting tasks the
// costliest starts first (ties: the lower id); a task starts only while the costs of the running
// tasks, its own included, stay within `budget`, or alone whatever its cost. What a task computes
// must not depend on when or where it runs. When tasks throw, the lowest id's exception passes once
// the running ones have ended; after a throw no task of a higher id than the lowest thrown starts.
// So the exception is the same whatever the threads and the timing, provided the ids do not depend
// on them, every task's added tasks have higher ids than its own, and whether a task throws does not
// itself depend on the timing (running out of memory does: which task meets it may change).
void runGrowingTasks(const std::vector<size_t>& costs, unsigned threads, size_t budget,
                     const std::function<void(size_t id, const AddTask& add)>& task);

// The labels of one part's polygons while divisions run ahead: a polygon's group number, or a fresh
// number its division gave it. Sized by the part, not the mesh (a mesh of many parts checks each).
// Labels are read and set from several threads; the part's polygons are fixed at construction.
class PolygonLabels {
 public:
  // Each polygon of `part` labelled with its group number.
  explicit PolygonLabels(const uvcore::PolygonList& part);
  // The polygon's label; a polygon beyond the part keeps its group number (no division here changes it).
  int32_t of(const uvcore::PolygonRecord* polygon) const;
  // Gives a polygon of the part a new label.
  void set(const uvcore::PolygonRecord* polygon, int32_t label);

 private:
  size_t placeOf(const uvcore::PolygonRecord* polygon) const;  // serials_.size() beyond the part

  std::vector<int32_t> serials_;  // the part's serials, ascending
  std::vector<std::atomic<int32_t>> labels_;  // at the serial's place
};

// The connected pieces of `polygons` (one chart, all selected) with one label each, in the order
// and with the polygon order uvcore::groupSelectedPolygons gives them when the polygons' group
// numbers equal their labels and every polygon outside the chart is already visited. Reads only
// the chart's labels (`labels` must cover them); changes no record.
void piecesByLabel(std::vector<uvcore::PolygonList>& pieces, const uvcore::PolygonList& polygons,
                   const PolygonLabels& labels, const uvcore::EdgePolygonMap& edgePolygons);

}  // namespace seams
