#pragma once
// Progressive flattening: the chart is simplified by quadric edge collapses (boundary held by
// weighted planes, bow-tie vertices locked), the coarse chart is flattened and relaxed, and the
// collapses are undone one by one with local solves placing every split vertex.
#include <cstdint>
#include <deque>
#include <set>
#include <utility>
#include <vector>

#include "mathlib/vector3.h"
#include "uvcore/atlas/bowtie_vertices.h"
#include "uvcore/mesh/mesh_records.h"

namespace atlas {

// Sum of squared plane distances; the error of x is x'Ax + 2 b.x + c.
struct PlaneQuadric {
    double matrix[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    double vector[3] = {0, 0, 0};
    double constant = 0.0;
    int planeCount = 0;  // triangle planes summed in; boundary planes add 0
};

// Plane through p with unit normal n: A = n n', b = d n, c = d^2 with d = -n.p; one plane.
PlaneQuadric makePlaneQuadric(const mathlib::Vector3& n, const mathlib::Vector3& p);
// Field-wise sum of two quadrics.
PlaneQuadric addQuadrics(const PlaneQuadric& a, const PlaneQuadric& b);

// Per chart vertex; indexed by vertex index (`present` marks the chart's vertices).
struct CollapseVertex {
    PlaneQuadric quadric;
    mathlib::Vector3 position;
    uint8_t onBoundary = 0;
    uint8_t locked = 0;
    uint8_t present = 0;
};

// Per chart triangle, indexed like the chart's triangle list.
struct CollapseTriangle {
    uint8_t alive = 1;
    uvcore::PolygonRecord* sourcePolygon = nullptr;
    int vertices[3] = {0, 0, 0};
    mathlib::Vector3 normal;  // unit normal from the positions at the start
};

// Per vertex: ascending triangle indices (or neighbour indices); sorted small vectors, so
// iteration is in ascending order as the collapse and split rules require.
using IndexSets = std::vector<std::vector<int>>;

// One performed collapse, for the refinement to undo.
struct CollapseRecord {
    int removed = -1;
    mathlib::Vector3 removedPosition;
    int kept = -1;
    mathlib::Vector3 keptPosition;
    std::vector<int> changedTriangles;  // removed replaced by kept
    std::vector<int> keptTriangles;     // kept's triangles before the collapse that survive it
    std::vector<int> removedTriangles;  // triangles that held both and vanished
};
using CollapseHistory = std::deque<CollapseRecord>;

// Smallest and largest corner angle (radians) of a triangle: corners 0 and 1 measured, the third
// as pi minus both.
std::pair<double, double> triangleAngleRange(const mathlib::Vector3& p0, const mathlib::Vector3& p1,
                                             const mathlib::Vector3& p2);

// Simplifies, flattens coarse, relaxes, refines and rescales the chart (`triangles` read only,
// `adjacency` keys are the chart's vertices). Returns false when the coarse flattening fails;
// chart flattening then flattens the chart directly.
bool flattenChartProgressively(uvcore::VertexUvMap& uv, const std::vector<uvcore::PointRecord>& points,
                               const std::vector<uvcore::TriangleRecord>& triangles,
                               const uvcore::VertexAdjacency& adjacency, const BowTieList& bowTies,
                               const std::set<int>& outerVertices, int fillHole, int makeFast,
                               double normScale, double approximation, double boundaryPreservationWeight,
                               int relaxationIteration);

}  // namespace atlas
