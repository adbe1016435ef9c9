#include "plugins/decimator/result_writer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "host/edit_guard.h"

namespace decimator {

using simplify::AttributeChannel;
using simplify::SimplifyMesh;
using simplify::SurfaceMaps;

namespace {

// Values cross to the host as float32 and are compared there: the threshold as the host holds it,
// so that a value of exactly 1e-6 is that threshold and not a hair below it.
constexpr float kSmallestWritten = 1e-6f;

// A value as the host keeps it, float32, and never beyond the float range: a reader refuses an
// infinite or out-of-range number, so a result that computed one (values near the float limit, a
// position pushed out by the volume term) gets the nearest float instead, and a number that is
// none gets 0. Each changed value is counted.
float hostFloat(double x, size_t& clamped) {
  if (std::fabs(x) <= double(FLT_MAX)) return float(x);
  ++clamped;
  if (std::isnan(x)) return 0.0f;
  return x > 0.0 ? FLT_MAX : -FLT_MAX;
}

double hostCoordinate(double x, size_t& clamped) {
  if (std::fabs(x) <= double(FLT_MAX)) return x;
  return double(hostFloat(x, clamped));
}

uint64_t pointKey(PointId id) { return uint64_t(reinterpret_cast<uintptr_t>(id)); }

// One colour or UV vertex map gathered over all written polygons before it is written.
class PendingVertexMap {
 public:
  explicit PendingVertexMap(int32_t dimension)
      : dimension_(dimension), indices_(64, ValueHash{this}, ValueEqual{this}) {}
  PendingVertexMap(const PendingVertexMap&) = delete;   // the value set points back at its owner
  PendingVertexMap& operator=(const PendingVertexMap&) = delete;

  // The index of the value in this map's list (exact float equality), appending it when new.
  int32_t valueIndex(const float* value) {
    const int32_t candidate = int32_t(values_.size() / size_t(dimension_));
    values_.insert(values_.end(), value, value + dimension_);
    const auto inserted = indices_.insert(candidate);
    if (!inserted.second) values_.resize(values_.size() - size_t(dimension_));
    return *inserted.first;
  }

  // One polygon's corners: their points and value indices, in corner order.
  void addPolygon(PolygonId polygon, const std::vector<PointId>& points, const std::vector<int32_t>& values) {
    const size_t n = points.size();
    for (size_t k = 0; k < n; ++k) {
      corners_.push_back({polygon, points[k], values[k]});
      const PointValue a{pointKey(points[k]), values[k]};
      const PointValue b{pointKey(points[(k + 1) % n]), values[(k + 1) % n]};
      edges_.push_back({a, b});
      edges_.push_back({b, a});
    }
  }

  // Writes every point's value, and per-polygon values where a point's corners disagree with it.
  void write(EditOperation* op, uint32_t type, const char* name) {
    std::vector<PointValue> pointValues;
    pointValues.reserve(corners_.size());
    for (const Corner& c : corners_) pointValues.push_back({pointKey(c.point), c.value});
    std::sort(pointValues.begin(), pointValues.end());
    pointValues.erase(std::unique(pointValues.begin(), pointValues.end()), pointValues.end());
    std::sort(edges_.begin(), edges_.end());
    edges_.erase(std::unique(edges_.begin(), edges_.end()), edges_.end());

    // Points in ascending identifier order, each with its range of values in pointValues.
    std::vector<size_t> starts;
    for (size_t i = 0; i < pointValues.size(); ++i)
      if (i == 0 || pointValues[i].point != pointValues[i - 1].point) starts.push_back(i);
    starts.push_back(pointValues.size());
    const size_t pointCount = starts.size() - 1;
    auto pointOf = [&](uint64_t point) {
      const auto it = std::lower_bound(pointValues.begin(), pointValues.end(), PointValue{point, INT32_MIN});
      return size_t(std::upper_bound(starts.begin(), starts.end(), size_t(it - pointValues.begin())) - starts.begin()) - 1;
    };
    auto valueCount = [&](size_t p) { return starts[p + 1] - starts[p]; };

    std::vector<int32_t> given(pointCount, -1);   // the point value given to each point
    auto give = [&](size_t p, int32_t value) {
      given[p] = value;
      const PointId id = reinterpret_cast<PointId>(uintptr_t(pointValues[starts[p]].point));
      op->setPointValue(op->state, id, type, name, dimension_, values_.data() + size_t(value) * size_t(dimension_));
    };
    std::vector<PointValue> stack;
    for (size_t p = 0; p < pointCount; ++p) {
      if (given[p] >= 0) continue;
      if (valueCount(p) == 1) {
        give(p, pointValues[starts[p]].value);
        continue;
      }
      // A seam point: walk along polygon edges from its smallest value, so neighbouring seam points
      // take point values that belong together.
      stack.assign(1, pointValues[starts[p]]);
      while (!stack.empty()) {
        const PointValue top = stack.back();
        stack.pop_back();
        const size_t q = pointOf(top.point);
        if (given[q] >= 0 || valueCount(q) == 1) continue;
        give(q, top.value);
        const auto first = std::lower_bound(edges_.begin(), edges_.end(), Edge{top, {0, INT32_MIN}});
        for (auto e = first; e != edges_.end() && e->from == top; ++e) stack.push_back(e->to);
      }
    }
    for (const Corner& c : corners_) {
      if (given[pointOf(pointKey(c.point))] == c.value) continue;
      op->setPolygonOwnValue(op->state, c.point, c.polygon, type, name, dimension_,
                             values_.data() + size_t(c.value) * size_t(dimension_));
    }
  }

