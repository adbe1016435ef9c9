#pragma once
// Triangulation of one simple 2D polygon (either winding) by ear splitting, then edge flips
// towards Delaunay that never leave the polygon. Works on indices into the caller's points;
// every triangle keeps the polygon's winding.
#include <vector>

namespace mathlib {

// Appends the triangles of the polygon of n points (x, y pairs) to result: n - 2 index triples
// for n >= 4, one list 0 .. n-1 for n < 4. Entries already in result are left alone.
void triangulatePolygon(std::vector<std::vector<int>>& result, int n, const double* points);
// The splitter alone: appends triangles (one short list for n < 4, an empty one for n <= 0).
void splitIntoTriangles(std::vector<std::vector<int>>& result, int n, const double* points);
// Corner tests the splitter made in this thread so far: its work, for tests and benchmarks.
unsigned long long splitterCornerTests();
// One splitter step on a sub-polygon of at least four indices (the pieces it cuts are split
// in turn, without recursion, in the same output order).
void splitPolygon(std::vector<std::vector<int>>& result, const double* points, const std::vector<int>& indices);
// The m indices L[(s + j) mod |L|]: appended as one triangle when m <= 3, else split.
void splitSubPolygon(std::vector<std::vector<int>>& result, const double* points, const std::vector<int>& indices,
                     int m, int s);
// Flips interior edges of result (all entries: triangles of one polygon) until every one passes
// the in-circle test or cannot flip; does nothing for n < 4.
void flipToDelaunay(std::vector<std::vector<int>>& result, int n, const double* points);

}  // namespace mathlib
