#pragma once
// UV relaxation of one flattened chart: lowers a conformal-times-area distortion energy by
// random-direction sweeps (which clear collapsed and flipped triangles) and per-vertex gradient
// line searches (which never flip a triangle), in stages of halving step size.
#include <set>
#include <vector>

#include "mathlib/vector2.h"
#include "mathlib/vector3.h"
#include "uvcore/mesh/mesh_records.h"

namespace uvcore {

// Relaxes the UVs of a chart. `uv` must hold every vertex of `triangles`; its keys in ascending
// order become the local indices 0..n-1. Runs at most `iterationLimit` sweeps and passes in all,
// reporting one progress step for each through `progress` (may be null). Writes the result back
// into `uv` whatever happens; returns false when the user cancelled through the monitor.
// Triangles of zero 3D area carry no energy; they are only kept from flipping. Never leaves more
// flipped triangles than it got: a layout the sweeps fold is repaired, or the incoming one is kept
// (scaled as an iteration limit of 0 scales it); the incoming one is kept as well when the sweeps
// make the chart's border cross itself or turn a hole inside out.
bool relaxChart(ProgressContext* progress, VertexUvMap& uv, const std::vector<PointRecord>& points,
                const std::vector<TriangleRecord>& triangles, int iterationLimit,
                const std::set<int>& fixedVertices);

// The optimizer on dense arrays: `uvs` (changed in place) and `positions` are indexed by local
// vertex index, `triangleIndices` holds three local indices per triangle. `mode` below 2 runs six
// stages with exponent 1; 2..8 one stage with that exponent; 9 and above one stage with exponent 1.
// With no fixed vertex the result has its UV area equal to its 3D area; with one or two fixed
// vertices the result is mapped back onto their incoming UVs. Returns false on cancel.
bool relaxUvLayout(ProgressContext* progress, std::vector<mathlib::Vector2>& uvs,
                   const std::vector<mathlib::Vector3>& positions,
                   const std::vector<int>& triangleIndices, int triangleCount, int iterationLimit,
                   int mode, const std::set<int>& fixedLocal);

}  // namespace uvcore
