#include "plugins/decimator/mesh_reader.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

#include "host/edit_guard.h"
#include "host/platform.h"
#include "hostwrap/host_polygon_triangulation.h"
#include "plugins/decimator/point_index.h"

namespace decimator {

using simplify::AttributeChannel;
using simplify::SimplifyMesh;
using simplify::SurfaceMaps;

// ---------------------------------------------------------------- value interning

bool AttributeLookup::Key::operator==(const Key& o) const {
  if (vertex != o.vertex || count != o.count) return false;
  for (int32_t k = 0; k < count; ++k)
    if (!(components[k] == o.components[k])) return false;   // float equality: NaN never matches
  return true;
}

size_t AttributeLookup::KeyHash::operator()(const Key& key) const {
  uint64_t h = uint64_t(uint32_t(key.vertex)) * 0x9E3779B97F4A7C15ull;
  for (int32_t k = 0; k < key.count; ++k) {
    const float c = key.components[k] + 0.0f;   // -0 and +0 are equal, so they must hash alike
    uint32_t bits;
    std::memcpy(&bits, &c, sizeof bits);
    h = (h ^ bits) * 0x100000001B3ull;
  }
  return size_t(h ^ (h >> 29));
}

int32_t AttributeLookup::intern(std::vector<simplify::AttributeValue>& values, int32_t vertex,
                                const mathlib::VectorN& value) {
  Key key{vertex, std::min(value.size(), 4), {0.0f, 0.0f, 0.0f, 0.0f}};
  for (int32_t k = 0; k < key.count; ++k) key.components[k] = float(value[k]);
  const auto inserted = indices_.emplace(key, int32_t(values.size()));
  if (inserted.second) {
    values.emplace_back();
    values.back().value = value;
  }
  return inserted.first->second;
}

int32_t internAttributeValue(std::vector<simplify::AttributeValue>& values, AttributeLookup& lookup, int32_t vertex,
                             const mathlib::VectorN& value) {
  return lookup.intern(values, vertex, value);
}

int32_t collectPolygonIdWithThreePoints(void* data, const PolygonInfo* info) {
  if (info->pointCount > 2) static_cast<std::vector<PolygonId>*>(data)->push_back(info->id);
  return 0;
}

namespace {

// The texture channels whose UV-projected layers become UV channels, in the order they are read.
const char* const kTextureChannels[] = {"BaseColor", "Luminosity",   "Diffuse", "Specularity", "Glossiness",
                                        "Reflectivity", "Transparency", "IOR",   "Translucency", "Bump"};

// Gives every polygon of a mode-0 scan its position in that scan (the log's polygon numbers).
int32_t numberPolygons(CommandLocal* local, std::unordered_map<PolygonId, int32_t>& numbers) {
  EditOperation* op = local->beginEdit(0, 0, kEditScopeNone);
  if (op == nullptr) return kActivateFailed;
  int32_t error = kEditOk;
  host::EditOperationGuard guard(op, &error, 0);
  std::vector<PolygonId> ids;
  error = op->scanPolygons(op->state, &collectPolygonIdWithThreePoints, &ids, kScanPrimaryLayer);
  if (error != kEditOk) return kActivateFailed;
  numbers.reserve(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) numbers.emplace(ids[i], int32_t(i));
  return kActivateOk;
}

// One run of the reader over the open reading edit.
class Reader {
 public:
  Reader(EditOperation* op, const SceneObjectsService* sceneObjects, const SurfaceService* surfaces,
         const TextureService* textures, SimplifyMesh& mesh, const std::string& objectName,
         const ReaderOptions& options)
      : op_(op), scene_(sceneObjects), surfaces_(surfaces), textures_(textures), mesh_(mesh),
        objectName_(objectName), options_(options) {}

