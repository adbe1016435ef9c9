#pragma once
// Placing a flattened chart: turning it so that world directions near its middle run along the
// UV axes, and fitting it onto the old UVs of the vertices the user kept. Both work in place on
// the chart's UV map.
#include <utility>
#include <vector>

#include "mathlib/matrix2.h"
#include "mathlib/vector2.h"
#include "uvcore/mesh/mesh_records.h"

namespace atlas {

// One vertex that keeps its old UV: (vertex index, kept UV).
using KeptUv = std::pair<int, mathlib::Vector2>;
// Kept UVs in ascending vertex index.
using KeptUvList = std::vector<KeptUv>;

// Turns every UV about the origin so that, around the chart's middle (the vertex nearest the
// centre of the UV box), world x runs along +u for a chart lying flat and world up (+y) along +v
// for a chart standing upright. The turn is a rotation whenever the chart's triangles are
// positively oriented in UV, so the signed UV area keeps its sign. A chart whose middle gives no
// usable frame (no triangle there, or degenerate ones) is left as it is.
void orientChart(uvcore::VertexUvMap& uv, const uvcore::PointList& points,
                 const uvcore::TriangleList& triangles);

// Moves, scales and turns the chart so that every kept vertex ends exactly on its kept UV:
// - one kept UV (or all within 0.0001 of each other): the mean kept vertex lands on the mean kept
//   UV and the chart is scaled about it to a larger bounding-box side of 1;
// - two (or more collinear) kept UVs: the similarity through the farthest pair, then
//   the residuals spread by inverse distance and the kept vertices set exactly;
// - three or more non-collinear kept UVs: the least-squares linear map, then the same residual
//   spread.
// Writes "fixed uv", "b_colinear" and "singular" developer lines to the diagnostic stream.
void fitChartToKeptUvs(uvcore::VertexUvMap& uv, const KeptUvList& kept);

// The orthonormal 2x2 matrix nearest to the sum of outerProduct(newPoints[i], oldPoints[i]):
// a row vector times it turns the new points towards the old ones. A reflection when that sum
// has a negative determinant. The lists must be equally long.
mathlib::Matrix2 bestFitRotation(const std::vector<mathlib::Vector2>& newPoints,
                                 const std::vector<mathlib::Vector2>& oldPoints);

}  // namespace atlas
