#include "uvcore/atlas/chart_pipeline.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>
#include <vector>

#include "mathlib/matrix2.h"
#include "mathlib/vector2.h"
#include "uvcore/atlas/chart_flatten.h"
#include "uvcore/atlas/atlas_stage_times.h"
#include "uvcore/atlas/chart_orient.h"
#include "uvcore/flatten/lscm.h"
#include "uvcore/flatten/relax.h"
#include "uvcore/mesh/patch_grouping.h"
#include "uvcore/mesh/patch_triangulation.h"
#include "uvcore/mesh/triangle_list.h"

namespace atlas {

namespace {

using mathlib::Vector2;
using uvcore::PatchRecord;
using uvcore::PointList;

bool isFinite(const Vector2& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// The old UV of `vertex`: the first of its chart polygons that holds an own value there, else the
// point's value. False when neither exists or the value is not finite.
bool readKeptUv(EditOperation* op, PointId point, const uvcore::PolygonSet& polygons, Vector2& out) {
  float value[2] = {0.0f, 0.0f};
  bool found = false;
  for (const uvcore::PolygonRecord* polygon : polygons) {
    if (op->readPolygonOwnValue(op->state, point, polygon->hostId, value) != 0) {
      found = true;
      break;
    }
  }
  if (!found) found = op->readPointValue(op->state, point, value) != 0;
  if (!found) return false;
  out = Vector2(value);
  return isFinite(out);
}

// Vertices of the chart's selected points that hold an old UV, ascending.
KeptUvList collectKeptUvs(EditOperation* op, const PatchRecord& chart, const PointList& points,
                          const PointIdSet& selectedPointIds) {
  KeptUvList kept;
  if (selectedPointIds.empty()) return kept;
  for (const auto& entry : chart.vertexPolygons) {
    const PointId point = points[size_t(entry.first)].hostId;
    if (selectedPointIds.count(point) == 0) continue;
    Vector2 uv;
    if (readKeptUv(op, point, entry.second, uv)) kept.emplace_back(entry.first, uv);
  }
  return kept;
}

// True when the old UVs, over the chart's triangles that have all three, run clockwise in sum.
bool oldUvsRunClockwise(EditOperation* op, const PatchRecord& chart, const PointList& points) {
  double sum = 0.0;
  float value[2];
  for (const uvcore::TriangleRecord& triangle : chart.triangles) {
    if (triangle.sourcePolygon == nullptr) continue;
    Vector2 corner[3];
    int read = 0;
    for (; read < 3; ++read) {
      const PointId point = points[size_t(triangle.vertices[read])].hostId;
      if (op->readValueSeenFromPolygon(op->state, point, triangle.sourcePolygon->hostId, value) == 0) break;
      corner[read] = Vector2(value);
    }
    if (read == 3) sum += mathlib::cross(corner[1] - corner[0], corner[2] - corner[0]);
  }
  return sum < 0.0;
}

// Gives every chart vertex that has no UV the mean of its polygon neighbours that have one, so that
// a vertex left out of every triangle (the middle of a collinear sliver) cannot reach the host
// without a UV. False when some vertex cannot be given one.
bool fillMissingUvs(PatchRecord& chart) {
  std::vector<int> missing;
  for (const auto& entry : chart.vertexPolygons) {
    const auto it = chart.uv.find(entry.first);
    if (it == chart.uv.end()) {
      missing.push_back(entry.first);
    } else if (!isFinite(it->second)) {
      return false;
    }
  }
  while (!missing.empty()) {
    std::vector<int> still;
    std::vector<std::pair<int, Vector2>> found;
    for (int vertex : missing) {
      Vector2 sum;
      int count = 0;
      for (const uvcore::PolygonRecord* polygon : chart.vertexPolygons[vertex]) {
        const size_t n = polygon->corners.size();
        for (size_t k = 0; k < n; ++k) {
          if (polygon->corners[k] != vertex) continue;
          for (int neighbour : {polygon->corners[(k + 1) % n], polygon->corners[(k + n - 1) % n]}) {
            const auto it = chart.uv.find(neighbour);
            if (it == chart.uv.end()) continue;
            sum += it->second;
            ++count;
          }
        }
      }
      if (count > 0) {
        found.emplace_back(vertex, sum / double(count));
      } else {
        still.push_back(vertex);
      }
    }
    if (found.empty()) return false;
    for (const auto& entry : found) chart.uv[entry.first] = entry.second;
    missing.swap(still);
  }
  return true;
}

bool allUvsFinite(const uvcore::VertexUvMap& uv) {
  for (const auto& entry : uv) {
    if (!isFinite(entry.second)) return false;
  }
  return true;
}

// Re-solves the relaxed layout by LSCM with the kept vertices pinned on their kept UVs; the
// current layout (as flat 3D points) is the shape that is mapped conformally onto the pins.
void resolveOnKeptUvs(PatchRecord& chart, const KeptUvList& kept, const uvcore::VertexTriangleMap& vertexTriangles,
                      const uvcore::EdgeTriangleMap& edgeTriangles, const uvcore::VertexAdjacency& chartVertices) {
  PointList flat(chart.uv.empty() ? 0 : size_t(chart.uv.rbegin()->first) + 1);
  for (const auto& entry : chart.uv) flat[size_t(entry.first)].position.set(entry.second.x, entry.second.y, 0.0);
  std::set<int> pinned;
  for (const KeptUv& k : kept) {
    chart.uv[k.first] = k.second;
    pinned.insert(k.first);
  }
  uvcore::solveLscm(chart.uv, flat, chart.triangles, &vertexTriangles, &edgeTriangles, chartVertices, pinned);
}

// Turns the chart about its one kept vertex towards the old layout of all its vertices.
void turnTowardsOldLayout(EditOperation* op, PatchRecord& chart, const PointList& points, int keptVertex) {
  const Vector2 p = chart.uv[keptVertex];
  std::vector<Vector2> newPoints;
  std::vector<Vector2> oldPoints;
  for (const auto& entry : chart.vertexPolygons) {
    const auto it = chart.uv.find(entry.first);
    if (it == chart.uv.end()) continue;
    Vector2 old;
    if (!readUvSeenFromPolygons(op, points[size_t(entry.first)].hostId, entry.second, old)) continue;
    newPoints.push_back(it->second - p);
    oldPoints.push_back(old - p);
  }
  const mathlib::Matrix2 r = bestFitRotation(newPoints, oldPoints);
  for (auto& entry : chart.uv) entry.second = (entry.second - p) * r + p;
}

}  // namespace

bool readUvSeenFromPolygons(EditOperation* op, PointId point, const uvcore::PolygonSet& polygons, Vector2& out) {
  float value[2] = {0.0f, 0.0f};
  for (const uvcore::PolygonRecord* polygon : polygons) {
    if (op->readValueSeenFromPolygon(op->state, point, polygon->hostId, value) != 0) {
      out = Vector2(value);
      return isFinite(out);
    }
  }
  return false;
}

int32_t parametrizeChart(EditOperation* op, uvcore::ProgressContext& progress, uvcore::PatchRecord& chart,
                         const uvcore::PointList& points, const std::set<int>& boundaryPoints, int32_t fillHole,
                         const PointIdSet& selectedPointIds, int32_t makeFast, double approximation,
                         double boundaryPreservationWeight, double normScale, int32_t relaxationIteration) {
  AtlasStageTimes* times = atlasStageTimes();
  int32_t result = kChartPlaced;
  std::optional<StageTimer> stage(std::in_place, times ? &times->flattening : nullptr);
  chart.fixedCount = 0;
  uvcore::buildPolygonAdjacency(nullptr, &chart.vertexPolygons, nullptr, chart.polygons);

  // The chart's own triangles and their incidence.
  chart.triangles.clear();
  const bool onlyTriangles = uvcore::triangulatePatch(chart.triangles, points, chart.polygons);
  uvcore::VertexTriangleMap vertexTriangles;
  uvcore::EdgeTriangleMap edgeTriangles;
  uvcore::buildTriangleIncidence(vertexTriangles, edgeTriangles, chart.triangles);

  // The mesh on which surface distances are measured: the chart itself when it is all triangles,
  // else the overlapping corner fans of its polygons.
  uvcore::TriangleList fanTriangles;
  uvcore::EdgeTriangleMap fanEdgeTriangles;
  uvcore::VertexAdjacency adjacency;
  uvcore::TriangleList& searchTriangles = onlyTriangles ? chart.triangles : fanTriangles;
  uvcore::EdgeTriangleMap& searchEdgeTriangles = onlyTriangles ? edgeTriangles : fanEdgeTriangles;
  if (onlyTriangles) {
    uvcore::buildAdjacencyFromEdgeMap(adjacency, edgeTriangles);
  } else {
    uvcore::fanTriangulatePatch(fanTriangles, adjacency, fanEdgeTriangles, chart.polygons, chart.triangles);
  }

  if (!flattenChart(chart.uv, chart.triangles, vertexTriangles, edgeTriangles, searchTriangles, adjacency,
                    searchEdgeTriangles, points, boundaryPoints, fillHole, makeFast, approximation,
                    boundaryPreservationWeight, normScale, relaxationIteration)) {
    return kChartFailed;
  }
  if (!fillMissingUvs(chart)) return kChartFailed;

  stage.emplace(times ? &times->relaxation : nullptr);
  if (relaxationIteration > 0) {
    // Every chart advances the progress by exactly relaxationIteration here, however many
    // steps the relaxation itself reported.
    const int64_t target = std::min<int64_t>(int64_t(progress.done) + relaxationIteration, INT32_MAX);
    if (!uvcore::relaxChart(&progress, chart.uv, points, chart.triangles, relaxationIteration, std::set<int>())) {
      result = kChartCancelled;
    }
    if (progress.done < target) progress.step(int32_t(target - progress.done));
  }

  stage.emplace(times ? &times->placement : nullptr);
  KeptUvList kept = collectKeptUvs(op, chart, points, selectedPointIds);
  chart.fixedCount = int32_t(kept.size());
  if (chart.fixedCount == 1) {
    chart.fixedU = kept[0].second.x;
    chart.fixedV = kept[0].second.y;
  }
  const bool fit = chart.fixedCount == 1 || chart.fixedCount == 2;
  const bool resolve = chart.fixedCount >= 3;
  bool mirrored = false;
  if (chart.fixedCount > 0 && oldUvsRunClockwise(op, chart, points)) {
    mirrored = true;
    for (KeptUv& k : kept) k.second.y = -k.second.y;
  }

  if (resolve) {
    resolveOnKeptUvs(chart, kept, vertexTriangles, edgeTriangles, adjacency);
  } else {
    orientChart(chart.uv, points, chart.triangles);
  }
  if (fit) fitChartToKeptUvs(chart.uv, kept);
  if (mirrored) {
    for (auto& entry : chart.uv) entry.second.y = -entry.second.y;
  }
  if (fit && chart.fixedCount == 1) turnTowardsOldLayout(op, chart, points, kept[0].first);

  // A layout that is not finite everywhere must never reach the host's map.
  if (!allUvsFinite(chart.uv)) return kChartFailed;
  return result;
}

}  // namespace atlas