  int32_t run(const std::unordered_map<PolygonId, int32_t>* numbers) {
    sizeReadBuffer();
    readSceneMaps();
    const int32_t colourDimension = readSurfaces();
    makeChannels(colourDimension);
    const size_t polygonCount = size_t(std::max(op_->polygonCount(op_->state, kScanPrimaryLayer, 0), 0));
    // The host does not tell the point count: a closed triangle mesh has about half as many points
    // as polygons, a quad mesh about as many, and room never written takes no memory.
    reservePoints(polygonCount + 1);
    int32_t error = op_->scanPoints(op_->state, &collectPoint, this, kScanPrimaryLayer);
    if (error != kEditOk) return error;
    readPoints();
    // Each polygon is read from the scan's own record, as the scan hands it over.
    numbers_ = numbers;
    colourDimension_ = colourDimension;
    mesh_.triangles.reserve(polygonCount * 2);
    if (options_.readNormals) mesh_.hostNormals.reserve(polygonCount * 2);
    if (options_.outputLogFile) mesh_.polygonNumbers.reserve(polygonCount * 2);
    // Each polygon gives a triangle or more.
    host::platform::adviseLargePages(mesh_.triangles.data(), polygonCount * sizeof(simplify::SimplifyTriangle));
    return op_->scanPolygons(op_->state, &readPolygonSlot, this, kScanPrimaryLayer);
  }

 private:
  // A host read writes as many floats as the map has dimensions: the buffer holds the largest
  // dimension of any map of the scene, and at least four.
  void sizeReadBuffer() {
    int32_t largest = 4;
    const int32_t count = scene_->mapCount(0);
    for (int32_t i = 0; i < count; ++i) largest = std::max(largest, scene_->mapDimension(0, i));
    buffer_.assign(size_t(largest), 0.0f);
  }

  std::string mapName(uint32_t type, int32_t index) const {
    const char* name = scene_->mapName(type, index);
    return name != nullptr ? name : "";
  }

  // The colour maps' types by name ("RGBA" wins when a name has both) and the UV maps' names by the
  // handle their selection gives (texture layers name their UV map by that handle).
  void readSceneMaps() {
    for (uint32_t type : {kMapTypeRgb, kMapTypeRgba}) {
      const int32_t count = scene_->mapCount(type);
      for (int32_t i = 0; i < count; ++i) colourTypes_[mapName(type, i)] = type;
    }
    const int32_t uvCount = scene_->mapCount(kMapTypeUv);
    for (int32_t i = 0; i < uvCount; ++i) {
      const std::string name = mapName(kMapTypeUv, i);
      if (VertexMapId handle = op_->selectMap(op_->state, nullptr, kMapTypeUv, name.c_str()))
        uvNames_[handle] = name;
    }
  }

  // Every surface's colour map and UV layers; returns the colour dimension of the run.
  int32_t readSurfaces() {
    int32_t colourDimension = 0;
    for (SurfaceId surface = surfaces_->first(); surface != nullptr; surface = surfaces_->next(surface)) {
      SurfaceMaps& maps = mesh_.surfaceMaps[surface];
      if (const char* colourMap = surfaces_->colourMap(surface)) {
        maps.colourMapName = colourMap;
        const auto type = colourTypes_.find(maps.colourMapName);
        maps.colourMapType = type != colourTypes_.end() ? type->second : 0;
        maps.colourMapDimension = maps.colourMapType == kMapTypeRgba ? 4 : 3;
        maps.colourMap = op_->selectMap(op_->state, nullptr, maps.colourMapType, colourMap);
        colourDimension = std::max(colourDimension, maps.colourMapDimension);
      }
      for (const char* channel : kTextureChannels) {
        const TextureId texture = surfaces_->texture(surface, channel);
        if (texture == nullptr) continue;
        std::vector<simplify::UvLayer> layers;
        for (TextureLayerId layer = textures_->firstLayer(texture); layer != nullptr;
             layer = textures_->nextLayer(texture, layer)) {
          int32_t projection = -1;
          VertexMapId uvMap = nullptr;
          if (textures_->layerType(layer) != kTextureLayerImage) continue;
          if (textures_->parameter(layer, kTextureProjection, &projection) == 0 || projection != kProjectionUv) continue;
          if (textures_->parameter(layer, kTextureVertexMap, &uvMap) == 0 || uvMap == nullptr) continue;
          const auto name = uvNames_.find(uvMap);
          layers.push_back({name != uvNames_.end() ? name->second : std::string(), uvMap});
        }
        if (layers.empty()) continue;
        int32_t& count = mesh_.uvLayerCounts[channel];
        count = std::max(count, int32_t(layers.size()));
        maps.uvLayers[channel] = std::move(layers);
      }
    }
    return colourDimension;
  }

