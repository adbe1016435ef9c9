#include "uvcore/mesh/mesh_import.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "mathlib/geometry.h"

namespace uvcore {

namespace {

// Host identifiers (opaque pointers) to a vertex index in an open-addressing table: the corner
// lookups of a large import (millions, in no order) read one or two slots each instead of
// bisecting the whole point list. Absent identifiers give -1.
class IdentifierTable {
 public:
  explicit IdentifierTable(size_t count) {
    size_t capacity = 16;
    while (2 * capacity < 3 * count) capacity *= 2;  // at most two thirds full
    mask_ = capacity - 1;
    slots_.assign(capacity, Slot{nullptr, -1});
  }
  void insert(const void* id, int32_t value) {
    size_t i = home(id);
    while (slots_[i].value >= 0 && slots_[i].id != id) i = (i + 1) & mask_;
    slots_[i] = Slot{id, value};
  }
  int32_t find(const void* id) const {
    for (size_t i = home(id);; i = (i + 1) & mask_) {
      const Slot& slot = slots_[i];
      if (slot.value < 0 || slot.id == id) return slot.value;
    }
  }

 private:
  struct Slot {
    const void* id;
    int32_t value;  // -1: empty
  };
  size_t home(const void* id) const {
    return size_t(((uint64_t(reinterpret_cast<uintptr_t>(id)) >> 3) * 0x9E3779B97F4A7C15ull) >> 32) & mask_;
  }
  std::vector<Slot> slots_;
  size_t mask_ = 0;
};

}  // namespace

void importHostMesh(EditOperation* op, PointList& points, PolygonStorage& storage, PolygonList& polygons,
                    PointIndex& pointIndex, SurfaceNameSet& surfaceNames, const std::vector<PointId>& pointIds,
                    const std::vector<PolygonId>& polygonIds, const PolygonIdSet& selectedPolygonIds) {
  // Points: one record per identifier, in scan order. The index is gathered as (identifier,
  // position) pairs first: sorted, they serve the corner lookups below by binary search and fill
  // the ordered index at its end.
  const bool indexWasEmpty = pointIndex.empty();
  std::vector<std::pair<PointId, int32_t>> idPositions;
  idPositions.reserve(pointIds.size());
  points.resize(pointIds.size());
  for (size_t i = 0; i < pointIds.size(); ++i) {
    PointRecord& record = points[i];
    record.hostId = pointIds[i];
    const PointInfo* info = op->pointInfo(op->state, pointIds[i]);
    if (!info) {
      // The host does not know the point: keep the slot so indices stay in scan order, but leave it
      // out of the index so that no polygon can use it.
      record.position = mathlib::Vector3();
      continue;
    }
    idPositions.emplace_back(pointIds[i], int32_t(i));
    record.position = mathlib::Vector3(info->position[0], info->position[1], info->position[2]);
  }
  // An identifier listed twice maps to its last position.
  std::stable_sort(idPositions.begin(), idPositions.end(),
                   [](const auto& a, const auto& b) { return std::less<PointId>()(a.first, b.first); });
  std::vector<std::pair<PointId, int32_t>> lastPositions;
  lastPositions.reserve(idPositions.size());
  for (const auto& entry : idPositions) {
    if (!lastPositions.empty() && lastPositions.back().first == entry.first)
      lastPositions.back().second = entry.second;
    else
      lastPositions.push_back(entry);
  }
  idPositions = std::vector<std::pair<PointId, int32_t>>();
  for (const auto& entry : lastPositions) {
    if (indexWasEmpty)
      pointIndex.emplace_hint(pointIndex.end(), entry.first, entry.second);
    else
      pointIndex[entry.first] = entry.second;
  }
  // Vertex of a corner identifier, or -1 when it is not a point of this import. Looked up among
  // this call's points only: an entry that a caller's non-empty index already held may name a
  // vertex of some other point list.
  IdentifierTable vertexTable(lastPositions.size());
  for (const auto& entry : lastPositions) vertexTable.insert(entry.first, entry.second);
  auto vertexOf = [&](PointId id) -> int32_t { return vertexTable.find(id); };
  IdentifierTable selectedTable(selectedPolygonIds.size());
  for (PolygonId id : selectedPolygonIds) selectedTable.insert(id, 1);

  storage.resize(polygonIds.size());
  polygons.reserve(polygons.size() + polygonIds.size());

  std::vector<PointId> cornerIds;
  std::vector<int32_t> cornerIndices;
  std::vector<mathlib::Vector3> cornerPositions;
  const char* lastSurface = nullptr;  // neighbouring polygons mostly share their surface
  for (size_t j = 0; j < polygonIds.size(); ++j) {
    const PolygonInfo* info = op->polygonInfo(op->state, polygonIds[j]);
    if (!info || info->pointCount <= 0 || !info->points) continue;
    cornerIds.assign(info->points, info->points + info->pointCount);
    cleanPolygonCorners(cornerIds);
    if (cornerIds.size() < 3) continue;

    // Every corner must be an imported point; an unknown one would otherwise become some other
    // vertex.
    cornerIndices.clear();
    bool known = true;
    for (PointId id : cornerIds) {
      const int32_t v = vertexOf(id);
      if (v < 0) {
        known = false;
        break;
      }
      cornerIndices.push_back(v);
    }
    if (!known) continue;

    // The host's info record is valid only until the next host call: copy the surface name now.
    const char* surface = info->surface ? info->surface : "";
    PolygonRecord& record = storage[j];
    record.hostId = polygonIds[j];
    record.serial = int32_t(j);
    record.groupId = -1;
    record.visited = 0;
    record.selected = selectedTable.find(polygonIds[j]) > 0 ? 1 : 0;
    if (!lastSurface || std::strcmp(lastSurface, surface) != 0)
      lastSurface = surfaceNames.insert(std::string(surface)).first->c_str();
    record.surfaceName = lastSurface;
    record.corners = cornerIndices;

    cornerPositions.clear();
    for (int32_t v : cornerIndices) cornerPositions.push_back(points[size_t(v)].position);
    mathlib::Vector3 normal;
    record.area = mathlib::polygonArea(&normal, int(cornerPositions.size()), cornerPositions.data());
    record.normal = normal;
    polygons.push_back(&record);
  }
}

void cleanPolygonCorners(std::vector<PointId>& corners) {
  std::reverse(corners.begin(), corners.end());
  // Without a repeated identifier both steps below change nothing.
  corners.erase(std::unique(corners.begin(), corners.end()), corners.end());
  while (corners.size() > 1 && corners.back() == corners.front()) corners.pop_back();
}

}  // namespace uvcore
