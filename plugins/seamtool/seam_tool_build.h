// The seam tool's build: the only place where it holds a mesh edit. It scans the mesh, runs the
// pending action (picking edits, loaded edges, seams from surfaces or a proposal, Make UV) and
// ends the edit, exactly once on every way out.
#pragma once

#include <cstdint>
#include <vector>

#include "host/host_api.h"
#include "plugins/seamtool/seam_tool_instance.h"

namespace seamtool {

// The scanned mesh of one build: identifiers in scan order and the mesh's fingerprint.
struct ScannedMesh {
  std::vector<PointId> pointIds;
  std::vector<PolygonId> polygonIds;
  MeshSignature signature;
  bool outOfMemory = false;   // a scan stopped for lack of memory
};

// The body of the build callback. A scan error ends the edit with that error and keeps the
// pending action for the next build. Otherwise loaded edges waiting for a match are matched
// first; the pick data is rebuilt before any action that picks, walks or paths when the mesh
// changed since it was built (a handle action of the old mesh is then dropped); the action runs;
// pendingAction becomes 0 and the edit ends with 0 (with an error when Make UV failed, so that a
// half-written map is not kept). Returns the error the edit was ended with. Out of memory shows
// "Memory exhausted" in a message box; no exception leaves it.
int32_t runSeamToolBuild(EditOperation* op, SeamToolInstance& tool);

// Actions 16 and 17: the selected polygons (every polygon when none is selected) through the atlas
// pipeline with the selected edges as seams, into the "TXUV" map uvMapName. The pick data is
// emptied first and rebuilt after. Returns false when the pipeline ran out of memory (after
// showing "Memory exhausted").
bool makeUv(EditOperation* op, SeamToolInstance& tool, const ScannedMesh& mesh, bool fast);

}  // namespace seamtool
