#include "uvcore/atlas/atlas_driver.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "host/report.h"
#include "mathlib/dense_solvers.h"
#include "mathlib/geometry.h"
#include "mathlib/matrix2.h"
#include "mathlib/matrix3.h"
#include "mathlib/random.h"
#include "mathlib/vector2.h"
#include "mathlib/vector3.h"
#include "mathlib/vectorn.h"
#include "uvcore/atlas/atlas_layout.h"
#include "uvcore/atlas/atlas_stage_times.h"
#include "uvcore/atlas/box_packing.h"
#include "uvcore/atlas/chart_layout_pool.h"
#include "uvcore/atlas/chart_orient.h"
#include "uvcore/atlas/charts_from_uv.h"
#include "uvcore/mesh/patch_grouping.h"
#include "uvcore/mesh/seam_cutting.h"

namespace atlas {

namespace {

AtlasStageTimes* g_stageTimes = nullptr;

using mathlib::Vector2;
using mathlib::Vector3;
using uvcore::PatchList;
using uvcore::PatchRecord;
using uvcore::PointList;
using uvcore::PolygonList;

// Finishes the progress monitor on every way out of the driver.
class ProgressFinisher {
 public:
  explicit ProgressFinisher(uvcore::ProgressContext& progress) : progress_(progress) {}
  ~ProgressFinisher() { progress_.finish(); }
  ProgressFinisher(const ProgressFinisher&) = delete;
  ProgressFinisher& operator=(const ProgressFinisher&) = delete;

 private:
  uvcore::ProgressContext& progress_;
};

bool holdsAnyEdge(const uvcore::VertexAdjacency& adjacency) {
  for (const auto& entry : adjacency) {
    if (!entry.second.empty()) return true;
  }
  return false;
}

// The charts of the selection: grouped, split by surface and connectivity, then cut along the
// user's seams and the irregular edges.
void makeChartsFromSeams(PointList& points, PatchList& patches, uvcore::VertexSubstitutionMap& substitution,
                         const PolygonList& polygons, int32_t divideBySurface,
                         const uvcore::VertexAdjacency& seamEdges) {
  // One edge map of the whole list serves every step while the corners stay as they are: a patch
  // of all the polygons (the usual case, one connected selection) builds none of its own, and a
  // patch that a split leaves whole is not filled again.
  uvcore::EdgePolygonMap edgePolygons;
  uvcore::buildPolygonAdjacency(nullptr, nullptr, &edgePolygons, polygons);
  const uvcore::GroupingHints hints{&edgePolygons, polygons.size(), /*inFillOrder=*/true};
  uvcore::EdgeKeySet irregularEdges;
  {
    // The grouping, the splits by surface and by connectivity read one lookup table of the whole
    // map (with its rows by corner) instead of building one each; it goes as soon as they are done,
    // and before the seams are cut, which change the map.
    const uvcore::SharedEdgeLookup lookup(edgePolygons);
    uvcore::groupSelectedPolygons(patches, polygons, edgePolygons);
    if (divideBySurface != 0) uvcore::splitPatchesBySurface(patches, hints);
    uvcore::splitPatchesByConnectivity(patches, hints);
  }
  uvcore::findIrregularEdges(irregularEdges, patches, hints);  // reads the map alone, not the table
  const uvcore::VertexAdjacency* seams = &seamEdges;
  uvcore::VertexAdjacency extendedSeams;
  if (!irregularEdges.empty()) {
    extendedSeams = seamEdges;
    uvcore::addEdgesToAdjacency(extendedSeams, irregularEdges);
    seams = &extendedSeams;
  }
  if (holdsAnyEdge(*seams))
    uvcore::splitPatchesAlongSeams(points, patches, substitution, *seams, &edgePolygons, polygons.size());
}

// 1 / L^2, L being the largest extent of the points along the principal axes of the polygons'
// area distribution; measures the mesh's size for the progressive flattening.
double computeNormScale(const PointList& points, const PolygonList& polygons) {
  mathlib::MatrixNM sum(3, 3);
  mathlib::VectorN centroidSum(3);
  double totalArea = 0.0;
  std::vector<Vector3> corners;
  for (const uvcore::PolygonRecord* polygon : polygons) {
    corners.clear();
    for (int32_t vertex : polygon->corners) corners.push_back(points[size_t(vertex)].position);
    mathlib::Matrix3 moment;
    Vector3 centroid;
    mathlib::polygonSecondMoment(moment, centroid, int(corners.size()), corners.data(), polygon->normal);
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) sum(r, c) += moment.m[size_t(r * 3 + c)];
      centroidSum[r] += centroid[r] * polygon->area;
    }
    totalArea += polygon->area;
  }
  const mathlib::VectorN mean = centroidSum / totalArea;
  mathlib::MatrixNM covariance = sum / totalArea;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) covariance(r, c) -= mean[r] * mean[c];
  }
  mathlib::VectorN values;
  mathlib::MatrixNM vectors;
  mathlib::symmetricEigen(values, vectors, covariance);

  double lowest[3] = {DBL_MAX, DBL_MAX, DBL_MAX};
  double highest[3] = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
  for (const uvcore::PointRecord& point : points) {
    const double offset[3] = {point.position.x - mean[0], point.position.y - mean[1], point.position.z - mean[2]};
    for (int c = 0; c < 3; ++c) {
      const double d = offset[0] * vectors(0, c) + offset[1] * vectors(1, c) + offset[2] * vectors(2, c);
      lowest[c] = std::min(lowest[c], d);
      highest[c] = std::max(highest[c], d);
    }
  }
  double extent = 0.0;
  for (int c = 0; c < 3; ++c) extent = std::max(extent, highest[c] - lowest[c]);
  return 1.0 / (extent * extent);
}

