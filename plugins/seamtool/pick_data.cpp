#include "plugins/seamtool/pick_data.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <system_error>
#include <thread>
#include <utility>

#include "mathlib/parallel.h"

namespace seamtool {

namespace {

// Meshes from this many polygons build part of their pick data on a helper thread.
constexpr size_t kHelperPolygons = 4096;

uint64_t idWord(const void* id) { return uint64_t(reinterpret_cast<uintptr_t>(id)); }

uint64_t doubleWord(double value) {
  uint64_t word;
  std::memcpy(&word, &value, sizeof word);
  return word;
}

bool isFinite(const mathlib::Vector3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

int32_t addPoint(PickData& pick, PointId id, const double* position) {
  const int32_t index = int32_t(pick.pointIds.size());
  pick.pointIds.push_back(id);
  pick.positions.push_back(position != nullptr ? mathlib::Vector3(position) : mathlib::Vector3(0.0));
  pick.pointIndex.set(id, index);
  return index;
}

// Corners of every scanned polygon; corner points the scan did not list are added to the points.
CornerTable readCorners(EditOperation* op, PickData& pick, const std::vector<PolygonId>& polygonIds) {
  CornerTable table;
  table.start.reserve(polygonIds.size() + 1);
  table.start.push_back(0);
  table.corners.reserve(3 * polygonIds.size());   // kept with the pick data: mostly triangles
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
  // (identifier rank of the larger point, polygon) packed so that one plain sort orders a bucket.
  std::vector<uint64_t> sides(static_cast<size_t>(bucketStart[pointCount]));
  std::vector<int32_t> fill(bucketStart.begin(), bucketStart.end() - 1);
  forEachSide([&](int32_t lo, int32_t hi, int32_t j) {
    sides[size_t(fill[size_t(lo)]++)] = (uint64_t(uint32_t(rank[size_t(hi)])) << 32) | uint32_t(j);
  });

  std::vector<int32_t> degree(pointCount, 0);
  pick.edgeHandles.reserve(sides.size() / 2 + 1);
  pick.edgePolygonStart.reserve(sides.size() / 2 + 2);
  pick.edgePolygons.reserve(sides.size());
  pick.edgePolygonStart.push_back(0);
  // Visit the buckets in identifier order of their smaller point.
  for (int32_t lo : order) {
    auto begin = sides.begin() + bucketStart[size_t(lo)], end = sides.begin() + bucketStart[size_t(lo) + 1];
    std::sort(begin, end);
    for (auto it = begin; it != end;) {
      const uint32_t hiRank = uint32_t(*it >> 32);
      const int32_t hi = order[hiRank];
      EdgeHandle handle;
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
      for (; it != end && uint32_t(*it >> 32) == hiRank; ++it) {
        const int32_t polygon = int32_t(uint32_t(*it));
        if (polygon != lastPolygon) pick.edgePolygons.push_back(polygon);   // a two-corner polygon uses it twice
        lastPolygon = polygon;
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

// 21 bits of each coordinate interleaved: the place of a box's centre on a Morton curve.
uint64_t mortonCode(const double centre[3], const double lower[3], const double scale[3]) {
  uint64_t code = 0;
  uint32_t cell[3];
  for (int k = 0; k < 3; ++k) {
    const double t = (centre[k] - lower[k]) * scale[k];
    cell[k] = t > 0.0 ? uint32_t(std::min(t, 2097151.0)) : 0u;
  }
  for (int bit = 20; bit >= 0; --bit)
    for (int k = 0; k < 3; ++k) code = (code << 1) | ((cell[k] >> bit) & 1u);
  return code;
}

// The order in which the boxes enter the tree: along a Morton curve, taken at bit-reversed
// positions, so that the first boxes of every stretch of the mesh are spread over it and every
// leaf splits at a box near the middle of its region.
std::vector<size_t> spreadOrder(const std::vector<seams::BoxItem3>& boxes) {
  double lower[3], upper[3], scale[3];
  for (int k = 0; k < 3; ++k) {
    lower[k] = std::numeric_limits<double>::infinity();
    upper[k] = -std::numeric_limits<double>::infinity();
  }
  for (const seams::BoxItem3& box : boxes)
    for (int k = 0; k < 3; ++k) {
      lower[k] = std::min(lower[k], box.lower[k]);
      upper[k] = std::max(upper[k], box.upper[k]);
    }
  for (int k = 0; k < 3; ++k) scale[k] = upper[k] > lower[k] ? 2097151.0 / (upper[k] - lower[k]) : 0.0;
  std::vector<std::pair<uint64_t, size_t>> curve(boxes.size());
  for (size_t i = 0; i < boxes.size(); ++i) {
    double centre[3];
    for (int k = 0; k < 3; ++k) centre[k] = 0.5 * (boxes[i].lower[k] + boxes[i].upper[k]);
    curve[i] = {mortonCode(centre, lower, scale), i};
  }
  std::sort(curve.begin(), curve.end());
  int bits = 0;
  while ((size_t(1) << bits) < curve.size()) ++bits;
  std::vector<size_t> order;
  order.reserve(curve.size());
  for (size_t k = 0; k < (size_t(1) << bits); ++k) {
    size_t reversed = 0;
    for (int b = 0; b < bits; ++b) reversed |= ((k >> b) & 1u) << (bits - 1 - b);
    if (reversed < curve.size()) order.push_back(curve[reversed].second);
  }
  return order;
}

// Boxes of the polygons of more than two corners; a polygon with a corner at a non-finite position
// has no box (no view line can hit it).
void buildPickBoxes(PickBoxes& made, const PickData& pick, const CornerTable& table) {
  const size_t polygonCount = table.start.size() - 1;
  std::vector<seams::BoxItem3> boxes;
  std::vector<int32_t> polygonOfBox;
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
    if (!finite) continue;
    boxes.push_back(item);
    polygonOfBox.push_back(int32_t(j));
  }
  const std::vector<size_t> order = spreadOrder(boxes);
  made.items.reserve(boxes.size());
  made.itemPolygon.reserve(boxes.size());
  for (size_t i : order) {
    made.items.push_back(boxes[i]);
    made.itemPolygon.push_back(polygonOfBox[i]);
  }
  made.tree.build(made.items);
}

}  // namespace

const PickBoxes& PickData::pickBoxes() const {
  if (boxes == nullptr) {
    auto made = std::make_unique<PickBoxes>();
    if (built) buildPickBoxes(*made, *this, corners);
    boxes = std::move(made);
  }
  return *boxes;
}

void PointIndexTable::clear() {
  keys_.clear();
  values_.clear();
  count_ = 0;
}

void PointIndexTable::reserve(std::size_t count) {
  std::size_t size = 16;
  while (size < 2 * count) size *= 2;
  if (size <= keys_.size()) return;
  std::vector<PointId> keys = std::move(keys_);
  std::vector<int32_t> values = std::move(values_);
  keys_.assign(size, nullptr);
  values_.assign(size, -1);
  count_ = 0;
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (keys[i] != nullptr) set(keys[i], values[i]);
}

std::size_t PointIndexTable::slot(PointId id) const {
  uint64_t h = idWord(id) * 0x9e3779b97f4a7c15ull;
  return std::size_t(h ^ (h >> 29)) & (keys_.size() - 1);
}

void PointIndexTable::set(PointId id, int32_t index) {
  if (id == nullptr) return;   // the empty slot's mark; the host never hands it out
  if (2 * (count_ + 1) > keys_.size()) reserve(count_ + 1);
  for (std::size_t i = slot(id);; i = (i + 1) & (keys_.size() - 1)) {
    if (keys_[i] == id) {
      values_[i] = index;
      return;
    }
    if (keys_[i] == nullptr) {
      keys_[i] = id;
      values_[i] = index;
      ++count_;
      return;
    }
  }
}

int32_t PointIndexTable::find(PointId id) const {
  if (keys_.empty() || id == nullptr) return -1;
  for (std::size_t i = slot(id);; i = (i + 1) & (keys_.size() - 1)) {
    if (keys_[i] == id) return values_[i];
    if (keys_[i] == nullptr) return -1;
  }
}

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
  pick.corners.start.clear();
  pick.corners.corners.clear();
  pick.boxes.reset();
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
  pick.corners = readCorners(op, pick, polygonIds);
  const CornerTable& table = pick.corners;

  // The host has been read: the polygons at each point fill fields of their own from the table, so
  // on a large mesh a helper thread makes them while this one makes the edges and handles.
  auto pointPolygons = [&] { buildPointPolygons(pick, table); };
  std::exception_ptr helperError;
  std::thread helper;
  if (polygonIds.size() >= kHelperPolygons && mathlib::threadCount() > 1) {
    try {
      helper = std::thread([&] {
        try {
          pointPolygons();
        } catch (...) {
          helperError = std::current_exception();
        }
      });
    } catch (const std::system_error&) {
      // no thread: this one makes them below
    }
  }
  // Joins the helper however this thread leaves.
  struct Join {
    std::thread& thread;
    ~Join() {
      if (thread.joinable()) thread.join();
    }
  } join{helper};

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
  buildPointHandles(pick);
  if (helper.joinable()) {
    helper.join();
    if (helperError) std::rethrow_exception(helperError);
  } else {
    pointPolygons();
  }
  pick.built = true;
  pick.signature = signature;
}

}  // namespace seamtool
