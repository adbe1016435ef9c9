// What the passes of the seam proposal share: the records and tables of one proposal, its limits,
// the seam set they add to, and optional figures for measurement.
#pragma once

#include <cstddef>
#include <cstdint>

#include "seams/proposal_measures.h"
#include "uvcore/atlas/local_chart.h"
#include "uvcore/mesh/mesh_records.h"

namespace seams {

// The key of an unordered pair of numbers (vertices, UV corners, charts): smaller in the high word.
inline uint64_t unorderedPairKey(int32_t a, int32_t b) {
  const uint32_t lo = uint32_t(a < b ? a : b), hi = uint32_t(a < b ? b : a);
  return (uint64_t(lo) << 32) | hi;
}

// Seconds per stage and counts of one proposal, for benchmarks and tests.
struct ProposalStats {
  double importSeconds = 0.0;
  double setupSeconds = 0.0;  // parts, splits, irregular edges, tables
  double clusteringSeconds = 0.0;
  double normalConeSeconds = 0.0;
  double developableSeconds = 0.0;
  double ringSeconds = 0.0;
  double joiningSeconds = 0.0;
  double absorptionSeconds = 0.0;
  double smoothingSeconds = 0.0;
  double checkSeconds = 0.0;  // the last check that every chart flattens
  size_t parts = 0;           // parts segmented
  size_t clusters = 0;        // charts after face clustering
  size_t charts = 0;          // charts at the end
  size_t trialFlattenings = 0;
  size_t checkTrials = 0;     // of these, trials of the last check
  size_t mergeTrialsRun = 0;  // trials the merging passes ran, ahead of their decisions included
  size_t mergeTrialRounds = 0;  // rounds in which they ran them at once
  size_t mergeTrialsDropped = 0;  // of the trials run, those dropped unread: their charts changed first
  size_t mergeTrialsCancelled = 0;  // of these, those still running then: told to end
  size_t mergeTrialsAssumed = 0;  // of the trials run, those on charts as later merges would leave them
  size_t mergeTrialsAssumedTaken = 0;  // of these, those whose outcome a decision took
  size_t acceptedMerges = 0;  // merges that passed a trial
  size_t repeatedTrials = 0;  // trials absorption refused again without flattening: refused before as they stood
  size_t chartSplits = 0;     // charts split by the last check
  size_t chartJoins = 0;      // small charts the last check joined to a neighbour after its splits
  size_t seams = 0;           // edges in the seam set
};

struct ProposalContext {
  uvcore::PointList& points;  // grows by split copies during trials, restored after
  const PolygonMoments& moments;
  PolygonTriangulations& triangulations;          // filled for the segmented polygons
  double scale = 1.0;                             // weight of the plane-fit error
  int32_t sizeLimit = 0;                          // largest polygon count of a trial flattening, exclusive
  bool limitIsWhole = false;                      // Check Limit is 100%: no absorption
  double errorLimit = 0.0;                        // trial flattenings must measure below it
  uvcore::EdgeKeySet& seams;                      // the proposal's seam set
  const uvcore::EdgeKeySet* seedSeams = nullptr;  // the selection the proposal started from (setSeeds)
  ProposalStats* stats = nullptr;                 // optional
  uvcore::EdgeKeySet seamsAndSeeds{};             // with seeds: the seam set and the seeds (see cuts)
  // Optional: receives the last check's layouts of the charts it accepts, for "Make UV"; its seed
  // makes the check's random streams (without it the generator's state does).
  atlas::ChartLayoutStore* layouts = nullptr;

  // Takes the seeds (may be null): the last check cuts along them too.
  void setSeeds(const uvcore::EdgeKeySet* seeds) {
    seedSeams = seeds;
    seamsAndSeeds.clear();
    if (!hasSeeds()) return;
    seamsAndSeeds = seams;
    seamsAndSeeds.insert(seeds->begin(), seeds->end());
  }
  // Adds edges to the proposal's seam set.
  template <class Iterator>
  void addSeams(Iterator first, Iterator last) {
    seams.insert(first, last);
    if (hasSeeds()) seamsAndSeeds.insert(first, last);
  }
  // The edges a chart is cut along in the last check, as the atlas will cut it: the seam set and
  // the seeds. Kept up to date by addSeams, so no check copies the seam set.
  const uvcore::EdgeKeySet& cuts() const { return hasSeeds() ? seamsAndSeeds : seams; }
  bool hasSeeds() const { return seedSeams != nullptr && !seedSeams->empty(); }
};

}  // namespace seams