  void makeChannels(int32_t colourDimension) {
    mesh_.uvChannelCount = 0;
    for (const auto& entry : mesh_.uvLayerCounts) mesh_.uvChannelCount += entry.second;
    mesh_.firstUvChannel = colourDimension > 0 ? 1 : 0;
    if (colourDimension > 0) {
      AttributeChannel colour;
      colour.kind = simplify::kColourChannel;
      colour.borderWeight = double(options_.colourBorderWeight);
      mesh_.channels.push_back(std::move(colour));
    }
    for (const auto& entry : mesh_.uvLayerCounts)   // std::map: names in byte order
      for (int32_t layer = 0; layer < entry.second; ++layer) {
        AttributeChannel uv;
        uv.kind = simplify::kUvChannel;
        uv.borderWeight = double(options_.uvBorderWeight);
        uv.name = entry.first;
        uv.layer = layer;
        mesh_.channels.push_back(std::move(uv));
      }
    lookups_.resize(mesh_.channels.size());
  }

  // ---- points and the maps that travel with them

  // Reads the map (type, name) at every point: `column` gets dimension floats per point (`fill`
  // where a point has no value), `present` one flag per point. Returns the number of points with a
  // value.
  size_t readColumn(uint32_t type, const std::string& name, int32_t dimension, std::vector<float>& column,
                    std::vector<uint8_t>* present, const float* fill) {
    const size_t n = pointIds_.size();
    column.resize(n * size_t(dimension));
    if (present != nullptr) present->assign(n, 0);
    const bool selected = op_->selectMap(op_->state, nullptr, type, name.c_str()) != nullptr;
    size_t found = 0;
    for (size_t i = 0; i < n; ++i) {
      float* out = column.data() + i * size_t(dimension);
      if (selected && op_->readPointValue(op_->state, pointIds_[i], buffer_.data()) != 0) {
        std::copy(buffer_.begin(), buffer_.begin() + dimension, out);
        if (present != nullptr) (*present)[i] = 1;
        ++found;
      } else if (fill != nullptr) {
        std::copy(fill + i * size_t(dimension), fill + (i + 1) * size_t(dimension), out);
      } else {
        std::fill(out, out + dimension, 0.0f);
      }
    }
    return found;
  }

  void reservePoints(size_t count) {
    pointIds_.reserve(count);
    pointSelected_.reserve(count);
    mesh_.vertices.reserve(count);
    // A closed triangle mesh has about half as many points as polygons, other meshes more.
    host::platform::adviseLargePages(mesh_.vertices.data(), count / 2 * sizeof(simplify::SimplifyVertex));
    if (options_.preserveSelected) mesh_.inputPositions.reserve(count);
  }

  static int32_t collectPoint(void* data, const PointInfo* info) {
    static_cast<Reader*>(data)->addPoint(*info);
    return 0;
  }

  // One point of the scan: its vertex record is written here, once, as the scan hands it over.
  void addPoint(const PointInfo& info) {
    const mathlib::Vector3 position(info.position[0], info.position[1], info.position[2]);
    const bool selected = (info.flags & kInfoSelected) != 0;
    pointIds_.push_back(info.id);
    pointSelected_.push_back(selected ? 1 : 0);
    simplify::SimplifyVertex& vertex = mesh_.vertices.emplace_back();
    vertex.position = position;
    vertex.preserved = options_.preserveSelected && selected ? 1 : 0;
    // Only preserved vertices are written back at their input positions, and only a run that
    // preserves the selection has any: the other runs keep no copy.
    if (options_.preserveSelected) mesh_.inputPositions.push_back(position);
    if (mesh_.vertices.size() == 1) mesh_.boundsMin = mesh_.boundsMax = position;
    for (int k = 0; k < 3; ++k) {
      mesh_.boundsMin[k] = std::min(mesh_.boundsMin[k], position[k]);
      mesh_.boundsMax[k] = std::max(mesh_.boundsMax[k], position[k]);
    }
  }

