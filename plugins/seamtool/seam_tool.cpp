/*
 * Wires the seam tool into the host. activateSeamTool checks the interface version and each
 * required service, then gives the panel code its services. It fills the tool local and the
 * callback table with functions that reach the window's SeamToolInstance through the void* the
 * host passes back. Activation leaves a pick-data rebuild pending and sets buildRequest, so the
 * host's next test call asks for a build. buildTool then runs runSeamToolBuild and clears the
 * request.
 */
#include "plugins/seamtool/seam_tool.h"

#include <new>

#include "host/panel_values.h"
#include "host/report.h"
#include "mathlib/diagnostics.h"
#include "mathlib/random.h"
#include "plugins/seamtool/seam_tool_build.h"
#include "plugins/seamtool/seam_tool_instance.h"
#include "plugins/seamtool/seam_tool_panel.h"
#include "plugins/seamtool/tool_events.h"

namespace seamtool {

namespace {

SeamToolInstance& toolOf(void* instance) { return *static_cast<SeamToolInstance*>(instance); }

// ---- callbacks without logic of their own

void closeTool(void*) { host::diagnosticStream().close(); }
const char* helpText(void*, ToolEvent*) { return ""; }
// Answers 3 while the wire drawing is out of date and 2 otherwise.
int32_t dirtyFlags(void* instance) { return toolOf(instance).wireDirty != 0 ? 3 : 2; }
int32_t startGesture(void*, ToolEvent*) { return 0; }
// The test callback: kToolTestBuild after activation or a panel request, and kToolTestNothing once
// buildTool or endTool has reset it.
int32_t testBuild(void* instance) { return toolOf(instance).buildRequest; }

const char* buildTool(void* instance, EditOperation* op) {
  SeamToolInstance& tool = toolOf(instance);
  // The flattening's developer lines go with the tool's other developer output, which a host hides.
  const mathlib::DiagnosticSinkScope developerLines(&mathlib::writeToStandardOutput);
  runSeamToolBuild(op, tool);
  // Cleared after the build, so the test callback stops asking until a button or activation sets
  // it again; the null return carries no error text.
  tool.buildRequest = kToolTestNothing;
  return nullptr;
}

void endTool(void* instance, int32_t) { toolOf(instance).buildRequest = kToolTestNothing; }

// The current "TXUV" map of the host, or "UV Texture".
void setUvMapName(SeamToolInstance& tool, const StateQueryService* stateQuery) {
  const uint32_t type = kMapTypeUv;
  const char* current = stateQuery->currentMap(1, &type);
  // kTextField is the size of uvMapName and is passed as the copy's limit.
  host::copyText(tool.uvMapName, kTextField, current != nullptr ? current : "UV Texture");
}

int32_t activate(int32_t version, GlobalLookup global, void* local) {
  // Seeded before any check, so even an activation that fails reseeds the generator.
  mathlib::seedRandom();
  if (version != kToolInterfaceVersion) return kActivateBadVersion;
  if (global == nullptr || local == nullptr) return kActivateMissingService;
  // Services are looked up in order, and the first missing one returns before the panel services
  // or any instance is touched.
  const auto* messages = static_cast<const MessageService*>(global(kServiceMessages, 0));
  if (messages == nullptr) return kActivateMissingService;
  const auto* xpanels = static_cast<const XPanelService*>(global(kServiceXPanel, 0));
  if (xpanels == nullptr) return kActivateMissingService;
  const auto* sceneObjects = static_cast<const SceneObjectsService*>(global(kServiceSceneObjects, 0));
  if (sceneObjects == nullptr) return kActivateMissingService;
  const auto* stateQuery = static_cast<const StateQueryService*>(global(kServiceStateQuery, 0));
  if (stateQuery == nullptr) return kActivateMissingService;
  const auto* monitor = static_cast<const MonitorService*>(global(kServiceMonitor, 0));
  if (monitor == nullptr) return kActivateMissingService;
  // The panel and list callbacks read these file-level pointers, so they are set before the panel
  // callback is installed below.
  setPanelServices(xpanels, sceneObjects);

  // One instance per window handle; without the display service the handle is 0, and every such
  // window shares that instance.
  SeamToolInstance& tool = instanceForWindow(hostWindowHandle(global));
  ToolLocal& toolLocal = *static_cast<ToolLocal*>(local);
  toolLocal.instance = &tool;
  toolLocal.test = &testBuild;
  toolLocal.build = &buildTool;
  toolLocal.end = &endTool;
  // The callback table may be absent; the test, build and end callbacks above are set either way.
  if (ToolCallbacks* callbacks = toolLocal.callbacks) {
    callbacks->close = &closeTool;
    callbacks->draw = &drawWire;
    callbacks->help = &helpText;
    callbacks->dirty = &dirtyFlags;
    callbacks->handleCount = &handleCount;
    callbacks->handlePosition = &handlePosition;
    callbacks->start = &startGesture;
    callbacks->adjust = &adjustHandle;
    callbacks->mouseDown = &mouseDown;
    callbacks->mouseMove = &mouseMove;
    callbacks->event = &hostEvent;
    callbacks->panel = &seamToolPanel;   // mouse up stays as the host gave it
  }
  tool.messages = messages;
  tool.monitorFuncs = monitor;
  // The first build after activation makes pick data for the mesh as it is then.
  tool.pendingAction = kRebuildPickData;
  tool.buildRequest = kToolTestBuild;
  // Options, pick data and loaded edges stay; only the selection state is cleared.
  tool.resetSelection();
  setUvMapName(tool, stateQuery);
  return kActivateOk;
}

}  // namespace

int32_t hostWindowHandle(GlobalLookup global) {
  const auto* display = static_cast<const HostDisplayInfo*>(global(kServiceDisplayInfo, 0));
  return display != nullptr ? display->window : 0;
}

// Only bad_alloc is caught here; every other failure of activate comes back as its return code.
int32_t activateSeamTool(int32_t version, GlobalLookup global, void* local, void* /*serverData*/) {
  try {
    return activate(version, global, local);
  } catch (const std::bad_alloc&) {
    host::showMessageBox("Memory exhausted");
  }
  // Reached only after running out of memory.
  return kActivateFailed;
}

}  // namespace seamtool
