// Meshes, stand-in sessions and UV checks for the seam library's tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/host_api.h"
#include "modeler/host.h"
#include "modeler/scene.h"
#include "modeler/stdout_redirect.h"
#include "seams/seam_proposal.h"
#include "seams/selected_edges.h"

namespace seams_test {

constexpr const char* kUvMap = "UV Texture";

// Closed meshes, faces counter-clockwise seen from outside (stored in the host's order):
// a cube of n x n quads per face (face f on surface "face<f>" when `surfacePerFace`, else "Default"),
modeler::Scene makeQuadCube(int n, bool surfacePerFace);
// a torus of nu x nv quads,
modeler::Scene makeTorus(int nu, int nv, double majorRadius, double minorRadius);
// a capsule (a cylinder of `rings` quad rings with hemispherical caps of `capRings` rings each,
// closed by triangle fans at the poles),
modeler::Scene makeCapsule(int segments, int rings, int capRings, double radius, double length);
// a sphere of `segments` x `stacks` (quads, triangle fans at the poles).
modeler::Scene makeSphere(int segments, int stacks, double radius);
// An open tube of n x m quads around z (radius 1, rings 0.5 apart); point j * n + i is at angle i of ring j.
modeler::Scene makeTube(int n, int m);
// An open flat grid of n x n quads in the xy plane.
modeler::Scene makeGrid(int n);

// An open strip of unit quads side by side along a profile in the xz plane, one quad per entry:
// quad k rises at `degrees[k]` from the x axis (its normal turns with it), all of them 1 deep in y.
modeler::Scene makeFoldedStrip(const std::vector<double>& degrees);
// An open strip of `quads` quads between radii 1 and 2 winding round z by `stepDegrees` per quad
// while it rises by `rise` per quad (a helical ramp).
modeler::Scene makeRamp(int quads, double stepDegrees, double rise);

// A closed plate of `cells` x `cells` unit cells, 1 thick, pierced by a hole at every cell of odd
// row and odd column (genus ((cells - 1) / 2)^2); each cell face divided into k x k quads.
modeler::Scene makeHoledPlate(int cells, int k);

// Selects every polygon of the scene.
void selectAll(modeler::Scene& scene);

// One mesh edit over a stand-in host, with the scanned identifiers (foreground layers).
class EditSession {
 public:
  explicit EditSession(modeler::Host& host);
  ~EditSession();
  EditSession(const EditSession&) = delete;
  EditSession& operator=(const EditSession&) = delete;
  // Ends the edit (error 0 commits the working scene).
  void end(int32_t error = 0);

  EditOperation* op = nullptr;
  std::vector<PointId> pointIds;
  std::vector<PolygonId> polygonIds;

 private:
  modeler::Host::Scope scope_;
};

// "Make Atlas" (or "Make Atlas from UV") on the host's scene, as a build runs it: one edit. This and
// makeUv discard what the flattening code prints.
seams::ProposalResult proposeSeams(modeler::Host& host, seams::SelectedEdgeMap& selected, bool fromUv = false,
                                   bool divideBySurface = true, double checkLimit = 0.1, double errorLimit = 0.5,
                                   seams::ProposalStats* stats = nullptr, atlas::ChartLayoutStore* layouts = nullptr);

// "Make UV" with the selected edges as seams, as a build runs it: one edit, the atlas driver with
// the panel's defaults (makeFast aside), written into kUvMap, taking the stored layouts when given.
void makeUv(modeler::Host& host, const seams::SelectedEdgeMap& selected,
            const atlas::ChartLayoutStore* storedLayouts = nullptr, int32_t makeFast = 0);

// The UV a polygon shows at its k-th corner (host order): its own value, else the point's value.
bool cornerUv(const modeler::Scene& scene, uint32_t polygon, uint32_t corner, float out[2]);

// The atlas over all polygons of a scene.
struct UvCheck {
  size_t polygons = 0;
  size_t unmapped = 0;     // polygons with a corner without a UV
  size_t flipped = 0;      // fan triangles (reverse host order) of UV area <= 0
  size_t outside = 0;      // corner UVs outside [0, 1] or not finite
  size_t overlapping = 0;  // pairs of fan triangles whose interiors overlap in UV
  size_t charts = 0;       // groups of polygons joined by edges with equal UVs on both sides
};
UvCheck checkUvs(const modeler::Scene& scene);

// The edges of the selection as sorted pairs of scene point indices.
std::vector<std::pair<uint32_t, uint32_t>> selectedScenePairs(const modeler::Host& host,
                                                              const seams::SelectedEdgeMap& selected);

// Runs `f` with standard output discarded (the flattening code's developer lines); a failing
// expectation inside would be discarded too, so `f` holds calls, not checks.
template <class F>
auto quietly(F&& f) {
  modeler::StdoutRedirect redirect;
  return f();
}

// The edges of makeQuadCube that lie on the cube's 12 edges (both ends with two coordinates at -1
// or 1, the edge along one axis), as sorted scene point pairs.
std::vector<std::pair<uint32_t, uint32_t>> cubeEdgePairs(const modeler::Scene& scene);

// A fresh folder under the system's temporary folder.
std::string makeTempFolder();

}  // namespace seams_test