// Remake: turns, scales and moves a chart without kept UVs into the box of its old UVs.
void fitChartIntoOldBox(EditOperation* op, PatchRecord& chart, const PointList& points) {
  std::vector<Vector2> newPoints;
  std::vector<Vector2> oldPoints;
  for (const auto& entry : chart.vertexPolygons) {
    Vector2 old;
    if (!readUvSeenFromPolygons(op, points[size_t(entry.first)].hostId, entry.second, old)) continue;
    const auto found = chart.uv.find(entry.first);
    // A vertex without a layout entry takes its old UV as its entry.
    const Vector2 current = found == chart.uv.end() ? (chart.uv[entry.first] = old) : found->second;
    newPoints.push_back(current);
    oldPoints.push_back(old);
  }
  if (newPoints.empty() || chart.uv.empty()) return;

  const double n = double(chart.uv.size());
  Vector2 meanNew;
  Vector2 meanOld;
  for (size_t i = 0; i < newPoints.size(); ++i) {
    meanNew += newPoints[i];
    meanOld += oldPoints[i];
  }
  meanNew /= n;
  meanOld /= n;
  for (size_t i = 0; i < newPoints.size(); ++i) {
    newPoints[i] -= meanNew;
    oldPoints[i] -= meanOld;
  }
  const mathlib::Matrix2 rotation = bestFitRotation(newPoints, oldPoints);
  for (auto& entry : chart.uv) entry.second = entry.second * rotation;

  Vector2 oldLow(DBL_MAX, DBL_MAX), oldHigh(-DBL_MAX, -DBL_MAX);
  for (const Vector2& p : oldPoints) {
    oldLow.set(std::min(oldLow.x, p.x), std::min(oldLow.y, p.y));
    oldHigh.set(std::max(oldHigh.x, p.x), std::max(oldHigh.y, p.y));
  }
  Vector2 newLow(DBL_MAX, DBL_MAX), newHigh(-DBL_MAX, -DBL_MAX);
  for (const auto& entry : chart.uv) {
    newLow.set(std::min(newLow.x, entry.second.x), std::min(newLow.y, entry.second.y));
    newHigh.set(std::max(newHigh.x, entry.second.x), std::max(newHigh.y, entry.second.y));
  }
  const Vector2 oldCentre = (oldLow + oldHigh) * 0.5;
  const Vector2 oldSize = oldHigh - oldLow;
  const Vector2 newCentre = (newLow + newHigh) * 0.5;
  Vector2 newSize = newHigh - newLow;
  if (newSize.x == 0.0) newSize.x = 1.0;
  if (newSize.y == 0.0) newSize.y = 1.0;
  const double s = std::min(oldSize.x / newSize.x, oldSize.y / newSize.y);

  mathlib::Matrix3 transform;
  transform.setTranslation(-newCentre);
  transform.scale(Vector3(s, s, 1.0));
  transform.translate(oldCentre + meanOld);
  for (auto& entry : chart.uv) {
    const Vector3 h = entry.second * transform;
    entry.second.set(h.x / h.z, h.y / h.z);
  }
}

