// The stand-in host's mesh edit: every EditOperation slot over a working copy of the scene.
#include "modeler/edit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "modeler/ids.h"

namespace modeler {

namespace {

// ---- Trampolines: EditOperation slots -> Edit members.
void slotEnd(EditState s, int32_t error, int32_t mode) {
  // Ending is handed to the host, which decides what to do with the edit and its error and mode.
  Edit* edit = Edit::fromState(s);
  edit->host().endEdit(edit, error, mode);
}
int32_t slotPolygonCount(EditState s, int32_t l, int32_t m) { return Edit::fromState(s)->polygonCount(l, m); }
int32_t slotScanPoints(EditState s, PointScanFunc f, void* d, int32_t l) { return Edit::fromState(s)->scanPoints(f, d, l); }
int32_t slotScanPolygons(EditState s, PolygonScanFunc f, void* d, int32_t l) { return Edit::fromState(s)->scanPolygons(f, d, l); }
const PointInfo* slotPointInfo(EditState s, PointId p) { return Edit::fromState(s)->pointInfo(p); }
const PolygonInfo* slotPolygonInfo(EditState s, PolygonId p) { return Edit::fromState(s)->polygonInfo(p); }
int32_t slotPolygonNormal(EditState s, PolygonId p, double out[3]) { return Edit::fromState(s)->polygonNormal(p, out); }
PointId slotAddPoint(EditState s, const double pos[3]) { return Edit::fromState(s)->addPoint(pos); }
PolygonId slotAddPolygon(EditState s, const char* surf, int32_t n, const PointId* pts) {
  return Edit::fromState(s)->addPolygon(surf, n, pts);
}
int32_t slotSetPolygonPoints(EditState s, PolygonId p, int32_t n, const PointId* pts) {
  return Edit::fromState(s)->setPolygonPoints(p, n, pts);
}
int32_t slotSetPolygonTag(EditState s, PolygonId p, uint32_t t, const char* text) {
  return Edit::fromState(s)->setPolygonTag(p, t, text);
}
int32_t slotSetPointValue(EditState s, PointId p, uint32_t t, const char* name, int32_t dim, const float* v) {
  return Edit::fromState(s)->setPointValue(p, t, name, dim, v);
}
PointId slotAddInterpolatedPoint(EditState s, const double* pos, int32_t n, const PointId* pts, const double* w) {
  return Edit::fromState(s)->addInterpolatedPoint(pos, n, pts, w);
}
VertexMapId slotSelectMap(EditState s, VertexMapId h, uint32_t t, const char* name) {
  return Edit::fromState(s)->selectMap(h, t, name);
}
int32_t slotReadPointValue(EditState s, PointId p, float* out) { return Edit::fromState(s)->readPointValue(p, out); }
const char* slotPolygonTag(EditState s, PolygonId p, uint32_t t) { return Edit::fromState(s)->polygonTag(p, t); }
int32_t slotSelectPoint(EditState s, PointId p, int32_t mode) { return Edit::fromState(s)->selectPoint(p, mode); }
int32_t slotReadPolygonOwnValue(EditState s, PointId p, PolygonId q, float* out) {
  return Edit::fromState(s)->readPolygonOwnValue(p, q, out);
}
int32_t slotReadValueSeen(EditState s, PointId p, PolygonId q, float* out) {
  return Edit::fromState(s)->readValueSeenFromPolygon(p, q, out);
}
int32_t slotSetPolygonOwnValue(EditState s, PointId p, PolygonId q, uint32_t t, const char* name, int32_t dim,
                               const float* v) {
  return Edit::fromState(s)->setPolygonOwnValue(p, q, t, name, dim, v);
}

// This gives the same four-code text as in the report code; here it is used in map errors.
std::string typeText(uint32_t type) {
  char text[5];
  typeCodeText(type, text);
  return text;
}

}  // namespace

// The scope argument is ignored. `state` holds this Edit's address and each slot casts it back, so
// the Edit must stay at one address while its operation is in use.
Edit::Edit(Host& host, Scene& scene, int32_t /*scope*/, size_t recordIndex)
    : host_(host), base_(scene), recordIndex_(recordIndex) {
  operation_.state = reinterpret_cast<EditState>(this);
  // The layer is taken once from the scene's primary layer at construction and is not updated
  // later.
  operation_.layer = base_.primaryLayer();
  operation_.end = slotEnd;
  operation_.polygonCount = slotPolygonCount;
  operation_.scanPoints = slotScanPoints;
  operation_.scanPolygons = slotScanPolygons;
  operation_.pointInfo = slotPointInfo;
  operation_.polygonInfo = slotPolygonInfo;
  operation_.polygonNormal = slotPolygonNormal;
  operation_.addPoint = slotAddPoint;
  operation_.addPolygon = slotAddPolygon;
  operation_.setPolygonPoints = slotSetPolygonPoints;
  operation_.setPolygonTag = slotSetPolygonTag;
  operation_.setPointValue = slotSetPointValue;
  operation_.addInterpolatedPoint = slotAddInterpolatedPoint;
  operation_.selectMap = slotSelectMap;
  operation_.readPointValue = slotReadPointValue;
  operation_.polygonTag = slotPolygonTag;
  operation_.selectPoint = slotSelectPoint;
  operation_.readPolygonOwnValue = slotReadPolygonOwnValue;
  operation_.readValueSeenFromPolygon = slotReadValueSeen;
  operation_.setPolygonOwnValue = slotSetPolygonOwnValue;
}

// There are three outcomes. When appending, dropping truncates base_ back to its start. When a
// copy exists and is kept, it replaces base_. When a copy exists and is dropped, it is simply
// discarded. The result says whether anything was changed, not whether it was kept.
bool Edit::finish(bool keep) {
  ended_ = true;
  selectedMap_ = -1;
  selectedWidth_ = -1;
  lastWrittenMap_ = -1;
  const bool changed = copied_ || appending_;
  if (appending_) {
    if (!keep) dropAppended();
    appending_ = false;
  } else if (copied_ && keep) {
    base_ = std::move(working_);
  }
  working_ = Scene();
  working_.points.clear();
  // Polygon indices no longer refer to the scene the sorted-corner cache was built from, so the
  // cache is invalidated.
  sortedCornersPolygon_ = UINT32_MAX;
  copied_ = true;   // from now on the edit sees the empty scene
  return changed;
}

// This is copy on write: the first change that needs it copies base_, which then keeps its
// original contents until finish(true) moves the copy in.
Scene& Edit::writable() {
  if (!copied_) {
    working_ = base_;
    if (appending_) {   // the copy keeps what was added; the host's scene goes back to its start
      dropAppended();
      appending_ = false;
    }
    copied_ = true;
  }
  return working_;
}

// Adding items writes straight into base_ without a copy. The sizes at the first add are recorded,
// so dropAppended can cut them back. For example, with 10 points, two adds leave 12 points and a
// start of 10.
Scene& Edit::appendable() {
  if (copied_) return working_;
  if (!appending_) {
    appending_ = true;
    appendStart_ = {base_.points.size(),   base_.polygons.size(), base_.corners.size(),
                    base_.surfaces.size(), base_.maps.size(),     base_.layerCount,
                    false};
  }
  return base_;
}

// Values or tags on items added in this edit may go into base_, because dropAppended can remove
// them. valuesWritten records that maps and tags must be trimmed too. A change to any original
// item forces a copy.
Scene& Edit::changeable(bool added) {
  if (!added || copied_ || !appending_) return writable();
  appendStart_.valuesWritten = true;
  return base_;
}

void Edit::dropAppended() {
  // Maps created since the start are dropped. Values on points and polygons at or past the start
  // indices are removed, and so are tags whose key's high 32 bits (the polygon index) are at or
  // past the polygon start.
  if (appendStart_.valuesWritten) {
    const uint32_t points = uint32_t(appendStart_.points), polygons = uint32_t(appendStart_.polygons);
    base_.maps.resize(appendStart_.maps);
    for (VertexMap& map : base_.maps) map.dropValuesFrom(points, polygons);
    for (auto tag = base_.polygonTags.begin(); tag != base_.polygonTags.end();)
      tag = tag->first >> 32 >= polygons ? base_.polygonTags.erase(tag) : std::next(tag);
  }
  base_.points.resize(appendStart_.points);
  base_.polygons.resize(appendStart_.polygons);
  base_.corners.resize(appendStart_.corners);
  base_.surfaces.resize(appendStart_.surfaces);
  base_.layerCount = appendStart_.layerCount;
}

// The record is looked up by index on each call, so growth of host_.edits leaves no dangling
// reference behind.
EditRecord& Edit::record() { return host_.edits[recordIndex_]; }

void Edit::refuse(const std::string& what) {
  // Errors beyond 1000 are dropped without notice.
  if (host_.hostErrors.size() < 1000) host_.hostErrors.push_back(what);
}

bool Edit::pointIndex(PointId id, uint32_t* index, const char* operation) {
  // The handle must decode with the point tag and fall within the current view's points. Otherwise
  // a host error naming the operation is recorded.
  if (handleToIndex(kPointTag, id, index) && *index < view().points.size()) return true;
  refuse(std::string(operation) + ": unknown point identifier");
  return false;
}

bool Edit::polygonIndex(PolygonId id, uint32_t* index, const char* operation) {
  if (handleToIndex(kPolygonTag, id, index) && *index < view().polygons.size()) return true;
  refuse(std::string(operation) + ": unknown polygon identifier");
  return false;
}

bool Edit::layerSelected(int32_t layer, int32_t layerSelector) const {
  if (layerSelector == kScanPrimaryLayer) return layer == view().primaryLayer();
  if (layerSelector == kScanForegroundLayers) return view().isForeground(layer);
  return true;   // any other selector: every layer
}

// ---------------------------------------------------------------- counts and scans

int32_t Edit::polygonCount(int32_t layerSelector, int32_t /*mode*/) {
  // The mode argument is ignored; only the layer selector filters the polygons counted.
  int32_t count = 0;
  for (const ScenePolygon& polygon : view().polygons)
    if (layerSelected(polygon.layer, layerSelector)) ++count;
  return count;
}

int32_t Edit::scanPoints(PointScanFunc callback, void* data, int32_t layerSelector) {
  // A nonzero failPointScan makes the scan return that value before checking the callback or
  // visiting anything.
  if (host_.failPointScan != 0) return host_.failPointScan;
  if (callback == nullptr) return kEditBadArgument;
  PointInfo info{};
  const size_t count = view().points.size();   // points added by the callback are not visited
  for (size_t i = 0; i < count; ++i) {
    const ScenePoint& point = view().points[i];
    if (!layerSelected(point.layer, layerSelector)) continue;
    info.id = idToHandle<PointId>(kPointTag, uint32_t(i));
    info.userData = nullptr;
    info.layer = point.layer;
    info.flags = point.selected ? kInfoSelected : 0;
    std::memcpy(info.position, point.position, sizeof info.position);
    // A nonzero answer from the callback stops the scan and is returned as is.
    if (int32_t answer = callback(data, &info)) return answer;
    if (ended_) return kEditFailed;   // the callback ended the edit: its scene is gone
  }
  return kEditOk;
}

int32_t Edit::scanPolygons(PolygonScanFunc callback, void* data, int32_t layerSelector) {
  if (host_.failPolygonScan != 0) return host_.failPolygonScan;
  if (callback == nullptr) return kEditBadArgument;
  PolygonInfo info{};
  std::vector<PointId> cornerIds;
  const size_t count = view().polygons.size();
  for (size_t i = 0; i < count; ++i) {
    const ScenePolygon& polygon = view().polygons[i];
    if (!layerSelected(polygon.layer, layerSelector)) continue;
    // cornerIds is reused between polygons, so info.points is valid only during that callback.
    cornerIds.resize(polygon.cornerCount);
    const uint32_t* corners = view().polygonCorners(uint32_t(i));
    for (uint32_t c = 0; c < polygon.cornerCount; ++c) cornerIds[c] = idToHandle<PointId>(kPointTag, corners[c]);
    info.id = idToHandle<PolygonId>(kPolygonTag, uint32_t(i));
    info.userData = nullptr;
    info.layer = polygon.layer;
    info.flags = polygon.selected ? kInfoSelected : 0;
    info.pointCount = int32_t(polygon.cornerCount);
    info.points = cornerIds.data();
    info.surface = view().surfaces[polygon.surface].name.c_str();
    info.type = view().polygonTypes[polygon.typeIndex];
    if (int32_t answer = callback(data, &info)) return answer;
    if (ended_) return kEditFailed;
  }
  return kEditOk;
}

// ---------------------------------------------------------------- information

const PointInfo* Edit::pointInfo(PointId id) {
  // The returned info lives in the Edit and is overwritten by the next pointInfo call. An unknown
  // id gives nullptr.
  uint32_t index;
  if (!pointIndex(id, &index, "point information")) return nullptr;
  const ScenePoint& point = view().points[index];
  pointInfo_.id = id;
  pointInfo_.userData = nullptr;
  pointInfo_.layer = point.layer;
  pointInfo_.flags = point.selected ? kInfoSelected : 0;
  std::memcpy(pointInfo_.position, point.position, sizeof pointInfo_.position);
  return &pointInfo_;
}

const PolygonInfo* Edit::polygonInfo(PolygonId id) {
  uint32_t index;
  if (!polygonIndex(id, &index, "polygon information")) return nullptr;
  const ScenePolygon& polygon = view().polygons[index];
  polygonPoints_.resize(polygon.cornerCount);   // keeps its capacity: no allocation once warm
  const uint32_t* corners = view().polygonCorners(index);
  for (uint32_t c = 0; c < polygon.cornerCount; ++c) polygonPoints_[c] = idToHandle<PointId>(kPointTag, corners[c]);
  // Like pointInfo, this returns storage owned by the Edit, so the next polygonInfo call
  // overwrites both the info and its points array.
  polygonInfo_.id = id;
  polygonInfo_.userData = nullptr;
  polygonInfo_.layer = polygon.layer;
  polygonInfo_.flags = polygon.selected ? kInfoSelected : 0;
  polygonInfo_.pointCount = int32_t(polygon.cornerCount);
  polygonInfo_.points = polygonPoints_.data();
  polygonInfo_.surface = view().surfaces[polygon.surface].name.c_str();
  polygonInfo_.type = view().polygonType(index);
  return &polygonInfo_;
}

int32_t Edit::polygonNormal(PolygonId id, double out[3]) {
  // The output is zeroed first, so an unknown id leaves a zero vector. The result is 1 only when
  // the scene reports a normal.
  out[0] = out[1] = out[2] = 0.0;
  uint32_t index;
  if (!polygonIndex(id, &index, "polygon normal")) return 0;
  return view().polygonNormal(index, out) ? 1 : 0;
}

// ---------------------------------------------------------------- geometry changes

PointId Edit::addPoint(const double position[3]) {
  if (position == nullptr) {
    refuse("add point: no position");
    return nullptr;
  }
  // appendable keeps additions cheap: no copy of the scene is made unless one already exists.
  Scene& scene = appendable();
  uint32_t index = scene.addPoint(position[0], position[1], position[2], scene.primaryLayer());
  ++record().pointsAdded;
  ++record().changes;
  return idToHandle<PointId>(kPointTag, index);
}

PolygonId Edit::addPolygon(const char* surface, int32_t count, const PointId* points) {
  // A null or empty corner list is refused before any change is made.
  if (count < 1 || points == nullptr) {
    refuse("add polygon: no corners");
    return nullptr;
  }
  // This scratch vector is shared with setPolygonPoints and addInterpolatedPoint, so its contents
  // last only for one call.
  std::vector<uint32_t>& corners = cornerScratch_;
  corners.resize(static_cast<size_t>(count));
  // Every corner is checked before anything is added, so one bad id adds no polygon. A null
  // surface name becomes "Default".
  for (int32_t c = 0; c < count; ++c)
    if (!pointIndex(points[c], &corners[size_t(c)], "add polygon")) return nullptr;
  Scene& scene = appendable();
  uint32_t index = scene.addPolygon(corners, surface != nullptr ? surface : "Default", scene.primaryLayer());
  ++record().polygonsAdded;
  ++record().changes;
  return idToHandle<PolygonId>(kPolygonTag, index);
}

int32_t Edit::setPolygonPoints(PolygonId id, int32_t count, const PointId* points) {
  uint32_t index;
  if (!polygonIndex(id, &index, "set polygon points")) return kEditBadArgument;
  if (count < 1 || points == nullptr) {
    refuse("set polygon points: no corners");
    return kEditBadArgument;
  }
  std::vector<uint32_t>& corners = cornerScratch_;
  corners.resize(static_cast<size_t>(count));
  for (int32_t c = 0; c < count; ++c)
    if (!pointIndex(points[c], &corners[size_t(c)], "set polygon points")) return kEditBadArgument;
  // Changing an existing polygon's corners needs a full copy. The sorted-corner cache may hold
  // this polygon, so it is cleared.
  writable().setPolygonCorners(index, corners);
  sortedCornersPolygon_ = UINT32_MAX;
  ++record().changes;
  return kEditOk;
}

int32_t Edit::setPolygonTag(PolygonId id, uint32_t tagType, const char* text) {
  uint32_t index;
  if (!polygonIndex(id, &index, "set polygon tag")) return kEditBadArgument;
  ++record().changes;
  // Tags on polygons added in this edit go straight into base_; any other polygon forces a copy.
  // The change is counted before the scene is chosen.
  Scene& scene = changeable(appending_ && index >= appendStart_.polygons);
  if (text == nullptr) {
    // A tag's key is the polygon index in the high 32 bits and the tag type in the low 32. A null
    // text erases the tag.
    scene.polygonTags.erase((uint64_t(index) << 32) | tagType);
    return kEditOk;
  }
  scene.setPolygonTag(index, tagType, text);
  return kEditOk;
}

PointId Edit::addInterpolatedPoint(const double* position, int32_t count, const PointId* points,
                                   const double* weights) {
  if (count < 1 || points == nullptr) {
    refuse("add interpolated point: no source points");
    return nullptr;
  }
  std::vector<uint32_t>& sources = cornerScratch_;
  sources.resize(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i)
    if (!pointIndex(points[i], &sources[size_t(i)], "add interpolated point")) return nullptr;
  std::vector<double>& w = weightScratch_;
  // Without weights, each source gets an equal share: with 3 sources, each weight is 1/3.
  if (weights != nullptr) w.assign(weights, weights + count);
  else w.assign(size_t(count), 1.0 / count);
  // Unlike addPoint, this always works on a copy of the scene.
  Scene& scene = writable();
  double p[3] = {0, 0, 0};
  if (position != nullptr) {
    std::memcpy(p, position, sizeof p);
  } else {
    // Without a position, the new point is the weighted sum of its sources. For example, sources
    // at x=0 and x=2 with equal weights give x=1.
    for (int32_t i = 0; i < count; ++i)
      for (int k = 0; k < 3; ++k) p[k] += w[size_t(i)] * scene.points[sources[size_t(i)]].position[k];
  }
  // The new point goes on the first source's layer, not on the primary layer.
  uint32_t index = scene.addPoint(p[0], p[1], p[2], scene.points[sources[0]].layer);
  ++record().pointsAdded;
  ++record().changes;
  std::vector<float>& value = valueScratch_;
  std::vector<float>& sum = sumScratch_;
  for (VertexMap& map : scene.maps) {   // interpolated point values where every source has one
    bool all = true;
    for (uint32_t s : sources) all = all && map.hasPointValue(s);
    if (!all) continue;
    sum.assign(size_t(map.dimension), 0.0f);
    value.resize(size_t(map.dimension));
    for (int32_t i = 0; i < count; ++i) {
      map.pointValue(sources[size_t(i)], value.data());
      for (int32_t k = 0; k < map.dimension; ++k) sum[size_t(k)] += float(w[size_t(i)] * value[size_t(k)]);
    }
    // With a single source, its value is copied exactly, whatever weight was given.
    if (count == 1) map.pointValue(sources[0], sum.data());   // an exact copy, no rounding
    map.setPointValue(index, sum.data());
  }
  return idToHandle<PointId>(kPointTag, index);
}

int32_t Edit::selectPoint(PointId id, int32_t mode) {
  uint32_t index;
  if (!pointIndex(id, &index, "select point")) return kEditBadArgument;
  if (view().points[index].selected != (mode != 0)) {   // an unchanged flag needs no copy of the scene
    ++record().changes;
    writable().points[index].selected = mode != 0;
  }
  // Every valid call is counted, even when the flag was already as asked. A nonzero mode selects
  // and zero deselects.
  ++record().pointsSelected;
  return kEditOk;
}

// ---------------------------------------------------------------- vertex maps

VertexMap* Edit::writableMap(uint32_t type, const char* name, int32_t dimension, bool added,
                             const char* operation) {
  // Dimensions from 0 to 64 are accepted; a null name is refused.
  if (name == nullptr || dimension < 0 || dimension > 64) {
    refuse(std::string(operation) + ": bad map name or dimension");
    return nullptr;
  }
  Scene& scene = changeable(added);
  // Modules write one map value after another: the last map written is checked first, so a run
  // of writes neither searches the maps nor allocates.
  if (lastWrittenMap_ >= 0) {
    VertexMap& last = scene.maps[size_t(lastWrittenMap_)];
    // A cache hit returns before mapsWritten and the change count below are updated, so a run of
    // writes to one map counts once, not once per value.
    if (last.type == type && last.dimension == dimension && std::strcmp(last.name.c_str(), name) == 0) return &last;
  }
  int32_t index = scene.mapIndex(type, name);
  if (index < 0) {
    // A missing map is created with the given dimension at the end of the list. An existing map
    // with another dimension is refused instead.
    scene.map(type, name, dimension);
    index = int32_t(scene.maps.size() - 1);
  } else if (scene.maps[size_t(index)].dimension != dimension) {
    refuse(std::string(operation) + ": map " + typeText(type) + " \"" + name + "\" has dimension " +
           std::to_string(scene.maps[size_t(index)].dimension) + ", not " + std::to_string(dimension));
    return nullptr;
  }
  record().mapsWritten.emplace(type, name);
  ++record().changes;
  lastWrittenMap_ = index;
  return &scene.maps[size_t(index)];
}

int32_t Edit::setPointValue(PointId id, uint32_t type, const char* name, int32_t dimension, const float* values) {
  uint32_t index;
  if (!pointIndex(id, &index, "set point value")) return kEditBadArgument;
  // `added` is true only for points appended in this edit, and only then may the value go into
  // base_ without a copy.
  VertexMap* map = writableMap(type, name, dimension, appending_ && index >= appendStart_.points, "set point value");
  if (map == nullptr) return kEditBadArgument;
  // A null pointer removes the value only when the dimension is above 0. With dimension 0, a null
  // pointer goes to setPointValue instead.
  if (values == nullptr && dimension > 0) map->removePointValue(index);
  else map->setPointValue(index, values);
  return kEditOk;
}

int32_t Edit::setPolygonOwnValue(PointId point, PolygonId polygon, uint32_t type, const char* name,
                                 int32_t dimension, const float* values) {
  uint32_t pointIdx, polygonIdx;
  if (!pointIndex(point, &pointIdx, "set polygon value") || !polygonIndex(polygon, &polygonIdx, "set polygon value"))
    return kEditBadArgument;
  // The corner check comes before writableMap, so a wrong pair creates no map and counts no
  // change.
  if (!isCornerOf(polygonIdx, pointIdx)) {
    refuse("set polygon value: the point is not a corner of the polygon");
    return kEditBadArgument;
  }
  VertexMap* map =
      writableMap(type, name, dimension, appending_ && polygonIdx >= appendStart_.polygons, "set polygon value");
  if (map == nullptr) return kEditBadArgument;
  // Here a null pointer always removes the polygon's own value, whatever the dimension.
  if (values == nullptr) map->removePolygonValue(polygonIdx, pointIdx);
  else map->setPolygonValue(polygonIdx, pointIdx, values);
  return kEditOk;
}

bool Edit::isCornerOf(uint32_t polygon, uint32_t point) {
  const uint32_t count = view().polygons[polygon].cornerCount;
  const uint32_t* corners = view().polygonCorners(polygon);
  // Polygons of up to 64 corners are searched linearly. Larger ones are sorted once and cached by
  // polygon index, so repeated checks on the same polygon cost one binary search each.
  if (count <= 64) return std::find(corners, corners + count, point) != corners + count;
  if (sortedCornersPolygon_ != polygon) {
    sortedCorners_.assign(corners, corners + count);
    std::sort(sortedCorners_.begin(), sortedCorners_.end());
    sortedCornersPolygon_ = polygon;
  }
  return std::binary_search(sortedCorners_.begin(), sortedCorners_.end(), point);
}

VertexMapId Edit::selectMap(VertexMapId handle, uint32_t type, const char* name) {
  // The selection is cleared first, so any failure leaves no map selected, and reads then return
  // 0.
  selectedMap_ = -1;
  selectedWidth_ = -1;
  int32_t index = -1;
  if (handle != nullptr) {
    uint32_t decoded;
    if (!handleToIndex(kMapTag, handle, &decoded) || decoded >= view().maps.size()) {
      refuse("select map: unknown map handle");
      return nullptr;
    }
    index = int32_t(decoded);
  } else {
    // A null name or an unknown name returns nullptr without a host error, unlike an unknown
    // handle.
    if (name == nullptr) return nullptr;
    index = view().mapIndex(type, name);
    if (index < 0) return nullptr;
  }
  selectedMap_ = index;
  const VertexMap& map = view().maps[size_t(index)];
  const int32_t width = standardMapDimension(map.type);
  // When a map is wider than its type's standard dimension, reads fill a full-width scratch buffer
  // and only the standard width reaches the caller. For example, with a standard width of 2 and
  // dimension 3, three floats are read and two are delivered.
  if (width >= 0 && width < map.dimension) {
    selectedWidth_ = width;
    readScratch_.resize(size_t(map.dimension));
  }
  // A lookup by name returns a new handle that encodes the map's index.
  return handle != nullptr ? handle : idToHandle<VertexMapId>(kMapTag, uint32_t(index));
}

// The scratch buffer is used only while width limiting is active and the caller gave a buffer;
// otherwise reads go to `out` directly.
float* Edit::readBuffer(float* out) { return selectedWidth_ < 0 || out == nullptr ? out : readScratch_.data(); }

int32_t Edit::deliver(bool found, float* out) {
  // The copy is made only when something was found, so a miss leaves the caller's buffer
  // untouched.
  if (found && selectedWidth_ > 0 && out != nullptr)
    std::memcpy(out, readScratch_.data(), sizeof(float) * size_t(selectedWidth_));
  return found ? 1 : 0;
}

int32_t Edit::readPointValue(PointId id, float* out) {
  if (selectedMap_ < 0) return 0;
  uint32_t index;
  if (!pointIndex(id, &index, "read point value")) return 0;
  return deliver(view().maps[size_t(selectedMap_)].pointValue(index, readBuffer(out)), out);
}

int32_t Edit::readPolygonOwnValue(PointId point, PolygonId polygon, float* out) {
  if (selectedMap_ < 0) return 0;
  uint32_t pointIdx, polygonIdx;
  if (!pointIndex(point, &pointIdx, "read polygon value") || !polygonIndex(polygon, &polygonIdx, "read polygon value"))
    return 0;
  return deliver(view().maps[size_t(selectedMap_)].polygonValue(polygonIdx, pointIdx, readBuffer(out)), out);
}

int32_t Edit::readValueSeenFromPolygon(PointId point, PolygonId polygon, float* out) {
  if (selectedMap_ < 0) return 0;
  uint32_t pointIdx, polygonIdx;
  if (!pointIndex(point, &pointIdx, "read value seen from polygon") ||
      !polygonIndex(polygon, &polygonIdx, "read value seen from polygon"))
    return 0;
  const VertexMap& map = view().maps[size_t(selectedMap_)];
  float* buffer = readBuffer(out);
  // The polygon's own value is tried first, and the point's value is used only when the polygon
  // has none.
  return deliver(map.polygonValue(polygonIdx, pointIdx, buffer) || map.pointValue(pointIdx, buffer), out);
}

const char* Edit::polygonTag(PolygonId id, uint32_t tagType) {
  uint32_t index;
  if (!polygonIndex(id, &index, "polygon tag")) return nullptr;
  const std::string* text = view().polygonTag(index, tagType);
  if (text == nullptr) return nullptr;
  // The tag is copied into the Edit, so the returned pointer stays valid until the next polygonTag
  // call.
  tagText_ = *text;
  return tagText_.c_str();
}

}  // namespace modeler