  void readPoints() {
    const size_t n = pointIds_.size();
    pointIndex_.build(pointIds_);   // a point listed twice keeps its first index
    readWeightMaps();
    readMorphMaps();
    readSelectionSets();
    std::vector<float> column;
    if (options_.useImportanceMap) {
      readColumn(kMapTypeWeight, options_.importanceMap, 1, column, nullptr, nullptr);
      for (size_t i = 0; i < n; ++i) mesh_.vertices[i].importance = column[i];
    }
    if (options_.useEnvelopeMap) {
      std::vector<uint8_t> present;
      readColumn(kMapTypeWeight, options_.envelopeMap, 1, column, &present, nullptr);
      mesh_.envelopeWeights.assign(n, 0.0f);
      for (size_t i = 0; i < n; ++i)
        mesh_.envelopeWeights[i] = present[i] == 0 ? 1.0f : column[i] > 0.0f ? column[i] : 0.0f;
    }
  }

  // Weight maps with a value other than 0 somewhere, except the importance and envelope maps.
  void readWeightMaps() {
    std::vector<std::vector<float>> taken;
    std::vector<float> column;
    const int32_t count = scene_->mapCount(kMapTypeWeight);
    for (int32_t i = 0; i < count; ++i) {
      const std::string name = mapName(kMapTypeWeight, i);
      if (!options_.importanceMap.empty() && name == options_.importanceMap) continue;
      if (!options_.envelopeMap.empty() && name == options_.envelopeMap) continue;
      if (mesh_.weightMaps.count(name) != 0) continue;
      readColumn(kMapTypeWeight, name, 1, column, nullptr, nullptr);
      if (std::none_of(column.begin(), column.end(), [](float w) { return w != 0.0f; })) continue;
      mesh_.weightMaps.emplace(name, int32_t(taken.size()));
      taken.push_back(column);
    }
    if (taken.empty()) return;
    for (size_t i = 0; i < pointIds_.size(); ++i) {
      mathlib::VectorN& weights = mesh_.vertices[i].attributes().weights;
      weights.resize(int(taken.size()));
      for (size_t m = 0; m < taken.size(); ++m) weights[int(m)] = double(taken[m][i]);
    }
  }

  // Morph ("MORF", "SPOT") and subpatch-weight ("MNVW") maps with a value at some point. A morph
  // carries three components and a subpatch weight one, whatever dimension the host reports.
  void readMorphMaps() {
    struct Taken {
      int32_t offset;
      int32_t components;
      std::vector<float> column;
    };
    std::vector<Taken> taken;
    std::vector<float> fill;
    for (uint32_t type : {kMapTypeMorph, kMapTypeSpot, kMapTypeSubpatch}) {
      const int32_t components = type == kMapTypeSubpatch ? 1 : 3;
      // A point without a value in an absolute morph stays where it is; elsewhere it carries 0.
      const bool absolute = type == kMapTypeSpot;
      if (absolute) {
        fill.resize(pointIds_.size() * 3);
        for (size_t i = 0; i < pointIds_.size(); ++i)
          for (int k = 0; k < 3; ++k) fill[3 * i + size_t(k)] = float(mesh_.vertices[i].position[k]);
      }
      const int32_t count = scene_->mapCount(type);
      for (int32_t i = 0; i < count; ++i) {
        const std::string name = mapName(type, i);
        simplify::VertexMapKey key{type, name};
        if (mesh_.morphMaps.count(key) != 0) continue;
        Taken map{mesh_.valueCount, components, {}};
        if (readColumn(type, name, components, map.column, nullptr, absolute ? fill.data() : nullptr) == 0) continue;
        mesh_.morphMaps.emplace(std::move(key), map.offset);
        mesh_.valueCount += components;
        if (type != kMapTypeSubpatch) mesh_.morphValueCount = mesh_.valueCount;
        taken.push_back(std::move(map));
      }
    }
    if (mesh_.valueCount == 0) return;
    for (size_t i = 0; i < pointIds_.size(); ++i) {
      mathlib::VectorN& values = mesh_.vertices[i].attributes().values;
      values.resize(mesh_.valueCount);
      for (const Taken& map : taken)
        for (int32_t k = 0; k < map.components; ++k)
          values[map.offset + k] = double(map.column[i * size_t(map.components) + size_t(k)]);
    }
  }

