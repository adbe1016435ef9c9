#include "plugins/seamtool/seam_tool_build.h"

#include <exception>
#include <new>
#include <set>

#include "host/edit_guard.h"
#include "host/report.h"
#include "mathlib/random.h"
#include "plugins/seamtool/selection_edits.h"
#include "seams/seam_proposal.h"
#include "seams/seam_tool_mesh.h"
#include "uvcore/atlas/atlas_driver.h"

namespace seamtool {

namespace {

constexpr double kPackingGap = 0.01;

// Scan callbacks: no exception may cross the host's scan, so running out of memory stops it.
int32_t scanPoint(void* data, const PointInfo* info) {
  ScannedMesh& mesh = *static_cast<ScannedMesh*>(data);
  try {
    mesh.pointIds.push_back(info->id);
  } catch (const std::bad_alloc&) {
    mesh.outOfMemory = true;
    return kEditFailed;
  }
  mesh.signature.addPoint(*info);
  return 0;
}

int32_t scanPolygon(void* data, const PolygonInfo* info) {
  ScannedMesh& mesh = *static_cast<ScannedMesh*>(data);
  try {
    mesh.polygonIds.push_back(info->id);
  } catch (const std::bad_alloc&) {
    mesh.outOfMemory = true;
    return kEditFailed;
  }
  mesh.signature.addPolygon(*info);
  return 0;
}

// Actions that read the pick data.
bool picksOrWalks(int32_t action) { return action >= kToggleHandleEdge && action <= kAdvanceEdge; }

bool isHandleAction(int32_t action) {
  return action == kToggleHandleEdge || action == kPathToHandleEdge || action == kSetCurrentPointFromHandle ||
         action == kPathToHandlePoint;
}

void rebuild(EditOperation* op, SeamToolInstance& tool, const ScannedMesh& mesh) {
  rebuildPickData(op, tool.pick, mesh.pointIds, mesh.polygonIds, mesh.signature.value());
  tool.wireDirty = 1;
}

// The vertices whose points are in the "PICK" set of "Specify Boundary", found by its name.
std::set<int> boundaryPoints(EditOperation* op, const SeamToolInstance& tool, const seams::SeamToolMesh& mesh) {
  std::set<int> boundary;
  if (tool.boundaryName.empty()) return boundary;
  op->selectMap(op->state, nullptr, kMapTypePick, tool.boundaryName.c_str());
  float value[4] = {0.0f, 0.0f, 0.0f, 0.0f};   // a set holds no values; the read answers membership
  for (size_t i = 0; i < mesh.points.size(); ++i)
    if (op->readPointValue(op->state, mesh.points[i].hostId, value) != 0) boundary.insert(boundary.end(), int(i));
  return boundary;
}

}  // namespace

bool makeUv(EditOperation* op, SeamToolInstance& tool, const ScannedMesh& scanned, bool fast) {
  // Making UVs moves no point and changes no polygon, so pick data made from this very mesh holds
  // after it as it is; rebuilding it was a few percent of a run. The fingerprint covers the scanned
  // points only: pick data that also holds corner points the scan did not list (polygons in front
  // of points in a background layer) is made anew.
  const bool pickHolds = tool.pick.built && tool.pick.signature == scanned.signature.value() &&
                         tool.pick.scannedPoints == tool.pick.pointIds.size();
  if (!pickHolds) clearPickData(tool.pick);
  bool done = true;
  try {
    seams::SeamToolMesh mesh;
    seams::importSeamToolMesh(mesh, op, scanned.pointIds, scanned.polygonIds);
    uvcore::VertexAdjacency seamEdges;
    seams::seamAdjacencyFromSelection(seamEdges, tool.selectedEdges, mesh.pointIndex);
    const std::set<int> boundary = boundaryPoints(op, tool, mesh);
    atlas::buildUvAtlas(tool.monitorFuncs, nullptr, op, mesh.points, mesh.polygons, mesh.selectedPolygons, boundary,
                        tool.fillHole, tool.uvMapName, fast ? 1 : 0, tool.divideBySurface, seamEdges,
                        atlas::PointIdSet(), 0, tool.approximation, tool.boundaryWeight, tool.relaxationIteration,
                        kPackingGap, tool.chartLayouts.empty() ? nullptr : &tool.chartLayouts);
  } catch (const std::bad_alloc&) {
    host::showMessageBox("Memory exhausted");
    done = false;
  }
  tool.chartLayouts.clear();  // in the map now; flattening again gives the same bits
  if (pickHolds)
    tool.wireDirty = 1;
  else
    rebuild(op, tool, scanned);
  return done;
}

int32_t runSeamToolBuild(EditOperation* op, SeamToolInstance& tool) {
  int32_t editResult = kEditOk;
  host::EditOperationGuard guard(op, &editResult, 0);
  ScannedMesh mesh;
  try {
    editResult = op->scanPoints(op->state, &scanPoint, &mesh, kScanForegroundLayers);
    if (editResult == kEditOk) editResult = op->scanPolygons(op->state, &scanPolygon, &mesh, kScanForegroundLayers);
    if (editResult != kEditOk) {   // the action waits for the next build
      if (mesh.outOfMemory) host::showMessageBox("Memory exhausted");
      return editResult;
    }
    op->selectMap(op->state, nullptr, kMapTypeUv, tool.uvMapName);

    int32_t action = tool.pendingAction;
    EditContext context{op, tool};
    // Loaded edges are matched by the next build whatever else it runs, so a request made before
    // it cannot lose them.
    if (!tool.pendingEdges.empty()) {
      seams::matchPendingEdges(op, tool.selectedEdges, tool.pendingEdges, mesh.pointIds);
      tool.wireDirty = 1;
    }
    if (picksOrWalks(action) && (!tool.pick.built || tool.pick.signature != mesh.signature.value())) {
      // The mesh changed since the pick data was made: picking must see the mesh as it is now.
      rebuild(op, tool, mesh);
      if (isHandleAction(action)) {   // the handle was one of the old mesh
        tool.handleEventPending = 0;
        action = kActionNone;
      }
    }
    switch (action) {
      case kRebuildPickData:
        rebuild(op, tool, mesh);
        break;
      case kMatchLoadedEdges:
        break;   // done above
      case kSeamsFromSurfaces:
        seams::seamsFromSurfaceTags(op, tool.selectedEdges, mesh.pointIds, mesh.polygonIds, kTagSurface);
        tool.wireDirty = 1;
        break;
      case kMakeAtlasFromUv:
      case kMakeAtlas: {
        // The proposal reads the "TXUV" map selected above and adds its seams to the selection.
        // Make Atlas keeps the layouts of its last check for Make UV, made from the generator's
        // state as it stands now.
        tool.chartLayouts.clear();
        tool.chartLayouts.seed = mathlib::randomState();
        const seams::ProposalResult proposal = seams::proposeAtlasSeams(
            op, tool.selectedEdges, mesh.pointIds, mesh.polygonIds, action == kMakeAtlasFromUv,
            tool.divideBySurface != 0, tool.checkLimit, tool.errorLimit, nullptr,
            action == kMakeAtlas ? &tool.chartLayouts : nullptr);
        const char* failure = seams::proposalFailureText(proposal.status);
        if (failure != nullptr && tool.messages != nullptr) tool.messages->error(failure, nullptr);
        tool.wireDirty = 1;
        break;
      }
      case kMakeUv:
      case kMakeUvFast:
        if (!makeUv(op, tool, mesh, action == kMakeUvFast)) editResult = kEditFailed;
        break;
      default:
        runSelectionEdit(context, action);
        break;
    }
  } catch (const std::bad_alloc&) {
    host::showMessageBox("Memory exhausted");
  } catch (const std::exception& error) {
    if (tool.messages != nullptr) tool.messages->error("seamtool failed", error.what());
    editResult = kEditFailed;
  }
  tool.pendingAction = kActionNone;
  guard.finish();
  return editResult;
}

}  // namespace seamtool
