/*
 * Builds the quadric error terms for decimation: per triangle its normal, area, plane quadric and
 * attribute interpolants; per edge, weighted planes that hold boundaries, seams, surface borders
 * and folds in place; and in the Continuous mode a per-vertex term rebuilt from scratch. The edge
 * and vertex terms read the normals and weight-map quadrics that computeTriangleQuadrics stores,
 * and the seam helpers supply what EdgeTerms carries.
 */
#include "simplify/mesh_quadrics.h"

#include <algorithm>
#include <cmath>

#include "simplify/work.h"

namespace simplify {

using mathlib::Vector3;

void computeTriangleQuadrics(const SimplifyTriangle& triangle, const std::vector<SimplifyVertex>& vertices,
                             const std::vector<AttributeChannel>& channels, TriangleShape& shape,
                             TriangleQuadrics* quadrics) {
  const SimplifyVertex& v0 = vertices[size_t(triangle.corners[0])];
  const SimplifyVertex& v1 = vertices[size_t(triangle.corners[1])];
  const SimplifyVertex& v2 = vertices[size_t(triangle.corners[2])];
  const Vector3& p0 = v0.position;
  const Vector3 e1 = v1.position - p0;
  const Vector3 e2 = v2.position - p0;
  Vector3 k = cross(e1, e2);
  double length = 0.0;
  // normalize leaves the cross product's length, twice the triangle's area, in `length`: legs
  // (1,0,0) and (0,1,0) give 1, so area 0.5.
  k.normalize(&length);
  shape.area = length / 2.0;
  shape.normal = k;
  if (!quadrics) return;

  quadrics->quadric = planeQuadric(k, p0);
  // The two legs' Gram entries and their inverse term are shared by every attribute quadric built
  // below.
  const double g11 = dot(e1, e1), g12 = dot(e1, e2), g22 = dot(e2, e2);
  const double inv = triangleGramInverse(g11, g12, g22);
  quadrics->channelQuadrics.resize(channels.size());
  for (size_t c = 0; c < channels.size(); ++c) {
    const std::vector<AttributeValue>& values = channels[c].values;
    // Values are looked up per triangle corner through cornerValue, not per vertex.
    const mathlib::VectorN& s0 = values[size_t(triangle.cornerValue(int(c), 0))].value;
    const mathlib::VectorN& s1 = values[size_t(triangle.cornerValue(int(c), 1))].value;
    const mathlib::VectorN& s2 = values[size_t(triangle.cornerValue(int(c), 2))].value;
    buildAttributeQuadric(quadrics->channelQuadrics[c], g11, g12, g22, inv, e1, e2, p0, s0.data(), s1.data(),
                          s2.data(), s0.size());
  }
  const VertexAttributes& a0 = v0.attributes();
  const VertexAttributes& a1 = v1.attributes();
  const VertexAttributes& a2 = v2.attributes();
  buildAttributeQuadric(quadrics->weightQuadric, g11, g12, g22, inv, e1, e2, p0, a0.weights.data(),
                        a1.weights.data(), a2.weights.data(), a0.weights.size());
  buildAttributeQuadric(quadrics->valueQuadric, g11, g12, g22, inv, e1, e2, p0, a0.values.data(), a1.values.data(),
                        a2.values.data(), a0.values.size());
}

Quadric buildEdgeQuadric(std::vector<SimplifyVertex>& vertices, const std::vector<SimplifyTriangle>& triangles,
                         const std::vector<TriangleShape>& shapes, const EdgeTerms& edge, const std::vector<AttributeChannel>& channels, double boundaryWeight,
                         double surfaceBorderWeight, bool continuous) {
  const int32_t n = edge.triangleCount;
  const Vector3& pa = vertices[size_t(edge.smaller)].position;
  const Vector3& pb = vertices[size_t(edge.larger)].position;
  auto face = [&](int32_t i) -> const SimplifyTriangle& { return triangles[size_t(edge.triangles[i])]; };
  auto normal = [&](int32_t i) -> const Vector3& { return shapes[size_t(edge.triangles[i])].normal; };

  // The border weight: the strongest reason this edge must stay where it is.
  double w = 0.0;
  if (n == 1) {
    w = boundaryWeight;
  } else {
    for (size_t c = 0; c < channels.size(); ++c) {
      if (!edge.channelSeams[c]) continue;
      double candidate = channels[c].borderWeight;
      // The colour weight is scaled by the edge's factor before it competes: weight 2 with factor
      // 0.5 gives 1.
      if (channels[c].kind == kColourChannel) candidate *= edge.colourSeamFactor;
      if (candidate > w) w = candidate;
    }
    if (n == 2) {
      if (face(0).surface != face(1).surface && surfaceBorderWeight > w) w = surfaceBorderWeight;
      // Normals nearly opposite (dot below -0.99) mark a fold, held as firmly as a boundary.
      if (dot(normal(0), normal(1)) < -0.99 && boundaryWeight > w) w = boundaryWeight;
    } else {
      bool twoSurfaces = false;
      // With more than two triangles, any one on another surface than the first makes a surface
      // border; folds are not tested here.
      for (int32_t i = 1; i < n && !twoSurfaces; ++i) twoSurfaces = face(i).surface != face(0).surface;
      if (twoSurfaces && surfaceBorderWeight > w) w = surfaceBorderWeight;
    }
  }

  Quadric e;
  if (w != 0.0 && n > 0) {
    // Each of the n planes gets w/n, so the edge adds weight w in total however many triangles
    // meet there: w=3, n=2 gives 1.5 per plane.
    w /= n;
    // Planes that contain the edge and stand perpendicular to each of its triangles.
    for (int32_t i = 0; i < n; ++i) {
      // cross(normal, pa - pb) is perpendicular to both the triangle's normal and the edge, so the
      // plane contains the edge and stands square to the triangle.
      Quadric plane = planeQuadric(normalize(cross(normal(i), pa - pb)), pa);
      plane *= w;
      e += plane;
    }
  }
  // An interior edge with no border weight gets, in the Continuous mode, one unweighted plane
  // through pa along the sum of its two triangles' normals.
  if (continuous && w == 0.0 && n == 2) e += planeQuadric(normalize(normal(0) + normal(1)), pa);
  vertices[size_t(edge.smaller)].quadric += e;
  vertices[size_t(edge.larger)].quadric += e;
  return e;
}

void buildContinuousVertexQuadric(int32_t vertex, const int32_t* faces, int32_t faceCount,
                                  const Neighbour* neighbours, int32_t neighbourCount,
                                  std::vector<SimplifyVertex>& vertices, const std::vector<TriangleShape>& shapes,
                                  const std::vector<TriangleQuadrics>& triangleQuadrics, double weightMapWeight,
                                  bool useImportance) {
  SimplifyVertex& v = vertices[size_t(vertex)];
  Quadric& q = v.quadric;
  // The quadric is rebuilt, not accumulated; a vertex with one or two triangles gets no normal
  // plane.
  q.setZero();
  const Vector3 pv = v.position;
  if (faceCount > 2) {
    Vector3 s(0.0);
    for (int32_t i = 0; i < faceCount; ++i) s += shapes[size_t(faces[i])].normal;
    if (length(s) < 1e-6) {
      // The normals cancel (a fin or a needle): lean on the directions to the neighbours instead.
      s = Vector3(0.0);
      for (int32_t i = 0; i < neighbourCount; ++i) s += normalize(pv - vertices[size_t(neighbours[i].vertex)].position);
      // When the neighbour directions cancel too, the quadric stays zero and the gradient planes
      // and importance constraint are skipped.
      if (length(s) < 1e-6) return;
    }
    q = planeQuadric(normalize(s), pv);
  }
  for (int32_t i = 0; i < faceCount; ++i)
    addGradientPlanes(q, triangleQuadrics[size_t(faces[i])].weightQuadric, pv, weightMapWeight);
  if (useImportance) addPointConstraint(q, pv, v.importance);
}

double attributeSpread(const std::vector<AttributeValue>& values, const int32_t* indices, int32_t count) {
  const mathlib::VectorN& first = values[size_t(indices[0])].value;
  // The component count comes from the first member; (0,5) and (2,1) give ranges 2 and 4, so 4.
  const int m = first.size();
  double spread = 0.0;
  for (int j = 0; j < m; ++j) {
    double low = first[j], high = first[j];
    for (int32_t i = 1; i < count; ++i) {
      const double x = values[size_t(indices[i])].value[j];
      if (x < low) low = x;
      if (x > high) high = x;
    }
    if (high - low > spread) spread = high - low;
  }
  return spread;
}

void findChannelSeams(const std::vector<SimplifyTriangle>& triangles, size_t channelCount, int32_t a, int32_t b,
                      const int32_t* faces, int32_t count, std::vector<uint8_t>& seams) {
  seams.assign(channelCount, 0);
  // Fewer than two triangles cannot disagree, so every channel stays 0.
  if (count < 2) return;
  for (size_t c = 0; c < channelCount; ++c) {
    SimplifyEdgeKey first;
    for (int32_t i = 0; i < count && !seams[c]; ++i) {
      const SimplifyTriangle& t = triangles[size_t(faces[i])];
      const int k = edgeCorner(t, a, b);
      // The pair of value indices at the edge's two corners, in the triangle's corner order; the
      // first triangle's pair is the reference, and the loop stops at the first mismatch.
      const SimplifyEdgeKey values(t.cornerValue(int(c), k), t.cornerValue(int(c), (k + 1) % 3));
      if (i == 0) first = values;
      else if (!(values == first)) seams[c] = 1;
    }
  }
}

double colourSeamSpread(const std::vector<SimplifyTriangle>& triangles, const AttributeChannel& colour, int c,
                        int32_t a, int32_t b, const int32_t* faces, int32_t count, std::vector<int32_t>& atA,
                        std::vector<int32_t>& atB) {
  atA.clear();
  atB.clear();
  for (int32_t i = 0; i < count; ++i) {
    const SimplifyTriangle& t = triangles[size_t(faces[i])];
    const int k = edgeCorner(t, a, b);
    const int other = (k + 1) % 3;
    // Whether corners[k] is a tells which end of the edge sits at corner k, so each value lands in
    // its own vertex's list.
    const bool kIsSmaller = t.corners[k] == a;
    atA.push_back(t.cornerValue(c, kIsSmaller ? k : other));
    atB.push_back(t.cornerValue(c, kIsSmaller ? other : k));
  }
  return std::max(attributeSpread(colour.values, atB.data(), int32_t(atB.size())),
                  attributeSpread(colour.values, atA.data(), int32_t(atA.size())));
}

}  // namespace simplify