// True when a polygon at the host point that is in no written chart shows the point's value (it
// has no own value there): that value must stay as it is.
bool pointValueShownOutsideCharts(EditOperation* op, PointId point, const uvcore::PolygonSet* around,
                                  const std::unordered_set<const uvcore::PolygonRecord*>& charted) {
  if (around == nullptr) return false;
  float value[2];
  for (const uvcore::PolygonRecord* polygon : *around) {
    if (charted.count(polygon) != 0) continue;
    if (op->readPolygonOwnValue(op->state, point, polygon->hostId, value) == 0) return true;
  }
  return false;
}

// Remake: overwrites the old values with the charts' UVs, never creating a value where the old
// map had none, except that a point value is never changed under a polygon that still relies on
// it: when another chart, another vertex of the same chart (a second UV of the point) or a
// polygon outside the charts shows it, the chart's corners are written per polygon instead.
void writeRemadeCharts(EditOperation* op, PatchList& charts, const PointList& points,
                       const uvcore::VertexPolygonMap& wholeMesh, const uvcore::VertexSubstitutionMap& substitution,
                       const char* uvMapName) {
  std::unordered_set<const uvcore::PolygonRecord*> charted;
  for (const PatchRecord& chart : charts) charted.insert(chart.polygons.begin(), chart.polygons.end());
  std::unordered_map<PointId, std::pair<size_t, int32_t>> writtenBy;   // host point -> (chart, vertex) that wrote it
  std::unordered_set<PointId> sharedPoints;                            // shown by polygons outside the charts
  std::unordered_set<PointId> checkedPoints;
  float value[2];
  for (size_t c = 0; c < charts.size(); ++c) {
    PatchRecord& chart = charts[c];
    for (const uvcore::PolygonRecord* polygon : chart.polygons) {
      for (int32_t vertex : polygon->corners) {
        const auto found = chart.uv.find(vertex);
        if (found == chart.uv.end()) continue;
        const Vector2& uv = found->second;
        if (!std::isfinite(uv.x) || !std::isfinite(uv.y)) continue;
        float written[2];
        uv.toFloats(written);
        const PointId point = points[size_t(vertex)].hostId;
        if (op->readPolygonOwnValue(op->state, point, polygon->hostId, value) != 0) {
          op->setPolygonOwnValue(op->state, point, polygon->hostId, kMapTypeUv, uvMapName, 2, written);
          continue;
        }
        if (op->readPointValue(op->state, point, value) == 0) continue;
        if (checkedPoints.insert(point).second) {
          const auto origin = substitution.find(vertex);
          const auto around = wholeMesh.find(origin == substitution.end() ? vertex : origin->second);
          if (pointValueShownOutsideCharts(op, point, around == wholeMesh.end() ? nullptr : &around->second, charted)) {
            sharedPoints.insert(point);
          }
        }
        const auto writer = writtenBy.find(point);
        const bool ownsPoint = sharedPoints.count(point) == 0 &&
                               (writer == writtenBy.end() || writer->second == std::make_pair(c, vertex));
        if (ownsPoint) {
          op->setPointValue(op->state, point, kMapTypeUv, uvMapName, 2, written);
          writtenBy[point] = std::make_pair(c, vertex);
        } else {
          op->setPolygonOwnValue(op->state, point, polygon->hostId, kMapTypeUv, uvMapName, 2, written);
        }
      }
    }
  }
}

}  // namespace

