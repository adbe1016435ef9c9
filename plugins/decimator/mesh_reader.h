// Reads the mesh of the primary layer with its attributes into the simplification records: the
// attribute channels (one colour channel, one UV channel per UV-projected texture layer), the
// vertex maps that travel with the points, and which polygons pass through unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/host_api.h"
#include "mathlib/vectorn.h"
#include "simplify/records.h"

namespace decimator {

// The options the reader follows.
struct ReaderOptions {
  float colourBorderWeight = 5.0f;   // "Vertex Color Border Weight"
  float uvBorderWeight = 5.0f;       // "Vertex UV Border Weight"
  bool useImportanceMap = false;
  std::string importanceMap;         // empty: none chosen
  bool preserveSelected = false;     // "Preserve Selected Point(Polygon)"
  bool useEnvelopeMap = false;
  std::string envelopeMap;           // empty: none chosen
  bool outputLogFile = false;        // the triangles' polygon numbers are kept, from a scan of their own
  // The host's polygon normals, one per triangle, into SimplifyMesh::hostNormals: only the envelope
  // builder reads them (the set-up computes each triangle's own), so a run without the envelope
  // skips the host call and the array.
  bool readNormals = true;
};

// A channel's lookup from (vertex, value as float32 components) to value index.
class AttributeLookup {
 public:
  // The index of (vertex, value), appending a new AttributeValue (a copy of `value`, no quadric)
  // to `values` when the key is new. Components compare as float32 for exact equality, so values
  // that round to the same floats are one value and a NaN component always makes a new one.
  int32_t intern(std::vector<simplify::AttributeValue>& values, int32_t vertex, const mathlib::VectorN& value);

 private:
  struct Key {
    int32_t vertex;
    int32_t count;
    float components[4];
    bool operator==(const Key& o) const;
  };
  struct KeyHash {
    size_t operator()(const Key& key) const;
  };
  std::unordered_map<Key, int32_t, KeyHash> indices_;
};

// Interns `value` for `vertex` in one channel (see AttributeLookup::intern).
int32_t internAttributeValue(std::vector<simplify::AttributeValue>& values, AttributeLookup& lookup, int32_t vertex,
                             const mathlib::VectorN& value);

// Polygon-scan callback: appends the polygon's identifier to the std::vector<PolygonId> given as
// data when it has more than two points; returns 0 so the scan goes on.
int32_t collectPolygonIdWithThreePoints(void* data, const PolygonInfo* info);

// Fills the empty `mesh` from the primary layer of the mesh being edited. Opens its own mesh edits
// through `local` and ends them; writes nothing. Returns 0 when all was read, 2 when "Texture
// Functions 3" is missing (nothing opened), 3 when a mesh edit cannot be opened or a scan fails.
// `objectName` is the current object's name for the surface look-ups (may be empty).
int32_t readSimplificationMesh(GlobalLookup global, CommandLocal* local, const SceneObjectsService* sceneObjects,
                               const SurfaceService* surfaces, simplify::SimplifyMesh& mesh,
                               const std::string& objectName, const ReaderOptions& options);

}  // namespace decimator
