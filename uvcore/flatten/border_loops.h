// Orientation of a chart's border loops in UV.
#pragma once

#include "uvcore/mesh/mesh_records.h"

namespace uvcore {

// Number of connected pieces of the layout's border (edges that exactly one triangle uses, each
// run the way its triangle runs it) whose signed UV area is positive, i.e. that turn
// counter-clockwise. A layout without flipped triangles and without a border crossing covers no
// point twice exactly when at most one piece does: the outer border turns counter-clockwise and
// every hole clockwise, and a hole turned inside out covers its inside a second time without any
// triangle turning over. Border pieces that share a vertex count as one piece. A vertex without
// a UV counts as (0, 0) (the map is not changed).
int countCounterClockwiseBorderLoops(const VertexUvMap& uv, const TriangleList& triangles);

}  // namespace uvcore
