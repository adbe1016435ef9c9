// Face clustering, the first pass of the seam proposal: greedy bottom-up merging of one part's
// polygons into clusters that each fit a plane, the pair whose union fits best first, for as long
// as two adjacent clusters have normals within 45 degrees of each other.
#pragma once

#include <cstdint>

#include "seams/proposal_measures.h"
#include "uvcore/mesh/mesh_records.h"

namespace seams {

// Clusters the polygons of `part` with the weights `fitWeight` (plane-fit error) and
// `directionWeight` (direction error) and writes consecutive chart numbers from `firstChart` into
// their groupId; returns the number after the last one handed out.
int32_t clusterFaces(const uvcore::PointList& points, const PolygonMoments& moments, const uvcore::PolygonList& part,
                     double fitWeight, double directionWeight, int32_t firstChart);

// The angle gate of face clustering: the angle between two cluster normals is at most 45 degrees.
// A normal of zero length (a polygon without area) has no direction and passes.
bool withinClusterAngle(const mathlib::Vector3& a, const mathlib::Vector3& b);

}  // namespace seams
