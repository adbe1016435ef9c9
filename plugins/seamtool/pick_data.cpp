#include "plugins/seamtool/pick_data.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace seamtool {

namespace {

uint64_t idWord(const void* id) { return uint64_t(reinterpret_cast<uintptr_t>(id)); }

uint64_t doubleWord(double value) {
  uint64_t word;
  std::memcpy(&word, &value, sizeof word);
  return word;
}

bool isFinite(const mathlib::Vector3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// Polygon corners as point indices, flat: polygon j's corners are corners[start[j] .. start[j + 1]).
struct CornerTable {
  std::vector<int32_t> start;
  std::vector<int32_t> corners;
};

int32_t addPoint(PickData& pick, PointId id, const double* position) {
  const int32_t index = int32_t(pick.pointIds.size());
  pick.pointIds.push_back(id);
  pick.positions.push_back(position != nullptr ? mathlib::Vector3(position) : mathlib::Vector3(0.0));
  pick.pointIndex[id] = index;
  return index;
}

// Corners of every scanned polygon; corner points the scan did not list are added to the points.
CornerTable readCorners(EditOperation* op, PickData& pick, const std::vector<PolygonId>& polygonIds) {
  CornerTable table;
  table.start.reserve(polygonIds.size() + 1);
  table.start.push_back(0);
  std::vector<PointId> ids;
  for (PolygonId polygon : polygonIds) {
    const PolygonInfo* info = op->polygonInfo(op->state, polygon);
    ids.clear();
    if (info != nullptr && info->pointCount > 0 && info->points != nullptr)
      ids.assign(info->points, info->points + info->pointCount);   // valid only until the next host call
    for (PointId id : ids) {
      int32_t index = pick.indexOf(id);
      if (index < 0) {
        const PointInfo* point = op->pointInfo(op->state, id);
        index = addPoint(pick, id, point != nullptr ? point->position : nullptr);
      }
      table.corners.push_back(index);
    }
    table.start.push_back(int32_t(table.corners.size()));
  }
  return table;
}

// Edges between consecutive corners in key order (by the identifier order of their smaller and
// larger point), each with its polygons: a bucket per smaller point, sorted locally. `order` lists
// the point indices in identifier order; rank is its inverse.
void buildEdges(PickData& pick, const CornerTable& table, const std::vector<int32_t>& order,
                const std::vector<int32_t>& rank) {
  const size_t pointCount = pick.pointIds.size();
  const size_t polygonCount = table.start.size() - 1;
  std::vector<int32_t> bucketStart(pointCount + 1, 0);
  auto forEachSide = [&](auto&& visit) {
    for (size_t j = 0; j < polygonCount; ++j) {
      const int32_t begin = table.start[j], count = table.start[j + 1] - begin;
      for (int32_t k = 0; k < count; ++k) {
        const int32_t a = table.corners[size_t(begin + k)], b = table.corners[size_t(begin + (k + 1) % count)];
        if (a == b) continue;   // a repeated corner: no edge
        if (rank[size_t(a)] < rank[size_t(b)]) visit(a, b, int32_t(j));
        else visit(b, a, int32_t(j));
      }
    }
  };
  forEachSide([&](int32_t lo, int32_t, int32_t) { ++bucketStart[size_t(lo) + 1]; });
  for (size_t i = 0; i < pointCount; ++i) bucketStart[i + 1] += bucketStart[i];
  std::vector<std::pair<int32_t, int32_t>> sides(static_cast<size_t>(bucketStart[pointCount]));   // (larger, polygon)
  std::vector<int32_t> fill(bucketStart.begin(), bucketStart.end() - 1);
  forEachSide([&](int32_t lo, int32_t hi, int32_t j) { sides[size_t(fill[size_t(lo)]++)] = {hi, j}; });

  std::vector<int32_t> degree(pointCount, 0);
  pick.edgePolygonStart.push_back(0);
  // Visit the buckets in identifier order of their smaller point.
  for (int32_t lo : order) {
    auto begin = sides.begin() + bucketStart[size_t(lo)], end = sides.begin() + bucketStart[size_t(lo) + 1];
    std::sort(begin, end, [&](const auto& x, const auto& y) {
      return rank[size_t(x.first)] != rank[size_t(y.first)] ? rank[size_t(x.first)] < rank[size_t(y.first)]
                                                            : x.second < y.second;
    });
    for (auto it = begin; it != end;) {
      const int32_t hi = it->first;
      EdgeHandle handle;
      handle.first = pick.idOf(lo);
      handle.second = pick.idOf(hi);
      handle.firstIndex = lo;
      handle.secondIndex = hi;
      const mathlib::Vector3& p0 = pick.positions[size_t(lo)];
      const mathlib::Vector3& p1 = pick.positions[size_t(hi)];
      const mathlib::Vector3 mid = (p0 + p1) * 0.5;
      handle.midpoint[0] = float(mid.x);
      handle.midpoint[1] = float(mid.y);
      handle.midpoint[2] = float(mid.z);
      handle.radius = 0.025 * mathlib::length(p1 - p0);
      pick.edgeHandles.push_back(handle);
      int32_t lastPolygon = -1;
      for (; it != end && it->first == hi; ++it) {
        if (it->second != lastPolygon) pick.edgePolygons.push_back(it->second);   // a two-corner polygon uses it twice
        lastPolygon = it->second;
      }
      pick.edgePolygonStart.push_back(int32_t(pick.edgePolygons.size()));
      ++degree[size_t(lo)];
      ++degree[size_t(hi)];
    }
  }

  // Adjacency in edge key order: every point's list comes out in ascending identifier order (the
  // smaller neighbours arrive from earlier buckets, then the larger ones from its own).
  pick.neighbourStart.assign(pointCount + 1, 0);
  for (size_t i = 0; i < pointCount; ++i) pick.neighbourStart[i + 1] = pick.neighbourStart[i] + degree[i];
  pick.neighbours.resize(size_t(pick.neighbourStart[pointCount]));
  std::vector<int32_t> next(pick.neighbourStart.begin(), pick.neighbourStart.end() - 1);
  for (const EdgeHandle& edge : pick.edgeHandles) {
    pick.neighbours[size_t(next[size_t(edge.firstIndex)]++)] = edge.secondIndex;
    pick.neighbours[size_t(next[size_t(edge.secondIndex)]++)] = edge.firstIndex;
  }
}

void buildPointPolygons(PickData& pick, const CornerTable& table) {
  const size_t pointCount = pick.pointIds.size();
  const size_t polygonCount = table.start.size() - 1;
  std::vector<int32_t> lastPolygon(pointCount, -1);
  pick.pointPolygonStart.assign(pointCount + 1, 0);
  for (size_t j = 0; j < polygonCount; ++j)
    for (int32_t c = table.start[j]; c < table.start[j + 1]; ++c) {
      const int32_t p = table.corners[size_t(c)];
      if (lastPolygon[size_t(p)] == int32_t(j)) continue;
      lastPolygon[size_t(p)] = int32_t(j);
      ++pick.pointPolygonStart[size_t(p) + 1];
    }
  for (size_t i = 0; i < pointCount; ++i) pick.pointPolygonStart[i + 1] += pick.pointPolygonStart[i];
  pick.pointPolygons.resize(size_t(pick.pointPolygonStart[pointCount]));
  std::vector<int32_t> next(pick.pointPolygonStart.begin(), pick.pointPolygonStart.end() - 1);
  std::fill(lastPolygon.begin(), lastPolygon.end(), -1);
  for (size_t j = 0; j < polygonCount; ++j)
    for (int32_t c = table.start[j]; c < table.start[j + 1]; ++c) {
      const int32_t p = table.corners[size_t(c)];
      if (lastPolygon[size_t(p)] == int32_t(j)) continue;
      lastPolygon[size_t(p)] = int32_t(j);
      pick.pointPolygons[size_t(next[size_t(p)]++)] = int32_t(j);
    }
}

void buildPointHandles(PickData& pick) {
  pick.pointHandleRadius.assign(pick.pointIds.size(), 0.0);
  for (size_t i = 0; i < pick.scannedPoints; ++i) {
    const int32_t* begin = pick.neighboursBegin(int32_t(i));
    const int32_t* end = pick.neighboursEnd(int32_t(i));
    if (begin == end) continue;
    const mathlib::Vector3& p = pick.positions[i];
    double nearest = std::numeric_limits<double>::infinity();
    for (const int32_t* w = begin; w != end; ++w) nearest = std::min(nearest, mathlib::length(pick.positions[size_t(*w)] - p));
    PointHandle handle;
    handle.id = pick.pointIds[i];
    handle.position[0] = float(p.x);
    handle.position[1] = float(p.y);
    handle.position[2] = float(p.z);
    pick.pointHandles.push_back(handle);
    pick.pointHandlePoint.push_back(int32_t(i));
    pick.pointHandleRadius[i] = 0.5 * nearest;
  }
}

// Boxes of the polygons of more than two corners; a polygon with a corner at a non-finite position
// has no box (no view line can hit it).
void buildPickTree(PickData& pick, const CornerTable& table) {
  const size_t polygonCount = table.start.size() - 1;
  for (size_t j = 0; j < polygonCount; ++j) {
    const int32_t begin = table.start[j], end = table.start[j + 1];
    if (end - begin <= 2) continue;
    seams::BoxItem3 item;
    item.polygon = pick.polygonIds[j];
    bool finite = true;
    for (int k = 0; k < 3; ++k) {
      item.lower[k] = std::numeric_limits<double>::infinity();
      item.upper[k] = -std::numeric_limits<double>::infinity();
    }
    for (int32_t c = begin; c < end && finite; ++c) {
      const mathlib::Vector3& p = pick.positions[size_t(table.corners[size_t(c)])];
      finite = isFinite(p);
      const double q[3] = {p.x, p.y, p.z};
      for (int k = 0; k < 3; ++k) {
        item.lower[k] = std::min(item.lower[k], q[k]);
        item.upper[k] = std::max(item.upper[k], q[k]);
      }
    }
    if (finite) pick.pickItems.push_back(item);
  }
  pick.pickTree.build(pick.pickItems);
}

}  // namespace

void MeshSignature::add(uint64_t word) {
  hash_ ^= word + 0x9e3779b97f4a7c15ull + (hash_ << 6) + (hash_ >> 2);
  hash_ *= 0xff51afd7ed558ccdull;
  hash_ ^= hash_ >> 33;
}

void MeshSignature::addPoint(const PointInfo& info) {
  add(idWord(info.id));
  for (double coordinate : info.position) add(doubleWord(coordinate));
}

void MeshSignature::addPolygon(const PolygonInfo& info) {
  add(idWord(info.id) ^ 0x5bd1e995ull);
  add(uint64_t(uint32_t(info.pointCount)));
  for (int32_t k = 0; k < info.pointCount && info.points != nullptr; ++k) add(idWord(info.points[k]));
}

void clearPickData(PickData& pick) {
  pick.pointIds.clear();
  pick.positions.clear();
  pick.pointIndex.clear();
  pick.scannedPoints = 0;
  pick.neighbourStart.clear();
  pick.neighbours.clear();
  pick.pointPolygonStart.clear();
  pick.pointPolygons.clear();
  pick.polygonIds.clear();
  pick.edgeHandles.clear();
  pick.edgePolygonStart.clear();
  pick.edgePolygons.clear();
  pick.pointHandles.clear();
  pick.pointHandlePoint.clear();
  pick.pointHandleRadius.clear();
  pick.pickTree.build({});   // before its items go
  pick.pickItems.clear();
  pick.built = false;
  pick.signature = 0;
}

void rebuildPickData(EditOperation* op, PickData& pick, const std::vector<PointId>& pointIds,
                     const std::vector<PolygonId>& polygonIds, uint64_t signature) {
  clearPickData(pick);
  pick.pointIds.reserve(pointIds.size());
  pick.positions.reserve(pointIds.size());
  pick.pointIndex.reserve(pointIds.size());
  for (PointId id : pointIds) {
    const PointInfo* info = op->pointInfo(op->state, id);
    addPoint(pick, id, info != nullptr ? info->position : nullptr);
  }
  pick.scannedPoints = pick.pointIds.size();
  pick.polygonIds = polygonIds;
  const CornerTable table = readCorners(op, pick, polygonIds);

  // Rank of every point in identifier order: the order of edge keys and of neighbour lists.
  const size_t pointCount = pick.pointIds.size();
  std::vector<int32_t> order(pointCount);
  for (size_t i = 0; i < pointCount; ++i) order[i] = int32_t(i);
  std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
    return seams::pointIdLess(pick.pointIds[size_t(a)], pick.pointIds[size_t(b)]);
  });
  std::vector<int32_t> rank(pointCount);
  for (size_t r = 0; r < pointCount; ++r) rank[size_t(order[r])] = int32_t(r);

  buildEdges(pick, table, order, rank);
  buildPointPolygons(pick, table);
  buildPointHandles(pick);
  buildPickTree(pick, table);
  pick.built = true;
  pick.signature = signature;
}

}  // namespace seamtool
