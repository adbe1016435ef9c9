// rimpicker: selects the points of the mesh's boundary loops; with points selected, only the
// loops through a selected point.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "host/edit_guard.h"
#include "host/host_api.h"
#include "host/scan_callbacks.h"
#include "plugins/rimpicker/boundary_loops.h"

namespace rimpicker {

namespace {

// The boundary loops of the edit's foreground layers and the selection they give. Returns the
// activation result; a scan error goes into editError and ends the run with 0.
int32_t pickRims(EditOperation* edit, int32_t& editError, host::EditOperationGuard& guard) {
  std::vector<PointId> pointIds;
  std::vector<PolygonId> polygonIds;
  editError = edit->scanPoints(edit->state, host::collectPointId, &pointIds, kScanForegroundLayers);
  if (editError == 0)
    editError = edit->scanPolygons(edit->state, host::collectPolygonId, &polygonIds, kScanForegroundLayers);
  if (editError != 0) {
    guard.finish();
    return kActivateOk;
  }

  // Point indices by scan position. A corner whose point the scan did not report gets an index
  // after the scanned points: the mesh keeps its true edges, and such a point is never selected.
  std::unordered_map<PointId, int32_t> pointIndex;
  pointIndex.reserve(pointIds.size() * 2);
  std::vector<uint8_t> wasSelected(pointIds.size(), 0);
  bool anySelected = false;
  for (size_t i = 0; i < pointIds.size(); ++i) {
    pointIndex[pointIds[i]] = int32_t(i);   // a later duplicate takes the later index
    const PointInfo* info = edit->pointInfo(edit->state, pointIds[i]);
    wasSelected[i] = info != nullptr && (info->flags & kInfoSelected) ? 1 : 0;
    anySelected = anySelected || wasSelected[i];
  }
  int32_t nextIndex = int32_t(pointIds.size());
  CornerLists corners(polygonIds.size());
  for (size_t p = 0; p < polygonIds.size(); ++p) {
    const PolygonInfo* info = edit->polygonInfo(edit->state, polygonIds[p]);
    if (info == nullptr) continue;
    corners[p].reserve(size_t(info->pointCount));
    for (int32_t c = 0; c < info->pointCount; ++c) {
      auto found = pointIndex.emplace(info->points[c], nextIndex);
      if (found.second) ++nextIndex;
      corners[p].push_back(found.first->second);
    }
  }

  PointPolygons pointPolygons = buildPointPolygons(corners, size_t(nextIndex));
  EdgePolygons edgePolygons = buildEdgePolygons(corners);
  std::vector<ButterflyPoint> butterflies = collectButterflyPoints(corners, pointPolygons, edgePolygons);
  std::vector<BoundaryLoop> loops =
      butterflies.empty() ? traceBoundaryLoops(corners, edgePolygons) : traceBoundaryLoopsSplit(corners, butterflies);

  // A loop is taken whole when nothing was selected, or when it held a point selected before the
  // run (points this run selects do not pull in the loops that touch them).
  const size_t scanned = pointIds.size();
  for (const BoundaryLoop& loop : loops) {
    bool take = !anySelected;
    for (size_t i = 0; i < loop.size() && !take; ++i)
      take = size_t(loop[i]) < scanned && wasSelected[size_t(loop[i])];
    if (!take) continue;
    for (int32_t point : loop)
      if (size_t(point) < scanned) edit->selectPoint(edit->state, pointIds[size_t(point)], 1);
  }
  guard.finish();
  return kActivateOk;
}

int32_t activateRimPicker(int32_t version, GlobalLookup global, void* local, void* /*serverData*/) {
  if (version != kCommandInterfaceVersion) return kActivateBadVersion;
  if (global(kServiceMessages, 0) == nullptr) return kActivateMissingService;   // required, never used
  CommandLocal* command = static_cast<CommandLocal*>(local);
  EditOperation* edit = command->beginEdit(0, 0, kEditScopeAll | kEditScopeSelectionOnly);
  if (edit == nullptr) return kActivateFailed;
  int32_t editError = 0;
  host::EditOperationGuard guard(edit, &editError, 0);
  try {
    return pickRims(edit, editError, guard);
  } catch (...) {
    // Nothing may unwind into the host: end the edit with an error so it changes nothing.
    if (editError == 0) editError = kEditFailed;
    guard.finish();
    return kActivateFailed;
  }
}

void* startupRimPicker() { return HOST_MODULE_STARTUP_VALUE; }
void shutdownRimPicker(void*) {}

ServerEntry servers[] = {
    {kClassCommandSequence, "rimpicker", activateRimPicker, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

}  // namespace rimpicker

HOST_MODULE_RECORD = {kModuleSyncWord,    kModuleRecordVersion,         kModuleMachineCode,
                      rimpicker::startupRimPicker, rimpicker::shutdownRimPicker, rimpicker::servers};
