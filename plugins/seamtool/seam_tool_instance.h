// The seam tool's state per host window: options, pick data, selected edges and their undo copy,
// and the registry that keeps one instance per window for as long as the module is loaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/host_api.h"
#include "plugins/seamtool/pick_data.h"
#include "seams/selected_edges.h"
#include "uvcore/atlas/local_chart.h"

namespace seamtool {

constexpr std::size_t kTextField = 512;   // text fields, terminating zero included

// What the next build runs; a newer request replaces one that has not been built yet.
enum PendingAction : int32_t {
  kActionNone = 0,
  kRebuildPickData = 1,
  kToggleHandleEdge = 2,
  kPathToHandleEdge = 3,
  kPaintPickedEdge = 4,
  kPathToPickedEdge = 5,
  kSetCurrentPointFromHandle = 6,
  kPathToHandlePoint = 7,
  kPickCurrentPoint = 8,
  kPathToPickedPoint = 9,
  kAdvanceEdge = 10,
  kUndoSelection = 11,
  kMatchLoadedEdges = 12,
  kSeamsFromSurfaces = 13,
  kMakeAtlasFromUv = 14,
  kMakeAtlas = 15,
  kMakeUv = 16,
  kMakeUvFast = 17,
};

// The "Select" modes.
constexpr int32_t kSelectEdge = 0;
constexpr int32_t kSelectPoint = 1;

// Painting mode of an alternate-button drag in Select "Edge".
constexpr int32_t kPickUndecided = 0;
constexpr int32_t kPickAdd = 1;
constexpr int32_t kPickRemove = 2;

// One window's tool. Its address is handed to the host (tool local, panel user data) and the pick
// tree points into its own items, so an instance never moves and is never copied.
struct SeamToolInstance {
  const MessageService* messages = nullptr;     // refreshed by every activation
  const MonitorService* monitorFuncs = nullptr;  // refreshed by every activation
  int32_t buildRequest = 0;                      // what the test callback answers
  int32_t wireDirty = 0;                         // the drawing is out of date
  int32_t pendingAction = kActionNone;
  int32_t ignoreBackface = 1;                    // "Ignore Backface"
  double eventAxis[3] = {0.0, 0.0, 0.0};         // view direction of the last recorded event
  double eventPosition[3] = {0.0, 0.0, 0.0};     // a point on that view line

  PickData pick;                                 // adjacency, handles and picking tree

  int32_t selectMode = kSelectEdge;              // "Select"
  int32_t handleIndex = 0;                       // handle the host last adjusted
  uint8_t handleEventPending = 0;                // set by the handle count, consumed by one handle action
  int32_t hideHandle = 1;                        // "Hide Handle"
  seams::PointPairKey lastEdge;                  // edge last toggled, painted or reached; null = none
  uint8_t lastEdgeAdded = 0;                     // the last edit on lastEdge added edges
  PointHandle currentPoint;                      // Select "Point": the point paths start from
  int32_t pickMode = kPickUndecided;
  uint8_t dragPaints = 0;                        // the gesture began with the alternate button in "Edge"
  seams::SelectedEdgeMap selectedEdges;
  seams::SelectedEdgeMap undoEdges;
  PointHandle undoCurrentPoint;
  seams::PointPairKey undoLastEdge;

  double advanceThreshold;                       // "Advance Threshold Angle", radians in [0, pi]
  int32_t divideBySurface = 1;                   // "Divide by Surface"
  double checkLimit = 0.1;                       // "Check Limit"
  double errorLimit = 0.5;                       // "Error Limit"
  char edgeDataPath[kTextField] = "";            // "Edge Data"
  std::vector<seams::PendingEdge> pendingEdges;  // loaded, waiting to be matched by a build
  char uvMapName[kTextField] = "";               // "UV Map"
  double approximation = 0.0;                    // "Approximation", 1.0 = 100 %
  double boundaryWeight = 10.0;                  // "Boundary Preservation Weight"
  int32_t relaxationIteration = 40;              // "Relaxation Iteration"
  std::vector<std::string> selectionSetNames;    // the mesh's "PICK" maps when the panel was made
  std::vector<const char*> selectionSetItems;    // "(none)", the names, null
  int32_t boundaryIndex = 0;                     // "Specify Boundary": 0 none, i the item at i
  std::string boundaryName;                      // the chosen set's name, to find it again
  int32_t fillHole = 1;                          // "Fill Hole"
  // The charts "Make Atlas" flattened in its last check, for the next "Make UV" (which takes a
  // chart's layout only when the chart, its cut, positions and settings are still the same).
  atlas::ChartLayoutStore chartLayouts;

  // The defaults, the "Edge Data" path in the user's profile folder, and no selection.
  SeamToolInstance();
  SeamToolInstance(const SeamToolInstance&) = delete;
  SeamToolInstance& operator=(const SeamToolInstance&) = delete;

  // Empties the selected edges and their undo copy and forgets the last edge, the current point,
  // the painting mode, a pending handle event, Select (back to "Edge") and the boundary index.
  // Options, pick data and loaded edges stay.
  void resetSelection();
};

// The default "Edge Data" path: the user's profile folder and "edge_data" (the path `unfolder`
// also offers); empty when there is no such folder or the path would not fit a text field.
std::string defaultEdgeDataPath();

// The instance of the host window `handle`, made with the defaults the first time.
SeamToolInstance& instanceForWindow(int32_t handle);

// Number of windows that have an instance.
std::size_t registeredWindows();

}  // namespace seamtool