  // The "PICK" sets of every point, as ids into the name-ordered selectionSetNames.
  void readSelectionSets() {
    std::vector<std::string>& names = mesh_.selectionSetNames;
    const int32_t count = scene_->mapCount(kMapTypePick);
    for (int32_t i = 0; i < count; ++i) names.push_back(mapName(kMapTypePick, i));
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    for (size_t id = 0; id < names.size(); ++id) {
      if (op_->selectMap(op_->state, nullptr, kMapTypePick, names[id].c_str()) == nullptr) continue;
      for (size_t i = 0; i < pointIds_.size(); ++i)
        if (op_->readPointValue(op_->state, pointIds_[i], buffer_.data()) != 0)
          mesh_.vertices[i].attributes().selectionSets.push_back(int32_t(id));
    }
  }

  // ---- polygons

  const SurfaceMaps* surfaceMapsOf(const char* surfaceName) {
    const std::string name = surfaceName != nullptr ? surfaceName : "";
    const auto cached = surfaceByName_.find(name);
    if (cached != surfaceByName_.end()) return cached->second;
    const SurfaceMaps* found = nullptr;
    const SurfaceId* list = surfaces_->byName(name.c_str(), objectName_.c_str());
    if (list != nullptr && list[0] != nullptr) {
      const auto maps = mesh_.surfaceMaps.find(list[0]);
      if (maps != mesh_.surfaceMaps.end()) found = &maps->second;
    }
    surfaceByName_.emplace(name, found);
    return found;
  }

  int32_t tagId(PolygonId polygon, uint32_t type) {
    const char* text = op_->polygonTag(op_->state, polygon, type);
    return text != nullptr && text[0] != 0 ? mesh_.texts.intern(text) : 0;
  }

  // Reads the value seen from `polygon` at `point` in the map `handle` into buffer_, which starts
  // as `defaults` (count floats) and keeps them when the point has no value there.
  void readCorner(VertexMapId handle, PointId point, PolygonId polygon, const float* defaults, int32_t count) {
    std::copy(defaults, defaults + count, buffer_.begin());
    if (handle == nullptr) return;
    if (selected_ != handle) {
      op_->selectMap(op_->state, handle, 0, nullptr);
      selected_ = handle;
    }
    if (op_->readValueSeenFromPolygon(op_->state, point, polygon, buffer_.data()) == 0)
      std::copy(defaults, defaults + count, buffer_.begin());
  }

  static int32_t readPolygonSlot(void* data, const PolygonInfo* info) {
    if (info->pointCount > 2) static_cast<Reader*>(data)->readPolygon(*info);
    return 0;
  }

