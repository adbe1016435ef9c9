/*
 * Builds and serves the tool's XPanel. seamToolPanel refreshes the "Specify Boundary" items,
 * creates a view panel from kControls and describes value types with kDataItems. It stores the
 * instance both as the panel instance and as the user data of "UV Map", which the button callbacks
 * read back through panelInstance. panelValue and setPanelValue expose the instance's fields to
 * the host by control id. Action buttons and Load Edge only record a pending action and request a
 * build, so the work happens in the next build; setPanelServices must run first, as activation
 * does.
 */
#include "plugins/seamtool/seam_tool_panel.h"

#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "host/panel_values.h"
#include "host/report.h"
#include "mathlib/vector3.h"
#include "seams/edge_data_io.h"

namespace seamtool {

namespace {

// Set by setPanelServices on activation and null until then; each use in this file checks for
// null.
const XPanelService* g_xpanels = nullptr;
const SceneObjectsService* g_sceneObjects = nullptr;

// Null-terminated item list; index 0 is kSelectEdge and 1 is kSelectPoint.
const char* const kSelectItems[] = {"Edge", "Point", nullptr};

// Control id, label and control kind, ending with a zero entry; kDataItems lists the same ids in
// the same order, and the value callbacks switch on them.
const XPanelControl kControls[] = {
    {kControlUvMap, "UV Map", "sPresetText"},
    {kControlSelect, "Select", "iChoice"},
    {kControlUndoSelection, "Undo Selection", "vButton"},
    {kControlAdvanceEdge, "Advance Edge", "vButton"},
    {kControlHideHandle, "Hide Handle", "iBoolean"},
    {kControlIgnoreBackface, "Ignore Backface", "iBoolean"},
    {kControlAdvanceThreshold, "Advance Threshold Angle", "angle"},
    {kControlEdgeData, "Edge Data", "sFileName"},
    {kControlSaveEdge, "Save Edge", "vButton"},
    {kControlLoadEdge, "Load Edge", "vButton"},
    {kControlAtlasFromSurface, "Make Atlas from Surface", "vButton"},
    {kControlAtlasFromUv, "Make Atlas from UV", "vButton"},
    {kControlMakeAtlas, "Make Atlas", "vButton"},
    {kControlDivideBySurface, "Divide by Surface", "iBoolean"},
    {kControlCheckLimit, "Check Limit", "percent"},
    {kControlErrorLimit, "Error Limit", "float"},
    {kControlMakeUv, "Make UV", "vButton"},
    {kControlMakeUvFast, "Make UV Fast", "vButton"},
    {kControlApproximation, "Approximation", "percent"},
    {kControlBoundaryWeight, "Boundary Preservation Weight", "float"},
    {kControlRelaxation, "Relaxation Iteration", "integer"},
    {kControlSpecifyBoundary, "Specify Boundary", "iPopChoice"},
    {kControlFillHole, "Fill Hole", "iBoolean"},
    {0, nullptr, nullptr},
};

// Value types as the host reads them; "Hide Handle" and "Ignore Backface" name none although the
// callbacks serve them (the host takes the layout from the control's kind).
const XPanelDataItem kDataItems[] = {
    {kControlUvMap, nullptr, "string"},
    {kControlSelect, nullptr, "integer"},
    {kControlUndoSelection, nullptr, nullptr},
    {kControlAdvanceEdge, nullptr, nullptr},
    {kControlHideHandle, nullptr, nullptr},
    {kControlIgnoreBackface, nullptr, nullptr},
    {kControlAdvanceThreshold, nullptr, "angle"},
    {kControlEdgeData, nullptr, "string"},
    {kControlSaveEdge, nullptr, nullptr},
    {kControlLoadEdge, nullptr, nullptr},
    {kControlAtlasFromSurface, nullptr, nullptr},
    {kControlAtlasFromUv, nullptr, nullptr},
    {kControlMakeAtlas, nullptr, nullptr},
    {kControlDivideBySurface, nullptr, "integer"},
    {kControlCheckLimit, nullptr, "percent"},
    {kControlErrorLimit, nullptr, "float"},
    {kControlMakeUv, nullptr, nullptr},
    {kControlMakeUvFast, nullptr, nullptr},
    {kControlApproximation, nullptr, "percent"},
    {kControlBoundaryWeight, nullptr, "float"},
    {kControlRelaxation, nullptr, "integer"},
    {kControlSpecifyBoundary, nullptr, "integer"},
    {kControlFillHole, nullptr, "integer"},
    {0, nullptr, nullptr},
};

SeamToolInstance& toolOf(void* instance) { return *static_cast<SeamToolInstance*>(instance); }

// The instance a button's panel was made for (the user data of "UV Map"), or null.
SeamToolInstance* panelInstance(XPanelId panel) {
  if (g_xpanels == nullptr || panel == nullptr) return nullptr;
  // Button callbacks receive only the panel, so the instance is recovered from the data
  // seamToolPanel attached to the "UV Map" control.
  return static_cast<SeamToolInstance*>(g_xpanels->getData(panel, kControlUvMap));
}

// Save Edge, Load Edge and any other id give kActionNone, which actionButton ignores; those two
// buttons have their own callbacks.
int32_t actionOfButton(uint32_t controlId) {
  switch (controlId) {
    case kControlUndoSelection: return kUndoSelection;
    case kControlAdvanceEdge: return kAdvanceEdge;
    case kControlAtlasFromSurface: return kSeamsFromSurfaces;
    case kControlAtlasFromUv: return kMakeAtlasFromUv;
    case kControlMakeAtlas: return kMakeAtlas;
    case kControlMakeUv: return kMakeUv;
    case kControlMakeUvFast: return kMakeUvFast;
    default: return kActionNone;
  }
}

void actionButton(XPanelId panel, uint32_t controlId) {
  SeamToolInstance* tool = panelInstance(panel);
  const int32_t action = actionOfButton(controlId);
  if (tool == nullptr || action == kActionNone) return;
  // A newer press replaces an action that has not been built yet, and buildRequest makes the next
  // test callback ask for a build.
  tool->pendingAction = action;
  tool->wireDirty = 1;
  tool->buildRequest = kToolTestBuild;
}

// Popup callbacks for "UV Map": the host's UV map count and the name at an index, or nothing
// without the service.
int32_t uvMapCount(void*) { return g_sceneObjects != nullptr ? g_sceneObjects->mapCount(kMapTypeUv) : 0; }

const char* uvMapName(void*, int32_t index) {
  return g_sceneObjects != nullptr ? g_sceneObjects->mapName(kMapTypeUv, index) : nullptr;
}

// The "Specify Boundary" items from the mesh's point selection sets; the earlier choice is found
// again by its name.
void refreshSelectionSets(SeamToolInstance& tool) {
  tool.selectionSetNames.clear();
  const int32_t count = g_sceneObjects != nullptr ? g_sceneObjects->mapCount(kMapTypePick) : 0;
  for (int32_t i = 0; i < count; ++i) {
    const char* name = g_sceneObjects->mapName(kMapTypePick, i);
    tool.selectionSetNames.emplace_back(name != nullptr ? name : "");
  }
  tool.selectionSetItems.clear();
  tool.selectionSetItems.push_back("(none)");
  // Pointers are taken only after every name is added, since growing selectionSetNames could move
  // the strings they point into.
  for (const std::string& name : tool.selectionSetNames) tool.selectionSetItems.push_back(name.c_str());
  // The null entry ends the list for the host.
  tool.selectionSetItems.push_back(nullptr);
  // Example: with sets "A" and "B" and boundaryName "B", the items are "(none)", "A", "B" and
  // boundaryIndex becomes 2. If no set has that name, the index stays 0 while boundaryName is
  // kept.
  tool.boundaryIndex = 0;
  if (tool.boundaryName.empty()) return;
  for (size_t i = 0; i < tool.selectionSetNames.size(); ++i) {
    if (tool.selectionSetNames[i] == tool.boundaryName) {
      tool.boundaryIndex = int32_t(i + 1);
      break;
    }
  }
}

XPanelHint word(uintptr_t value) { return xpanelHintWord(value); }

}  // namespace

void setPanelServices(const XPanelService* xpanels, const SceneObjectsService* sceneObjects) {
  g_xpanels = xpanels;
  g_sceneObjects = sceneObjects;
}

XPanelId seamToolPanel(void* instance) {
  if (g_xpanels == nullptr) return nullptr;
  SeamToolInstance& tool = toolOf(instance);
  try {
    // The items must exist before the hints below take selectionSetItems.data().
    refreshSelectionSets(tool);
  } catch (const std::bad_alloc&) {
    host::showMessageBox("Memory exhausted");
    return nullptr;
  }
  XPanelId panel = g_xpanels->create(kXPanelTypeView, kControls);
  if (panel == nullptr) return nullptr;
  // Each hint group starts with a tag and a control id (0 for the title), followed by that tag's
  // words; the final lone 0 ends the array.
  const XPanelHint hints[] = {
      word(kXPanelHintTitle), word(0), xpanelHintText("seamtool"), word(0),
      word(kXPanelHintPopup), word(kControlUvMap), xpanelHintFunction(&uvMapCount), xpanelHintFunction(&uvMapName),
      word(kXPanelHintItems), word(kControlSelect), xpanelHintItems(kSelectItems), word(0),
      word(kXPanelHintButton), word(kControlUndoSelection), xpanelHintFunction(&actionButton),
      word(kXPanelHintButton), word(kControlAdvanceEdge), xpanelHintFunction(&actionButton),
      word(kXPanelHintButton), word(kControlSaveEdge), xpanelHintFunction(&saveEdgeButton),
      word(kXPanelHintButton), word(kControlLoadEdge), xpanelHintFunction(&loadEdgeButton),
      word(kXPanelHintGroupEnd), word(kControlLoadEdge), word(0),
      word(kXPanelHintButton), word(kControlAtlasFromSurface), xpanelHintFunction(&actionButton),
      word(kXPanelHintButton), word(kControlAtlasFromUv), xpanelHintFunction(&actionButton),
      word(kXPanelHintButton), word(kControlMakeAtlas), xpanelHintFunction(&actionButton),
      word(kXPanelHintGroupEnd), word(kControlErrorLimit), word(0),
      word(kXPanelHintButton), word(kControlMakeUv), xpanelHintFunction(&actionButton),
      word(kXPanelHintButton), word(kControlMakeUvFast), xpanelHintFunction(&actionButton),
      word(kXPanelHintItems), word(kControlSpecifyBoundary), xpanelHintItems(tool.selectionSetItems.data()), word(0),
      word(0),
  };
  g_xpanels->describe(panel, kDataItems, &panelValue, &setPanelValue);
  g_xpanels->hint(panel, hints);
  // The same pointer goes to the value callbacks as the panel instance and into the "UV Map" data
  // for the button callbacks, which get only the panel.
  g_xpanels->setInstance(panel, instance);
  g_xpanels->setData(panel, kControlUvMap, instance);
  return panel;
}

// Returns the address of the field the host reads for that control (the array itself for text
// fields); buttons and unknown ids give null.
void* panelValue(void* instance, uint32_t controlId) {
  SeamToolInstance& tool = toolOf(instance);
  switch (controlId) {
    case kControlUvMap: return tool.uvMapName;
    case kControlSelect: return &tool.selectMode;
    case kControlHideHandle: return &tool.hideHandle;
    case kControlIgnoreBackface: return &tool.ignoreBackface;
    case kControlAdvanceThreshold: return &tool.advanceThreshold;
    case kControlEdgeData: return tool.edgeDataPath;
    case kControlDivideBySurface: return &tool.divideBySurface;
    case kControlCheckLimit: return &tool.checkLimit;
    case kControlErrorLimit: return &tool.errorLimit;
    case kControlApproximation: return &tool.approximation;
    case kControlBoundaryWeight: return &tool.boundaryWeight;
    case kControlRelaxation: return &tool.relaxationIteration;
    case kControlSpecifyBoundary: return &tool.boundaryIndex;
    case kControlFillHole: return &tool.fillHole;
    default: return nullptr;
  }
}

int32_t setPanelValue(void* instance, uint32_t controlId, const void* value) {
  SeamToolInstance& tool = toolOf(instance);
  // Integer controls take the value as an int32_t, which is 0 when the value is null.
  const int32_t integer = value != nullptr ? *static_cast<const int32_t*>(value) : 0;
  switch (controlId) {
    case kControlUvMap:
      // Text values are copied into the fixed kTextField buffers.
      host::copyText(tool.uvMapName, kTextField, static_cast<const char*>(value));
      return 2;
    case kControlEdgeData:
      host::copyText(tool.edgeDataPath, kTextField, static_cast<const char*>(value));
      return 2;
    case kControlSelect:
      tool.selectMode = integer;
      // Select and Hide Handle change what the wire drawing shows, so it is marked out of date.
      tool.wireDirty = 1;
      return 2;
    case kControlHideHandle:
      tool.hideHandle = integer;
      tool.wireDirty = 1;
      return 2;
    case kControlIgnoreBackface: tool.ignoreBackface = integer; return 2;
    case kControlDivideBySurface: tool.divideBySurface = integer; return 2;
    case kControlRelaxation: tool.relaxationIteration = integer; return 2;
    case kControlFillHole: tool.fillHole = integer; return 2;
    case kControlAdvanceThreshold: {
      // Clamped to [0, pi]; not a number counts as 0.
      const double angle = *static_cast<const double*>(value);
      // Example: 4.0 becomes pi (about 3.14159) and -0.5 becomes 0.
      tool.advanceThreshold = angle > mathlib::kPi ? mathlib::kPi : (angle > 0.0 ? angle : 0.0);
      return 2;
    }
    case kControlCheckLimit: tool.checkLimit = *static_cast<const double*>(value); return 2;
    case kControlErrorLimit: tool.errorLimit = *static_cast<const double*>(value); return 2;
    case kControlApproximation: tool.approximation = *static_cast<const double*>(value); return 2;
    case kControlBoundaryWeight: tool.boundaryWeight = *static_cast<const double*>(value); return 2;
    case kControlSpecifyBoundary:
      // An index outside the items, negative ones included, chooses "(none)".
      if (integer >= 1 && size_t(integer) <= tool.selectionSetNames.size()) {
        tool.boundaryIndex = integer;
        // The name is kept so that refreshSelectionSets can find the same set after the list
        // changes; with sets "A" and "B", integer 2 stores "B".
        tool.boundaryName = tool.selectionSetNames[size_t(integer) - 1];
      } else {
        tool.boundaryIndex = 0;
        tool.boundaryName.clear();
      }
      return 2;
    default:
      // 0 for controls that are not stored here, including every button.
      return 0;
  }
}

void saveEdgeButton(XPanelId panel, uint32_t) {
  SeamToolInstance* tool = panelInstance(panel);
  if (tool == nullptr) return;
  try {
    // The path is copied out of the fixed buffer, and the save's result, success or not, is
    // reported through the message service.
    const std::string path = tool->edgeDataPath;
    seams::showEdgeDataMessage(tool->messages, seams::saveEdgeData(tool->selectedEdges, path), path);
  } catch (const std::bad_alloc&) {
    host::showMessageBox("Memory exhausted");
  }
}

void loadEdgeButton(XPanelId panel, uint32_t) {
  SeamToolInstance* tool = panelInstance(panel);
  if (tool == nullptr) return;
  try {
    const std::string path = tool->edgeDataPath;
    const seams::EdgeDataResult result = seams::loadEdgeData(path, tool->pendingEdges);
    // Any outcome other than CannotLoad schedules matching, so the loaded edges reach the
    // selection only in the next build, matched against that build's point ids.
    if (result.outcome != seams::EdgeDataOutcome::CannotLoad) {
      tool->pendingAction = kMatchLoadedEdges;
      tool->wireDirty = 1;
      tool->buildRequest = kToolTestBuild;
    }
    seams::showEdgeDataMessage(tool->messages, result, path);
  } catch (const std::bad_alloc&) {
    host::showMessageBox("Memory exhausted");
  }
}

}  // namespace seamtool
