// islandturner: turns every UV chart that holds a selected polygon about the centre of its UV box,
// by the smallest rotation that lines its minimum-area bounding rectangle up with the u and v axes.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "host/host_api.h"
#include "mathlib/diagnostics.h"
#include "host/scan_callbacks.h"
#include "mathlib/convex_hull.h"
#include "mathlib/matrix2.h"
#include "mathlib/vector2.h"
#include "uvcharts/command_edit.h"
#include "uvcharts/command_services.h"
#include "uvcharts/uv_corner_mesh.h"
#include "uvcharts/uv_map_access.h"

namespace islandturner {

namespace {

using mathlib::Vector2;

// The direction of the longer side of the minimum-area rectangle around the hull corners (the
// first hull edge of the smallest area wins; on equal sides the perpendicular).
Vector2 rectangleAxis(const std::vector<Vector2>& hull) {
  double bestArea = std::numeric_limits<double>::max();
  Vector2 axis;
  const size_t n = hull.size();
  for (size_t i = 0; i < n; ++i) {
    Vector2 d = hull[(i + 1) % n] - hull[i];
    d.normalize();   // a zero edge (one-corner hull) stays zero
    const Vector2 p = mathlib::perpendicular(d);
    double lowD = std::numeric_limits<double>::max(), highD = -lowD, lowP = lowD, highP = -lowD;
    for (const Vector2& corner : hull) {
      lowD = std::min(lowD, mathlib::dot(corner, d)), highD = std::max(highD, mathlib::dot(corner, d));
      lowP = std::min(lowP, mathlib::dot(corner, p)), highP = std::max(highP, mathlib::dot(corner, p));
    }
    const double alongD = highD - lowD, alongP = highP - lowP, area = alongD * alongP;
    if (area < bestArea) {
      bestArea = area;
      axis = alongD > alongP ? d : p;
    }
  }
  return axis;
}

// The axis the rotation takes onto +u: the rectangle's longer side goes onto the axis it is nearer
// to (u when |y| < |x|, else v), so the chart turns by at most 45 degrees either way.
Vector2 turningAxis(Vector2 axis) {
  if (std::fabs(axis.y) < std::fabs(axis.x)) {
    if (axis.x < 0) axis = -axis;
    return axis;
  }
  if (axis.y < 0) axis = -axis;
  return Vector2(axis.y, -axis.x);
}

// Whether a value survives the narrowing to the map's float32 values.
bool fitsFloat32(const Vector2& value) { return std::isfinite(float(value.x)) && std::isfinite(float(value.y)); }

// Turns the chart and writes it; false, writing nothing, when a turned value would not fit in the
// map (a chart near the float32 limit): a chart is written whole or not at all.
bool turnChart(EditOperation* edit, const uvcharts::UvCornerMesh& mesh, const uvcharts::UvChart& chart,
               const std::string& mapName) {
  std::vector<int32_t> corners;
  for (int32_t polygon : chart.polygons)
    corners.insert(corners.end(), mesh.cornersOf(polygon), mesh.cornersOf(polygon) + mesh.cornerCount(polygon));
  std::sort(corners.begin(), corners.end());
  corners.erase(std::unique(corners.begin(), corners.end()), corners.end());
  std::vector<double> points;
  for (int32_t corner : corners) {
    points.push_back(mesh.valueOfCorner(corner).u);
    points.push_back(mesh.valueOfCorner(corner).v);
  }
  std::vector<int> hullIndices;
  mathlib::convexHull(hullIndices, int(corners.size()), points.data());
  std::vector<Vector2> hull;
  Vector2 low(std::numeric_limits<double>::max(), std::numeric_limits<double>::max()), high(-low.x, -low.y);
  for (int i : hullIndices) {
    hull.emplace_back(points[size_t(2 * i)], points[size_t(2 * i + 1)]);
    low.x = std::min(low.x, hull.back().x), low.y = std::min(low.y, hull.back().y);
    high.x = std::max(high.x, hull.back().x), high.y = std::max(high.y, hull.back().y);
  }
  if (hull.empty()) return true;
  const Vector2 axis = turningAxis(rectangleAxis(hull));
  // Rows a and its perpendicular; a value as a row vector times the transpose becomes (w.a, w.p).
  const mathlib::Matrix2 rotation = mathlib::Matrix2(axis, mathlib::perpendicular(axis)).transposed();
  const Vector2 centre = (low + high) * 0.5;
  std::vector<Vector2> turned(corners.size());
  for (size_t i = 0; i < corners.size(); ++i) {
    Vector2 offset = Vector2(points[2 * i], points[2 * i + 1]) - centre;
    offset *= rotation;
    turned[i] = centre + offset;
    if (!fitsFloat32(turned[i])) return false;
  }
  for (int32_t polygon : chart.polygons) {
    const int32_t* polygonCorners = mesh.cornersOf(polygon);
    for (int32_t c = 0; c < mesh.cornerCount(polygon); ++c) {
      const size_t at = size_t(std::lower_bound(corners.begin(), corners.end(), polygonCorners[c]) - corners.begin());
      uvcharts::writeCornerUv(edit, mesh.corners[size_t(polygonCorners[c])].point, mesh.polygons[size_t(polygon)].id,
                              mapName.c_str(), turned[at].x, turned[at].y);
    }
  }
  return true;
}

int32_t turnCharts(EditOperation* edit, int32_t& editError, const std::string& mapName,
                   const MessageService* messages) {
  std::vector<PolygonId> polygonIds;
  editError = edit->scanPolygons(edit->state, host::collectPolygonId, &polygonIds, kScanForegroundLayers);
  if (editError != 0) return editError;
  edit->selectMap(edit->state, nullptr, kMapTypeUv, mapName.c_str());
  const uvcharts::UvCornerMesh mesh = uvcharts::buildUvCornerMesh(edit, polygonIds);
  int32_t unturned = 0;
  for (const uvcharts::UvChart& chart :
       uvcharts::findUvCharts(mesh, uvcharts::ChartJoin::SharedCorner, uvcharts::FloodOrder::LastInFirstOut))
    if (uvcharts::chartHasSelectedPolygon(edit, mesh, chart) && !turnChart(edit, mesh, chart, mapName)) ++unturned;
  if (unturned > 0 && messages != nullptr)
    messages->error("Some charts were not turned", "turned, their UVs would not fit in the UV map");
  return kActivateOk;
}

int32_t activateIslandTurner(int32_t version, GlobalLookup global, void* local, void* /*serverData*/) {
  if (version != kCommandInterfaceVersion) return kActivateBadVersion;
  // The math library's developer lines (a zero axis or path direction: "abs = 0") go with the
  // module's other developer output, which a host hides.
  const mathlib::DiagnosticSinkScope developerLines(&mathlib::writeToStandardOutput);
  uvcharts::CommandServices services;
  if (!uvcharts::fetchCommandServices(global, false, services)) return kActivateMissingService;
  std::string mapName;
  if (!uvcharts::chooseUvMapName(services.stateQuery, services.sceneObjects, services.messages, mapName))
    return kActivateOk;
  return uvcharts::runInEdit(static_cast<CommandLocal*>(local), kEditScopeUser,
                             [&](EditOperation* edit, int32_t& editError) { return turnCharts(edit, editError, mapName, services.messages); });
}

void* startIslandTurner() { return HOST_MODULE_STARTUP_VALUE; }
void shutDownIslandTurner(void*) {}

ServerEntry servers[] = {
    {kClassCommandSequence, "islandturner", activateIslandTurner, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

}  // namespace islandturner

HOST_MODULE_RECORD = {kModuleSyncWord,    kModuleRecordVersion,          kModuleMachineCode,
                      islandturner::startIslandTurner, islandturner::shutDownIslandTurner, islandturner::servers};
