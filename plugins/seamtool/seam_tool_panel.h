// The seam tool's "LWXPanel": its controls read and write the window's instance through the get
// and set callbacks; its buttons store a pending action and ask for a build, except "Save Edge"
// and "Load Edge", which work on the edge data file at once.
#pragma once

#include <cstdint>

#include "host/host_api.h"
#include "plugins/seamtool/seam_tool_instance.h"

namespace seamtool {

// Control identifiers.
enum PanelControlId : uint32_t {
  kControlUvMap = 0x8001,
  kControlSelect = 0x8002,
  kControlUndoSelection = 0x8003,
  kControlAdvanceEdge = 0x8004,
  kControlHideHandle = 0x8005,
  kControlIgnoreBackface = 0x8006,
  kControlAdvanceThreshold = 0x8007,
  kControlAtlasFromSurface = 0x8008,
  kControlAtlasFromUv = 0x8009,
  kControlMakeAtlas = 0x800A,
  kControlDivideBySurface = 0x800B,
  kControlCheckLimit = 0x800C,
  kControlErrorLimit = 0x800D,
  kControlEdgeData = 0x800E,
  kControlSaveEdge = 0x800F,
  kControlLoadEdge = 0x8010,
  kControlMakeUv = 0x8011,
  kControlMakeUvFast = 0x8012,
  kControlApproximation = 0x8013,
  kControlBoundaryWeight = 0x8014,
  kControlRelaxation = 0x8015,
  kControlSpecifyBoundary = 0x8016,
  kControlFillHole = 0x8017,
};

// The services the panel and its pop-ups use; set by every activation.
void setPanelServices(const XPanelService* xpanels, const SceneObjectsService* sceneObjects);

// The panel callback: refreshes the "Specify Boundary" items from the mesh's "PICK" maps (finding
// the earlier choice again by name) and makes the panel; null when the host makes none.
XPanelId seamToolPanel(void* instance);

// Get: the instance field behind a control; null for buttons and unknown identifiers.
void* panelValue(void* instance, uint32_t controlId);

// Set: stores the value into the instance (texts cut to 511 characters, the angle clamped to
// [0, pi], the boundary index checked against the items); 2 when the control is known, else 0.
int32_t setPanelValue(void* instance, uint32_t controlId, const void* value);

// "Save Edge": the selected edges to the "Edge Data" file, replacing it only when written whole;
// "saved" or "cannot save file" with the path.
void saveEdgeButton(XPanelId panel, uint32_t controlId);

// "Load Edge": the "Edge Data" file's edges wait for the next build, which selects those whose two
// positions match mesh points; "loaded", "cannot load file", or a damaged-file error with the path.
void loadEdgeButton(XPanelId panel, uint32_t controlId);

}  // namespace seamtool
