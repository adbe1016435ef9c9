// Scenes, edge data files and UV checks for the tests that run `unfolder` through the stand-in host.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "modeler/host.h"
#include "modeler/module.h"
#include "modeler/scene.h"
#include "seams/edge_data_file.h"

namespace unfolder_test {

constexpr const char* kUvMap = "UV Texture";

// A cube of n x n quads per face, with shared points; on the unit sphere when `spherical`.
// Polygons run counter-clockwise seen from outside. `faceOfPolygon` (when given) receives the
// face (0..5) of every polygon; `cubeEdges` (when given) the seam records of the 12 cube edges,
// which cut the surface into its six faces.
modeler::Scene makeCube(int n, bool spherical, std::vector<int>* faceOfPolygon = nullptr,
                        std::vector<seams::EdgeDataRecord>* cubeEdges = nullptr);

// Adds to `scene` an open, gently curved grid of n x n quads at the offset; returns the indices of
// its first point and first polygon.
std::array<uint32_t, 2> addCurvedGrid(modeler::Scene& scene, int n, double offsetX, double offsetY);

// Adds a closed cube of n x n quads per face at the offset (no seams: it cannot be flattened).
void addClosedCube(modeler::Scene& scene, int n, double offsetX);

// Writes records in the edge data format (little-endian int32 count, 52-byte records).
void writeEdgeFile(const std::string& path, const std::vector<seams::EdgeDataRecord>& records);
// Writes raw bytes.
void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes);
// The bytes of an edge data file with the given count field and records.
std::vector<unsigned char> edgeFileBytes(int32_t count, const std::vector<seams::EdgeDataRecord>& records);

// A fresh folder under the system's temporary folder.
std::string makeTempFolder();

// The UV a polygon shows at its k-th corner (host order): its own value, else the point's value.
bool cornerUv(const modeler::Scene& scene, uint32_t polygon, uint32_t corner, float out[2],
              const std::string& mapName = kUvMap);
// True when every corner of the polygon has a UV.
bool polygonHasUvs(const modeler::Scene& scene, uint32_t polygon, const std::string& mapName = kUvMap);
// Signed UV area of the polygon over its corners in the reverse of the host order (the order the
// atlas works in): positive for a triangle that is not flipped.
double polygonUvArea(const modeler::Scene& scene, uint32_t polygon, const std::string& mapName = kUvMap);

// Summary of a layout over all polygons that have UVs at every corner.
struct UvCheck {
  size_t mappedPolygons = 0;
  size_t flippedTriangles = 0;   // triangles of the corner fans with UV area <= 0 (NaN included)
  size_t outsideUnitSquare = 0;  // corner UVs outside [0, 1] x [0, 1] or not finite
};
UvCheck checkUvs(const modeler::Scene& scene, const std::string& mapName = kUvMap);

// Loads unfolder.so from the build's module folder; fails the test when it cannot.
std::unique_ptr<modeler::Module> loadUnfolder();

// A lookup that serves the stand-in's services but replaces "LWM: Dynamic Monitor" with one whose
// monitor throws on a chosen call (see ThrowingMonitor).
struct ThrowingMonitor {
  enum class Where { None, Init, Step };
  enum class What { BadAlloc, RuntimeError };
  static Where where;
  static What what;
  static int stepsBeforeThrow;
  static int destroyed;
  static void reset();
};
GlobalLookup throwingMonitorLookup();

// Runs the module's activation directly with `lookup` over `host` (as the host would).
int32_t activateWithLookup(modeler::Host& host, const modeler::Module& module, GlobalLookup lookup,
                           int32_t version = 3);

}  // namespace unfolder_test
