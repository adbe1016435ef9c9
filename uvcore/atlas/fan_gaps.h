#pragma once
// Closing the angular gaps between the fans of a bow-tie vertex, when the fans lie roughly in
// one plane and do not overlap seen along their mean normal.
#include <vector>

#include "uvcore/atlas/bowtie_vertices.h"
#include "uvcore/mesh/mesh_records.h"

namespace atlas {

// Angular extent of one fan around the bow-tie vertex, seen along the mean normal (radians).
struct FanInterval {
    int ccwEnd = -1;          // outer vertex at the fan's counter-clockwise end
    int cwEnd = -1;           // outer vertex at the fan's clockwise end
    double startAngle = 0.0;  // direction of cwEnd, in [0, 2pi)
    double sweep = 0.0;       // counter-clockwise angle from cwEnd to ccwEnd, in [0, 2pi)
};

// Decides whether the fans of one bow-tie vertex can be joined, and which gaps get a triangle.
// Returns false (nothing appended) when a fan is tilted against the mean normal, when two fans
// overlap, or when a fan closes all the way round the vertex (it has no ends to bridge). On true,
// 0 to n-1 triangles (vertex, ccwEnd_i, cwEnd_i+1) with no source polygon stand in `gapTriangles`;
// a gap whose bridging edge is already an interior edge of the chart (two or more triangles in
// `edgeTriangles`) is passed over, so no edge ever gets a third triangle from here.
bool closeFanGaps(std::vector<uvcore::TriangleRecord>& gapTriangles,
                  const std::vector<uvcore::PointRecord>& points,
                  const std::vector<uvcore::TriangleRecord>& triangles,
                  const uvcore::EdgeTriangleMap& edgeTriangles, const VertexFans& fans);

// Walks the bow-tie list from the front: a vertex that is no longer a bow-tie leaves the list;
// the others are offered to closeFanGaps with their fans found afresh, and those it joins get their
// gap triangles (insertChartTriangles, keeping the chart's and the second list's maps in step) and
// leave the list. Every record left describes the final triangle list: a vertex that gap closing
// refuses keeps its fresh fans, and once triangles were added the records of the vertices before
// it are found again (a bridge at one vertex can add a triangle at a neighbouring listed one, and
// a stale record would split that vertex wrongly when the loops are traced); a vertex that
// stopped being a bow-tie that way leaves the list too.
void closeBowTieGaps(BowTieList& bowTies, std::vector<uvcore::TriangleRecord>& triangles,
                     uvcore::VertexTriangleMap& vertexTriangles, uvcore::EdgeTriangleMap& edgeTriangles,
                     std::vector<uvcore::TriangleRecord>& searchTriangles, uvcore::VertexAdjacency& adjacency,
                     uvcore::EdgeTriangleMap& searchEdgeTriangles, const std::vector<uvcore::PointRecord>& points);

}  // namespace atlas
