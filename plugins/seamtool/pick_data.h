// The seam tool's pick data: the mesh as the last rebuild scanned it, in flat arrays over point
// indices (scan order): positions, the edges between consecutive polygon corners with their
// polygons, point adjacency, the polygons at each point, one handle per edge and per connected
// point, and the box tree over the polygons that picking asks along the view line (made by the
// first pick).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "host/host_api.h"
#include "mathlib/vector3.h"
#include "seams/box_tree.h"
#include "seams/selected_edges.h"

namespace seamtool {

// A handle on a mesh edge: its key's points, its midpoint and the radius of the circle drawn
// around it. The key's identifiers are those of the indices (PickData::idOf): a million-polygon
// mesh has one and a half million handles, held through Make Atlas and Make UV.
struct EdgeHandle {
  int32_t firstIndex = -1;    // point indices of the key, the smaller identifier first
  int32_t secondIndex = -1;
  float midpoint[3] = {0.0f, 0.0f, 0.0f};
  double radius = 0.0;        // 0.025 x the edge's length
};

// A point as the tool names it: host identifier (null = none) and position.
struct PointHandle {
  PointId id = nullptr;
  float position[3] = {0.0f, 0.0f, 0.0f};
};

// A fingerprint of the scanned mesh: the identifiers in scan order, every point's position and
// every polygon's corners. Pick data built from a mesh with another fingerprint is stale.
class MeshSignature {
 public:
  void addPoint(const PointInfo& info);
  void addPolygon(const PolygonInfo& info);
  uint64_t value() const { return hash_; }

 private:
  void add(uint64_t word);
  uint64_t hash_ = 0x6a09e667f3bcc908ull;
};

// Host point identifier -> point index: open addressing over a power-of-two table, for the millions
// of look-ups one rebuild makes.
class PointIndexTable {
 public:
  void clear();
  void reserve(std::size_t count);
  // Sets the index of `id` (replacing an earlier one).
  void set(PointId id, int32_t index);
  // The index of `id`, or -1.
  int32_t find(PointId id) const;

 private:
  std::size_t slot(PointId id) const;
  void grow();
  std::vector<PointId> keys_;
  std::vector<int32_t> values_;
  std::size_t count_ = 0;
};

// Polygon corners as point indices, flat: polygon j's corners are corners[start[j] .. start[j + 1]).
struct CornerTable {
  std::vector<int32_t> start;
  std::vector<int32_t> corners;
};

// One box per polygon of more than two corners, and the tree over them. The tree splits a leaf at
// the boxes it holds when they arrive, so boxes inserted in scan order (neighbours after
// neighbours) would make it a chain; they are inserted spread over the mesh instead, and
// itemPolygon gives each box's polygon (index into polygonIds, which is scan order).
struct PickBoxes {
  std::vector<seams::BoxItem3> items;
  std::vector<int32_t> itemPolygon;
  seams::BoxTree3 tree;   // points into items
};

struct PickData {
  // Points, by index: every scanned point in scan order, then corner points the scan did not list.
  std::vector<PointId> pointIds;
  std::vector<mathlib::Vector3> positions;
  PointIndexTable pointIndex;
  std::size_t scannedPoints = 0;
  // Neighbours of point i: neighbours[neighbourStart[i] .. neighbourStart[i + 1]), in ascending
  // identifier order; no point is its own neighbour.
  std::vector<int32_t> neighbourStart;
  std::vector<int32_t> neighbours;
  // Polygons at point i (indices into polygonIds), same layout.
  std::vector<int32_t> pointPolygonStart;
  std::vector<int32_t> pointPolygons;
  std::vector<PolygonId> polygonIds;   // every scanned polygon, scan order
  // One handle per edge in key order; the polygons of edge e are
  // edgePolygons[edgePolygonStart[e] .. edgePolygonStart[e + 1]).
  std::vector<EdgeHandle> edgeHandles;
  std::vector<int32_t> edgePolygonStart;
  std::vector<int32_t> edgePolygons;
  // One handle per scanned point that has a neighbour, scan order; pointHandleRadius by point
  // index: half the distance to its nearest neighbour (0 for points without a handle).
  std::vector<PointHandle> pointHandles;
  std::vector<int32_t> pointHandlePoint;   // point index of each point handle
  std::vector<double> pointHandleRadius;
  // Every scanned polygon's corners (none for a polygon the host does not know), from which the
  // pick boxes are made.
  CornerTable corners;
  // The pick boxes, made by the first pick after a rebuild: only a click along the view line reads
  // them, and with their tree they are the largest part of the pick data (about 200 bytes a polygon),
  // which otherwise Make Atlas and Make UV would hold through their whole run for nothing.
  mutable std::unique_ptr<PickBoxes> boxes;

  bool built = false;
  uint64_t signature = 0;   // of the mesh it was built from

  PickData() = default;
  PickData(const PickData&) = delete;   // a shared copy of the boxes would outlive a rebuild
  PickData& operator=(const PickData&) = delete;

  // Index of a point, or -1 when the pick data does not know it.
  int32_t indexOf(PointId id) const { return pointIndex.find(id); }
  // The pick boxes of the mesh the data was built from, made now when no pick has made them yet.
  // Not for concurrent use (the tool's callbacks run on the host's one thread).
  const PickBoxes& pickBoxes() const;
  // Identifier of point index i.
  PointId idOf(int32_t i) const { return pointIds[std::size_t(i)]; }
  const int32_t* neighboursBegin(int32_t i) const { return neighbours.data() + neighbourStart[std::size_t(i)]; }
  const int32_t* neighboursEnd(int32_t i) const { return neighbours.data() + neighbourStart[std::size_t(i) + 1]; }
};

// Empties all pick data (built = false).
void clearPickData(PickData& pick);

// Refills the pick data from the scanned identifiers: positions from the edit's point
// information, corners from its polygon information. Polygons the host does not know are left
// out; `signature` is stored as the mesh's fingerprint.
void rebuildPickData(EditOperation* op, PickData& pick, const std::vector<PointId>& pointIds,
                     const std::vector<PolygonId>& polygonIds, uint64_t signature);

}  // namespace seamtool
