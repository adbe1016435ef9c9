// The working records of one decimator run: vertices, attribute channels with their values,
// triangles, preserved polygons, what was learned about the host's surfaces and vertex maps, and
// the reader's results that tie them together (SimplifyMesh).
//
// Records refer to each other by index only: a vertex index is a position in `vertices` (the
// order of the host's point scan), a value index a position in one channel's `values`. Texts that
// many records share (surface names, polygon tags) are kept once in a TextTable and referred to
// by id.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/host_api.h"
#include "mathlib/vector3.h"
#include "mathlib/vectorn.h"
#include "simplify/quadric.h"

namespace simplify {

// What a point carries besides its position: the seam flags, weight-map values, morph values and
// selection sets, with their quadrics. Kept apart from SimplifyVertex so that a mesh without any of
// them pays nothing for them.
struct VertexAttributes {
  // One flag per channel: 1 where the vertex has more than one value in it (an attribute seam).
  std::vector<uint8_t> seamChannels;
  // One entry per taken weight map, at the map's index in the WeightMapTable (0 without a value).
  mathlib::VectorN weights;
  AttributeQuadric weightQuadric;
  // valueCount entries: first the morph components (three per "MORF" or "SPOT" map at its offset
  // in the MorphMapTable), then one subpatch weight per "MNVW" map.
  mathlib::VectorN values;
  AttributeQuadric valueQuadric;
  // The point selection sets ("PICK" maps) holding the point: ids into
  // SimplifyMesh::selectionSetNames, ascending (which is name order).
  std::vector<int32_t> selectionSets;
};

// One point of the scanned layer. 128 bytes on a cache-line boundary: the flags, the position and
// the head of the quadric share the first line and the rest of the quadric the second, so the
// flip test reads one line per corner and a pair evaluation two per vertex (at malloc's 16-byte
// alignment a record straddles three lines).
struct alignas(64) SimplifyVertex {
  // 1: must not move (a selected point with "Preserve Selected Point(Polygon)", or a corner of a
  // preserved polygon). A contraction ORs both vertices' flags into the kept vertex.
  uint8_t preserved = 0;
  // 1: end point of an edge that the envelope builder marked; ORed like `preserved`.
  uint8_t envelopeFeature = 0;
  // Importance weight map value; 0 without a value or with importance off.
  float importance = 0.0f;
  mathlib::Vector3 position;
  // The vertex's geometric quadric.
  Quadric quadric;

  SimplifyVertex() = default;
  SimplifyVertex(const SimplifyVertex& o);
  SimplifyVertex& operator=(const SimplifyVertex& o);
  SimplifyVertex(SimplifyVertex&&) noexcept = default;
  SimplifyVertex& operator=(SimplifyVertex&&) noexcept = default;

  // The vertex's attributes; all empty when it has none. Reading never allocates.
  const VertexAttributes& attributes() const { return attributes_ ? *attributes_ : kNone; }
  // The attributes to write into, made (empty) on the first call.
  VertexAttributes& attributes() {
    if (!attributes_) attributes_.reset(new VertexAttributes());
    return *attributes_;
  }
  bool hasAttributes() const { return attributes_ != nullptr; }

 private:
  static const VertexAttributes kNone;
  std::unique_ptr<VertexAttributes> attributes_;
};
static_assert(sizeof(SimplifyVertex) == 128, "a vertex record takes two cache lines");

// Attribute channel kinds.
enum ChannelKind : int32_t { kColourChannel = 0, kUvChannel = 1 };

// One value of one channel; every value index is used at the corners of exactly one vertex.
struct AttributeValue {
  mathlib::VectorN value;    // 3 or 4 colour components, or 2 UV components
  AttributeQuadric quadric;  // filled by the set-up
};

// One attribute that lives on triangle corners.
struct AttributeChannel {
  int32_t kind = kColourChannel;  // ChannelKind
  // Weight of the channel's seam edges ("Vertex Color Border Weight" or "Vertex UV Border Weight").
  double borderWeight = 0.0;
  // UV: the surface texture channel whose UV layers it follows ("BaseColor", "Diffuse", ...); empty
  // for colour.
  std::string name;
  // UV: which UV-projected layer of that texture channel, from 0; 0 for colour.
  int32_t layer = 0;
  std::vector<AttributeValue> values;  // index = value index
};

// The value indices of a triangle's corners, in one pointer: a mesh without attribute channels
// pays 8 bytes per triangle for them and allocates nothing.
class CornerValueList {
 public:
  CornerValueList() = default;
  CornerValueList(std::initializer_list<int32_t> values);
  CornerValueList(const CornerValueList& o);
  CornerValueList& operator=(const CornerValueList& o);
  CornerValueList(CornerValueList&&) noexcept = default;
  CornerValueList& operator=(CornerValueList&&) noexcept = default;

  size_t size() const { return data_ ? size_t(data_[0]) : 0; }
  bool empty() const { return size() == 0; }
  // Cuts, or extends with 0.
  void resize(size_t n);
  void pop_back() { --data_[0]; }
  int32_t operator[](size_t i) const { return data_[i + 1]; }
  int32_t& operator[](size_t i) { return data_[i + 1]; }

