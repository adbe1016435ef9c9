#include "plugins/seamsplitter/seam_split.h"

#include <algorithm>
#include <unordered_map>

#include "uvcharts/command_edit.h"
#include "uvcharts/uv_corner_mesh.h"

namespace seamsplitter {

std::vector<VertexMapEntry> listVertexMaps(const SceneObjectsService* sceneObjects) {
  std::vector<VertexMapEntry> maps;
  const int32_t count = sceneObjects->mapCount(0);
  for (int32_t m = 0; m < count; ++m) {
    const char* name = sceneObjects->mapName(0, m);
    maps.push_back({sceneObjects->mapType(m), name != nullptr ? name : "", sceneObjects->mapDimension(0, m)});
  }
  return maps;
}

void readPolygonValues(EditOperation* edit, const std::vector<VertexMapEntry>& maps, PolygonValueTable& table,
                       PolygonId polygon, const std::vector<PointId>& points) {
  std::vector<float> values;
  for (size_t m = 0; m < maps.size(); ++m) {
    edit->selectMap(edit->state, nullptr, maps[m].type, maps[m].name.c_str());
    values.assign(size_t(std::max(maps[m].dimension, 1)), 0.0f);
    for (PointId point : points)
      if (edit->readPolygonOwnValue(edit->state, point, polygon, values.data()) != 0)
        table[{m, point}].assign(values.begin(), values.begin() + std::max(maps[m].dimension, 0));
  }
}

namespace {

// The working state of one layer's split.
class LayerSplit {
 public:
  LayerSplit(EditOperation* edit, const std::string& mapName, const std::vector<PolygonId>& polygonIds)
      : edit_(edit), mapName_(mapName), mesh_(uvcharts::buildUvCornerMesh(edit, polygonIds)) {
    newPoints_.resize(mesh_.polygons.size());
    handled_.assign(mesh_.corners.size(), 0);
    // How many counted polygons use each point (whatever its value there), and how many polygons
    // of the layer use it at all.
    for (size_t p = 0; p < mesh_.polygons.size(); ++p) {
      std::vector<PointId> points = currentPoints(int32_t(p));
      std::sort(points.begin(), points.end());
      points.erase(std::unique(points.begin(), points.end()), points.end());
      for (PointId point : points) ++countedOnPoint_[point];
    }
    for (PolygonId id : polygonIds) {
      const PolygonInfo* info = edit->polygonInfo(edit->state, id);
      if (info == nullptr) continue;
      std::vector<PointId> points(info->points, info->points + info->pointCount);
      std::sort(points.begin(), points.end());
      points.erase(std::unique(points.begin(), points.end()), points.end());
      for (PointId point : points) ++usedOnPoint_[point];
    }
  }

  // Gives the island's polygons points of their own where other values meet. False when the host
  // refused a new point.
  bool splitIsland(const std::vector<int32_t>& polygons) {
    std::vector<int32_t> corners;
    for (int32_t polygon : polygons)
      corners.insert(corners.end(), mesh_.cornersOf(polygon), mesh_.cornersOf(polygon) + mesh_.cornerCount(polygon));
    std::sort(corners.begin(), corners.end());
    corners.erase(std::unique(corners.begin(), corners.end()), corners.end());
    for (int32_t corner : corners) {
      // A UV corner that two islands share (they touch at one point with one value) is split once:
      // a second copy would leave the first without polygons.
      if (handled_[size_t(corner)]) continue;
      const PointId point = mesh_.corners[size_t(corner)].point;
      const uvcharts::UvValue& value = mesh_.valueOfCorner(corner);
      const int32_t users = mesh_.polygonCountOfCorner(corner);
      if (users == countedOnPoint_[point]) continue;   // no other value meets at the point
      // The last polygons on the point keep it, so no point is left without polygons.
      if (users == usedOnPoint_[point]) continue;
      float own[2];
      if (edit_->readPointValue(edit_->state, point, own) != 0 && double(own[0]) == value.u && double(own[1]) == value.v)
        continue;   // the point's own value is this island's: it keeps the point
      PointId copy = edit_->addInterpolatedPoint(edit_->state, nullptr, 1, &point, nullptr);
      if (copy == nullptr) return false;
      const float uv[2] = {float(value.u), float(value.v)};
      edit_->setPointValue(edit_->state, copy, kMapTypeUv, mapName_.c_str(), 2, uv);
      for (int32_t k = 0; k < users; ++k) movePolygonCorner(mesh_.polygonsOfCorner(corner)[k], corner, point, copy);
      handled_[size_t(corner)] = 1;
    }
    return true;
  }

