#pragma once
// Tests of a segment or a triangle against a permission grid: whether every voxel that the element
// passes through is permitted. The decimation loop asks them for every new triangle and border edge
// of a contraction when the error envelope is on.
#include "mathlib/vector3.h"
#include "simplify/permission_grid.h"

namespace simplify {

// Whether every voxel that the segment a-b passes through is permitted in the grid placed at
// `origin` with voxel size h. The segment is walked column by column along its dominant axis; a
// segment shorter than 1e-6 is the test of the voxel holding a. Anything outside the grid is not
// permitted.
bool isSegmentPermitted(double h, const PermissionGrid& grid, const mathlib::Vector3& origin,
                        const mathlib::Vector3& a, const mathlib::Vector3& b);

// Whether every voxel that the triangle passes through is permitted: its three edges by
// isSegmentPermitted, then, column by column along the axis nearest to its normal, the voxels
// between the least and the largest height of the part of the triangle over that column. Collinear
// and coinciding corners need no special case.
bool isTrianglePermitted(double h, const PermissionGrid& grid, const mathlib::Vector3& origin,
                         const mathlib::Vector3 corners[3]);

}  // namespace simplify
