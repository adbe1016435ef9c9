// The selection edits a build runs (pending actions 2 to 11): toggling and painting single edges,
// shortest paths from the last edge or the current point, Advance Edge along the mesh's edges,
// and undo. Every edit names an edge by its key; new entries are filled from the edit's point
// information. At most one undo snapshot is taken per build.
#pragma once

#include <cstdint>
#include <vector>

#include "host/host_api.h"
#include "plugins/seamtool/seam_tool_instance.h"

namespace seamtool {

// The open edit and the instance of one build, with the build's snapshot flag.
struct EditContext {
  EditOperation* op = nullptr;
  SeamToolInstance& tool;
  bool snapshotTaken = false;
};

// undoEdges, undoCurrentPoint and undoLastEdge take the present selection, current point and
// last edge.
void takeUndoSnapshot(SeamToolInstance& tool);

// The edge graphs that paths run on: every mesh edge, the mesh edges that are not selected, or
// the selected edges.
enum class PathGraph { AllEdges, UnselectedEdges, SelectedEdges };

// Dijkstra from `to` over the graph (edge cost: the distance between the points; edges of
// non-finite length are not passable) until `from` is settled; `path` then receives the keys of
// the path from `from` to `to` and the result is its length. `from` equal to `to` gives 0 and an
// empty path. When `to` cannot be reached the result is -1 and `path` is left as it was. Points
// are pick-data indices.
double shortestPath(const SeamToolInstance& tool, PathGraph graph, int32_t from, int32_t to,
                    std::vector<seams::PointPairKey>& path);

// Adds every key of the path (filling each entry again); lastEdge becomes the last key.
void addPathEdges(EditContext& context, const std::vector<seams::PointPairKey>& path);

// Actions 3 and 5: adds the path from lastEdge to the unselected `key` after an addition, removes
// the path along selected edges to the selected `key` after a removal; nothing otherwise.
void pathToEdge(EditContext& context, const seams::PointPairKey& key);

// Actions 7 and 9: adds the shortest path from currentPoint to `point`, which becomes current.
void pathToPoint(EditContext& context, const PointHandle& point);

// Action 10: from both ends of lastEdge, follows the mesh's edges in the edge's direction,
// adding while an edge continues within advanceThreshold (after an addition) or removing the one
// selected edge that continues the seam (after a removal); then forgets lastEdge.
void advanceEdge(EditContext& context);

// Action 11: swaps the selection, the current point and the last edge with their undo copies.
void undoSelection(SeamToolInstance& tool);

// Runs one of the actions 2 to 11 (others do nothing).
void runSelectionEdit(EditContext& context, int32_t action);

}  // namespace seamtool