  // Sets the new points of the polygons that changed, with the other maps' per-polygon values.
  void writeChangedPolygons(const std::vector<VertexMapEntry>& maps) {
    for (size_t p = 0; p < mesh_.polygons.size(); ++p) {
      if (newPoints_[p].empty()) continue;
      const PolygonId id = mesh_.polygons[p].id;
      const std::vector<PointId> current = currentPoints(int32_t(p));
      std::vector<PointId> oldPoints;
      std::unordered_map<PointId, PointId> renamed;
      for (size_t c = 0; c < current.size(); ++c)
        if (current[c] != newPoints_[p][c]) {
          oldPoints.push_back(current[c]);
          renamed[current[c]] = newPoints_[p][c];
        }
      PolygonValueTable values;
      readPolygonValues(edit_, maps, values, id, oldPoints);
      edit_->setPolygonPoints(edit_->state, id, int32_t(newPoints_[p].size()), newPoints_[p].data());
      for (const auto& entry : values) {
        const VertexMapEntry& map = maps[entry.first.first];
        if (map.type == kMapTypeUv && map.name == mapName_) continue;   // the map split here
        edit_->setPolygonOwnValue(edit_->state, renamed[entry.first.second], id, map.type, map.name.c_str(),
                                  map.dimension, entry.second.data());
      }
    }
  }

  const uvcharts::UvCornerMesh& mesh() const { return mesh_; }

 private:
  std::vector<PointId> currentPoints(int32_t polygon) const {
    std::vector<PointId> points;
    for (int32_t c = 0; c < mesh_.cornerCount(polygon); ++c) points.push_back(mesh_.corners[size_t(mesh_.cornersOf(polygon)[c])].point);
    return points;
  }

  // Puts the copy at the polygon's first corner with that UV corner.
  void movePolygonCorner(int32_t polygon, int32_t corner, PointId point, PointId copy) {
    std::vector<PointId>& points = newPoints_[size_t(polygon)];
    if (points.empty()) points = currentPoints(polygon);
    const int32_t* corners = mesh_.cornersOf(polygon);
    for (int32_t c = 0; c < mesh_.cornerCount(polygon); ++c)
      if (corners[c] == corner) {
        points[size_t(c)] = copy;
        break;
      }
    if (std::find(points.begin(), points.end(), point) == points.end()) --usedOnPoint_[point];
  }

  EditOperation* edit_;
  const std::string& mapName_;
  uvcharts::UvCornerMesh mesh_;
  std::vector<std::vector<PointId>> newPoints_;   // per polygon; empty until it changes
  std::vector<uint8_t> handled_;                  // per UV corner: split already
  std::unordered_map<PointId, int32_t> countedOnPoint_, usedOnPoint_;
};

}  // namespace

int32_t splitLayerSeams(CommandLocal* command, const SceneObjectsService* sceneObjects, const std::string& mapName,
                        const std::unordered_set<PolygonId>& selected) {
  return uvcharts::runInEdit(command, kEditScopeUser, [&](EditOperation* edit, int32_t& editError) {
    edit->selectMap(edit->state, nullptr, kMapTypeUv, mapName.c_str());
    std::vector<PointId> pointIds;
    std::vector<PolygonId> polygonIds;
    editError = uvcharts::scanPrimaryLayer(edit, pointIds, polygonIds);
    if (editError != 0) return editError;
    LayerSplit split(edit, mapName, polygonIds);
    const uvcharts::UvCornerMesh& mesh = split.mesh();
    for (uvcharts::UvChart& island :
         uvcharts::findUvCharts(mesh, uvcharts::ChartJoin::SharedEdge, uvcharts::FloodOrder::LastInFirstOut)) {
      std::sort(island.polygons.begin(), island.polygons.end());
      const bool chosen = std::any_of(island.polygons.begin(), island.polygons.end(),
                                      [&](int32_t p) { return selected.count(mesh.polygons[size_t(p)].id) != 0; });
      if (!chosen) continue;
      if (!split.splitIsland(island.polygons)) {
        editError = kEditFailed;   // nothing of this layer is kept
        return int32_t(kActivateFailed);
      }
    }
    split.writeChangedPolygons(listVertexMaps(sceneObjects));
    return int32_t(kActivateOk);
  });
}

}  // namespace seamsplitter