  // One polygon of more than two points, from the scan's record of it.
  void readPolygon(const PolygonInfo& info) {
    static const float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    static const float kOrigin[2] = {0.0f, 0.0f};
    const size_t channelCount = mesh_.channels.size();
    std::vector<PointId>& cornerPoints = cornerPoints_;
    std::vector<int32_t>& cornerVertices = cornerVertices_;
    std::vector<std::vector<int32_t>>& cornerValues = cornerValues_;
    std::vector<std::vector<int32_t>>& triangles = triangles_;
    mathlib::VectorN& value = value_;
    cornerValues.resize(channelCount);
    const PolygonId polygon = info.id;
    int32_t number = polygonsScanned_++;
    if (numbers_ != nullptr) {
      const auto found = numbers_->find(polygon);
      number = found != numbers_->end() ? found->second : 0;
    }
    if (info.points == nullptr) return;
    const bool polygonSelected = (info.flags & kInfoSelected) != 0;
    cornerPoints.assign(info.points, info.points + info.pointCount);
    const int32_t colourDimension = colourDimension_;
    {
      // The scan's record may not outlive the host calls below: its surface name is taken now.
      const char* surfaceName = info.surface != nullptr ? info.surface : "";
      // Neighbouring polygons mostly share their surface: its look-ups are kept from the last one.
      if (lastSurfaceId_ < 0 || lastSurfaceName_ != surfaceName) {
        lastSurfaceName_ = surfaceName;
        lastSurface_ = surfaceMapsOf(info.surface);
        lastSurfaceId_ = mesh_.texts.intern(lastSurfaceName_);
      }
    }
    const SurfaceMaps* surface = lastSurface_;
    const int32_t surfaceId = lastSurfaceId_;
    const int32_t partTag = tagId(polygon, kTagPart);
    const int32_t colourTag = tagId(polygon, kTagColour);
    double normal[3] = {0.0, 0.0, 0.0};
    if (options_.readNormals) op_->polygonNormal(op_->state, polygon, normal);

    cornerVertices.clear();
    size_t selectedCorners = 0;
    bool known = true;
    for (PointId point : cornerPoints) {
      const int32_t index = pointIndex_.find(point);
      if (index < 0) {
        known = false;   // a corner outside the scanned layer: the polygon is not this layer's
        break;
      }
      cornerVertices.push_back(index);
      if (pointSelected_[size_t(index)] != 0) ++selectedCorners;
    }
    if (!known) return;

    for (size_t c = 0; c < channelCount; ++c) {
      const AttributeChannel& channel = mesh_.channels[c];
      cornerValues[c].clear();
      VertexMapId handle = nullptr;
      if (channel.kind == simplify::kColourChannel) {
        if (surface != nullptr) handle = surface->colourMap;
      } else if (surface != nullptr) {
        const auto layers = surface->uvLayers.find(channel.name);
        if (layers != surface->uvLayers.end() && layers->second.size() > size_t(channel.layer))
          handle = layers->second[size_t(channel.layer)].map;
      }
      for (size_t j = 0; j < cornerPoints.size(); ++j) {
        if (channel.kind == simplify::kColourChannel) {
          readCorner(handle, cornerPoints[j], polygon, kWhite, 4);
          for (int q = 0; q < 4; ++q) {
            mesh_.colourLowest = std::min(mesh_.colourLowest, double(buffer_[size_t(q)]));
            mesh_.colourHighest = std::max(mesh_.colourHighest, double(buffer_[size_t(q)]));
          }
          value.assign(colourDimension, buffer_.data());
        } else {
          readCorner(handle, cornerPoints[j], polygon, kOrigin, 2);
          value.assign(2, buffer_.data());
        }
        cornerValues[c].push_back(lookups_[c].intern(mesh_.channels[c].values, cornerVertices[j], value));
      }
    }

    if (options_.preserveSelected && (polygonSelected || selectedCorners == cornerPoints.size())) {
      simplify::PreservedPolygon kept;
      kept.polygonNumber = number;
      kept.corners = cornerVertices;
      kept.cornerValues = cornerValues;
      kept.surface = surfaceId;
      kept.partTag = partTag;
      kept.colourTag = colourTag;
      for (int32_t v : cornerVertices) mesh_.vertices[size_t(v)].preserved = 1;
      mesh_.preservedPolygons.push_back(std::move(kept));
      return;
    }

    // Most polygons are triangles of three distinct points, which the triangulation returns as
    // they stand: those skip it (and its host calls).
    triangles.resize(1);
    if (cornerPoints.size() == 3 && cornerPoints[0] != cornerPoints[1] && cornerPoints[1] != cornerPoints[2] &&
        cornerPoints[0] != cornerPoints[2]) {
      triangles[0].assign({0, 1, 2});
    } else {
      triangles.clear();
      hostwrap::triangulateHostPolygon(op_, triangles, polygon, 3);
    }
    for (const std::vector<int32_t>& corners : triangles) {
      if (corners.size() != 3) continue;
      simplify::SimplifyTriangle& triangle = mesh_.triangles.emplace_back();
      triangle.alive = 1;
      for (int j = 0; j < 3; ++j) triangle.corners[j] = cornerVertices[size_t(corners[size_t(j)])];
      triangle.cornerValues.resize(3 * channelCount);
      for (size_t c = 0; c < channelCount; ++c)
        for (int j = 0; j < 3; ++j) triangle.cornerValue(int(c), j) = cornerValues[c][size_t(corners[size_t(j)])];
      if (options_.readNormals) mesh_.hostNormals.emplace_back(normal[0], normal[1], normal[2]);
      if (options_.outputLogFile) mesh_.polygonNumbers.push_back(number);
      triangle.surface = surfaceId;
      triangle.partTag = partTag;
      triangle.colourTag = colourTag;
    }
  }