 private:
  struct PointValue {
    uint64_t point;
    int32_t value;
    bool operator<(const PointValue& o) const { return std::tie(point, value) < std::tie(o.point, o.value); }
    bool operator==(const PointValue& o) const { return point == o.point && value == o.value; }
  };
  struct Edge {
    PointValue from, to;
    bool operator<(const Edge& o) const { return std::tie(from, to) < std::tie(o.from, o.to); }
    bool operator==(const Edge& o) const { return from == o.from && to == o.to; }
  };
  struct Corner {
    PolygonId polygon;
    PointId point;
    int32_t value;
  };
  // The value set holds indices into values_ and hashes and compares the values they name.
  const float* valueAt(int32_t index) const { return values_.data() + size_t(index) * size_t(dimension_); }
  struct ValueHash {
    const PendingVertexMap* owner;
    size_t operator()(int32_t index) const {
      const float* value = owner->valueAt(index);
      uint64_t h = 0xCBF29CE484222325ull;
      for (int32_t k = 0; k < owner->dimension_; ++k) {
        const float c = value[k] + 0.0f;   // -0 and +0 are equal, so they must hash alike
        uint32_t bits;
        std::memcpy(&bits, &c, sizeof bits);
        h = (h ^ bits) * 0x100000001B3ull;
      }
      return size_t(h);
    }
  };
  struct ValueEqual {
    const PendingVertexMap* owner;
    bool operator()(int32_t a, int32_t b) const {
      const float* x = owner->valueAt(a);
      const float* y = owner->valueAt(b);
      for (int32_t k = 0; k < owner->dimension_; ++k)
        if (!(x[k] == y[k])) return false;   // NaN never matches
      return true;
    }
  };

  int32_t dimension_;
  std::vector<float> values_;
  std::unordered_set<int32_t, ValueHash, ValueEqual> indices_;
  std::vector<Corner> corners_;
  std::vector<Edge> edges_;
};

using PendingKey = std::tuple<uint32_t, std::string, int32_t>;   // (type, name, dimension)

class Writer {
 public:
  Writer(EditOperation* op, const SurfaceService* surfaces, const SimplifyMesh& mesh,
         const OutputVertices& vertices, const std::vector<AttributeChannel>& channels,
         const std::string& objectName)
      : op_(op), surfaces_(surfaces), mesh_(mesh), vertices_(vertices), channels_(channels), objectName_(objectName),
        points_(vertices.size(), nullptr) {}