 private:
  std::unique_ptr<int32_t[]> data_;  // the count, then the entries; null when empty
};

// One triangle of the working mesh: 32 bytes, as a million-triangle mesh holds one per triangle.
// (The host polygon it was cut from is kept beside the triangles, and only for the log:
// SimplifyMesh::polygonNumbers.)
struct SimplifyTriangle {
  int32_t corners[3] = {0, 0, 0};  // vertex indices, in the order the triangulation gives
  // Text ids (SimplifyMesh::texts): surface name, "PART" tag, "COLR" tag (0 = empty). A text id
  // is never negative, so the "COLR" tag's 31 bits hold every id.
  int32_t surface = 0;
  int32_t partTag = 0;
  uint32_t colourTag : 31;
  uint32_t alive : 1;             // 0 once a contraction has collapsed it
  // Channel-major value indices: entries 3c, 3c+1, 3c+2 are corners 0, 1, 2 in channel c.
  // (The triangle's normal and area live in the simplification state, which keeps them only for
  // the modes that read them: TriangleShape.)
  CornerValueList cornerValues;

  SimplifyTriangle() : colourTag(0), alive(1) {}
  int32_t cornerValue(int channel, int corner) const { return cornerValues[size_t(3 * channel + corner)]; }
  int32_t& cornerValue(int channel, int corner) { return cornerValues[size_t(3 * channel + corner)]; }
};
static_assert(sizeof(SimplifyTriangle) == 32, "a triangle record takes 32 bytes");

// A host polygon written back unchanged instead of being triangulated and simplified.
struct PreservedPolygon {
  int32_t polygonNumber = 0;
  std::vector<int32_t> corners;                   // vertex indices in the polygon's own order
  std::vector<std::vector<int32_t>> cornerValues;  // per channel: one value index per corner
  int32_t surface = 0;                            // text ids, as for triangles
  int32_t partTag = 0;
  int32_t colourTag = 0;
};

// One UV layer of a surface texture channel.
struct UvLayer {
  std::string mapName;         // the "TXUV" map it projects through; empty when not a scene map
  VertexMapId map = nullptr;   // the host's handle for reading it
};

// What the reader learned about one host surface; the writer uses it again.
struct SurfaceMaps {
  std::string colourMapName;        // empty when the surface names no colour map
  uint32_t colourMapType = 0;       // "RGB " or "RGBA"; 0 when none or not a colour map of the scene
  int32_t colourMapDimension = 0;   // 4 for "RGBA", 3 for any other named map, 0 for none
  VertexMapId colourMap = nullptr;  // handle for reading it; null without a colour map
  std::map<std::string, std::vector<UvLayer>> uvLayers;  // texture channel name -> its UV layers
};

// (type, name) of a morph or subpatch-weight map, ordered by type as an unsigned number, then by
// name byte by byte (a prefix first): every "MNVW" map before every "MORF", before every "SPOT".
struct VertexMapKey {
  uint32_t type = 0;
  std::string name;
  bool operator<(const VertexMapKey& o) const;
};

// Weight map name -> its index in SimplifyVertex::weights (the order the maps were taken).
using WeightMapTable = std::map<std::string, int32_t>;
// Morph or subpatch-weight map -> offset of its first component in SimplifyVertex::values.
using MorphMapTable = std::map<VertexMapKey, int32_t>;

// Texts shared by many records, each stored once. Id 0 is the empty text.
class TextTable {
 public:
  TextTable();
  // The id of `text`, adding it when new.
  int32_t intern(const std::string& text);
  const std::string& text(int32_t id) const { return texts_[size_t(id)]; }
  int32_t size() const { return int32_t(texts_.size()); }

 private:
  std::vector<std::string> texts_;
  std::unordered_map<std::string, int32_t> ids_;
};

// The reader's results, owned by the activation for one run.
//
// Invariants after reading: every vertex's attribute `weights` has one entry per taken weight map
// and its `values` has valueCount entries (so a vertex has attributes only when some map was taken
// or it is in a selection set); every triangle's `cornerValues` has 3 × channels entries; every
// preserved polygon has one value list per channel, as long as its corners; every value
// index is below its channel's value count; morphValueCount <= valueCount.
struct SimplifyMesh {
  std::vector<SimplifyVertex> vertices;
  // The colour channel first (when any surface has a colour map), then the UV channels by texture
  // channel name in byte order and by layer.
  std::vector<AttributeChannel> channels;
  std::vector<SimplifyTriangle> triangles;         // polygon by polygon
  // One per triangle, the scan position of the host polygon it was cut from, when the log is
  // written (which names them); empty otherwise.
  std::vector<int32_t> polygonNumbers;
  // One per triangle, the host polygon's normal as read, when the envelope builder asked for it
  // (it tells folds apart); empty otherwise.
  std::vector<mathlib::Vector3> hostNormals;
  std::vector<PreservedPolygon> preservedPolygons;  // scan order
  // One per vertex, as read, never normalised; empty when no vertex can be preserved (only
  // preserved vertices are written back at them).
  std::vector<mathlib::Vector3> inputPositions;
  mathlib::Vector3 boundsMin, boundsMax;
  int32_t uvChannelCount = 0;
  int32_t firstUvChannel = 0;
  int32_t morphValueCount = 0;  // m
  int32_t valueCount = 0;       // n
  std::map<SurfaceId, SurfaceMaps> surfaceMaps;
  std::map<std::string, int32_t> uvLayerCounts;  // texture channel name -> most UV layers
  WeightMapTable weightMaps;
  MorphMapTable morphMaps;
  double colourLowest = 0.0;
  double colourHighest = 1.0;
  std::vector<float> envelopeWeights;  // one per vertex with "Use Envelope Weight Map"
  TextTable texts;                     // surface names and polygon tags
  std::vector<std::string> selectionSetNames;  // in name order; ids of selectionSets
};

}  // namespace simplify
