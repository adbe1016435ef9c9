#pragma once
// Hole filling: every hole of a chart gets two candidate fills (an advancing front and a
// recursive split), both improved by edge flips; the one whose conformal map over the fill and
// its ring of chart triangles has the lower distortion energy goes into the chart.
#include <set>
#include <vector>

#include "uvcore/atlas/boundary_loops.h"
#include "uvcore/atlas/bowtie_vertices.h"
#include "uvcore/mesh/mesh_records.h"

namespace atlas {

// Fills the holes of `holes` that touch no listed bow-tie vertex. A filled hole's loop leaves
// `loops` and `holes`, and its vertices leave `boundaryVertices`. A hole for which no complete fill
// could be made stays open (loop, hole entry and boundary vertices kept), so the chart is never
// left with a half-closed hole that still counts as closed.
void fillHoles(std::vector<uvcore::TriangleRecord>& triangles, uvcore::VertexTriangleMap& vertexTriangles,
               uvcore::EdgeTriangleMap& edgeTriangles, std::set<int>& boundaryVertices,
               BoundaryLoopList& loops, std::vector<uvcore::TriangleRecord>& searchTriangles,
               uvcore::VertexAdjacency& adjacency, uvcore::EdgeTriangleMap& searchEdgeTriangles,
               HoleList& holes, const std::vector<uvcore::PointRecord>& points, const BowTieList& bowTies);

// Writes the chosen fill of one hole (`reversedLoop` is the hole loop in reverse order) into
// `fill`. Returns true when the fill closes the hole completely (loop size - 2 triangles); an
// incomplete candidate never wins over a complete one.
bool fillHole(std::vector<uvcore::TriangleRecord>& fill, std::vector<uvcore::TriangleRecord>& triangles,
              const std::vector<uvcore::PointRecord>& points, const uvcore::VertexTriangleMap& vertexTriangles,
              const uvcore::EdgeTriangleMap& edgeTriangles, const std::vector<int>& reversedLoop);

// Advancing front: clips the best-scored ear again and again. Returns true when the front shrank
// to its last triangle (false when every remaining ear would lie on an interior chart edge).
bool fillHoleByAdvancingFront(std::vector<uvcore::TriangleRecord>& fill,
                              const std::vector<uvcore::PointRecord>& points,
                              const std::vector<uvcore::TriangleRecord>& triangles,
                              const uvcore::EdgeTriangleMap& edgeTriangles,
                              const std::vector<int>& reversedLoop);

// Flips edges inside `fill` where a nearly flat pair (or a pair with an angle of 178 degrees or
// more) gets a smaller largest angle; fill indices count within `fill`.
void flipFillEdges(std::vector<uvcore::TriangleRecord>& fill, const std::vector<uvcore::PointRecord>& points,
                   const uvcore::EdgeTriangleMap& edgeTriangles);

// Distortion energy of a pinned conformal map over `fill` plus the chart triangles touching the
// hole loop.
double measureFillEnergy(const std::vector<uvcore::PointRecord>& points,
                         const std::vector<uvcore::TriangleRecord>& triangles,
                         const uvcore::VertexTriangleMap& vertexTriangles,
                         const std::vector<int>& loop, const std::vector<uvcore::TriangleRecord>& fill);

// Adds repair triangles to a chart: appends them to the chart list (and to the second list when
// it is a different object) and enters them in the chart's vertex and edge maps, the second edge
// map and the adjacency.
void insertChartTriangles(std::vector<uvcore::TriangleRecord>& triangles, uvcore::VertexTriangleMap& vertexTriangles,
                          uvcore::EdgeTriangleMap& edgeTriangles,
                          std::vector<uvcore::TriangleRecord>& searchTriangles,
                          uvcore::VertexAdjacency& adjacency, uvcore::EdgeTriangleMap& searchEdgeTriangles,
                          const std::vector<uvcore::TriangleRecord>& newTriangles);

// True when `edgeTriangles` holds the edge a-b with two or more triangles.
bool isInteriorEdge(const uvcore::EdgeTriangleMap& edgeTriangles, int a, int b);

}  // namespace atlas
