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
// The two polygons of the point-set triangulation: the points off the hull sorted by x then y
// (the interior chain), then the hull from its highest point R round to its lowest L (upper), and
// the chain backwards, then the hull from L round to R (lower). Both empty for no point.
void splitHullAlongInteriorChain(std::vector<int>& upper, std::vector<int>& lower, const std::vector<Vector2>& points);
// Appends the splitter's triangles (no flips) of the polygon whose corners are the given points,
// as indices into `points`.
void triangulateIndexedPolygon(std::vector<std::vector<int>>& result, const std::vector<Vector2>& points,
                               const std::vector<int>& polygon);

}  // namespace mathlib
