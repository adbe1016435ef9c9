/*
 * Edits the instance's set of selected edges during one build. runSelectionEdit sends each action
 * to a toggle, paint, path or Advance Edge helper, and new keys go through addEdge, which inserts
 * and fills the entry. Changes take an undo snapshot first, mostly through snapshotOnce, so later
 * steps of the same build keep the earlier state. Paths come from shortestPath, a Dijkstra search
 * over pick-data indices on all, unselected or selected edges. lastEdge and lastEdgeAdded carry
 * the last edge edit into the next path or advance, and currentPoint does the same for point
 * paths.
 */
#include "plugins/seamtool/selection_edits.h"

#include <cfloat>
#include <cmath>
#include <functional>
#include <queue>
#include <unordered_map>
#include <utility>

#include "plugins/seamtool/picking.h"

namespace seamtool {

namespace {

using seams::PointPairKey;

// A default key has a null first point and names no edge.
bool isNull(const PointPairKey& key) { return key.first == nullptr; }

bool isSelected(const SeamToolInstance& tool, const PointPairKey& key) {
  return tool.selectedEdges.find(key) != tool.selectedEdges.end();
}

// Key of the edge between pick-data points a and b, built from their host ids.
PointPairKey keyOf(const PickData& pick, int32_t a, int32_t b) { return PointPairKey(pick.idOf(a), pick.idOf(b)); }

// Only the first change of a build copies the state, so undo returns to the state before the whole
// build rather than before its last step.
void snapshotOnce(EditContext& context) {
  if (context.snapshotTaken) return;
  takeUndoSnapshot(context.tool);
  context.snapshotTaken = true;
}

// New: inserted and filled; Present: already selected; Refused: a new key that could not be
// filled.
enum class Added { New, Present, Refused };

// Adds the key when missing and fills its entry (again, when present). A key whose points the host
// no longer knows is not added.
Added addEdge(EditContext& context, const PointPairKey& key) {
  // try_emplace leaves an existing entry in place; `inserted` says whether this call created it.
  auto [entry, inserted] = context.tool.selectedEdges.try_emplace(key);
  if (seams::fillSelectedEdge(context.op, key, entry->second)) return inserted ? Added::New : Added::Present;
  // Only an entry this call created is removed on failure; an existing entry stays, and the result
  // is still Present.
  if (inserted) context.tool.selectedEdges.erase(entry);
  return inserted ? Added::Refused : Added::Present;
}

// Toggles one edge with an undo snapshot; lastEdge becomes the key. Returns whether it was added.
bool toggleEdge(EditContext& context, const PointPairKey& key) {
  SeamToolInstance& tool = context.tool;
  // The snapshot is taken unconditionally; the flag then stops later steps of the same build from
  // taking another.
  takeUndoSnapshot(tool);
  context.snapshotTaken = true;
  bool added = false;
  auto found = tool.selectedEdges.find(key);
  if (found != tool.selectedEdges.end()) tool.selectedEdges.erase(found);
  else added = addEdge(context, key) == Added::New;
  tool.lastEdgeAdded = added ? 1 : 0;
  tool.lastEdge = key;
  return added;
}

// The two ends of a key as pick-data indices (-1 for a point the pick data does not know).
std::pair<int32_t, int32_t> endsOf(const PickData& pick, const PointPairKey& key) {
  return {pick.indexOf(key.first), pick.indexOf(key.second)};
}

// Puts the clicked edge at the end of a path, unless the path already runs along it.
void appendKeyWhenMissing(std::vector<PointPairKey>& path, const PointPairKey& key) {
  for (const PointPairKey& step : path)
    if (step == key) return;
  path.push_back(key);
}

// Neighbour lists of the graph of selected edges, over pick-data indices.
std::unordered_map<int32_t, std::vector<int32_t>> selectedEdgeGraph(const SeamToolInstance& tool) {
  std::unordered_map<int32_t, std::vector<int32_t>> graph;
  for (const auto& entry : tool.selectedEdges) {
    const auto [a, b] = endsOf(tool.pick, entry.first);
    if (a < 0 || b < 0 || a == b) continue;
    graph[a].push_back(b);
    graph[b].push_back(a);
  }
  return graph;
}

// Tries the four paths over unselected edges between an end of lastEdge and an end of key. An end
// touched by fewer selected edges wins first, and lastEdge itself counts when it is selected. A
// shorter length wins second. Example: end A meets only lastEdge (count 1) and end B also meets
// another seam edge (count 2), so a path from A wins even when it is longer. bestCount starts at
// 3, above the capped count of 2, so any found path replaces the empty start.
void addPathToUnselected(EditContext& context, const PointPairKey& key) {
  SeamToolInstance& tool = context.tool;
  const PickData& pick = tool.pick;
  const auto lastEnds = endsOf(pick, tool.lastEdge);
  const auto keyEnds = endsOf(pick, key);
  std::vector<PointPairKey> best;
  int bestCount = 3;
  double bestLength = DBL_MAX;
  for (int32_t e : {lastEnds.first, lastEnds.second}) {
    // Prefer an end of the last edge where no other selected edge meets it.
    int count = 0;
    // An end unknown to the pick data (-1) keeps count 0, but shortestPath rejects it, so it never
    // wins.
    if (e >= 0)
      for (const int32_t* w = pick.neighboursBegin(e); w != pick.neighboursEnd(e) && count < 2; ++w)
        if (isSelected(tool, keyOf(pick, e, *w))) ++count;
    for (int32_t k : {keyEnds.first, keyEnds.second}) {
      std::vector<PointPairKey> candidate;
      const double length = shortestPath(tool, PathGraph::UnselectedEdges, e, k, candidate);
      // -1 means unreachable. A length of 0 (shared end) is accepted with an empty path, so only
      // key itself is then added.
      if (length < 0.0) continue;
      if (count < bestCount || (count == bestCount && length < bestLength)) {
        bestCount = count;
        bestLength = length;
        best.swap(candidate);
      }
    }
  }
  // Appending key makes sure the clicked edge is selected even when no path was found.
  appendKeyWhenMissing(best, key);
  addPathEdges(context, best);
  tool.lastEdge = key;
}

// Takes the shortest path of positive length along selected edges between an end of lastEdge and
// an end of key, and unselects it together with key. Zero-length candidates (a shared end) are
// skipped, so without a positive path only key is removed.
void removePathToSelected(EditContext& context, const PointPairKey& key) {
  SeamToolInstance& tool = context.tool;
  const auto lastEnds = endsOf(tool.pick, tool.lastEdge);
  const auto keyEnds = endsOf(tool.pick, key);
  std::vector<PointPairKey> best;
  double bestLength = DBL_MAX;
  for (int32_t e : {lastEnds.first, lastEnds.second})
    for (int32_t k : {keyEnds.first, keyEnds.second}) {
      std::vector<PointPairKey> candidate;
      const double length = shortestPath(tool, PathGraph::SelectedEdges, e, k, candidate);
      if (length > 0.0 && length < bestLength) {
        bestLength = length;
        best.swap(candidate);
      }
    }
  appendKeyWhenMissing(best, key);
  // pathToEdge calls this only for a selected key, so something is always erased and the snapshot
  // is always needed.
  snapshotOnce(context);
  for (const PointPairKey& step : best) tool.selectedEdges.erase(step);
  tool.lastEdge = key;
}

mathlib::Vector3 unitFromTo(const PickData& pick, int32_t from, int32_t to) {
  return mathlib::normalize(pick.positions[size_t(to)] - pick.positions[size_t(from)]);
}

// One end of Advance Edge: u is the end the walk leaves from, t the point behind it.
void advanceFrom(EditContext& context, int32_t u, int32_t t) {
  SeamToolInstance& tool = context.tool;
  const PickData& pick = tool.pick;
  const bool adding = tool.lastEdgeAdded != 0;
  mathlib::Vector3 d = unitFromTo(pick, t, u);
  // This condition only ends the walk at a point with no neighbours; every other stop leaves
  // through a return.
  while (pick.neighboursBegin(u) != pick.neighboursEnd(u)) {
    int32_t best = -1;
    double bestScore = adding ? std::cos(tool.advanceThreshold) : -DBL_MAX;
    int selectedSeen = 0;
    bool stop = false;
    for (const int32_t* w = pick.neighboursBegin(u); w != pick.neighboursEnd(u) && !stop; ++w) {
      if (*w == t) continue;
      const bool selected = isSelected(tool, keyOf(pick, u, *w));
      if (adding && selected) {
        stop = true;   // ran into the seam
        break;
      }
      if (!adding) {
        if (!selected) continue;
        if (++selectedSeen == 2) {
          stop = true;   // the seam branches here
          break;
        }
      }
      const double score = dot(unitFromTo(pick, u, *w), d);
      if (score > bestScore) {
        bestScore = score;
        best = *w;
      }
    }
    if (stop || best < 0) return;
    const PointPairKey key = keyOf(pick, u, best);
    if (adding) {
      if (!isSelected(tool, key)) snapshotOnce(context);
      // An edge that is already present or was refused ends the walk, which also keeps it from
      // circling back over the edges it just added.
      if (addEdge(context, key) != Added::New) return;
    } else {
      if (!isSelected(tool, key)) return;
      snapshotOnce(context);
      tool.selectedEdges.erase(key);
    }
    // The point just reached becomes u, and the edge just walked sets the next direction.
    t = u;
    u = best;
    d = unitFromTo(pick, t, u);
  }
}

}  // namespace

// The copies keep the old state while the build goes on changing the selection.
void takeUndoSnapshot(SeamToolInstance& tool) {
  tool.undoEdges = tool.selectedEdges;
  tool.undoCurrentPoint = tool.currentPoint;
  tool.undoLastEdge = tool.lastEdge;
}

// Searches backwards from `to`, so each settled point records its next step towards `to` and the
// path is read from `from` without reversing it. Heap entries for points already settled are stale
// and are skipped. The SelectedEdges graph is built once per call. The other graphs use the pick
// data's neighbours, and UnselectedEdges skips selected edges.
double shortestPath(const SeamToolInstance& tool, PathGraph graph, int32_t from, int32_t to,
                    std::vector<PointPairKey>& path) {
  const PickData& pick = tool.pick;
  const int32_t pointCount = int32_t(pick.pointIds.size());
  // This also rejects -1, which indexOf gives for an unknown point.
  if (from < 0 || to < 0 || from >= pointCount || to >= pointCount) return -1.0;
  if (from == to) {
    path.clear();
    return 0.0;
  }
  std::unordered_map<int32_t, std::vector<int32_t>> selectedGraph;
  if (graph == PathGraph::SelectedEdges) selectedGraph = selectedEdgeGraph(tool);

  struct Entry {
    double distance;
    int32_t point, previous;
    bool operator>(const Entry& o) const { return distance > o.distance; }
  };
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> heap;
  std::unordered_map<int32_t, int32_t> settled;   // point -> previous point (towards `to`)
  heap.push({0.0, to, -1});
  while (!heap.empty()) {
    const Entry entry = heap.top();
    heap.pop();
    // The first pop of a point carries its final distance; any later pop of it is skipped.
    if (!settled.emplace(entry.point, entry.previous).second) continue;
    if (entry.point == from) {
      path.clear();
      // Each `previous` link is one step nearer `to`; the walk stops on reaching `to`, so the -1
      // stored for `to` is never followed.
      for (int32_t v = from; v != to;) {
        const int32_t next = settled[v];
        path.push_back(keyOf(pick, v, next));
        v = next;
      }
      return entry.distance;
    }
    auto relax = [&](int32_t w) {
      if (settled.count(w) != 0) return;
      const double length = mathlib::length(pick.positions[size_t(w)] - pick.positions[size_t(entry.point)]);
      if (std::isfinite(length)) heap.push({entry.distance + length, w, entry.point});
    };
    if (graph == PathGraph::SelectedEdges) {
      auto found = selectedGraph.find(entry.point);
      if (found != selectedGraph.end())
        for (int32_t w : found->second) relax(w);
    } else {
      for (const int32_t* w = pick.neighboursBegin(entry.point); w != pick.neighboursEnd(entry.point); ++w)
        if (graph == PathGraph::AllEdges || !isSelected(tool, keyOf(pick, entry.point, *w))) relax(*w);
    }
  }
  return -1.0;
}

// The snapshot is taken only when some key is not yet selected, so a path lying wholly on the seam
// leaves undo alone. lastEdgeAdded becomes 1 even when some keys were refused.
void addPathEdges(EditContext& context, const std::vector<PointPairKey>& path) {
  SeamToolInstance& tool = context.tool;
  for (const PointPairKey& key : path) {
    if (!isSelected(tool, key)) snapshotOnce(context);
    addEdge(context, key);
  }
  if (!path.empty()) {
    tool.lastEdge = path.back();
    tool.lastEdgeAdded = 1;
  }
}

// Does nothing for a null key, a missing lastEdge, or a click that goes against the last edit (an
// added lastEdge with a selected key, or a removed one with an unselected key).
void pathToEdge(EditContext& context, const PointPairKey& key) {
  SeamToolInstance& tool = context.tool;
  if (isNull(key) || isNull(tool.lastEdge)) return;
  const bool selected = isSelected(tool, key);
  if (tool.lastEdgeAdded != 0 && !selected) addPathToUnselected(context, key);
  else if (tool.lastEdgeAdded == 0 && selected) removePathToSelected(context, key);
}

// A path is drawn only from an existing current point; an unknown id maps to -1, which
// shortestPath rejects. The new point becomes current in every case, so the next path starts
// there.
void pathToPoint(EditContext& context, const PointHandle& point) {
  SeamToolInstance& tool = context.tool;
  if (tool.currentPoint.id != nullptr) {
    std::vector<PointPairKey> path;
    const double length = shortestPath(tool, PathGraph::AllEdges, tool.pick.indexOf(tool.currentPoint.id),
                                       tool.pick.indexOf(point.id), path);
    if (length >= 0.0) addPathEdges(context, path);
  }
  tool.currentPoint = point;
}

// Walks from first away from second, then from second away from first, so the seam grows or
// shrinks in both directions. With lastEdge cleared, a repeated Advance Edge does nothing until
// another edge is edited.
void advanceEdge(EditContext& context) {
  SeamToolInstance& tool = context.tool;
  if (isNull(tool.lastEdge)) return;
  const auto [first, second] = endsOf(tool.pick, tool.lastEdge);
  if (first >= 0 && second >= 0) {
    advanceFrom(context, first, second);
    advanceFrom(context, second, first);
  }
  tool.lastEdge = PointPairKey();
}

// Swapping rather than copying makes a second undo redo the change.
void undoSelection(SeamToolInstance& tool) {
  std::swap(tool.selectedEdges, tool.undoEdges);
  std::swap(tool.currentPoint, tool.undoCurrentPoint);
  std::swap(tool.lastEdge, tool.undoLastEdge);
}

void runSelectionEdit(EditContext& context, int32_t action) {
  SeamToolInstance& tool = context.tool;
  switch (action) {
    // Handle actions run only after handleCount set handleEventPending, and they clear it, so one
    // handle gesture runs at most once.
    case kToggleHandleEdge:
      if (tool.handleEventPending != 0) {
        const PointPairKey key = handleEdgeKey(tool, context.op);
        if (!isNull(key)) toggleEdge(context, key);
        tool.handleEventPending = 0;
      }
      break;
    case kPathToHandleEdge:
      if (tool.handleEventPending != 0) {
        pathToEdge(context, handleEdgeKey(tool, context.op));
        tool.handleEventPending = 0;
      }
      break;
    case kPaintPickedEdge: {
      const PointPairKey key = pickEdge(context.op, tool);
      if (isNull(key)) break;
      // The first edge of a stroke decides its mode: toggling it on makes the stroke add, toggling
      // it off makes it remove. Later edges follow that mode without new snapshots.
      if (tool.pickMode == kPickUndecided) {
        tool.pickMode = toggleEdge(context, key) ? kPickAdd : kPickRemove;
      } else if (tool.pickMode == kPickAdd) {
        addEdge(context, key);
      } else {
        tool.selectedEdges.erase(key);
      }
      tool.lastEdge = key;
      tool.lastEdgeAdded = tool.pickMode == kPickAdd ? 1 : 0;
      break;
    }
    case kPathToPickedEdge:
      pathToEdge(context, pickEdge(context.op, tool));
      // pickMode follows the path's direction, so a drag after a path click keeps painting the
      // same way.
      tool.pickMode = tool.lastEdgeAdded != 0 ? kPickAdd : kPickRemove;
      break;
    case kSetCurrentPointFromHandle:
      if (tool.handleEventPending != 0) {
        if (isPointHandleVisible(tool, context.op)) tool.currentPoint = tool.pick.pointHandles[size_t(tool.handleIndex)];
        tool.handleEventPending = 0;
      }
      break;
    case kPathToHandlePoint:
      if (tool.handleEventPending != 0) {
        if (isPointHandleVisible(tool, context.op))
          pathToPoint(context, tool.pick.pointHandles[size_t(tool.handleIndex)]);
        tool.handleEventPending = 0;
      }
      break;
    case kPickCurrentPoint: {
      const PointHandle point = pickPoint(context.op, tool);
      if (point.id != nullptr) tool.currentPoint = point;
      break;
    }
    case kPathToPickedPoint: {
      const PointHandle point = pickPoint(context.op, tool);
      if (point.id != nullptr) pathToPoint(context, point);
      break;
    }
    case kAdvanceEdge:
      advanceEdge(context);
      break;
    case kUndoSelection:
      undoSelection(tool);
      break;
    // Unknown actions return before wireDirty is set.
    default:
      return;
  }
  tool.wireDirty = 1;
}

}  // namespace seamtool
