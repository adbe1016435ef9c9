#include "uvcore/atlas/chart_pipeline.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <optional>
#include <vector>

#include "mathlib/matrix2.h"
#include "mathlib/random.h"
#include "mathlib/vector2.h"
#include "uvcore/atlas/chart_flatten.h"
#include "uvcore/atlas/local_chart.h"
#include "uvcore/atlas/atlas_stage_times.h"
#include "uvcore/atlas/chart_orient.h"
#include "uvcore/flatten/chart_vertices.h"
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
void resolveOnKeptUvs(PatchRecord& chart, const KeptUvList& kept, const std::vector<int>& chartVertices) {
  PointList flat(chart.uv.empty() ? 0 : size_t(chart.uv.rbegin()->first) + 1);
  for (const auto& entry : chart.uv) flat[size_t(entry.first)].position.set(entry.second.x, entry.second.y, 0.0);
  std::set<int> pinned;
  for (const KeptUv& k : kept) {
    chart.uv[k.first] = k.second;
    pinned.insert(k.first);
  }
  uvcore::solveLscm(chart.uv, flat, chart.triangles, nullptr, nullptr, uvcore::ChartVertexKeys(chartVertices), pinned);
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

namespace {

// Counts the steps a relaxation reports and answers "stop" at step `stopAt` (never when 0): lets a
// chart be relaxed away from the host's monitor and replayed to the step a user stopped at.
struct StepCounter {
  int32_t count = 0;
  int32_t stopAt = 0;
  static int32_t step(void* data, uint32_t n) {
    auto* self = static_cast<StepCounter*>(data);
    self->count += int32_t(n);
    return self->stopAt > 0 && self->count >= self->stopAt ? 1 : 0;
  }
};

// Relaxes the chart with `sweeps` sweeps, drawing from `stream`; returns false when `counter`
// stopped it. The progress record is local: nothing reaches the host.
bool relaxCounted(PatchRecord& chart, const PointList& points, int32_t sweeps, std::uint32_t& stream,
                  StepCounter& counter) {
  ProgressMonitor monitor{&counter, nullptr, &StepCounter::step, nullptr};
  uvcore::ProgressContext local;
  local.monitor = &monitor;
  mathlib::RandomStreamScope scope(stream);
  return uvcore::relaxChart(&local, chart.uv, points, chart.triangles, sweeps, std::set<int>());
}

}  // namespace

void layoutChart(uvcore::PatchRecord& chart, const ChartSettings& settings, std::uint32_t stream,
                 ChartLayoutWork& work) {
  const PointList& points = *settings.points;
  mathlib::RandomStreamScope scope(stream);
  auto started = std::chrono::steady_clock::now();
  auto lap = [&started] {
    const auto now = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(now - started).count();
    started = now;
    return seconds;
  };
  work.result = kChartFailed;
  chart.fixedCount = 0;

  bool laidOut = false;
  {
    // The chart is flattened numbered on its own, so that its layout is the one the seam
    // proposal's last check made of it when that check flattened the same chart from the same
    // stream: then the check's layout is taken instead of flattening again. The local copies and
    // the fresh layout are freed at the end of this block, before the chart's own maps are built.
    LocalChart local;
    makeLocalChart(local, chart.polygons, points);
    const LocalLayout* stored =
        settings.storedLayouts != nullptr
            ? settings.storedLayouts->find(local, stream, settings.flatten, !settings.boundaryPoints->empty())
            : nullptr;
    LocalLayout fresh;
    if (stored == nullptr) {
      flattenLocalChart(fresh, local, settings.flatten, *settings.boundaryPoints);
    } else {
      stream = stored->streamAfter;  // the relaxation draws on from where the flattening left the stream
    }
    const LocalLayout& layout = stored != nullptr ? *stored : fresh;
    work.storedLayout = stored != nullptr;

    // Back to the caller's vertices.
    chart.uv.clear();
    for (size_t k = 0; k < layout.uv.size(); ++k)
      if (!std::isnan(layout.uv[k].x) || !std::isnan(layout.uv[k].y)) chart.uv[local.vertices[k]] = layout.uv[k];
    chart.triangles.clear();
    chart.triangles.reserve(layout.triangles.size());
    for (const LocalTriangle& t : layout.triangles) {
      uvcore::TriangleRecord record;
      for (int c = 0; c < 3; ++c) record.vertices[c] = local.vertices[size_t(t.vertices[c])];
      record.sourcePolygon = t.polygon >= 0 ? local.callerPolygons[size_t(t.polygon)] : nullptr;
      chart.triangles.push_back(record);
    }
    work.chartVertices.clear();
    work.chartVertices.reserve(layout.adjacency.size());
    for (const auto& entry : layout.adjacency) work.chartVertices.push_back(local.vertices[size_t(entry.first)]);
    std::sort(work.chartVertices.begin(), work.chartVertices.end());
    laidOut = layout.flattened;
  }
  uvcore::buildPolygonAdjacency(nullptr, &chart.vertexPolygons, nullptr, chart.polygons);
  const bool flattened = laidOut && fillMissingUvs(chart);
  work.flatteningSeconds += lap();
  if (!flattened) return;
  work.result = kChartPlaced;

  if (settings.flatten.relaxationIteration > 0) {
    work.relaxStream = stream;
    if (settings.keepUnrelaxed) work.unrelaxed.assign(chart.uv.begin(), chart.uv.end());
    StepCounter counter;
    relaxCounted(chart, points, settings.flatten.relaxationIteration, stream, counter);
    work.relaxSteps = counter.count;
  }
  work.relaxationSeconds += lap();
}

int32_t placeChart(EditOperation* op, uvcore::ProgressContext& progress, uvcore::PatchRecord& chart,
                   const ChartSettings& settings, const PointIdSet& selectedPointIds, ChartLayoutWork& work) {
  if (work.result == kChartFailed) return kChartFailed;
  const PointList& points = *settings.points;
  AtlasStageTimes* times = atlasStageTimes();
  int32_t result = kChartPlaced;
  if (settings.flatten.relaxationIteration > 0) {
    StageTimer timer(times ? &times->relaxation : nullptr);
    // The relaxation's steps reach the monitor now, in chart order. When the user stops at one of
    // them, the chart is relaxed again from its flattened layout up to that step, which is the
    // layout a relaxation stopped there leaves.
    const int64_t target = std::min<int64_t>(int64_t(progress.done) + settings.flatten.relaxationIteration, INT32_MAX);
    for (int32_t k = 1; k <= work.relaxSteps; ++k) {
      if (progress.step(1) == 0) continue;
      chart.uv.clear();
      chart.uv.insert(work.unrelaxed.begin(), work.unrelaxed.end());
      StepCounter counter;
      counter.stopAt = k;
      std::uint32_t stream = work.relaxStream;
      relaxCounted(chart, points, settings.flatten.relaxationIteration, stream, counter);
      result = kChartCancelled;
      break;
    }
    // Every chart advances the progress by exactly relaxationIteration here, however many
    // steps the relaxation itself reported.
    if (progress.done < target) progress.step(int32_t(target - progress.done));
  }
  work.unrelaxed.clear();
  work.unrelaxed.shrink_to_fit();

  StageTimer timer(times ? &times->placement : nullptr);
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
    resolveOnKeptUvs(chart, kept, work.chartVertices);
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
