// pathleveler: lays the UVs of a path of selected points on a straight line, chart by chart, then
// selects every point it moved.
#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/host_api.h"
#include "mathlib/diagnostics.h"
#include "plugins/pathleveler/path_leveling.h"
#include "uvcharts/command_edit.h"
#include "host/panel_values.h"
#include "uvcharts/command_panel.h"
#include "uvcharts/command_services.h"
#include "uvcharts/uv_corner_mesh.h"
#include "uvcharts/uv_map_access.h"

namespace pathleveler {

namespace {

// The options keep their values between runs while the module is loaded.
LevelOptions& storedOptions() {
  // One LevelOptions object serves every activation; askOptions writes the choices it reads back
  // into it, so the next panel opens with them.
  static LevelOptions options;
  return options;
}

// The items are listed in the order of the enum values 0, 1 and 2, so a list index converts
// straight to Direction, ShortestPath or Interval; nullptr ends each list.
const char* const kDirectionItems[] = {"U", "V", "End Points", nullptr};
const char* const kShortestPathItems[] = {"No", "Yes", "Only Boundary", nullptr};
const char* const kIntervalItems[] = {"UV Distance", "3D Distance", "UV Projection", nullptr};

enum class PanelAnswer { Confirmed, Cancelled, NoPanel };

// Returns NoPanel when the panel or any of its three controls cannot be made, and Cancelled when
// open returns 0 or result is 0; otherwise it returns Confirmed. The values read back are written
// into `options` before result is checked.
PanelAnswer askOptions(PanelService* panels, LevelOptions& options) {
  uvcharts::CommandPanel panel(panels, "pathleveler");
  if (!panel.valid()) return PanelAnswer::NoPanel;
  auto addChoice = [&](const char* label, const char* const* items, int32_t value) {
    ControlDescription description{};
    description.type = kControlList;
    description.list.items = items;
    description.list.flag = 1;
    PanelControl* control = panel.add("ChoiceControl", description, label);
    if (control != nullptr) host::setIntegerValue(control, kControlValue, value);
    return control;
  };
  PanelControl* direction = addChoice("Direction", kDirectionItems, int32_t(options.direction));
  PanelControl* shortest = addChoice("Use The Shortest Path", kShortestPathItems, int32_t(options.shortestPath));
  PanelControl* interval = addChoice("Interval", kIntervalItems, int32_t(options.interval));
  if (!direction || !shortest || !interval) return PanelAnswer::NoPanel;
  if (panel.open() == 0) return PanelAnswer::Cancelled;
  // A value outside the items keeps the stored choice.
  auto choice = [](PanelControl* control, int32_t current) {
    const int32_t value = host::integerValue(control, kControlValue);
    // For example, a returned 2 becomes "End Points" or "Only Boundary", while -1 or 3 keeps
    // `current`.
    return value >= 0 && value <= 2 ? value : current;
  };
  options.direction = Direction(choice(direction, int32_t(options.direction)));
  options.shortestPath = ShortestPath(choice(shortest, int32_t(options.shortestPath)));
  options.interval = Interval(choice(interval, int32_t(options.interval)));
  return panel.result() != 0 ? PanelAnswer::Confirmed : PanelAnswer::Cancelled;
}

// The first edit: levels every chart; the moved points are collected. Returns the activation result.
int32_t levelCharts(EditOperation* edit, int32_t& editError, const uvcharts::CommandServices& services,
                    const std::string& mapName, const LevelOptions& options, std::set<PointId>& moved) {
  // The UV map is selected before the mesh is built, because buildUvCornerMesh and levelChart read
  // the UVs through it.
  edit->selectMap(edit->state, nullptr, kMapTypeUv, mapName.c_str());
  std::vector<PointId> pointIds;
  std::vector<PolygonId> polygonIds;
  editError = uvcharts::scanPrimaryLayer(edit, pointIds, polygonIds);
  if (editError != 0) return editError;
  std::unordered_map<PointId, int32_t> scanIndex;
  // For example, a point listed at indices 3 and 7 maps to 7.
  for (size_t i = 0; i < pointIds.size(); ++i) scanIndex[pointIds[i]] = int32_t(i);   // a later duplicate wins

  const uvcharts::UvCornerMesh mesh = uvcharts::buildUvCornerMesh(edit, polygonIds);
  std::vector<int32_t> scanIndexOfCorner(mesh.corners.size());
  for (size_t c = 0; c < mesh.corners.size(); ++c) {
    auto found = scanIndex.find(mesh.corners[c].point);
    // A corner whose point was not scanned gets pointIds.size(), so it sorts after every scanned
    // point in selectedCorners.
    scanIndexOfCorner[c] = found != scanIndex.end() ? found->second : int32_t(pointIds.size());
  }
  // One graph serves every chart; with "Only Boundary" the bridges can use only UV edges that a
  // single polygon has.
  const CornerGraph graph = buildCornerGraph(edit, mesh, options.shortestPath == ShortestPath::OnlyBoundary);
  for (uvcharts::UvChart& chart :
       uvcharts::findUvCharts(mesh, uvcharts::ChartJoin::SharedEdge, uvcharts::FloodOrder::LastInFirstOut)) {
    // Ascending polygon order fixes the order in which selectedCorners gathers corners, so corners
    // with equal scan indices keep the same order whatever the flood order.
    std::sort(chart.polygons.begin(), chart.polygons.end());
    // A NotConnected chart adds one message and the loop goes on to the next chart; that chart's
    // UVs are not written.
    if (levelChart(edit, mesh, chart, graph, scanIndexOfCorner, options, mapName.c_str(), moved) ==
        ChartOutcome::NotConnected)
      services.messages->info("Selected points are not connected", nullptr);
  }
  return kActivateOk;
}

int32_t activatePathLeveler(int32_t version, GlobalLookup global, void* local, void* /*serverData*/) {
  if (version != kCommandInterfaceVersion) return kActivateBadVersion;
  // The math library's developer lines (a zero axis or path direction: "abs = 0") go with the
  // module's other developer output, which a host hides.
  const mathlib::DiagnosticSinkScope developerLines(&mathlib::writeToStandardOutput);
  uvcharts::CommandServices services;
  if (!uvcharts::fetchCommandServices(global, true, services)) return kActivateMissingService;
  std::string mapName;
  if (!uvcharts::chooseUvMapName(services.stateQuery, services.sceneObjects, services.messages, mapName))
    return kActivateOk;
  LevelOptions& options = storedOptions();
  const PanelAnswer answer = askOptions(services.panels, options);
  // Without a panel the command fails; a cancel ends it successfully with nothing edited.
  if (answer == PanelAnswer::NoPanel) return kActivateFailed;
  if (answer == PanelAnswer::Cancelled) return kActivateOk;

  CommandLocal* command = static_cast<CommandLocal*>(local);
  std::set<PointId> moved;
  // `moved` is captured by reference and filled inside the edit, then read only after runInEdit
  // returns.
  const int32_t result = uvcharts::runInEdit(command, kEditScopeAll, [&](EditOperation* edit, int32_t& editError) {
    return levelCharts(edit, editError, services, mapName, options, moved);
  });
  // When the levelling edit does not return kActivateOk, its result is passed on and no points are
  // selected.
  if (result != kActivateOk) return result;
  // The moved points become selected, in an edit that only selects points.
  EditOperation* selection = command->beginEdit(0, 0, kEditScopeAll | kEditScopeSelectionOnly);
  if (selection == nullptr) return kActivateFailed;
  // The std::set gives each moved point once, in ascending PointId order, even when several
  // corners of one point were written.
  for (PointId point : moved) selection->selectPoint(selection->state, point, 1);
  selection->end(selection->state, 0, 0);
  return kActivateOk;
}

void* startPathLeveler() { return HOST_MODULE_STARTUP_VALUE; }
void shutDownPathLeveler(void*) {}

ServerEntry servers[] = {
    {kClassCommandSequence, "pathleveler", activatePathLeveler, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

}  // namespace pathleveler

HOST_MODULE_RECORD = {kModuleSyncWord,    kModuleRecordVersion,          kModuleMachineCode,
                      pathleveler::startPathLeveler, pathleveler::shutDownPathLeveler, pathleveler::servers};