  EditOperation* op_;
  const SceneObjectsService* scene_;
  const SurfaceService* surfaces_;
  const TextureService* textures_;
  SimplifyMesh& mesh_;
  const std::string& objectName_;
  const ReaderOptions& options_;
  std::vector<float> buffer_;
  std::unordered_map<std::string, uint32_t> colourTypes_;
  std::unordered_map<VertexMapId, std::string> uvNames_;
  // The scanned points in scan order (vertex i is point i).
  std::vector<PointId> pointIds_;
  std::vector<uint8_t> pointSelected_;
  PointIndex pointIndex_;   // host point identifier -> vertex index
  std::vector<AttributeLookup> lookups_;
  std::unordered_map<std::string, const SurfaceMaps*> surfaceByName_;
  VertexMapId selected_ = nullptr;
  const std::unordered_map<PolygonId, int32_t>* numbers_ = nullptr;   // the log's polygon numbers, if any
  int32_t colourDimension_ = 0;
  int32_t polygonsScanned_ = 0;   // polygons of more than two points so far
  // Scratch of readPolygon, kept so that a polygon allocates nothing once they are warm.
  std::vector<PointId> cornerPoints_;
  std::vector<int32_t> cornerVertices_;
  std::vector<std::vector<int32_t>> cornerValues_;
  std::vector<std::vector<int32_t>> triangles_;
  mathlib::VectorN value_;
  std::string lastSurfaceName_;
  const SurfaceMaps* lastSurface_ = nullptr;
  int32_t lastSurfaceId_ = -1;
};

}  // namespace

int32_t readSimplificationMesh(GlobalLookup global, CommandLocal* local, const SceneObjectsService* sceneObjects,
                               const SurfaceService* surfaces, SimplifyMesh& mesh, const std::string& objectName,
                               const ReaderOptions& options) {
  const auto* textures = static_cast<const TextureService*>(global(kServiceTextures, 0));
  if (textures == nullptr) return kActivateMissingService;

  std::unordered_map<PolygonId, int32_t> numbers;
  if (options.outputLogFile && numberPolygons(local, numbers) != kActivateOk) return kActivateFailed;

  EditOperation* op = local->beginEdit(0, 0, kEditScopeAll);
  if (op == nullptr) return kActivateFailed;
  int32_t error = kEditOk;
  host::EditOperationGuard guard(op, &error, 0);
  mesh.uvChannelCount = mesh.firstUvChannel = mesh.morphValueCount = mesh.valueCount = 0;
  mesh.colourLowest = 0.0;
  mesh.colourHighest = 1.0;
  Reader reader(op, sceneObjects, surfaces, textures, mesh, objectName, options);
  error = reader.run(options.outputLogFile ? &numbers : nullptr);
  return error == kEditOk ? kActivateOk : kActivateFailed;
}

}  // namespace decimator
