#pragma once
// Boundary loops of a chart, traced along boundary edges in the direction their triangles run,
// with each fan of a listed bow-tie vertex treated as a vertex of its own.
#include <list>
#include <vector>

#include "uvcore/atlas/bowtie_vertices.h"
#include "uvcore/mesh/mesh_records.h"

namespace atlas {

// One loop: vertex indices in walking order, the first vertex not repeated at the end.
using BoundaryLoop = std::vector<int>;
// Loops keep their addresses while others are added or removed (hole filling removes loops while
// it holds references to others).
using BoundaryLoopList = std::list<BoundaryLoop>;
// References to the hole loops (every loop but the outer one), in loop-list order.
using HoleList = std::vector<BoundaryLoopList::iterator>;

// Appends the chart's boundary loops to `loops`. With an empty bow-tie list, a plain walk over the
// boundary edges of `edgeTriangles`; otherwise every fan of every listed vertex gets a temporary
// negative id for the walk (the corners of `triangles` are rewritten and restored before return,
// also when an exception leaves), so a bow-tie vertex appears once per fan that reaches the
// boundary. Loops hold only real vertex indices.
void traceBoundaryLoops(BoundaryLoopList& loops, std::vector<uvcore::TriangleRecord>& triangles,
                        const uvcore::EdgeTriangleMap& edgeTriangles, const BowTieList& bowTies);

}  // namespace atlas
