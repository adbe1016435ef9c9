/*
 * Tests one chart for the last check: testChart flattens it from a stream seeded by the chart and
 * judges the layout without changing the proposal, and keepTrial then counts the trial and stores
 * a flat chart's layout. chartLiesFlat runs the two in that order, with borders taken from the
 * records' groupIds. Process-wide atomics hold the run-ahead switches and counters, so threads can
 * set and read them without a lock.
 */
#include "seams/check_trial.h"

#include <atomic>
#include <cfloat>
#include <cstdlib>

#include "mathlib/random.h"

namespace seams {

namespace {

std::atomic<bool> checkRunsAhead{true};
std::atomic<size_t> fewestDividedAhead{0};  // a smaller chart's pieces are tested in their round
std::atomic<bool> reversedBelowFewest{false};  // ... foreseen reversed, else not at all
std::atomic<size_t> chartsTakenAhead{0}, chartsTestedInRound{0}, joinsTakenAhead{0};

}  // namespace

bool testChart(ChartTrial& trial, std::pair<int32_t, int32_t>& overlap, const uvcore::PolygonList& chart,
               const uvcore::EdgeKeySet& borders, const ProposalContext& context, bool holdToLimit,
               std::uint32_t seed) {
  // The stream depends only on the seed and the chart's first polygon serial, so a chart gets the
  // same stream whichever thread tests it and in whatever order.
  trial.stream = mathlib::randomStreamState(seed, atlas::firstPolygonSerial(chart));
  const double error = flattenChartTrial(trial, chart, context.points, context.cuts(), borders, trial.stream);
  // Stays {-1, -1} unless layoutOverlapsItself reports a pair.
  overlap = {-1, -1};
  // Only this case fails before the overlap and collapse tests run.
  if (holdToLimit && context.errorLimit > 0.0 && !acceptsDistortion(error, context.errorLimit)) return false;
  // DBL_MAX marks a failed flattening, and && stops there, so a failed layout is never searched.
  return error < DBL_MAX && !layoutOverlapsItself(trial.uv, trial.measured, &overlap) &&
         findCollapsedTriangle(trial.uv, trial.measured, trial.chart.points) < 0;
}

void keepTrial(ChartTrial& trial, bool flat, ProposalContext& context) {
  if (context.stats != nullptr) {
    ++context.stats->trialFlattenings;
    ++context.stats->checkTrials;
  }
  // The layout is moved into the store, so trial.layout must not be read afterwards.
  if (flat && context.layouts != nullptr)
    context.layouts->keep(trial.chart, trial.stream, checkTrialSettings(), std::move(trial.layout));
}

bool chartLiesFlat(ChartTrial& trial, std::pair<int32_t, int32_t>& overlap, const uvcore::PolygonList& chart,
                   const uvcore::EdgePolygonMap& edgePolygons, ProposalContext& context, bool holdToLimit,
                   std::uint32_t seed) {
  uvcore::EdgeKeySet borders;
  collectChartBorders(borders, chart, edgePolygons, groupIdOf);
  const bool flat = testChart(trial, overlap, chart, borders, context, holdToLimit, seed);
  keepTrial(trial, flat, context);
  return flat;
}

size_t triangleCount(const uvcore::PolygonList& chart, const PolygonTriangulations& triangulations) {
  size_t count = 0;
  // Triangulations are indexed by serial, so each serial must lie inside the table.
  for (const uvcore::PolygonRecord* polygon : chart) count += triangulations[size_t(polygon->serial)].planar.size();
  return count;
}

// A flattening holds about 3 KB per triangle while it runs, so the few large charts of a closed
// mesh of a million triangles, all flattened at once, took gigabytes.
size_t checkTriangleBudget() {
  if (const char* text = std::getenv("MESHTOOLS_CHECK_TRIANGLES")) {
    char* end = nullptr;
    const long long n = std::strtoll(text, &end, 10);
    // All of the text must parse as a positive number: "12x", "0" or "" fall back to 2^17 =
    // 131072.
    if (end != text && *end == '\0' && n > 0) return size_t(n);
  }
  return size_t(1) << 17;
}

void setCheckRunsAhead(bool on, size_t fewestTriangles, bool reversed) {
  checkRunsAhead = on;
  fewestDividedAhead = fewestTriangles;
  reversedBelowFewest = reversed;
}

bool checkRunsAheadOn() { return checkRunsAhead; }

size_t fewestTrianglesDividedAhead() { return fewestDividedAhead; }

bool piecesBelowFewestReversed() { return reversedBelowFewest; }

// Each counter is loaded on its own, so counts added meanwhile may show in some fields and not
// others.
CheckAheadCounts checkAheadCounts() { return {chartsTakenAhead.load(), chartsTestedInRound.load(), joinsTakenAhead.load()}; }

void countCheckAhead(const CheckAheadCounts& more) {
  chartsTakenAhead += more.takenAhead;
  chartsTestedInRound += more.testedInRound;
  joinsTakenAhead += more.joinsTakenAhead;
}

}  // namespace seams
