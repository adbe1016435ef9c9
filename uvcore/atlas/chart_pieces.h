#pragma once
// A chart that falls apart when its zero-area triangles are erased (two fans joined only through
// collinear triangles along a line, say): the pieces are flattened one by one and then joined
// again where the erased triangles held them together.
#include <vector>

#include "uvcore/mesh/mesh_records.h"

namespace atlas {

// The pieces of a triangle list that share no vertex, each a list of its triangles in list order;
// the pieces stand in the order of their first triangle.
std::vector<std::vector<uvcore::TriangleRecord>> splitIntoPieces(const std::vector<uvcore::TriangleRecord>& triangles);

// Joins the layouts of the pieces into `uv`. Each piece's layout is first brought to the size of
// its 3D area; the piece of the largest 3D area keeps its place, and every other piece, reached
// through the erased triangles, is turned and moved (never mirrored or scaled) so that the
// collinear relations of the erased triangles hold as closely as possible in UV: a vertex that
// lies between two others in 3D lies between them in UV. A piece that no erased triangle ties to
// the placed ones is set beside them. Vertices of no piece are left out. `pieceUvs` are changed.
void joinPieceLayouts(uvcore::VertexUvMap& uv, std::vector<uvcore::VertexUvMap>& pieceUvs,
                      const std::vector<std::vector<uvcore::TriangleRecord>>& pieces,
                      const std::vector<uvcore::TriangleRecord>& erased,
                      const std::vector<uvcore::PointRecord>& points);

}  // namespace atlas
