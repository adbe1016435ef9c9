#include "plugins/seamtool/seam_tool_instance.h"

#include "host/panel_values.h"
#include "host/platform.h"
#include "mathlib/vector3.h"

namespace seamtool {

namespace {

// The instances of all windows, by window handle, for as long as the module is loaded. Map nodes
// never move, so an instance's address stays what the host was given.
std::map<int32_t, SeamToolInstance>& registry() {
  static std::map<int32_t, SeamToolInstance> instances;
  return instances;
}

}  // namespace

std::string defaultEdgeDataPath() {
  const char* profile = host::platform::userProfileFolder();
  if (profile == nullptr) return std::string();
  std::string path = profile;
  path += host::platform::pathSeparator();
  path += "edge_data";
  return path.size() < kTextField ? path : std::string();
}

SeamToolInstance::SeamToolInstance() : advanceThreshold(mathlib::degreesToRadians(70.0)) {
  host::copyText(edgeDataPath, kTextField, defaultEdgeDataPath().c_str());
  resetSelection();
}

void SeamToolInstance::resetSelection() {
  selectedEdges.clear();
  undoEdges.clear();
  selectMode = kSelectEdge;
  handleEventPending = 0;
  lastEdge = seams::PointPairKey();
  lastEdgeAdded = 0;
  currentPoint = PointHandle();
  pickMode = kPickUndecided;
  dragPaints = 0;
  undoCurrentPoint = PointHandle();
  undoLastEdge = seams::PointPairKey();
  boundaryIndex = 0;
}

SeamToolInstance& instanceForWindow(int32_t handle) { return registry().try_emplace(handle).first->second; }

std::size_t registeredWindows() { return registry().size(); }

}  // namespace seamtool
