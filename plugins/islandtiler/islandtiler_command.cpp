#include "plugins/islandtiler/islandtiler_command.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "host/scan_callbacks.h"
#include "hostwrap/argument_list.h"
#include "hostwrap/host_polygon_triangulation.h"
#include "mathlib/diagnostics.h"
#include "mathlib/geometry.h"
#include "plugins/islandtiler/chart_packing.h"
#include "uvcharts/command_edit.h"
#include "host/panel_values.h"
#include "uvcharts/command_panel.h"
#include "uvcharts/command_services.h"
#include "uvcharts/uv_corner_mesh.h"
#include "uvcharts/uv_map_access.h"

namespace islandtiler {

namespace {

using mathlib::Vector2;
using mathlib::Vector3;

// The five values of the argument text, popped straight into the options; false at the first
// missing value (those popped before keep their new values).
bool readArguments(const char* text, std::string& mapName, TilerOptions& options) {
  std::vector<std::string> tokens;
  hostwrap::tokenizeArguments(tokens, text);
  hostwrap::ArgumentList arguments(tokens);
  return arguments.popString(mapName) && arguments.popValue(options.adjustScaling) &&
         arguments.popValue(options.gapSize) && arguments.popValue(options.rotateChart) &&
         arguments.popValue(options.optimizeScaling);
}

enum class PanelAnswer { Confirmed, Cancelled, NoPanel };

PanelAnswer askOptions(PanelService* panels, TilerOptions& options) {
  uvcharts::CommandPanel panel(panels, "islandtiler");
  if (!panel.valid()) return PanelAnswer::NoPanel;
  ControlDescription boolean{};
  boolean.type = kControlBoolean;
  ControlDescription floating{};
  floating.type = kControlFloat;
  PanelControl* adjust = panel.add("BoolControl", boolean, "Adjust Scaling to 3D Mesh");
  PanelControl* gap = panel.add("FloatControl", floating, "Gap Size");
  PanelControl* rotate = panel.add("BoolControl", boolean, "Rotate Chart");
  PanelControl* optimize = panel.add("BoolControl", boolean, "Optimize Scaling");
  if (!adjust || !gap || !rotate || !optimize) return PanelAnswer::NoPanel;
  host::setIntegerValue(adjust, kControlValue, options.adjustScaling);
  host::setFloatValue(gap, options.gapSize);
  host::setIntegerValue(rotate, kControlValue, options.rotateChart);
  host::setIntegerValue(optimize, kControlValue, options.optimizeScaling);
  if (panel.open() == 0) return PanelAnswer::Cancelled;
  options.adjustScaling = host::integerValue(adjust, kControlValue);
  options.gapSize = host::floatValue(gap);
  options.rotateChart = host::integerValue(rotate, kControlValue);
  options.optimizeScaling = host::integerValue(optimize, kControlValue);
  return panel.result() != 0 ? PanelAnswer::Confirmed : PanelAnswer::Cancelled;
}

double clampedGapSize(double gapSize) {
  if (!(gapSize >= kSmallestGapSize)) gapSize = kSmallestGapSize;   // NaN included
  return std::min(gapSize, kLargestGapSize);
}

// The chart as the packer takes it: its corners' UVs, its polygons' triangles and its areas.
struct ChartAreas {
  double uv = 0.0, surface = 0.0;
};

TileChart makeTileChart(EditOperation* edit, const uvcharts::UvCornerMesh& mesh, const uvcharts::UvChart& chart,
                        std::vector<int32_t>& localIndex, ChartAreas& areas) {
  TileChart tile;
  tile.fixed = uvcharts::chartHasSelectedPolygon(edit, mesh, chart) ? 0 : 3;
  for (int32_t polygon : chart.polygons)
    tile.corners.insert(tile.corners.end(), mesh.cornersOf(polygon), mesh.cornersOf(polygon) + mesh.cornerCount(polygon));
  std::sort(tile.corners.begin(), tile.corners.end());
  tile.corners.erase(std::unique(tile.corners.begin(), tile.corners.end()), tile.corners.end());
  tile.uv.reserve(tile.corners.size());
  for (size_t i = 0; i < tile.corners.size(); ++i) {
    localIndex[size_t(tile.corners[i])] = int32_t(i);
    const uvcharts::UvValue& value = mesh.valueOfCorner(tile.corners[i]);
    tile.uv.emplace_back(value.u, value.v);
  }

  std::vector<std::vector<int32_t>> triangles;
  std::vector<Vector3> positions;
  for (int32_t polygon : chart.polygons) {
    const int32_t n = mesh.cornerCount(polygon);
    const int32_t* corners = mesh.cornersOf(polygon);
    positions.clear();
    for (int32_t i = 0; i < n; ++i) {
      const PointInfo* info = edit->pointInfo(edit->state, mesh.corners[size_t(corners[i])].point);
      positions.push_back(info ? Vector3(info->position[0], info->position[1], info->position[2]) : Vector3(0.0));
    }
    triangles.clear();
    hostwrap::triangulateHostPolygon(edit, triangles, mesh.polygons[size_t(polygon)].id, 3);
    for (const std::vector<int32_t>& triangle : triangles) {
      if (triangle.size() != 3) continue;
      const std::array<int32_t, 3> local = {localIndex[size_t(corners[triangle[0]])], localIndex[size_t(corners[triangle[1]])],
                                            localIndex[size_t(corners[triangle[2]])]};
      tile.triangles.push_back(local);
      areas.uv += std::fabs(mathlib::triangleArea2D(tile.uv[size_t(local[0])], tile.uv[size_t(local[1])],
                                                    tile.uv[size_t(local[2])]));
      areas.surface += mathlib::triangleArea(nullptr, positions[size_t(triangle[0])], positions[size_t(triangle[1])],
                                             positions[size_t(triangle[2])]);
    }
    // A polygon without triangles (fewer than three distinct points) still holds its corners
    // together: its edges occupy cells as zero-area triangles, so the chart's cells stay connected.
    if (triangles.empty())
      for (int32_t i = 0; i < n; ++i)
        tile.triangles.push_back({localIndex[size_t(corners[i])], localIndex[size_t(corners[(i + 1) % n])],
                                  localIndex[size_t(corners[(i + 1) % n])]});
  }
  return tile;
}

bool anyPolygonSelected(EditOperation* edit, const std::vector<PolygonId>& polygonIds) {
  for (PolygonId id : polygonIds) {
    const PolygonInfo* info = edit->polygonInfo(edit->state, id);
    if (info != nullptr && (info->flags & kInfoSelected) != 0) return true;
  }
  return false;
}

// Runs the packing inside the open edit. Returns the activation result.
int32_t packMap(EditOperation* edit, int32_t& editError, const MessageService* messages, const std::string& mapName,
                const TilerOptions& options) {
  std::vector<PolygonId> polygonIds;
  editError = edit->scanPolygons(edit->state, host::collectPolygonId, &polygonIds, kScanForegroundLayers);
  if (editError != 0) return editError;
  if (edit->selectMap(edit->state, nullptr, kMapTypeUv, mapName.c_str()) == nullptr) {
    messages->error("Cannot find UV map", mapName.c_str());
    return kActivateFailed;
  }
  // Only charts that hold a selected polygon move, and only moved charts are written: with none
  // selected the run changes nothing, so the map is not read into charts at all.
  if (!anyPolygonSelected(edit, polygonIds)) return kActivateOk;
  const uvcharts::UvCornerMesh mesh = uvcharts::buildUvCornerMesh(edit, polygonIds, 3);
  const std::vector<uvcharts::UvChart> charts =
      uvcharts::findUvCharts(mesh, uvcharts::ChartJoin::SharedCorner, uvcharts::FloodOrder::FirstInFirstOut);

  std::vector<TileChart> tiles;
  tiles.reserve(charts.size());
  std::vector<int32_t> localIndex(mesh.corners.size(), -1);
  for (const uvcharts::UvChart& chart : charts) {
    ChartAreas areas;
    tiles.push_back(makeTileChart(edit, mesh, chart, localIndex, areas));
    // Charts that stay where they are keep their values exactly: only moved charts are scaled.
    const double factor = std::sqrt(areas.surface / areas.uv);
    if (options.adjustScaling && tiles.back().fixed <= 0 && areas.uv > 0.0 && factor > 0.0 && std::isfinite(factor))
      for (Vector2& value : tiles.back().uv) value *= factor;
  }

  const double gapSize = options.gapSize;
  packCharts(tiles, gapSize < 1.0 ? gapSize : 1.0 / gapSize, options.rotateChart ? 4 : 1, options.optimizeScaling != 0);

  std::vector<Vector2> cornerUv(mesh.corners.size());
  for (const TileChart& tile : tiles)
    for (size_t i = 0; i < tile.corners.size(); ++i) cornerUv[size_t(tile.corners[i])] = tile.uv[i];
  // Only moved charts are written: fixed charts and free charts the packer found no place for keep
  // their values exactly (not the 3D scaling they got for the packer), and a run that moves nothing
  // leaves the map as it was.
  for (size_t c = 0; c < charts.size(); ++c) {
    if (!tiles[c].moved) continue;
    for (int32_t polygon : charts[c].polygons) {
      const PolygonId id = mesh.polygons[size_t(polygon)].id;
      const int32_t* corners = mesh.cornersOf(polygon);
      for (int32_t i = 0; i < mesh.cornerCount(polygon); ++i) {
        const Vector2& uv = cornerUv[size_t(corners[i])];
        uvcharts::writeCornerUv(edit, mesh.corners[size_t(corners[i])].point, id, mapName.c_str(), uv.x, uv.y);
      }
    }
  }
  return kActivateOk;
}

}  // namespace

TilerOptions& tilerOptions() {
  static TilerOptions options;
  return options;
}

int32_t activateIslandTiler(int32_t version, GlobalLookup global, void* local, void* /*serverData*/) {
  if (version != kCommandInterfaceVersion) return kActivateBadVersion;
  // The math library's developer lines go with the module's other developer output, which a host hides.
  const mathlib::DiagnosticSinkScope developerLines(&mathlib::writeToStandardOutput);
  uvcharts::CommandServices services;
  if (!uvcharts::fetchCommandServices(global, true, services)) return kActivateMissingService;
  CommandLocal* command = static_cast<CommandLocal*>(local);
  TilerOptions& options = tilerOptions();

  std::string mapName;
  const char* argument = command->argument;
  if (argument != nullptr && argument[0] != 0) {
    if (!readArguments(argument, mapName, options)) return kActivateFailed;
  } else {
    if (!uvcharts::chooseUvMapName(services.stateQuery, services.sceneObjects, services.messages, mapName))
      return kActivateOk;
    const PanelAnswer answer = askOptions(services.panels, options);
    if (answer == PanelAnswer::NoPanel) return kActivateFailed;
    if (answer == PanelAnswer::Cancelled) return kActivateOk;
  }
  options.gapSize = clampedGapSize(options.gapSize);

  // Out of memory or any other failure keeps nothing of the run.
  return uvcharts::runInEdit(command, kEditScopeUser, [&](EditOperation* edit, int32_t& editError) {
    return packMap(edit, editError, services.messages, mapName, options);
  });
}

}  // namespace islandtiler
