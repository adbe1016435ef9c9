// One open mesh edit of the stand-in host: the scene as the edit sees it and the EditOperation
// record that modules call. The edit reads the host's scene until its first change, which makes a
// working copy (an edit that only reads copies nothing). An edit that only adds points and polygons
// (a module writing its result into a new layer), with map values and tags of what it added, makes
// those changes in the host's scene itself and takes them away again when the edit is dropped: a
// copy of a large scene would double its memory. Its first change of another kind makes the
// working copy then. Internal to modeler_core.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/host_api.h"
#include "modeler/host.h"
#include "modeler/scene.h"

namespace modeler {

class Edit {
 public:
  Edit(Host& host, Scene& scene, int32_t scope, size_t recordIndex);
  Edit(const Edit&) = delete;
  Edit& operator=(const Edit&) = delete;

  EditOperation* operation() { return &operation_; }
  // The scene as the edit sees it: the host's until the first change, then the working copy.
  const Scene& view() const { return copied_ ? working_ : base_; }
  size_t recordIndex() const { return recordIndex_; }
  Host& host() { return host_; }
  bool ended() const { return ended_; }
  // Marks the edit ended: with `keep` its changes become the host's scene, else the host's scene is
  // left as it was before the edit. Returns whether the edit changed anything. The edit sees an
  // empty scene afterwards, so later calls find nothing.
  bool finish(bool keep);
  static Edit* fromState(EditState state) { return reinterpret_cast<Edit*>(state); }

  // The slots, as the trampolines in edit.cpp call them.
  int32_t polygonCount(int32_t layerSelector, int32_t mode);
  int32_t scanPoints(PointScanFunc callback, void* data, int32_t layerSelector);
  int32_t scanPolygons(PolygonScanFunc callback, void* data, int32_t layerSelector);
  const PointInfo* pointInfo(PointId id);
  const PolygonInfo* polygonInfo(PolygonId id);
  int32_t polygonNormal(PolygonId id, double out[3]);
  PointId addPoint(const double position[3]);
  PolygonId addPolygon(const char* surface, int32_t count, const PointId* points);
  int32_t setPolygonPoints(PolygonId id, int32_t count, const PointId* points);
  int32_t setPolygonTag(PolygonId id, uint32_t tagType, const char* text);
  int32_t setPointValue(PointId id, uint32_t type, const char* name, int32_t dimension, const float* values);
  PointId addInterpolatedPoint(const double* position, int32_t count, const PointId* points, const double* weights);
  VertexMapId selectMap(VertexMapId handle, uint32_t type, const char* name);
  int32_t readPointValue(PointId id, float* out);
  const char* polygonTag(PolygonId id, uint32_t tagType);
  int32_t selectPoint(PointId id, int32_t mode);
  int32_t readPolygonOwnValue(PointId point, PolygonId polygon, float* out);
  int32_t readValueSeenFromPolygon(PointId point, PolygonId polygon, float* out);
  int32_t setPolygonOwnValue(PointId point, PolygonId polygon, uint32_t type, const char* name,
                             int32_t dimension, const float* values);

 private:
  bool pointIndex(PointId id, uint32_t* index, const char* operation);
  bool polygonIndex(PolygonId id, uint32_t* index, const char* operation);
  bool layerSelected(int32_t layer, int32_t layerSelector) const;
  // The map to write into, in the scene `added` says: a write to what this edit added may go to
  // the host's scene while the edit only adds (changeable).
  VertexMap* writableMap(uint32_t type, const char* name, int32_t dimension, bool added, const char* operation);
  // Reads of the selected map land here first, so the caller's buffer receives no more floats than
  // a value of the map's type has; `deliver` copies them out.
  float* readBuffer(float* out);
  int32_t deliver(bool found, float* out);
  void refuse(const std::string& what);
  // The working copy, made on the first change.
  Scene& writable();
  // The scene to add points and polygons to: the host's scene while the edit has made no other
  // change (what was there is remembered), else the working copy.
  Scene& appendable();
  // The scene for a change to a point or polygon that this edit added (`added`) or not: the
  // host's scene for the first while the edit has made no other change, else the working copy.
  Scene& changeable(bool added);
  // Takes the added points and polygons out of the host's scene again, with the maps, map values
  // and tags written for them.
  void dropAppended();
  // Whether the point is a corner of the polygon: a scan for small polygons, a sorted copy of the
  // corners (kept for the last large polygon asked about) for large ones, so that giving every
  // corner of a polygon of n corners its own value costs n log n instead of n^2.
  bool isCornerOf(uint32_t polygon, uint32_t point);
  EditRecord& record();

  // What the host's scene held when the edit began adding to it.
  struct AppendStart {
    size_t points = 0, polygons = 0, corners = 0, surfaces = 0, maps = 0;
    int32_t layerCount = 0;
    bool valuesWritten = false;  // a map value or a tag of an added point or polygon
  };

  Host& host_;
  Scene& base_;   // the host's scene: nothing else changes it while an edit is open
  Scene working_;
  bool copied_ = false;
  bool appending_ = false;   // points and polygons added to base_ since appendStart_
  AppendStart appendStart_;
  size_t recordIndex_;
  EditOperation operation_{};
  bool ended_ = false;
  int32_t selectedMap_ = -1;   // index of the map selected for reading
  int32_t selectedWidth_ = -1; // floats a read hands out, when fewer than the map holds; else -1
  int32_t lastWrittenMap_ = -1;   // index of the map last written (maps are never removed)
  PointInfo pointInfo_{};
  PolygonInfo polygonInfo_{};
  std::vector<PointId> polygonPoints_;   // corner buffer of polygonInfo_
  std::string tagText_;
  std::vector<uint32_t> cornerScratch_;   // corner or source point indices of the current call
  std::vector<double> weightScratch_;
  std::vector<float> valueScratch_, sumScratch_;
  std::vector<float> readScratch_;   // a read of a map wider than its type
  uint32_t sortedCornersPolygon_ = UINT32_MAX;   // whose corners sortedCorners_ holds, if any
  std::vector<uint32_t> sortedCorners_;
};

}  // namespace modeler
