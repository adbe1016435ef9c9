#pragma once
// 2D convex hull by Andrew's monotone chain after an extreme-point prefilter, and the
// triangulation of a point set built on it.
#include <vector>

#include "mathlib/vector2.h"

namespace mathlib {

// Hull of n points (x, y pairs) into hull: counter-clockwise from the lowest point in (x, y)
// order, strict corners only, first not repeated. n = 1 appends 0; n >= 2 replaces the list;
// n <= 0 leaves it empty. All points equal give one index. Points with a NaN coordinate are
// left out (none left: the list is empty).
void convexHull(std::vector<int>& hull, int n, const double* points);
// Appends index, then removes the second-last entry while the last three do not turn strictly left.
void popNonLeftTurns(std::vector<int>& chain, const double* points, int index);
// Triangulates a point set: appends index triples into points to result, then flips towards Delaunay.
void triangulatePointSet(std::vector<std::vector<int>>& result, const std::vector<Vector2>& points);

}  // namespace mathlib
