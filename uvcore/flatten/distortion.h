#pragma once
// Distortion measure by which the flattening compares candidate layouts of one chart.
#include "uvcore/mesh/mesh_records.h"

#include <vector>

namespace uvcore {

// 3D reference of one triangle: twice its area and the cotangent at each corner.
struct TriangleReference {
    double doubleArea = 0.0;
    double cotangents[3] = {0.0, 0.0, 0.0};
};

// Distortion of a UV map: hasFlipped is 1 when some triangle has signed UV area <= 0.
struct DistortionMeasure {
    int hasFlipped = 0;
    double energy = 0.0;
};

// Resizes references to the triangle count and fills one record per triangle, in list order.
void computeTriangleReferenceData(std::vector<TriangleReference>& references,
                                  const std::vector<PointRecord>& points,
                                  const std::vector<TriangleRecord>& triangles);

// E = sum over triangles of (1 + |S - A| / S) * S * Q / |A| (S = 3D double area, A = twice the
// signed UV area, Q = cotangent-weighted squared UV edges); a UV triangle of area exactly 0
// uses the largest finite double for Q / |A|. Every triangle counts, flipped or not.
// Every triangle vertex must have a UV.
DistortionMeasure computeDistortionMeasure(const VertexUvMap& uv, const std::vector<TriangleRecord>& triangles,
                                           const std::vector<TriangleReference>& references);

// The energy of computeDistortionMeasure.
double computeDistortionEnergy(const VertexUvMap& uv, const std::vector<TriangleRecord>& triangles,
                               const std::vector<TriangleReference>& references);

}  // namespace uvcore
