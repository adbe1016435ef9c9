// The last check's test of one chart, shared by its divisions (chart_check.cpp) and its joins
// (chart_joins.cpp): the chart's borders, its trial flattening, what is kept of it, and the
// run-ahead switches and figures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "seams/proposal_context.h"
#include "seams/trial_flattening.h"
#include "uvcore/mesh/mesh_records.h"

namespace seams {

// The chart's edges that the part shares with another chart: the atlas cuts the part along them.
// labelOf(polygon) is the polygon's group number (or a number that is equal where those are).
template <class LabelOf>
void collectChartBorders(uvcore::EdgeKeySet& borders, const uvcore::PolygonList& chart,
                         const uvcore::EdgePolygonMap& edgePolygons, LabelOf labelOf) {
  borders.clear();
  for (const uvcore::PolygonRecord* polygon : chart) {
    const std::vector<int32_t>& c = polygon->corners;
    for (size_t k = 0, n = c.size(); k < n; ++k) {
      const auto it = edgePolygons.find(uvcore::EdgeKey(c[k], c[(k + 1) % n]));
      if (it != edgePolygons.end() && it->second.size() == 2 && labelOf(it->second[0]) != labelOf(it->second[1]))
        borders.insert(it->first);
    }
  }
}

// The polygon's group number: collectChartBorders as the records stand.
inline int32_t groupIdOf(const uvcore::PolygonRecord* polygon) { return polygon->groupId; }

// The check's test of one chart, flattened as the atlas will cut it (along the seams and
// `borders`) from the chart's stream of `seed`: true when the layout neither fails, flips, overlaps
// itself nor collapses a triangle, and, with `holdToLimit` and an error limit above 0, measures
// below the error limit. `overlap` receives the first overlapping pair of trial.measured. Reads the
// proposal's records only, so charts of one part may be tested at once; keepTrial does the rest.
bool testChart(ChartTrial& trial, std::pair<int32_t, int32_t>& overlap, const uvcore::PolygonList& chart,
               const uvcore::EdgeKeySet& borders, const ProposalContext& context, bool holdToLimit,
               std::uint32_t seed);

// Counts a tested chart in the proposal's figures, and leaves the layout of a chart that lies flat
// in the proposal's store, when there is one, for "Make UV".
void keepTrial(ChartTrial& trial, bool flat, ProposalContext& context);

// testChart with the borders as the polygons' groupIds stand, then keepTrial; returns the test's answer.
bool chartLiesFlat(ChartTrial& trial, std::pair<int32_t, int32_t>& overlap, const uvcore::PolygonList& chart,
                   const uvcore::EdgePolygonMap& edgePolygons, ProposalContext& context, bool holdToLimit,
                   std::uint32_t seed);

// The chart's triangles (its polygons' plane triangulations).
size_t triangleCount(const uvcore::PolygonList& chart, const PolygonTriangulations& triangulations);

// The triangles the check flattens at once on several threads (MESHTOOLS_CHECK_TRIANGLES, else 2^17).
size_t checkTriangleBudget();

// Whether the last check (splitUnflattenableCharts, joinSmallCharts) runs its divisions and joins
// ahead (the default), or tests its charts round by round and its joins one by one only; the charts
// and layouts are the same either way. With `fewestTriangles`, the pieces of a divided chart of
// fewer triangles are tested in their round beside the others' pieces taken from the run ahead: the
// run ahead foresees none of them, or, with `reversed`, foresees them in reverse order (the right
// count, the wrong contents), so that the round must find them other than foreseen. For tests.
void setCheckRunsAhead(bool on, size_t fewestTriangles = 0, bool reversed = false);

// Charts of the last check, since the process started, whose test ahead was taken, those tested in
// their round instead (none, unless a regrouping came out other than foreseen), and the small
// charts' joins whose test ahead was taken.
struct CheckAheadCounts {
  size_t takenAhead = 0;
  size_t testedInRound = 0;
  size_t joinsTakenAhead = 0;
};
CheckAheadCounts checkAheadCounts();

// What setCheckRunsAhead last set: whether the check runs ahead, the fewest triangles of a divided
// chart whose pieces are foreseen as they are, and whether a smaller one's are foreseen reversed.
bool checkRunsAheadOn();
size_t fewestTrianglesDividedAhead();
bool piecesBelowFewestReversed();

// Adds to the figures checkAheadCounts reads.
void countCheckAhead(const CheckAheadCounts& more);

}  // namespace seams
