// The chart merging passes of the seam proposal (normal-cone, developable, ring and absorption
// merging) and its border passes (two-chart joining, border smoothing). Each works on one part: its
// polygons, whose groupId holds the chart number, and the part's own edge map; each changes only
// groupIds (and, where a cut stays inside a chart, the seam set).
#pragma once

#include <vector>

#include "seams/proposal_context.h"
#include "uvcore/mesh/mesh_records.h"

namespace seams {

// Merges adjacent charts while every polygon of both lies within 89 degrees of their summed
// area-weighted normal; weights (scale, 10, 1).
void mergeNormalCone(const uvcore::PolygonList& part, const uvcore::EdgePolygonMap& edgePolygons,
                     ProposalContext& context);

// Merges adjacent charts whose union has fewer than sizeLimit polygons, flattens (without seams)
// below the error limit and whose flattened halves do not overlap; weights (scale, 10, 1). Nothing
// when the error limit is not above 0.
void mergeDevelopable(const uvcore::PolygonList& part, const uvcore::EdgePolygonMap& edgePolygons,
                      ProposalContext& context);

// Merges adjacent charts whose shared border falls into exactly two pieces, cutting the union
// along the longer piece (which joins the seam set), when it has fewer than sizeLimit polygons and
// flattens with the cut below the error limit; weights (0, 0, 1). Nothing when the error limit is
// not above 0.
void mergeRings(const uvcore::PolygonList& part, const uvcore::EdgePolygonMap& edgePolygons, ProposalContext& context);

// Lets a small chart join a neighbour too large for a whole trial: the small chart is flattened
// with the part of the large one nearest their shared border (up to sizeLimit polygons), and the
// two merge whole when that passes; weights (scale, 10, 1). Nothing when the error limit is not
// above 0.
void mergeAbsorb(const uvcore::PolygonList& part, const uvcore::EdgePolygonMap& edgePolygons, ProposalContext& context);

// A part of exactly two charts with one border loop, divided by a path between two border
// vertices: when the part flattens below the error limit cut along the longer piece of that path,
// the two charts become one and the piece joins the seam set. Nothing when the error limit is not
// above 0, or when both ends of the part's (approximate, randomly started) geodesic diameter lie on
// its border.
void joinTwoCharts(const uvcore::PolygonList& part, const uvcore::EdgePolygonMap& edgePolygons,
                   ProposalContext& context);

// The closed counterpart of joinTwoCharts: a part without border made of exactly two charts that
// meet along one simple closed loop (a sphere cut in two). Neither developable merging (the union
// is closed) nor joinTwoCharts (no border loop) can join them. The union is cut along the loop but
// for a hinge (its longest edge, run on over loop vertices where the surface is flat), and also
// with each half slit from its vertex farthest from the loop back to it, as two-chart joining slits
// a cup from its rim to its far end; of the two cuts the one whose layout measures less is taken.
// When it flattens below the error limit without overlapping itself or collapsing a triangle, the
// two charts become one and the cut joins the seam set. Nothing when the error limit is not above 0.
void joinClosedTwoCharts(const uvcore::PolygonList& part, const uvcore::EdgePolygonMap& edgePolygons,
                         ProposalContext& context);

// Moves single polygons to the neighbouring chart where that shortens the border between the two
// by more than 1/512 of the smaller chart's perimeter, without crossing a crease of more than 43
// degrees and without touching the other chart in separate stretches.
void smoothBorders(const uvcore::PolygonList& part, const uvcore::EdgePolygonMap& edgePolygons,
                   const uvcore::PointList& points);

// The last step on a part: every chart is trial-flattened as the atlas will cut it, and a chart
// whose layout fails, flips a triangle, overlaps itself or collapses a triangle (by length,
// findCollapsedTriangle) is divided in two (divideChart): between the first two overlapping
// triangles, else across its approximate geodesic diameter. With `holdToLimit` and an error limit
// above 0, a chart that measures at or above the limit is divided too, so that the charts that
// normal-cone merging made without a trial meet the limit the merging passes hold their unions to.
// The pieces are checked in turn, until every chart passes or is a single polygon; then the small
// charts the divisions left join a neighbour where they can (joinSmallCharts).
void splitUnflattenableCharts(const uvcore::PolygonList& part, const uvcore::EdgePolygonMap& edgePolygons,
                              ProposalContext& context, bool holdToLimit = true);

// Divides a connected chart in two between two groups of source vertices; with a group empty, the
// ends of the chart's approximate geodesic diameter are the sources. A polygon leans by its
// corners' mean distance (over the chart's surface) to the first group less that to the second;
// those leaning beyond the level that halves the chart's triangles take `newGroup`, the level held
// within half the groups' distance apart of equal distance. Each side is then made connected: its
// pieces other than the one holding the polygon nearest its group (or, where that polygon went to
// the other side, the largest) go to the other side. Returns false, and changes nothing, when all
// or none of the polygons would move.
bool divideChart(const uvcore::PolygonList& polygons, std::vector<int32_t> first, std::vector<int32_t> second,
                 int32_t newGroup, const uvcore::EdgePolygonMap& edgePolygons, const ProposalContext& context);

// The polygons (in chart order) that divideChart would give `newGroup`, empty where it would
// change nothing; changes no record, so divisions of different charts may be worked out at once.
uvcore::PolygonList divisionSide(const uvcore::PolygonList& polygons, std::vector<int32_t> first,
                                 std::vector<int32_t> second, const uvcore::EdgePolygonMap& edgePolygons,
                                 const ProposalContext& context);

// The triangles the check flattens at once in a round whose charts have `triangles` each:
// `budget`, or the round's largest chart when it has more (that chart runs alone at some point,
// so the peak already holds as many).
size_t roundTriangleBudget(const std::vector<size_t>& triangles, size_t budget);

// Charts with fewer triangles than this join a neighbour where they can (joinSmallCharts).
constexpr size_t kSmallChartTriangles = 10;

// Lets each chart of the part with fewer than kSmallChartTriangles triangles, smallest first, join
// the neighbouring chart it shares most edges with (then the next), where the union passes the
// last check's test (splitUnflattenableCharts, with `holdToLimit` as there).
void joinSmallCharts(const uvcore::PolygonList& part, const uvcore::EdgePolygonMap& edgePolygons,
                     ProposalContext& context, bool holdToLimit = true);

// The connected pieces of a set of edges (two edges meet when they share an end vertex), in the
// order of their smallest edge; each piece sorted. `edges` must be sorted and unique.
std::vector<std::vector<uvcore::EdgeKey>> edgeComponents(const std::vector<uvcore::EdgeKey>& edges);

// The seed of the random streams of a pass's trials: the layout store's, else the generator's
// state as the pass starts (the trials leave it as it is).
std::uint32_t trialStreamSeed(const ProposalContext& context);

// The random stream of the trial of two charts under `seed`: made from the first polygons of both
// (neither list empty), so that it depends on the two charts alone, not on the trials before it.
std::uint32_t pairTrialStream(std::uint32_t seed, const uvcore::PolygonList& a, const uvcore::PolygonList& b);

}  // namespace seams