  void writeAll() {
    const size_t channelCount = channels_.size();
    std::vector<int32_t> corners(3);
    std::vector<std::vector<int32_t>> values(channelCount, std::vector<int32_t>(3));
    for (const simplify::SimplifyTriangle& triangle : mesh_.triangles) {
      if (triangle.alive == 0) continue;
      for (int j = 0; j < 3; ++j) corners[size_t(j)] = triangle.corners[j];
      for (size_t c = 0; c < channelCount; ++c)
        for (int j = 0; j < 3; ++j) values[c][size_t(j)] = triangle.cornerValue(int(c), j);
      addResultPolygon(triangle.surface, triangle.partTag, triangle.colourTag, corners, values);
    }
    for (const simplify::PreservedPolygon& polygon : mesh_.preservedPolygons)
      addResultPolygon(polygon.surface, polygon.partTag, polygon.colourTag, polygon.corners, polygon.cornerValues);
    for (auto& entry : pending_)
      entry.second.write(op_, std::get<0>(entry.first), std::get<1>(entry.first).c_str());
  }

 private:
  const SurfaceMaps* surfaceMapsOf(int32_t surfaceText) {
    const auto cached = surfaceCache_.find(surfaceText);
    if (cached != surfaceCache_.end()) return cached->second;
    const SurfaceMaps* found = nullptr;
    const SurfaceId* list = surfaces_->byName(mesh_.texts.text(surfaceText).c_str(), objectName_.c_str());
    if (list != nullptr && list[0] != nullptr) {
      const auto maps = mesh_.surfaceMaps.find(list[0]);
      if (maps != mesh_.surfaceMaps.end()) found = &maps->second;
    }
    surfaceCache_.emplace(surfaceText, found);
    return found;
  }

  // The point of an output vertex, made with its per-point maps on first use.
  PointId pointOf(int32_t vertexIndex) {
    PointId& point = points_[size_t(vertexIndex)];
    if (point != nullptr) return point;
    vertices_.copy(size_t(vertexIndex), vertex_);
    const OutputVertex& v = vertex_;
    const double position[3] = {hostCoordinate(v.position.x, clamped_), hostCoordinate(v.position.y, clamped_),
                                hostCoordinate(v.position.z, clamped_)};
    point = op_->addPoint(op_->state, position);
    if (point == nullptr) return nullptr;
    for (const auto& map : mesh_.weightMaps) {
      const float weight = map.second < v.weights.size() ? hostFloat(v.weights[map.second], clamped_) : 0.0f;
      if (std::fabs(weight) > kSmallestWritten)
        op_->setPointValue(op_->state, point, kMapTypeWeight, map.first.c_str(), 1, &weight);
    }
    for (const auto& map : mesh_.morphMaps) {
      const uint32_t type = map.first.type;
      const int32_t components = type == kMapTypeSubpatch ? 1 : 3;
      float value[3] = {0.0f, 0.0f, 0.0f};
      for (int32_t k = 0; k < components && map.second + k < v.values.size(); ++k)
        value[k] = hostFloat(v.values[map.second + k], clamped_);
      bool write;
      if (type == kMapTypeSubpatch) {
        write = std::fabs(value[0]) >= kSmallestWritten;
      } else if (type == kMapTypeSpot) {
        // An absolute morph equal to the point is no morph. Compared as the host keeps both, in
        // float32: a point's own position read as its value differs from the double position by
        // float rounding alone, which passes 1e-6 anywhere beyond 16 units.
        double d2 = 0.0;
        for (int k = 0; k < 3; ++k) {
          const double d = double(value[k]) - double(float(position[k]));
          d2 += d * d;
        }
        write = std::sqrt(d2) >= double(kSmallestWritten);
      } else {
        write = std::sqrt(double(value[0]) * value[0] + double(value[1]) * value[1] + double(value[2]) * value[2]) >=
                double(kSmallestWritten);
      }
      if (write) op_->setPointValue(op_->state, point, type, map.first.name.c_str(), components, value);
    }
    for (int32_t set : v.selectionSets)
      op_->setPointValue(op_->state, point, kMapTypePick, mesh_.selectionSetNames[size_t(set)].c_str(), 0, nullptr);
    return point;
  }

