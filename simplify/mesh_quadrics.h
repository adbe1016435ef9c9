// The error terms that depend on the mesh: what a triangle contributes (its plane, its attribute
// interpolants, its share of the enclosed volume), what an edge contributes on a boundary, a
// surface border, an attribute seam or a fold, and in the Continuous mode what a vertex
// contributes on its own.
#pragma once

#include <cstdint>
#include <vector>

#include "simplify/quadric.h"
#include "simplify/records.h"
#include "simplify/vertex_lists.h"

namespace simplify {

// A triangle's quadric terms: its plane, and its attribute interpolants per channel, over the
// corners' weight-map values and over their morph and subpatch-weight values (each without
// components when the set has none).
struct TriangleQuadrics {
  Quadric quadric;
  std::vector<AttributeQuadric> channelQuadrics;
  AttributeQuadric weightQuadric;
  AttributeQuadric valueQuadric;
};

// A triangle's unit normal (zero when degenerate) and area, from its corners' positions when they
// were last computed.
struct TriangleShape {
  mathlib::Vector3 normal;
  double area = 0.0;

  // normal × area / 3 and -(area / 3)(normal · p), with p the position of corner 0:
  // volumeNormal()·x + volumeOffset(p) is the signed volume of the tetrahedron of the triangle and
  // x.
  mathlib::Vector3 volumeNormal() const { return normal * (area / 3.0); }
  double volumeOffset(const mathlib::Vector3& corner0) const { return (area / 3.0) * -dot(normal, corner0); }
};

// Sets `shape` from the triangle's corners' current positions; with `quadrics` also fills its
// quadric terms.
void computeTriangleQuadrics(const SimplifyTriangle& triangle, const std::vector<SimplifyVertex>& vertices,
                             const std::vector<AttributeChannel>& channels, TriangleShape& shape,
                             TriangleQuadrics* quadrics);

// What buildEdgeQuadric needs to know of one edge.
struct EdgeTerms {
  int32_t smaller = 0, larger = 0;  // its end vertices
  const int32_t* triangles = nullptr;  // its triangles, in triangle order
  int32_t triangleCount = 0;
  // Per channel: 1 when the edge's triangles use more than one pair of values along it (a seam).
  const uint8_t* channelSeams = nullptr;
  double colourSeamFactor = 0.0;  // scales the colour channel's border weight
};

// The edge's quadric: planes through the edge, perpendicular to each of its triangles, weighted by
// the largest border weight that applies (boundary, attribute seam, surface border, fold) over the
// triangle count; in the Continuous mode an interior edge without border weight gets one crease
// plane. The result is also added to the quadrics of both end vertices. `shapes` is indexed like
// `triangles`.
Quadric buildEdgeQuadric(std::vector<SimplifyVertex>& vertices, const std::vector<SimplifyTriangle>& triangles,
                         const std::vector<TriangleShape>& shapes, const EdgeTerms& edge, const std::vector<AttributeChannel>& channels, double boundaryWeight,
                         double surfaceBorderWeight, bool continuous);

// Replaces the vertex's quadric by its Continuous-mode term: the plane of its averaged normal
// (more than two triangles only), the weight-map gradient planes of its triangles and, when
// importance is used, its importance point constraint. `faces` and `neighbours` are its
// triangles (in order) and neighbour vertices (ascending); `shapes` and `triangleQuadrics` are
// indexed like the triangles.
void buildContinuousVertexQuadric(int32_t vertex, const int32_t* faces, int32_t faceCount,
                                  const Neighbour* neighbours, int32_t neighbourCount, std::vector<SimplifyVertex>& vertices,
                                  const std::vector<TriangleShape>& shapes,
                                  const std::vector<TriangleQuadrics>& triangleQuadrics, double weightMapWeight,
                                  bool useImportance);

// The largest per-component range (largest - smallest) over the listed values of one channel; 0
// for a single member, never negative. `count` must be at least 1.
double attributeSpread(const std::vector<AttributeValue>& values, const int32_t* indices, int32_t count);

// Per channel, 1 when the triangles of edge (a, b) use more than one pair of values along it (an
// attribute seam); `seams` gets one entry per channel.
void findChannelSeams(const std::vector<SimplifyTriangle>& triangles, size_t channelCount, int32_t a, int32_t b,
                      const int32_t* faces, int32_t count, std::vector<uint8_t>& seams);

// The colour jump across a colour-seam edge (a, b), a < b: the larger spread of the colour values
// that its triangles use at a and at b. atA and atB are scratch.
double colourSeamSpread(const std::vector<SimplifyTriangle>& triangles, const AttributeChannel& colour, int c,
                        int32_t a, int32_t b, const int32_t* faces, int32_t count, std::vector<int32_t>& atA,
                        std::vector<int32_t>& atB);

// The corner k of a triangle whose edge (corner k, corner k + 1) joins vertices a and b (in either
// direction), or -1.
inline int edgeCorner(const SimplifyTriangle& t, int32_t a, int32_t b) {
  for (int k = 0; k < 3; ++k) {
    const int32_t u = t.corners[k], v = t.corners[(k + 1) % 3];
    if ((u == a && v == b) || (u == b && v == a)) return k;
  }
  return -1;
}

}  // namespace simplify
