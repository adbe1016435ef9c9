// seamsplitter: splits points along the seams of a UV map, layer by layer over the foreground
// layers, so every UV island that holds a selected polygon gets points of its own.
#include <cstdint>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "host/host_api.h"
#include "host/scan_callbacks.h"
#include "hostwrap/host_commands.h"
#include "hostwrap/host_state.h"
#include "plugins/seamsplitter/seam_split.h"
#include "uvcharts/command_edit.h"
#include "uvcharts/command_services.h"
#include "uvcharts/uv_map_access.h"

namespace seamsplitter {

namespace {

// The selected polygons of the foreground layers, in an edit of their own. Returns 0, 3 when no
// edit could be begun, or the scan's error code.
int32_t collectSelectedPolygons(CommandLocal* command, std::unordered_set<PolygonId>& selected) {
  return uvcharts::runInEdit(command, kEditScopeUser, [&](EditOperation* edit, int32_t& editError) {
    std::vector<PolygonId> polygonIds;
    editError = edit->scanPolygons(edit->state, host::collectPolygonId, &polygonIds, kScanForegroundLayers);
    if (editError != 0) return editError;
    for (PolygonId id : polygonIds) {
      const PolygonInfo* info = edit->polygonInfo(edit->state, id);
      if (info != nullptr && (info->flags & kInfoSelected) != 0) selected.insert(id);
    }
    return int32_t(kActivateOk);
  });
}

std::string layerText(const StateQueryService* stateQuery, int32_t kind) {
  const char* text = stateQuery->layerList(kind, stateQuery->objectName());
  return text != nullptr ? text : "";
}

int32_t splitSeams(GlobalLookup global, CommandLocal* command, const uvcharts::CommandServices& services) {
  std::string mapName;
  if (!uvcharts::chooseUvMapName(services.stateQuery, services.sceneObjects, services.messages, mapName))
    return kActivateOk;
  std::unordered_set<PolygonId> selected;
  if (const int32_t result = collectSelectedPolygons(command, selected)) return result;
  const std::string foreground = layerText(services.stateQuery, kLayersForeground);
  const std::string background = layerText(services.stateQuery, kLayersBackground);
  if (hostwrap::initHostState(global, command) == nullptr) return kActivateMissingService;
  // The user's layers come back also when a layer failed.
  auto restoreLayers = [&] {
    hostwrap::runSetLayerCommand(foreground.c_str());
    hostwrap::runSetBLayerCommand(background.c_str());
    hostwrap::finishHostState();
  };
  int32_t result = kActivateOk;
  try {
    std::istringstream layers(foreground);
    for (std::string layer; result == kActivateOk && layers >> layer;) {
      hostwrap::runSetLayerCommand(layer.c_str());
      result = splitLayerSeams(command, services.sceneObjects, mapName, selected);
    }
  } catch (...) {
    restoreLayers();
    throw;
  }
  restoreLayers();
  return result;
}

int32_t activateSeamSplitter(int32_t version, GlobalLookup global, void* local, void* /*serverData*/) {
  if (version != kCommandInterfaceVersion) return kActivateBadVersion;
  uvcharts::CommandServices services;   // "LWPanelServices" is required, though no panel is shown
  if (!uvcharts::fetchCommandServices(global, true, services)) return kActivateMissingService;
  try {
    return splitSeams(global, static_cast<CommandLocal*>(local), services);
  } catch (...) {
    // Nothing may unwind into the host; the layer being split was ended with an error.
    return kActivateFailed;
  }
}

void* startSeamSplitter() { return HOST_MODULE_STARTUP_VALUE; }
void shutDownSeamSplitter(void*) {}

ServerEntry servers[] = {
    {kClassCommandSequence, "seamsplitter", activateSeamSplitter, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

}  // namespace seamsplitter

HOST_MODULE_RECORD = {kModuleSyncWord,    kModuleRecordVersion,          kModuleMachineCode,
                      seamsplitter::startSeamSplitter, seamsplitter::shutDownSeamSplitter, seamsplitter::servers};