  void addResultPolygon(int32_t surfaceText, int32_t partTag, int32_t colourTag, const std::vector<int32_t>& corners,
                        const std::vector<std::vector<int32_t>>& cornerValues) {
    const SurfaceMaps* surface = surfaceMapsOf(surfaceText);
    cornerPoints_.clear();
    for (int32_t vertex : corners) {
      const PointId point = pointOf(vertex);
      if (point == nullptr) return;   // the host made no point: the polygon cannot be made either
      cornerPoints_.push_back(point);
    }
    const std::string& surfaceName = mesh_.texts.text(surfaceText);
    const PolygonId polygon =
        op_->addPolygon(op_->state, surfaceName.c_str(), int32_t(cornerPoints_.size()), cornerPoints_.data());
    if (polygon == nullptr) return;

    for (size_t c = 0; c < channels_.size() && c < cornerValues.size(); ++c) {
      PendingVertexMap* map = pendingMapFor(channels_[c], surface);
      if (map == nullptr) continue;
      const int32_t dimension = channels_[c].kind == simplify::kUvChannel ? 2 : surface->colourMapDimension;
      mapValues_.clear();
      for (size_t k = 0; k < corners.size(); ++k) {
        const mathlib::VectorN& value = channels_[c].values[size_t(cornerValues[c][k])].value;
        float converted[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (int32_t q = 0; q < dimension && q < value.size(); ++q) converted[q] = hostFloat(value[q], clamped_);
        mapValues_.push_back(map->valueIndex(converted));
      }
      map->addPolygon(polygon, cornerPoints_, mapValues_);
    }
    if (partTag != 0) op_->setPolygonTag(op_->state, polygon, kTagPart, mesh_.texts.text(partTag).c_str());
    if (colourTag != 0) op_->setPolygonTag(op_->state, polygon, kTagColour, mesh_.texts.text(colourTag).c_str());
  }

  // The map a channel's values go into on this surface, or null when the surface has none for it.
  PendingVertexMap* pendingMapFor(const AttributeChannel& channel, const SurfaceMaps* surface) {
    if (surface == nullptr) return nullptr;
    PendingKey key;
    if (channel.kind == simplify::kColourChannel) {
      if (surface->colourMap == nullptr || surface->colourMapDimension < 1 || surface->colourMapDimension > 4)
        return nullptr;
      key = PendingKey{surface->colourMapType, surface->colourMapName, surface->colourMapDimension};
    } else {
      const auto layers = surface->uvLayers.find(channel.name);
      if (layers == surface->uvLayers.end() || layers->second.size() <= size_t(channel.layer)) return nullptr;
      const std::string& mapName = layers->second[size_t(channel.layer)].mapName;
      if (mapName.empty()) return nullptr;   // a layer whose UV map the scene does not name: nothing to write into
      key = PendingKey{kMapTypeUv, mapName, 2};
    }
    return &pending_.try_emplace(key, std::get<2>(key)).first->second;
  }

  EditOperation* op_;
  const SurfaceService* surfaces_;
  const SimplifyMesh& mesh_;
  const OutputVertices& vertices_;
  OutputVertex vertex_;   // the copy of the vertex being made into a point
  const std::vector<AttributeChannel>& channels_;
  const std::string& objectName_;
  std::vector<PointId> points_;   // output vertex -> its point, null until made
  std::map<PendingKey, PendingVertexMap> pending_;
  std::unordered_map<int32_t, const SurfaceMaps*> surfaceCache_;
  std::vector<PointId> cornerPoints_;
  std::vector<int32_t> mapValues_;
  size_t clamped_ = 0;

 public:
  size_t clamped() const { return clamped_; }
};

}  // namespace

int32_t writeSimplifiedMesh(CommandLocal* local, const SurfaceService* surfaces, const StateQueryService* stateQuery,
                            const SimplifyMesh& mesh, const OutputVertices& outVertices,
                            const std::vector<AttributeChannel>& outChannels, size_t* clampedValues) {
  EditOperation* op = local->beginEdit(0, 0, kEditScopeUser);
  if (op == nullptr) return kActivateFailed;
  int32_t error = kEditFailed;   // until everything is written
  host::EditOperationGuard guard(op, &error, 0);
  const char* name = stateQuery != nullptr ? stateQuery->objectName() : nullptr;
  const std::string objectName = name != nullptr ? name : "";
  Writer writer(op, surfaces, mesh, outVertices, outChannels, objectName);
  writer.writeAll();
  if (clampedValues != nullptr) *clampedValues += writer.clamped();
  error = kEditOk;
  guard.finish();
  return kActivateOk;
}

}  // namespace decimator
