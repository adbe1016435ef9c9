#include "plugins/unfolder/unfolder_command.h"

#include <cstring>
#include <exception>
#include <new>
#include <set>
#include <utility>
#include <vector>

#include "host/edit_guard.h"
#include "host/report.h"
#include "host/scan_callbacks.h"
#include "mathlib/diagnostics.h"
#include "mathlib/random.h"
#include "mathlib/strings.h"
#include "mathlib/vectorn.h"
#include "plugins/unfolder/edge_seams.h"
#include "plugins/unfolder/unfolder_options.h"
#include "plugins/unfolder/unfolder_panel.h"
#include "uvcore/atlas/atlas_driver.h"
#include "uvcore/mesh/mesh_import.h"

namespace unfolder {

namespace {

constexpr double kPackingGap = 0.01;

// The global services one run needs, in the order they are fetched.
struct Services {
  const MessageService* messages = nullptr;
  const SceneObjectsService* sceneObjects = nullptr;
  const StateQueryService* stateQuery = nullptr;
  const MonitorService* monitor = nullptr;
  PanelService* panels = nullptr;
};

bool fetchServices(GlobalLookup global, Services& services) {
  services.messages = static_cast<const MessageService*>(global(kServiceMessages, 0));
  if (services.messages == nullptr) return false;
  services.sceneObjects = static_cast<const SceneObjectsService*>(global(kServiceSceneObjects, 0));
  if (services.sceneObjects == nullptr) return false;
  services.stateQuery = static_cast<const StateQueryService*>(global(kServiceStateQuery, 0));
  if (services.stateQuery == nullptr) return false;
  services.monitor = static_cast<const MonitorService*>(global(kServiceMonitor, 0));
  if (services.monitor == nullptr) return false;
  services.panels = static_cast<PanelService*>(global(kServicePanels, 0));
  return services.panels != nullptr;
}

// The working data of one run, freed when the run ends.
struct RunData {
  std::vector<PointId> pointIds;
  std::vector<PolygonId> polygonIds;
  uvcore::PolygonIdSet selectedPolygonIds;
  atlas::PointIdSet selectedPointIds;
  uvcore::PointList points;
  uvcore::PointIndex pointIndex;
  uvcore::PolygonStorage polygonStorage;
  uvcore::PolygonList polygons;
  uvcore::SurfaceNameSet surfaceNames;
  std::set<int> boundaryPoints;
  uvcore::VertexAdjacency seams;
};

void collectSelections(EditOperation* op, RunData& run) {
  // Gathered first, then sorted once into the set.
  std::vector<PolygonId> selected;
  for (PolygonId id : run.polygonIds) {
    const PolygonInfo* info = op->polygonInfo(op->state, id);
    if (info != nullptr && (info->flags & kInfoSelected) != 0) selected.push_back(id);
  }
  // No polygon selected: the whole mesh is worked on.
  if (selected.empty())
    run.selectedPolygonIds = uvcore::PolygonIdSet(run.polygonIds.begin(), run.polygonIds.end());
  else
    run.selectedPolygonIds = uvcore::PolygonIdSet(std::move(selected));
  for (PointId id : run.pointIds) {
    const PointInfo* info = op->pointInfo(op->state, id);
    if (info != nullptr && (info->flags & kInfoSelected) != 0) run.selectedPointIds.insert(id);
  }
}

// The vertices of the points in the "PICK" set `setName`.
void collectBoundaryPoints(EditOperation* op, const std::string& setName, RunData& run) {
  if (setName.empty()) return;
  op->selectMap(op->state, nullptr, kMapTypePick, setName.c_str());
  float value[4] = {0.0f, 0.0f, 0.0f, 0.0f};   // a set has no values; the read only answers membership
  for (size_t i = 0; i < run.points.size(); ++i) {
    // Indices arrive ascending: each insert lands at the end.
    if (op->readPointValue(op->state, run.points[i].hostId, value) != 0) {
      run.boundaryPoints.insert(run.boundaryPoints.end(), int(i));
    }
  }
}

void showError(const MessageService* messages, const char* text, const char* detail) {
  if (messages != nullptr) messages->error(text, detail);
}

// Everything after the panel: one mesh edit from begin to end. Returns the activation result.
int32_t runMeshEdit(CommandLocal* local, const Services& services, const UnfolderOptions& options,
                    const std::string& selectCommand) {
  EditOperation* op = local->beginEdit(0, 0, kEditScopeAll);
  if (op == nullptr) return kActivateFailed;
  int32_t editResult = kEditOk;
  host::EditOperationGuard guard(op, &editResult, 0);

  bool driverFailed = false;
  try {
    RunData run;
    editResult = op->scanPoints(op->state, &host::collectPointId, &run.pointIds, kScanForegroundLayers);
    if (editResult == kEditOk) {
      editResult = op->scanPolygons(op->state, &host::collectPolygonId, &run.polygonIds, kScanForegroundLayers);
    }
    if (editResult != kEditOk) return kActivateOk;   // the guard hands the host's code to the end

    collectSelections(op, run);
    uvcore::importHostMesh(op, run.points, run.polygonStorage, run.polygons, run.pointIndex, run.surfaceNames,
                           run.pointIds, run.polygonIds, run.selectedPolygonIds);
    run.pointIndex.clear();  // only the import looks points up by host identifier
    collectBoundaryPoints(op, options.boundarySetName, run);

    if (options.separateEdge != 0 && !readEdgeSeams(op, run.pointIds, options.edgeDataPath, run.seams)) {
      showError(services.messages, "cannot open file", options.edgeDataPath);
      return kActivateOk;
    }
    // The scan lists are read for the last time above: they do not stay through the flattening,
    // the run's largest use of memory.
    std::vector<PointId>().swap(run.pointIds);
    std::vector<PolygonId>().swap(run.polygonIds);

    try {
      atlas::buildUvAtlas(services.monitor, services.messages, op, run.points, run.polygons, run.selectedPolygonIds,
                          run.boundaryPoints, options.fillHole, options.uvMapName, options.makeFast,
                          options.divideBySurface, run.seams, run.selectedPointIds, options.remakeExistingUv,
                          options.approximationPercent / 100.0, options.boundaryPreservationWeight,
                          options.relaxationIteration, kPackingGap);
    } catch (const std::bad_alloc&) {
      // The map may be half written: none of it is kept, and the map is not selected.
      host::showMessageBox("Memory exhausted");
      driverFailed = true;
    }
  } catch (const std::bad_alloc&) {
    host::showMessageBox("Memory exhausted");
    editResult = kEditFailed;
    return kActivateFailed;
  } catch (const std::exception& error) {
    editResult = kEditFailed;
    guard.finish();
    showError(services.messages, "unfolder failed", error.what());
    return kActivateFailed;
  } catch (...) {
    editResult = kEditFailed;
    guard.finish();
    showError(services.messages, "unfolder failed", nullptr);
    return kActivateFailed;
  }

  if (driverFailed) {
    editResult = kEditFailed;
    guard.finish();
    host::diagnosticStream().close();
    return kActivateOk;
  }
  guard.finish();
  local->evaluate(local->data, selectCommand.c_str());
  host::diagnosticStream().close();
  return kActivateOk;
}

int32_t runUnfolder(int32_t version, GlobalLookup global, void* local) {
  mathlib::seedRandom();
  mathlib::setPrintHorizontal();
  if (version != kCommandInterfaceVersion) return kActivateBadVersion;
  Services services;
  if (global == nullptr || !fetchServices(global, services)) return kActivateMissingService;

  UnfolderOptions& options = moduleOptions();
  const PanelOutcome outcome =
      runOptionsPanel(services.panels, services.sceneObjects, services.stateQuery, services.messages, options);
  if (outcome == PanelOutcome::NoPanel) return kActivateFailed;
  if (outcome == PanelOutcome::Cancelled) return kActivateOk;
  if (local == nullptr) return kActivateFailed;
  // A map the host could not be asked to show is not written either: the map the user sees
  // afterwards is always the one this run wrote.
  const std::string selectCommand = selectMapCommandText(options.uvMapName);
  if (selectCommand.empty()) {
    showError(services.messages, "Invalid UV map name",
              "A UV map name may not hold a double quote or a control character, nor be longer than 493 characters");
    return kActivateOk;
  }
  return runMeshEdit(static_cast<CommandLocal*>(local), services, options, selectCommand);
}

}  // namespace

std::string selectMapCommandText(const char* uvMapName) {
  static const char kPrefix[] = "SELECTVMAP TXUV \"";
  const std::size_t length = std::strlen(uvMapName);
  // Prefix, name and closing quote must fit the host's 511 characters whole.
  if (length + (sizeof kPrefix - 1) + 1 > 511) return std::string();
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(uvMapName[i]);
    if (c == '"' || c < 0x20 || c == 0x7f) return std::string();
  }
  // The name is an argument, never part of the format.
  return mathlib::formatString("SELECTVMAP TXUV \"%s\"", uvMapName);
}

int32_t activateUnfolder(int32_t version, GlobalLookup global, void* local, void* /*serverData*/) {
  // Inside a host the library's developer lines join the module's others on standard output,
  // which the host does not show.
  const mathlib::DiagnosticSinkScope developerLines(&mathlib::writeToStandardOutput);
  // Nothing may unwind into the host's caller.
  try {
    return runUnfolder(version, global, local);
  } catch (const std::bad_alloc&) {
    host::showMessageBox("Memory exhausted");
  } catch (const std::exception& error) {
    if (global != nullptr) {
      showError(static_cast<const MessageService*>(global(kServiceMessages, 0)), "unfolder failed", error.what());
    }
  } catch (...) {
    if (global != nullptr) {
      showError(static_cast<const MessageService*>(global(kServiceMessages, 0)), "unfolder failed", nullptr);
    }
  }
  return kActivateFailed;
}

}  // namespace unfolder
