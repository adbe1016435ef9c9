// The two sweeps behind layoutBorderCrossesItself (triangle_list.h): one over the border edges'
// u ranges, which tests every pair of edges whose boxes meet, and one that keeps the edges met by
// the sweep line in their order along it, which tests only neighbours in that order. They tell
// the same crossings: the ordered sweep decides only where every sign it reads is clear of
// rounding, and leaves the rest (edges touching or nearly touching) to the other.
#pragma once

#include <cstdint>
#include <vector>

#include "mathlib/vector2.h"
#include "uvcore/mesh/mesh_records.h"

namespace uvcore {

// One border edge: its vertices a < b and their UVs p (of a) and q (of b); `turns` is how many
// more times the triangles run along it from a to b than from b to a (0 where not counted).
struct BorderSegment {
  int32_t a, b;
  mathlib::Vector2 p, q;
  int turns = 0;
};

// Fills `border` with the edges exactly one of the triangles uses, in vertex order. Returns false
// (the list then partial) when one of their vertices has no UV or a non-finite one.
bool collectBorderSegments(std::vector<BorderSegment>& border, const VertexUvMap& uv, const TriangleList& triangles);

// Whether two segments without a common vertex cross properly: each one's ends lie strictly on
// both sides of the other's line, the sides as rounded by double arithmetic (touching, collinear
// and common-vertex pairs never count). Tests every pair whose boxes meet: n log n plus those pairs,
// which can be most of them when long edges lie side by side.
bool borderCrossesByRanges(const std::vector<BorderSegment>& border);

enum class BorderSweepAnswer { clear, crosses, undecided };

// The same question by an ordered sweep (Shamos-Hoey), n log n. `crosses` and `clear` are
// borderCrossesByRanges' answer; `undecided` when the sweep met a sign too near rounding to read
// (a vertex on or within 2^-40 of its scale from another edge's line, edges overlapping, two
// vertices at one place, an edge too small to measure) and stopped.
BorderSweepAnswer sweepBorderForCrossing(const std::vector<BorderSegment>& border);

// Whether the triangles can be shown to cover no point of the UV plane twice: every one turns
// counter-clockwise by a clear margin, no edge is run along twice more one way than the other, and
// the edges left over (the border, with its direction) neither touch nor cross and wind at most
// once round any point (the count of triangles over a point is that winding number). False also
// where the sweep cannot read a sign clear of rounding, or a vertex has no finite UV: only true is
// an answer. n log n.
bool layoutCoversNoPointTwice(const VertexUvMap& uv, const TriangleList& triangles);

}  // namespace uvcore