AtlasStageTimes* setAtlasStageTimes(AtlasStageTimes* times) {
  AtlasStageTimes* previous = g_stageTimes;
  g_stageTimes = times;
  return previous;
}

AtlasStageTimes* atlasStageTimes() { return g_stageTimes; }

void clearPolygonSelection(const uvcore::PolygonList& polygons) {
  for (uvcore::PolygonRecord* polygon : polygons) polygon->selected = 0;
}

void buildUvAtlas(const MonitorService* monitorFuncs, const MessageService* messages, EditOperation* op,
                  uvcore::PointList& points, const uvcore::PolygonList& polygons,
                  const uvcore::PolygonIdSet& selectedPolygonIds, const std::set<int>& boundaryPoints,
                  int32_t fillHole, const char* uvMapName, int32_t makeFast, int32_t divideBySurface,
                  const uvcore::VertexAdjacency& seamEdges, const PointIdSet& selectedPointIds,
                  int32_t remakeExistingUv, double approximation, double boundaryPreservationWeight,
                  int32_t relaxationIteration, double packingGap, const ChartLayoutStore* storedLayouts) {
  // Every later read of old UVs in this run reads this map.
  op->selectMap(op->state, nullptr, kMapTypeUv, uvMapName);

  const int32_t importedPointCount = int32_t(points.size());

  AtlasStageTimes* times = g_stageTimes;
  PatchList patches;
  uvcore::VertexSubstitutionMap substitution;
  {
    StageTimer timer(times ? &times->charts : nullptr);
    if (remakeExistingUv == 0) {
      makeChartsFromSeams(points, patches, substitution, polygons, divideBySurface, seamEdges);
    } else {
      buildPatchesFromExistingUv(op, points, patches, substitution, polygons);
    }
    uvcore::applyVertexSubstitution(polygons, substitution);
  }
  if (times != nullptr) times->chartCount += int(patches.size());

  const double normScale = approximation == 0.0 ? 0.0 : computeNormScale(points, polygons);

  uvcore::ProgressContext progress;
  progress.monitorFuncs = monitorFuncs;
  ProgressFinisher finisher(progress);
  const int64_t planned = relaxationIteration > 0 ? int64_t(patches.size()) * relaxationIteration
                                                  : int64_t(patches.size());
  progress.total = int32_t(std::min<int64_t>(planned, INT32_MAX));
  progress.done = 0;
  progress.monitor = monitorFuncs != nullptr ? monitorFuncs->create("", "") : nullptr;
  if (progress.monitor != nullptr) progress.monitor->init(progress.monitor->data, uint32_t(progress.total));

  ChartSettings settings;
  settings.points = &points;
  settings.boundaryPoints = &boundaryPoints;
  settings.flatten.fillHole = fillHole;
  settings.flatten.makeFast = makeFast;
  settings.flatten.approximation = approximation;
  settings.flatten.boundaryPreservationWeight = boundaryPreservationWeight;
  settings.flatten.normScale = normScale;
  settings.flatten.relaxationIteration = relaxationIteration;
  settings.keepUnrelaxed = progress.monitor != nullptr && progress.monitor->step != nullptr;
  settings.storedLayouts = storedLayouts;

  // The charts are laid out on worker threads, each drawing from its own random stream (the run's
  // seed and the chart's first polygon), and finished here on the host's thread in chart order:
  // the monitor, the messages and every host call see what one thread would have done.
  const size_t count = patches.size();
  std::vector<std::uint32_t> streams(count);
  // With stored layouts the streams are those they were made from.
  const std::uint32_t seed = storedLayouts != nullptr ? storedLayouts->seed : mathlib::randomState();
  for (size_t i = 0; i < count; ++i)
    streams[i] = mathlib::randomStreamState(seed, firstPolygonSerial(patches[i].polygons));
  ChartLayoutPool pool(patches, settings, streams, atlasThreadCount());

  // The walk keeps the charts that stay at the front: `kept` is the position of the current chart
  // in the list as it shrinks, and `remaining` its current length.
  auto dropFrom = [&](size_t first) {
    pool.stop();
    for (size_t j = first; j < count; ++j) clearPolygonSelection(patches[j].polygons);
  };
  bool messageShown = false;
  size_t kept = 0;
  for (size_t i = 0; i < count; ++i) {
    const size_t remaining = kept + (count - i);
    mathlib::debugTrace("%d/%d n_poly %d\n", int(kept), int(remaining), int(patches[i].polygons.size()));
    int32_t result;
    try {
      ChartLayoutWork& work = pool.wait(i);  // rethrows what the chart's layout threw
      if (times != nullptr) {
        times->storedCount += work.storedLayout ? 1 : 0;
        times->flattening += work.flatteningSeconds;
        times->relaxation += work.relaxationSeconds;
      }
      result = placeChart(op, progress, patches[i], settings, selectedPointIds, work);
      pool.release(i);
      if (result > 0 && !messageShown) {
        messageShown = true;
        if (messages != nullptr) {
          messages->info(remaining == 1 ? "This mesh can not be developed"
                                        : "There are some charts which can not be developed",
                         nullptr);
        }
      }
    } catch (const std::bad_alloc&) {
      host::showMessageBox("Memory exhausted");
      dropFrom(i);   // this chart and every later one, as after a cancel
      break;
    }
    if (result > 0) {
      clearPolygonSelection(patches[i].polygons);
    } else {
      if (kept != i) patches[kept] = std::move(patches[i]);
      ++kept;
    }
    if (result < 0 || progress.step(1) != 0) {   // cancelled inside the chart, or between charts
      dropFrom(i + 1);
      break;
    }
  }
  pool.stop();
  patches.resize(kept);
  if (times != nullptr) times->placedCount += int(patches.size());

  if (times != nullptr && remakeExistingUv == 0) {
    // The packing alone, on a copy, so that its share of the layout can be told apart.
    PatchList copy = patches;
    StageTimer packingTimer(&times->packing);
    packCharts(copy, std::vector<Vector2>(), std::vector<uvcore::TriangleList>(), packingGap);
  }
  StageTimer layoutTimer(times ? &times->layout : nullptr);
  // The uncut mesh's map, made only now: the charts' flattenings ran without it. A new atlas asks
  // for it only at points that already hold a value, so a mesh without old UVs never makes it.
  uvcore::VertexPolygonMap wholeMesh;
  if (remakeExistingUv == 0) {
    bool made = false;
    auto wholeMeshOnce = [&]() -> const uvcore::VertexPolygonMap& {
      if (!made) uvcore::buildVertexPolygonsBeforeCuts(wholeMesh, polygons, substitution);
      made = true;
      return wholeMesh;
    };
    packAndWriteAtlas(op, patches, points, polygons, WholeMeshSource(wholeMeshOnce), selectedPolygonIds, uvMapName,
                      importedPointCount, packingGap);
  } else {
    uvcore::buildVertexPolygonsBeforeCuts(wholeMesh, polygons, substitution);
    for (PatchRecord& chart : patches) {
      if (chart.fixedCount == 0) fitChartIntoOldBox(op, chart, points);
    }
    writeRemadeCharts(op, patches, points, wholeMesh, substitution, uvMapName);
  }
  progress.finish();
}

}  // namespace atlas
