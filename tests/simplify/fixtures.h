// Test meshes for the simplification: a builder of the mesh records from points, triangles and
// per-corner or per-point attributes, a few generated surfaces, and measures of a result.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "mathlib/vector3.h"
#include "simplify/records.h"
#include "simplify/work.h"

namespace simplify_test {

using mathlib::Vector3;
using Triangle = std::array<int32_t, 3>;

// Points and counter-clockwise (outward) triangles.
struct Surface {
  std::vector<Vector3> points;
  std::vector<Triangle> triangles;
};

// An n × n grid of squares over [0, size]² at z = 0, two triangles each, facing +z.
Surface gridPlane(int n, double size = 1.0);
// The icosahedron subdivided `levels` times onto the unit sphere (20 · 4^levels triangles).
Surface icosphere(int levels);
// The cube [-1, 1]³ with every face an n × n grid (closed, 12 n² triangles).
Surface tessellatedCube(int n);
// A torus of major radius 1 and minor radius 0.35 on an n × m grid (closed, genus 1).
Surface torus(int n, int m);

// One attribute channel given per triangle corner (triangle t, corner k at 3t + k). The builder
// interns the values per vertex as the reader does: corners of one vertex with equal values share
// an index.
struct CornerChannel {
  int32_t kind = simplify::kUvChannel;
  double borderWeight = 5.0;
  std::vector<std::vector<double>> cornerValues;
};

// An open, wavy and slightly noisy height field of n × n points over [0, 1]², two triangles per cell.
Surface wavyField(int n);

// Distance from a point to the nearest triangle of a surface (exact, with a bounding-sphere cut).
class NearestTriangle {
 public:
  explicit NearestTriangle(const Surface& surface);
  double distance(const Vector3& p) const;

 private:
  const Surface& surface_;
  std::vector<Vector3> centres_;
  std::vector<double> radii_;
};

// Builds the reader's records of a surface. `weights` and `values` give each point's weight-map
// values and morph values (each list empty or one entry per point, all of one length).
simplify::SimplifyMesh buildMesh(const Surface& surface, const std::vector<CornerChannel>& channels = {},
                                 const std::vector<std::vector<double>>& weights = {},
                                 const std::vector<std::vector<double>>& values = {});

// A channel whose corners take f(point) (a field given per position).
CornerChannel fieldChannel(const Surface& surface, int32_t kind,
                           const std::function<std::vector<double>(const Vector3&)>& f);

// Measures of the living triangles of a mesh.
int32_t livingTriangles(const simplify::SimplifyMesh& mesh);
// Edges used by more than two living triangles.
int32_t crowdedEdgeCount(const simplify::SimplifyMesh& mesh);
// Edges used by exactly one living triangle.
int32_t boundaryEdgeCount(const simplify::SimplifyMesh& mesh);
// V - E + F over the living triangles and the vertices they use.
int32_t eulerCharacteristic(const simplify::SimplifyMesh& mesh);
// The signed volume enclosed by the living triangles.
double enclosedVolume(const simplify::SimplifyMesh& mesh);
// The smallest area of a living triangle.
double smallestArea(const simplify::SimplifyMesh& mesh);
// The vertices used by living triangles.
std::vector<int32_t> usedVertices(const simplify::SimplifyMesh& mesh);

// Living triangles whose normal points against the normal of the input triangle nearest to
// their centroid (the input given as the surface it was built from).
int32_t flippedAgainstInput(const Surface& input, const simplify::SimplifyMesh& mesh);

// The positions of a triangle's corners.
std::array<Vector3, 3> cornerPositions(const simplify::SimplifyMesh& mesh, const simplify::SimplifyTriangle& t);

// The default options of a run.
simplify::WorkOptions plainOptions();
// The plain options for a loop that is given an envelope.
simplify::WorkOptions envelopeOptions();

// A progress monitor that counts its steps and the triangles it is told of, and answers "stop"
// from step `stopFrom` on (1-based; 0 never).
struct RecordingMonitor {
  int stopFrom = 0;
  int steps = 0;
  uint32_t removed = 0;
  ProgressMonitor record{this, [](void*, uint32_t) {},
                         [](void* data, uint32_t n) {
                           auto* m = static_cast<RecordingMonitor*>(data);
                           m->removed += n;
                           return int32_t(++m->steps >= m->stopFrom && m->stopFrom > 0);
                         },
                         [](void*) {}};
};

}  // namespace simplify_test
