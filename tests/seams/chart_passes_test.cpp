// The chart passes of the seam proposal on small parts with charts laid out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "mathlib/geometry.h"
#include "mathlib/random.h"
#include "seams/chart_merging.h"
#include "seams/check_trial.h"
#include "seams/face_clustering.h"
#include "seams/refused_trials.h"
#include "seams/seam_tool_mesh.h"
#include "seams/trial_flattening.h"
#include "seams/trials_ahead.h"
#include "seams_test_support.h"
#include "uvcore/flatten/trial_stop.h"
#include "uvcore/mesh/patch_grouping.h"

namespace {

using namespace seams_test;
using uvcore::EdgeKey;

// One part: the whole imported scene, with the tables and the context the passes take.
struct Part {
  explicit Part(const modeler::Scene& scene, int32_t sizeLimit = 1000, double errorLimit = 0.5) : host(scene) {
    EditSession session(host);
    seams::importSeamToolMesh(mesh, session.op, session.pointIds, session.polygonIds);
    for (uvcore::PolygonRecord* p : mesh.polygons) p->selected = 1;
    seams::computePolygonMoments(moments, mesh.storage.size(), mesh.points, mesh.polygons);
    triangulations.resize(mesh.storage.size());
    seams::computePolygonTriangulations(triangulations, mesh.points, mesh.polygons);
    uvcore::buildPolygonAdjacency(nullptr, nullptr, &edges, mesh.polygons);
    context.sizeLimit = sizeLimit;
    context.errorLimit = errorLimit;
  }
  // Sets the groupId of every polygon (by position in the scene) from `chartOf`.
  void assign(const std::function<int32_t(size_t)>& chartOf) {
    for (uvcore::PolygonRecord* p : mesh.polygons) p->groupId = chartOf(size_t(p->serial));
  }
  // The charts as sets of polygon serials.
  std::set<std::set<int32_t>> charts() const {
    uvcore::PatchList patches;
    uvcore::groupSelectedPolygons(patches, mesh.polygons, edges);
    std::set<std::set<int32_t>> result;
    for (const uvcore::PatchRecord& patch : patches) {
      std::set<int32_t> serials;
      for (const uvcore::PolygonRecord* p : patch.polygons) serials.insert(p->serial);
      result.insert(serials);
    }
    return result;
  }
  modeler::Host host;
  seams::SeamToolMesh mesh;
  seams::PolygonMoments moments;
  seams::PolygonTriangulations triangulations;
  uvcore::EdgePolygonMap edges;
  uvcore::EdgeKeySet seams;
  seams::ProposalContext context{mesh.points, moments, triangulations, 1.0, 0, false, 0.5, seams};
};

// A grid of one-quad charts (each polygon its own chart), counted into `stats`, and its chart graph.
struct QuadCharts {
  explicit QuadCharts(int n) : grid(makeGrid(n)), graph(grid.context.points, 1.0, 10.0, 1.0) {
    grid.assign([](size_t serial) { return int32_t(serial); });
    grid.context.stats = &stats;
    graph.build(grid.mesh.polygons, grid.edges, grid.moments);
  }
  Part grid;
  seams::ProposalStats stats;
  seams::ChartGraph graph;
};

std::set<int32_t> serialsWhere(size_t count, const std::function<bool(size_t)>& keep) {
  std::set<int32_t> serials;
  for (size_t i = 0; i < count; ++i)
    if (keep(i)) serials.insert(int32_t(i));
  return serials;
}

TEST(ChartPasses, EdgeComponentsComeInTheOrderOfTheirSmallestEdge) {
  const std::vector<EdgeKey> edges{EdgeKey(0, 1), EdgeKey(1, 2), EdgeKey(3, 9), EdgeKey(4, 5), EdgeKey(5, 9)};
  const auto components = seams::edgeComponents(edges);
  ASSERT_EQ(components.size(), 2u);
  EXPECT_EQ(components[0], (std::vector<EdgeKey>{EdgeKey(0, 1), EdgeKey(1, 2)}));
  EXPECT_EQ(components[1], (std::vector<EdgeKey>{EdgeKey(3, 9), EdgeKey(4, 5), EdgeKey(5, 9)}));
  EXPECT_TRUE(seams::edgeComponents({}).empty());
}

TEST(ChartPasses, NormalConeMergingJoinsChartsWithin89DegreesOfTheirSummedNormal) {
  // Two quads folded by more than clustering's 45 degrees: one chart while each is within 89
  // degrees of their summed normal (half the fold), two once the fold passes 178 degrees.
  struct Case {
    double fold;
    size_t charts;
  };
  for (const Case& c : {Case{60.0, 1}, Case{170.0, 1}, Case{179.0, 2}}) {
    Part hinge(makeFoldedStrip({0.0, c.fold}));
    seams::clusterFaces(hinge.mesh.points, hinge.moments, hinge.mesh.polygons, 1.0, 100.0, 0);
    ASSERT_EQ(hinge.charts().size(), 2u) << c.fold;
    seams::mergeNormalCone(hinge.mesh.polygons, hinge.edges, hinge.context);
    EXPECT_EQ(hinge.charts().size(), c.charts) << c.fold;
  }
  // On a sphere the pass leaves fewer charts than clustering, each within 89 degrees of its normal.
  Part sphere(makeSphere(16, 8, 1.0));
  seams::clusterFaces(sphere.mesh.points, sphere.moments, sphere.mesh.polygons, 1.0, 100.0, 0);
  const size_t clusters = sphere.charts().size();
  seams::mergeNormalCone(sphere.mesh.polygons, sphere.edges, sphere.context);
  uvcore::PatchList charts;
  uvcore::groupSelectedPolygons(charts, sphere.mesh.polygons, sphere.edges);
  EXPECT_GE(charts.size(), 2u);
  EXPECT_LT(charts.size(), clusters);
  for (const uvcore::PatchRecord& chart : charts) {
    mathlib::Vector3 sum;
    for (const uvcore::PolygonRecord* p : chart.polygons) sum += p->normal * p->area;
    for (const uvcore::PolygonRecord* p : chart.polygons)
      EXPECT_LE(mathlib::angleBetween(p->normal, sum), mathlib::degreesToRadians(89.0));
  }
}

TEST(ChartPasses, DevelopableMergingTriesOnlyUnionsBelowTheSizeLimit) {
  // A 4 x 4 grid in halves of 8: the union of 16 polygons is tried with a limit of 17, not of 16.
  for (int32_t limit : {16, 17}) {
    Part grid(makeGrid(4), limit);
    grid.assign([](size_t serial) { return serial % 4 < 2 ? 0 : 1; });
    quietly([&] { seams::mergeDevelopable(grid.mesh.polygons, grid.edges, grid.context); });
    EXPECT_EQ(grid.charts().size(), limit == 16 ? 2u : 1u) << limit;
  }
  Part noLimit(makeGrid(4), 17, 0.0);  // an error limit of 0 turns the pass off
  noLimit.assign([](size_t serial) { return serial % 4 < 2 ? 0 : 1; });
  quietly([&] { seams::mergeDevelopable(noLimit.mesh.polygons, noLimit.edges, noLimit.context); });
  EXPECT_EQ(noLimit.charts().size(), 2u);
}

TEST(ChartPasses, MergingPassesDecideAlikeOnOneTwoAndEightThreads) {
  // A bumpy sheet of 16 x 16 quads (a bumpy tube for ring merging) with many candidates, some
  // merged and some refused, whose trials run ahead on the threads: the charts (and the cuts) depend
  // on the seed alone.
  using Pass = void (*)(const uvcore::PolygonList&, const uvcore::EdgePolygonMap&, seams::ProposalContext&);
  struct Case {
    const char* name;
    Pass pass;
    int32_t sizeLimit;
    std::function<int32_t(size_t)> chartOf;
    bool tube = false;
    double bump = 0.15;          // height of the sheet's bumps
    bool mergesAhead = false;    // most decisions merge: some trials start on merges ahead
  };
  auto quartersAndBlocks = [](size_t serial) {
    const int i = int(serial % 16), j = int(serial / 16);
    if ((i == 7 || i == 8) && j % 4 < 2) return 4 + j / 4;
    if ((j == 7 || j == 8) && i % 4 < 2) return 8 + i / 4;
    return (i < 8 ? 0 : 1) + (j < 8 ? 0 : 2);
  };
  const Case cases[] = {
      // 2 x 2 blocks of quads.
      {"developable", &seams::mergeDevelopable, 60, [](size_t serial) { return int32_t(serial / 32 * 8 + serial % 16 / 2); }},
      // Four large quarters with 2 x 2 blocks along the borders between them.
      {"absorption", &seams::mergeAbsorb, 40, quartersAndBlocks},
      // The same on a sheet almost flat, where most blocks join a quarter.
      {"absorption, mostly merging", &seams::mergeAbsorb, 40, quartersAndBlocks, false, 0.01, true},
      // Each band of two rings in halves, which meet along two lines: every band a ring candidate.
      // The trials cut the union, each on copies of its own.
      {"ring", &seams::mergeRings, 60, [](size_t serial) { return int32_t(serial / 32 * 2 + serial % 16 / 8); }, true},
  };
  for (const Case& c : cases) {
    std::set<std::set<int32_t>> reference;
    uvcore::EdgeKeySet referenceSeams;
    for (const char* threads : {"1", "2", "8"}) {
      setenv("MESHTOOLS_THREADS", threads, 1);
      modeler::Scene bumpy = c.tube ? makeTube(16, 16) : makeGrid(16);
      for (modeler::ScenePoint& point : bumpy.points) {
        if (!c.tube) {
          point.position[2] = c.bump * std::sin(9.0 * point.position[0]) * std::cos(7.0 * point.position[1]);
          continue;
        }
        const double r = 1.0 + 0.3 * std::sin(5.0 * point.position[2]) * std::cos(3.0 * point.position[0]);
        point.position[0] *= r;
        point.position[1] *= r;
      }
      Part sheet(bumpy, c.sizeLimit, 0.02);
      const size_t points = sheet.mesh.points.size();
      std::vector<std::vector<int32_t>> corners;
      for (const uvcore::PolygonRecord* p : sheet.mesh.polygons) corners.push_back(p->corners);
      sheet.assign(c.chartOf);
      const size_t before = sheet.charts().size();
      seams::ProposalStats stats;
      sheet.context.stats = &stats;
      mathlib::setRandomState(5);
      quietly([&] { c.pass(sheet.mesh.polygons, sheet.edges, sheet.context); });
      // Each trial draws from a stream of its own: the shared generator is left as it was.
      EXPECT_EQ(mathlib::randomState(), 5u) << c.name << ", " << threads << " threads";
      // The trials' cuts leave the records as they were.
      EXPECT_EQ(sheet.mesh.points.size(), points) << c.name << ", " << threads << " threads";
      for (size_t k = 0; k < corners.size(); ++k)
        ASSERT_EQ(sheet.mesh.polygons[k]->corners, corners[k]) << c.name << ", " << threads << " threads";
      const std::set<std::set<int32_t>> charts = sheet.charts();
      if (reference.empty()) {
        reference = charts;
        referenceSeams = sheet.seams;
        EXPECT_GT(stats.acceptedMerges, 0u) << c.name;
        EXPECT_LT(stats.acceptedMerges, before - 1) << c.name;
      } else {
        EXPECT_EQ(charts, reference) << c.name << ", " << threads << " threads";
        EXPECT_EQ(sheet.seams, referenceSeams) << c.name << ", " << threads << " threads";
        EXPECT_LT(stats.mergeTrialRounds, stats.mergeTrialsRun) << c.name << ", " << threads << " threads";
        // A candidate the gate refuses holds up none after it: with it holding up those that share
        // a chart with it, developable merging took 24 rounds at 8 threads.
        if (c.pass == &seams::mergeDevelopable && std::string(threads) == "8") {
          EXPECT_LE(stats.mergeTrialRounds, 23u) << c.name;
        }
        // A decision waits for its own trial alone and starts more as outcomes are taken: with the
        // trials started in rounds that each waited for all of theirs, two threads took 33 rounds.
        if (c.pass == &seams::mergeDevelopable && std::string(threads) == "2") {
          EXPECT_LE(stats.mergeTrialRounds, 20u) << c.name;
        }
        // Trials start on the merges ahead, and the decisions take some of them.
        if (c.mergesAhead) {
          EXPECT_GT(stats.mergeTrialsAssumedTaken, 0u) << c.name << ", " << threads << " threads";
        }
      }
    }
  }
  unsetenv("MESHTOOLS_THREADS");
}

TEST(ChartPasses, TrialsRunAheadOnChartsThatShareOneAndAreReadOnlyWhileBothStand) {
  // A grid of 6 x 6 single-quad charts where about every third decision merges, or every one:
  // trials also start ahead for candidates that share a chart with one before them while most
  // trials refuse, and some of those see a chart that the earlier decision then merges. Each
  // outcome is the two charts' polygon counts as its trial started: a decision must read only one
  // whose charts are still as they were.
  struct Counts {
    size_t a = 0, b = 0;
  };
  struct Case {
    size_t mergeEvery;
    size_t mostRounds, mostDropped;  // at 8 threads: trials started at a decision's own turn, dropped
  };
  // Every third: holding back all trials on shared charts took 52 rounds (22 now). Every one:
  // starting them anyway dropped 102 trials unread (12 now).
  for (const Case& c : {Case{3, 30, 1000}, Case{1, 1000, 30}}) {
    std::vector<std::pair<int32_t, int32_t>> reference;
    for (const char* threads : {"1", "2", "8"}) {
      SCOPED_TRACE(std::string(threads) + " threads, merging every " + std::to_string(c.mergeEvery));
      setenv("MESHTOOLS_THREADS", threads, 1);
      QuadCharts charts(6);
      Part& grid = charts.grid;
      const seams::ProposalStats& stats = charts.stats;
      seams::ChartGraph& graph = charts.graph;
      std::vector<std::pair<int32_t, int32_t>> merges;
      {
        seams::TrialsAhead<Counts> trials(
            graph, grid.context, [](const seams::ChartGraph&, const seams::ChartCandidate&) { return true; },
            [&](const seams::ChartGraph& g, const seams::ChartCandidate& k,
                std::uint32_t) -> std::function<void(Counts&)> {
              const Counts counts{g.nodes()[size_t(k.a)].polygons.size(), g.nodes()[size_t(k.b)].polygons.size()};
              return [counts](Counts& out) { out = counts; };
            });
        size_t decision = 0;
        while (const seams::ChartCandidate* first = graph.first()) {
          const seams::ChartCandidate candidate = *first;
          const Counts seen = trials.outcomeOf(candidate);
          EXPECT_EQ(seen.a, graph.nodes()[size_t(candidate.a)].polygons.size()) << "decision " << decision;
          EXPECT_EQ(seen.b, graph.nodes()[size_t(candidate.b)].polygons.size()) << "decision " << decision;
          // Decided on the outcome read, so a stale one also changes the merges.
          if ((decision++ + seen.a + seen.b) % c.mergeEvery == 0) {
            merges.emplace_back(candidate.a, candidate.b);
            graph.merge(candidate);
          } else {
            graph.rejectFirst();
          }
        }
      }
      if (reference.empty()) reference = merges;
      EXPECT_EQ(merges, reference);
      if (std::string(threads) == "8") {
        if (c.mergeEvery > 1) {
          EXPECT_GT(stats.mergeTrialsDropped, 0u);
        }
        EXPECT_LE(stats.mergeTrialRounds, c.mostRounds);
        EXPECT_LE(stats.mergeTrialsDropped, c.mostDropped);
      }
    }
  }
  unsetenv("MESHTOOLS_THREADS");
}

TEST(ChartPasses, ADroppedTrialIsToldToEndAndNoTrialWhoseOutcomeIsReadIs) {
  // The grid of 6 x 6 single-quad charts where about every third decision merges: trials started
  // ahead see a chart merge before their turn and are dropped, some while they run. A trial holds
  // its thread until the decision asks for it or it is told to end, so that no timing decides
  // which trials are running when they are dropped; one told to end leaves a poisoned outcome,
  // which no decision may read, and the decisions are those of one thread.
  struct Counts {
    size_t a = 0, b = 0;
  };
  constexpr size_t kPoisoned = SIZE_MAX;
  // Bounds every wait, so that a trial never told to end fails the test instead of hanging it.
  constexpr auto kPatience = std::chrono::seconds(20);
  std::vector<std::pair<int32_t, int32_t>> reference;
  for (const char* threads : {"1", "2", "8"}) {
    SCOPED_TRACE(std::string(threads) + " threads");
    setenv("MESHTOOLS_THREADS", threads, 1);
    QuadCharts charts(6);
    seams::ChartGraph& graph = charts.graph;
    std::mutex asking;
    Counts asked{kPoisoned, kPoisoned};  // the charts' counts of the decision asking, under `asking`
    seams::ChartCandidate askedPair{-1, -1};
    std::atomic<size_t> ended{0}, timedOut{0};
    std::vector<std::pair<int32_t, int32_t>> merges;
    {
      seams::TrialsAhead<Counts> trials(
          graph, charts.grid.context, [](const seams::ChartGraph&, const seams::ChartCandidate&) { return true; },
          [&](const seams::ChartGraph& g, const seams::ChartCandidate& k,
              std::uint32_t) -> std::function<void(Counts&)> {
            const Counts counts{g.nodes()[size_t(k.a)].polygons.size(), g.nodes()[size_t(k.b)].polygons.size()};
            const seams::ChartCandidate pair = k;
            return [counts, pair, &asking, &asked, &askedPair, &ended, &timedOut, kPatience](Counts& out) {
              const auto until = std::chrono::steady_clock::now() + kPatience;
              for (;;) {
                if (uvcore::trialCancelled()) {
                  ++ended;
                  out = Counts{kPoisoned, kPoisoned};
                  return;
                }
                {
                  const std::lock_guard<std::mutex> lock(asking);
                  if (askedPair.a == pair.a && askedPair.b == pair.b && asked.a == counts.a && asked.b == counts.b)
                    break;
                }
                if (std::chrono::steady_clock::now() > until) {
                  ++timedOut;
                  break;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(100));
              }
              out = counts;
            };
          });
      size_t decision = 0;
      while (const seams::ChartCandidate* first = graph.first()) {
        const seams::ChartCandidate candidate = *first;
        {
          const std::lock_guard<std::mutex> lock(asking);
          askedPair = candidate;
          asked = Counts{graph.nodes()[size_t(candidate.a)].polygons.size(),
                         graph.nodes()[size_t(candidate.b)].polygons.size()};
        }
        const Counts seen = trials.outcomeOf(candidate);
        ASSERT_EQ(seen.a, graph.nodes()[size_t(candidate.a)].polygons.size()) << "decision " << decision;
        ASSERT_EQ(seen.b, graph.nodes()[size_t(candidate.b)].polygons.size()) << "decision " << decision;
        if ((decision++ + seen.a + seen.b) % 3 == 0) {
          merges.emplace_back(candidate.a, candidate.b);
          graph.merge(candidate);
        } else {
          graph.rejectFirst();
        }
      }
      // Every trial dropped while it ran was told to end then, not only when the pass ends.
      const auto until = std::chrono::steady_clock::now() + kPatience;
      while (ended.load() < charts.stats.mergeTrialsCancelled && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      EXPECT_EQ(ended.load(), charts.stats.mergeTrialsCancelled);
    }
    // The trials still held when the pass ends are told to end too.
    EXPECT_EQ(timedOut.load(), 0u);
    if (reference.empty()) reference = merges;
    EXPECT_EQ(merges, reference);
  }
  unsetenv("MESHTOOLS_THREADS");
}

TEST(ChartPasses, TrialsOnMergesAheadAreReadOnlyOnceThePassTookExactlyThoseMerges) {
  // A grid of 6 x 6 single-quad charts where most decisions merge: trials also start on copies of
  // the graph that took the pending merge and the ones after it. Each outcome is the two charts'
  // polygons as its trial saw them: a decision must read only one made on the charts as they
  // stand (counts alone do not tell a chart that took in one quad from one that took in another).
  // The decisions that refuse come from the outcome read, so a stale one also changes the merges.
  struct Seen {
    std::vector<int32_t> a, b;  // serials, in chart order
  };
  auto serials = [](const uvcore::PolygonList& polygons) {
    std::vector<int32_t> out;
    for (const uvcore::PolygonRecord* p : polygons) out.push_back(p->serial);
    return out;
  };
  struct Case {
    size_t refuseEvery;  // a decision refuses when the serials it read sum to a multiple of it
    size_t most;         // quads in a union the gate lets through
  };
  for (const Case& c : {Case{5, 9}, Case{11, 9}, Case{1000000, 9}}) {
    std::vector<std::pair<int32_t, int32_t>> reference;
    for (const char* threads : {"1", "2", "8"}) {
      SCOPED_TRACE(std::string(threads) + " threads, refusing every " + std::to_string(c.refuseEvery) + ", most " + std::to_string(c.most));
      setenv("MESHTOOLS_THREADS", threads, 1);
      QuadCharts charts(6);
      Part& grid = charts.grid;
      const seams::ProposalStats& stats = charts.stats;
      seams::ChartGraph& graph = charts.graph;
      std::vector<std::pair<int32_t, int32_t>> merges;
      {
        seams::TrialsAhead<Seen> trials(
            graph, grid.context,
            // Unions of up to 9 quads: the gate refuses some on the copies too.
            [&](const seams::ChartGraph& g, const seams::ChartCandidate& k) {
              return g.nodes()[size_t(k.a)].polygons.size() + g.nodes()[size_t(k.b)].polygons.size() <= c.most;
            },
            [&](const seams::ChartGraph& g, const seams::ChartCandidate& k,
                std::uint32_t) -> std::function<void(Seen&)> {
              Seen seen{serials(g.nodes()[size_t(k.a)].polygons), serials(g.nodes()[size_t(k.b)].polygons)};
              return [seen](Seen& out) { out = seen; };
            },
            true);
        size_t decision = 0;
        while (const seams::ChartCandidate* first = graph.first()) {
          const seams::ChartCandidate candidate = *first;
          if (graph.nodes()[size_t(candidate.a)].polygons.size() + graph.nodes()[size_t(candidate.b)].polygons.size() > c.most) {
            graph.rejectFirst();
            continue;
          }
          const Seen seen = trials.outcomeOf(candidate);
          ASSERT_EQ(seen.a, serials(graph.nodes()[size_t(candidate.a)].polygons)) << "decision " << decision;
          ASSERT_EQ(seen.b, serials(graph.nodes()[size_t(candidate.b)].polygons)) << "decision " << decision;
          ++decision;
          int64_t sum = 0;
          for (int32_t s : seen.a) sum += s;
          for (int32_t s : seen.b) sum += 3 * s;
          if (sum % int64_t(c.refuseEvery) != 0) {
            merges.emplace_back(candidate.a, candidate.b);
            graph.merge(candidate);
          } else {
            graph.rejectFirst();
          }
        }
      }
      if (reference.empty()) {
        reference = merges;
        EXPECT_GT(merges.size(), 10u);
      }
      EXPECT_EQ(merges, reference);
      if (std::string(threads) != "1") {
        // The new path is taken: outcomes of trials on merges ahead are read.
        EXPECT_GT(stats.mergeTrialsAssumedTaken, 0u);
        EXPECT_LE(stats.mergeTrialsAssumedTaken, stats.mergeTrialsAssumed);
      }
      if (std::string(threads) == "8" && c.refuseEvery < 100) {
        EXPECT_GT(stats.mergeTrialsDropped, 0u);  // some assumed a merge that was refused
      }
    }
  }
  unsetenv("MESHTOOLS_THREADS");
}

TEST(ChartPasses, ATrialThatFailsFailsItsOwnDecisionAlone) {
  // Every candidate of a grid of 4 x 4 single-quad charts is refused; the trial of one throws, or
  // its launch does (out of memory as it copies what it reads). The failing one is the first that
  // shares no chart with the first candidate, and the gate lets through none before it that shares
  // a chart with it, so on eight threads it starts with the first decision; the trials before it
  // wait until it has failed, so its error is there while earlier decisions are taken. On one and on eight threads its error reaches the decision on that candidate, and
  // only that one.
  auto same = [](const seams::ChartCandidate& x, const seams::ChartCandidate& y) { return x.a == y.a && x.b == y.b; };
  for (const bool launchThrows : {false, true}) {
    for (const char* threads : {"1", "8"}) {
      SCOPED_TRACE(std::string(threads) + " threads" + (launchThrows ? ", launch throws" : ", trial throws"));
      const bool ahead = std::string(threads) != "1";
      setenv("MESHTOOLS_THREADS", threads, 1);
      Part grid(makeGrid(4));
      grid.assign([](size_t serial) { return int32_t(serial); });
      seams::ChartGraph graph(grid.context.points, 1.0, 10.0, 1.0);
      graph.build(grid.mesh.polygons, grid.edges, grid.moments);
      std::vector<seams::ChartCandidate> order;
      {
        seams::ChartGraph copy(graph);
        while (const seams::ChartCandidate* first = copy.first()) {
          order.push_back(*first);
          copy.rejectFirst();
        }
      }
      ASSERT_GT(order.size(), 6u);
      auto meet = [](const seams::ChartCandidate& x, const seams::ChartCandidate& y) {
        return x.a == y.a || x.a == y.b || x.b == y.a || x.b == y.b;
      };
      size_t failingAt = 1;
      while (failingAt < order.size() && meet(order[failingAt], order[0])) ++failingAt;
      ASSERT_LT(failingAt, order.size());
      ASSERT_GT(failingAt, 1u);
      const seams::ChartCandidate failing = order[failingAt];
      auto gate = [&](const seams::ChartCandidate& c) {
        return same(c, order[0]) || same(c, failing) || !meet(c, failing);
      };
      size_t earlierTrials = 0;  // those the gate lets through before the failing one
      for (size_t k = 0; k < failingAt; ++k) earlierTrials += gate(order[k]) ? 1 : 0;

      std::mutex mutex;
      std::condition_variable failed_cv;
      bool failingDone = false, waitTimedOut = false;
      int decision = 0;  // the decision being taken, under mutex
      int failingStartedAt = -1, failingRanAt = -1;
      auto markFailed = [&] {
        {
          std::lock_guard<std::mutex> lock(mutex);
          failingDone = true;
        }
        failed_cv.notify_all();
      };
      std::vector<seams::ChartCandidate> failed;
      {
        seams::TrialsAhead<bool> trials(
            graph, grid.context, [&](const seams::ChartGraph&, const seams::ChartCandidate& c) { return gate(c); },
            [&](const seams::ChartGraph&, const seams::ChartCandidate& c, std::uint32_t) -> std::function<void(bool&)> {
              const bool isFailing = same(c, failing);
              if (isFailing) {
                std::lock_guard<std::mutex> lock(mutex);
                failingStartedAt = decision;
              }
              if (isFailing && launchThrows) {
                markFailed();
                throw std::bad_alloc();
              }
              const bool earlier = !isFailing && std::find_if(order.begin(), order.begin() + long(failingAt), [&](const auto& o) {
                                                   return same(o, c);
                                                 }) != order.begin() + long(failingAt);
              return [&, isFailing, earlier](bool& accepted) {
                if (isFailing) {
                  {
                    std::lock_guard<std::mutex> lock(mutex);
                    failingRanAt = decision;
                  }
                  markFailed();
                  throw std::runtime_error("no layout");
                }
                if (earlier && ahead) {
                  std::unique_lock<std::mutex> lock(mutex);
                  if (!failed_cv.wait_for(lock, std::chrono::seconds(20), [&] { return failingDone; }))
                    waitTimedOut = true;
                }
                accepted = false;
              };
            });
        while (const seams::ChartCandidate* first = graph.first()) {
          const seams::ChartCandidate candidate = *first;
          try {
            if (gate(candidate)) {
              EXPECT_FALSE(trials.outcomeOf(candidate));
            }
          } catch (const std::exception&) {
            failed.push_back(candidate);
          }
          graph.rejectFirst();
          std::lock_guard<std::mutex> lock(mutex);
          ++decision;
        }
      }
      ASSERT_EQ(failed.size(), 1u);
      EXPECT_TRUE(same(failed[0], failing));
      EXPECT_FALSE(waitTimedOut);
      EXPECT_GE(earlierTrials, 1u);
      if (ahead) {
        // It started with the first decision and failed before its own.
        EXPECT_EQ(failingStartedAt, 0);
        if (!launchThrows) {
          EXPECT_GE(failingRanAt, 0);
          EXPECT_LT(failingRanAt, int(failingAt));
        }
      }
    }
  }
  unsetenv("MESHTOOLS_THREADS");
}

// The pieces as one scene, 20 units apart along x, their polygons in the pieces' order.
modeler::Scene sideBySide(const modeler::Scene* pieces, size_t count) {
  modeler::Scene scene;
  for (size_t c = 0; c < count; ++c) {
    const uint32_t offset = uint32_t(scene.points.size());
    for (const modeler::ScenePoint& p : pieces[c].points)
      scene.addPoint(p.position[0] + 20.0 * double(c), p.position[1], p.position[2]);
    for (uint32_t k = 0; k < pieces[c].polygons.size(); ++k) {
      std::vector<uint32_t> corners(pieces[c].polygonCorners(k),
                                    pieces[c].polygonCorners(k) + pieces[c].polygons[k].cornerCount);
      for (uint32_t& v : corners) v += offset;
      scene.addPolygon(corners);
    }
  }
  return scene;
}

// What one run of a last-check pass left: the polygons' group numbers, the pass's counters, the
// layouts kept (how many, and for each chart the pass ended with, the bits of the layout kept for
// it as it is cut now: its borders with the part's other charts), and how far the check-ahead
// counters moved.
struct CheckPassRun {
  std::vector<int32_t> groups;
  seams::ProposalStats stats;
  size_t charts = 0;
  size_t kept = 0;
  std::map<std::set<int32_t>, std::vector<uint64_t>> keptFor;  // chart serials -> UV and triangle bits
  seams::CheckAheadCounts counted;
};

// Fills `kept` with the layouts `layouts` keeps for the part's charts, cut as the charts stand: a
// chart without one, or whose layout was kept for another cut, is left out.
void keptLayouts(std::map<std::set<int32_t>, std::vector<uint64_t>>& kept, Part& part,
                 const atlas::ChartLayoutStore& layouts) {
  kept.clear();
  uvcore::PatchList charts;
  uvcore::groupSelectedPolygons(charts, part.mesh.polygons, part.edges);
  for (const uvcore::PatchRecord& chart : charts) {
    uvcore::EdgeKeySet borders;
    for (const uvcore::PolygonRecord* p : chart.polygons)
      for (size_t k = 0, n = p->corners.size(); k < n; ++k) {
        const auto it = part.edges.find(EdgeKey(p->corners[k], p->corners[(k + 1) % n]));
        ASSERT_NE(it, part.edges.end());
        if (it->second.size() == 2 && it->second[0]->groupId != it->second[1]->groupId) borders.insert(it->first);
      }
    seams::ChartTrial trial;
    const std::uint32_t stream =
        mathlib::randomStreamState(seams::trialStreamSeed(part.context), atlas::firstPolygonSerial(chart.polygons));
    quietly([&] { seams::flattenChartTrial(trial, chart.polygons, part.context.points, part.context.cuts(), borders, stream); });
    const atlas::LocalLayout* layout = layouts.find(trial.chart, stream, seams::checkTrialSettings(), false);
    if (layout == nullptr) continue;
    std::vector<uint64_t> bits;
    for (const mathlib::Vector2& uv : layout->uv)
      for (double x : {uv.x, uv.y}) {
        uint64_t b;
        std::memcpy(&b, &x, sizeof b);
        bits.push_back(b);
      }
    for (const atlas::LocalTriangle& t : layout->triangles)
      for (int32_t v : {t.vertices[0], t.vertices[1], t.vertices[2], t.polygon}) bits.push_back(uint64_t(uint32_t(v)));
    std::set<int32_t> serials;
    for (const uvcore::PolygonRecord* p : chart.polygons) serials.insert(p->serial);
    kept.emplace(std::move(serials), std::move(bits));
  }
}

// Runs `pass` on the scene as one part with the charts `chartOf` gives, on `threads` threads, ahead
// (the pieces of divided charts of fewer than `fewestAhead` triangles in their round, unforeseen or,
// with `reversed`, foreseen in reverse order) or round by round, with a layout store of seed 3; puts
// the thread count and the switches back.
template <class ChartOf, class Pass>
CheckPassRun runCheckPass(const modeler::Scene& scene, ChartOf&& chartOf, const char* threads, bool ahead,
                          Pass&& pass, size_t fewestAhead = 0, bool reversed = false) {
  setenv("MESHTOOLS_THREADS", threads, 1);
  seams::setCheckRunsAhead(ahead, fewestAhead, reversed);
  Part part(scene);
  part.assign(chartOf);
  CheckPassRun run;
  part.context.stats = &run.stats;
  atlas::ChartLayoutStore layouts;
  layouts.seed = 3;
  part.context.layouts = &layouts;
  const seams::CheckAheadCounts before = seams::checkAheadCounts();
  quietly([&] { pass(part); });
  const seams::CheckAheadCounts after = seams::checkAheadCounts();
  seams::setCheckRunsAhead(true);
  unsetenv("MESHTOOLS_THREADS");
  run.kept = layouts.size();
  keptLayouts(run.keptFor, part, layouts);
  run.charts = part.charts().size();
  run.counted = {after.takenAhead - before.takenAhead, after.testedInRound - before.testedInRound,
                 after.joinsTakenAhead - before.joinsTakenAhead};
  for (const uvcore::PolygonRecord* p : part.mesh.polygons) run.groups.push_back(p->groupId);
  return run;
}

// The scene with each quad split in two triangles: quads of odd position from their first corner
// to their third, the others from their second to their fourth.
modeler::Scene splitQuads(const modeler::Scene& scene) {
  modeler::Scene out;
  for (const modeler::ScenePoint& p : scene.points) out.addPoint(p.position[0], p.position[1], p.position[2]);
  for (uint32_t k = 0; k < scene.polygons.size(); ++k) {
    const uint32_t* c = scene.polygonCorners(k);
    if (scene.polygons[k].cornerCount != 4) {
      out.addPolygon(std::vector<uint32_t>(c, c + scene.polygons[k].cornerCount));
    } else if (k % 2 == 1) {
      out.addPolygon({c[0], c[1], c[2]});
      out.addPolygon({c[0], c[2], c[3]});
    } else {
      out.addPolygon({c[0], c[1], c[3]});
      out.addPolygon({c[1], c[2], c[3]});
    }
  }
  return out;
}

// Where two runs kept different layouts: the first polygon of each chart whose layout only one
// kept, or whose layouts differ; empty when they kept the same.
std::string keptLayoutDifferences(const std::map<std::set<int32_t>, std::vector<uint64_t>>& a,
                                  const std::map<std::set<int32_t>, std::vector<uint64_t>>& b) {
  std::string differences;
  for (const auto* one : {&a, &b})
    for (const auto& [chart, bits] : *one) {
      const auto* other = one == &a ? &b : &a;
      const auto found = other->find(chart);
      if (found == other->end() || (one == &a && found->second != bits))
        differences += " " + std::to_string(*chart.begin()) + (found == other->end() ? " kept once" : " differs");
    }
  return differences;
}

// An open tube of 8 x 12 quads six times as long as its radius, closed at its far end by a fan of 8
// triangles round a pole (a leg with its hoof): a disc whose layout shrinks the closed end.
modeler::Scene makeCup() {
  modeler::Scene cup = makeTube(8, 12);
  const uint32_t ring = 12 * 8, pole = cup.addPoint(0, 0, 6.5);
  for (uint32_t i = 0; i < 8; ++i) cup.addPolygon({ring + (i + 1) % 8, ring + i, pole});
  return cup;
}

// The cup's halves either side of the plane y = 0 (quads and fan triangles by their column).
int32_t cupHalf(size_t serial) { return int32_t((serial < 96 ? serial % 8 : serial - 96) < 4 ? 0 : 1); }

TEST(ChartPasses, DevelopableMergingRefusesAUnionThatDistortsOrWhoseHalvesOverlap) {
  // The cup's two halves: their union lays out without a flip, but shrinks the closed end.
  Part cup(makeCup());
  cup.assign(cupHalf);
  {
    uvcore::VertexUvMap uv;
    const double error = quietly([&] { return seams::trialFlatten(uv, cup.context, cup.mesh.polygons, {}); });
    ASSERT_LT(error, DBL_MAX);
    ASSERT_GT(error, cup.context.errorLimit);
  }
  quietly([&] { seams::mergeDevelopable(cup.mesh.polygons, cup.edges, cup.context); });
  EXPECT_EQ(cup.charts().size(), 2u);

  // A ramp winding one and a half times round: it lays out almost without distortion, but its
  // halves (a turn and a half cut in two) lie on top of each other.
  Part ramp(makeRamp(18, 30.0, 0.02));
  ramp.assign([](size_t serial) { return serial < 9 ? 0 : 1; });
  {
    uvcore::VertexUvMap uv;
    const double error = quietly([&] { return seams::trialFlatten(uv, ramp.context, ramp.mesh.polygons, {}); });
    ASSERT_LT(error, ramp.context.errorLimit);
  }
  quietly([&] { seams::mergeDevelopable(ramp.mesh.polygons, ramp.edges, ramp.context); });
  EXPECT_EQ(ramp.charts().size(), 2u);

  // Three quarters of a turn: the halves lie apart and merge.
  Part arc(makeRamp(9, 30.0, 0.02));
  arc.assign([](size_t serial) { return serial < 5 ? 0 : 1; });
  quietly([&] { seams::mergeDevelopable(arc.mesh.polygons, arc.edges, arc.context); });
  EXPECT_EQ(arc.charts().size(), 1u);
}

TEST(ChartPasses, DevelopableMergingStopsTheTrialOfAUnionWithAHandle) {
  // A torus without one quad, in two tubes: their union has a handle, so its trial stops before
  // anything is flattened, and the charts stay apart, as the whole trial decides. On one thread
  // the trial runs on this one.
  setenv("MESHTOOLS_THREADS", "1", 1);
  Part torus(makeTorus(16, 6, 2.0, 0.6));
  torus.mesh.polygons.erase(torus.mesh.polygons.begin());
  torus.edges.clear();
  uvcore::buildPolygonAdjacency(nullptr, nullptr, &torus.edges, torus.mesh.polygons);
  torus.assign([](size_t serial) { return serial % 16 < 8 ? 0 : 1; });
  const unsigned long long before = seams::handleRefusals();
  quietly([&] { seams::mergeDevelopable(torus.mesh.polygons, torus.edges, torus.context); });
  EXPECT_EQ(seams::handleRefusals() - before, 1u);
  EXPECT_EQ(torus.charts().size(), 2u);
  unsetenv("MESHTOOLS_THREADS");
}

TEST(ChartPasses, RingMergingJoinsTwoHalvesOfATubeAndCutsAlongOneOfTheirBorders) {
  Part tube(makeTube(12, 3));
  tube.assign([](size_t serial) { return serial % 12 < 6 ? 0 : 1; });
  quietly([&] { seams::mergeRings(tube.mesh.polygons, tube.edges, tube.context); });
  EXPECT_EQ(tube.charts().size(), 1u);
  // The halves meet along the columns at 0 and at 6 points round; of equal length, the second is cut.
  EXPECT_EQ(tube.seams, (uvcore::EdgeKeySet{EdgeKey(6, 18), EdgeKey(18, 30), EdgeKey(30, 42)}));

  Part halves(makeGrid(4));  // one piece of shared border: not a ring
  halves.assign([](size_t serial) { return serial % 4 < 2 ? 0 : 1; });
  quietly([&] { seams::mergeRings(halves.mesh.polygons, halves.edges, halves.context); });
  EXPECT_EQ(halves.charts().size(), 2u);
  EXPECT_TRUE(halves.seams.empty());
}

TEST(ChartPasses, RingMergingStopsTheTrialOfAUnionThatKeepsAHandle) {
  // A torus with two holes, one above the other, and the two quads between them as one chart: it
  // meets the rest along two short arcs, one each side. Cut along one of them, the union still goes
  // round the torus both ways, so its trial stops before anything is flattened and the charts stay
  // apart, as the whole trial decides. On one thread the trial runs on this one, where the
  // refusal is counted.
  setenv("MESHTOOLS_THREADS", "1", 1);
  Part torus(makeTorus(16, 6, 2.0, 0.6));  // polygon serial: 16 x (step up) + (step round)
  auto& polygons = torus.mesh.polygons;
  polygons.erase(std::remove_if(polygons.begin(), polygons.end(),
                                [](const uvcore::PolygonRecord* p) { return p->serial == 4 || p->serial == 52; }),
                 polygons.end());
  torus.edges.clear();
  uvcore::buildPolygonAdjacency(nullptr, nullptr, &torus.edges, polygons);
  torus.assign([](size_t serial) { return serial == 20 || serial == 36 ? 0 : 1; });  // quads 4 round, 1 and 2 up
  const unsigned long long before = seams::handleRefusals();
  quietly([&] { seams::mergeRings(polygons, torus.edges, torus.context); });
  EXPECT_EQ(seams::handleRefusals() - before, 1u);
  EXPECT_EQ(torus.charts().size(), 2u);
  EXPECT_TRUE(torus.seams.empty());
  unsetenv("MESHTOOLS_THREADS");
}

// The edges of a cube of makeQuadCube that lie on the cube edges cut to unfold it into a cross:
// three edges round the top, three round the bottom and one upright (a tree through all corners).
uvcore::EdgeKeySet cubeNetCut(const Part& cube) {
  // Each cube edge: the two coordinates fixed at +-1 (the third runs).
  const int lines[7][3] = {{1, 9, 1}, {9, 1, 1}, {-1, 9, 1}, {1, 9, -1}, {9, 1, -1}, {-1, 9, -1}, {-1, 1, 9}};
  auto on = [&](const mathlib::Vector3& p, const int* line) {
    const double c[3] = {p.x, p.y, p.z};
    for (int k = 0; k < 3; ++k)
      if (line[k] != 9 && c[k] != double(line[k])) return false;
    return true;
  };
  uvcore::EdgeKeySet cut;
  for (const auto& entry : cube.edges)
    for (const auto& line : lines)
      if (on(cube.mesh.points[size_t(entry.first.first)].position, line) &&
          on(cube.mesh.points[size_t(entry.first.second)].position, line))
        cut.insert(entry.first);
  return cut;
}

TEST(ChartPasses, TheLastCheckCutsAlongSeamsAndSeedsAndDividesAChartThatCannotLieFlat) {
  // A closed cube as one chart has no border to flatten from: the check divides it. Cut open into
  // a cross, by the proposal's seams or by the seeds the proposal started from, it lies flat whole.
  Part closed(makeQuadCube(2, false));
  closed.assign([](size_t) { return 0; });
  seams::ProposalStats stats;
  closed.context.stats = &stats;
  quietly([&] { seams::splitUnflattenableCharts(closed.mesh.polygons, closed.edges, closed.context); });
  EXPECT_GE(stats.chartSplits, 1u);
  EXPECT_GE(closed.charts().size(), stats.chartSplits + 1);
  EXPECT_EQ(stats.checkTrials, stats.trialFlattenings);
  EXPECT_GT(stats.checkTrials, stats.chartSplits);  // the whole cube, then every piece

  Part cut(makeQuadCube(2, false));
  const uvcore::EdgeKeySet net = cubeNetCut(cut);
  ASSERT_EQ(net.size(), 14u);
  cut.assign([](size_t) { return 0; });
  cut.context.addSeams(net.begin(), net.end());
  quietly([&] { seams::splitUnflattenableCharts(cut.mesh.polygons, cut.edges, cut.context); });
  EXPECT_EQ(cut.charts().size(), 1u);

  Part seeded(makeQuadCube(2, false));
  seeded.assign([](size_t) { return 0; });
  seeded.context.setSeeds(&net);
  quietly([&] { seams::splitUnflattenableCharts(seeded.mesh.polygons, seeded.edges, seeded.context); });
  EXPECT_EQ(seeded.charts().size(), 1u);
  EXPECT_TRUE(seeded.seams.empty());  // seeds are cuts, not proposed seams
}

// An open fan of ten triangles of about 50 degrees each round a point: more than a full turn, so
// its layout (all its vertices are on its border: the angles stay as they are) laps over itself.
modeler::Scene makeOverlappingFan() {
  modeler::Scene fan;
  const uint32_t centre = fan.addPoint(0, 0, 0);
  for (int k = 0; k <= 10; ++k) {
    const double a = k * M_PI / 4.0, r = 1.0 + 0.1 * k;
    fan.addPoint(r * std::cos(a), r * std::sin(a), k % 2 == 0 ? 0.3 : -0.3);
  }
  for (uint32_t k = 1; k <= 10; ++k) fan.addPolygon({centre, k, k + 1});
  return fan;
}

TEST(ChartPasses, TheLastCheckDividesAChartThatOverlapsItselfUntilNoPieceDoes) {
  Part part(makeOverlappingFan());
  part.assign([](size_t) { return 0; });
  seams::ProposalStats stats;
  part.context.stats = &stats;
  quietly([&] { seams::splitUnflattenableCharts(part.mesh.polygons, part.edges, part.context); });
  EXPECT_GE(stats.chartSplits, 1u);
  EXPECT_GE(part.charts().size(), stats.chartSplits + 1);  // a division may leave a side in pieces
  uvcore::PatchList pieces;
  uvcore::groupSelectedPolygons(pieces, part.mesh.polygons, part.edges);
  for (const uvcore::PatchRecord& piece : pieces) {
    uvcore::VertexUvMap uv;
    uvcore::TriangleList measured;
    const double error = quietly([&] { return seams::trialFlatten(uv, part.context, piece.polygons, {}, &measured); });
    EXPECT_LT(error, DBL_MAX);
    EXPECT_FALSE(seams::layoutOverlapsItself(uv, measured));
  }
}

TEST(ChartPasses, TheLastCheckDividesAChartWhoseLayoutShrinksAPartToNothing) {
  // A tube six times as long as its radius, closed at the far end (a leg with its hoof): a disc, so
  // it flattens without flips or overlaps, but its conformal layout shrinks the closed end
  // exponentially with the depth. The check divides it until every piece keeps its triangles.
  Part part(makeCup());
  part.assign([](size_t) { return 0; });
  uvcore::VertexUvMap uv;
  uvcore::TriangleList measured;
  const double error = quietly([&] { return seams::trialFlatten(uv, part.context, part.mesh.polygons, {}, &measured); });
  ASSERT_LT(error, DBL_MAX);
  ASSERT_FALSE(seams::layoutOverlapsItself(uv, measured));
  ASSERT_GE(seams::findCollapsedTriangle(uv, measured, part.mesh.points), 0);

  seams::ProposalStats stats;
  part.context.stats = &stats;
  quietly([&] { seams::splitUnflattenableCharts(part.mesh.polygons, part.edges, part.context); });
  EXPECT_GE(stats.chartSplits, 1u);
  uvcore::PatchList pieces;
  uvcore::groupSelectedPolygons(pieces, part.mesh.polygons, part.edges);
  for (const uvcore::PatchRecord& piece : pieces) {
    quietly([&] { return seams::trialFlatten(uv, part.context, piece.polygons, {}, &measured); });
    EXPECT_LT(seams::findCollapsedTriangle(uv, measured, part.mesh.points), 0) << piece.polygons.size();
  }
}

TEST(ChartPasses, TheLastCheckDividesEachChartOfARoundAsItWouldDivideItAlone) {
  // Charts of different sizes side by side in one part, one passing and four to divide: at an
  // overlap (the fan, the ramp past a whole turn) or across the diameter (the closed cube, the cup
  // that shrinks its far end). Their tests and divisions run at once, largest first; each chart
  // must end as the check leaves it when it is the only chart checked, and the numbers the pieces
  // take must not depend on the threads.
  const modeler::Scene pieces[] = {makeGrid(3), makeOverlappingFan(), makeQuadCube(2, false),
                                   makeRamp(18, 30.0, 0.02), makeCup()};
  modeler::Scene scene;
  std::vector<size_t> firstPolygon;  // of each piece, by serial
  for (size_t c = 0; c < std::size(pieces); ++c) {
    const modeler::Scene& piece = pieces[c];
    const uint32_t offset = uint32_t(scene.points.size());
    firstPolygon.push_back(scene.polygons.size());
    for (const modeler::ScenePoint& p : piece.points)
      scene.addPoint(p.position[0] + 20.0 * double(c), p.position[1], p.position[2]);
    for (uint32_t k = 0; k < piece.polygons.size(); ++k) {
      std::vector<uint32_t> corners(piece.polygonCorners(k), piece.polygonCorners(k) + piece.polygons[k].cornerCount);
      for (uint32_t& v : corners) v += offset;
      scene.addPolygon(corners);
    }
  }
  firstPolygon.push_back(scene.polygons.size());
  auto pieceOf = [&](size_t serial) {
    return int32_t(std::upper_bound(firstPolygon.begin(), firstPolygon.end(), serial) - firstPolygon.begin() - 1);
  };

  // Each chart checked alone, in the same records (so from the same random streams), on one thread.
  setenv("MESHTOOLS_THREADS", "1", 1);
  std::set<std::set<int32_t>> alone;
  size_t aloneSplits = 0;
  for (size_t c = 0; c + 1 < firstPolygon.size(); ++c) {
    Part part(scene);
    part.assign(pieceOf);
    uvcore::PolygonList chart(part.mesh.polygons.begin() + long(firstPolygon[c]),
                              part.mesh.polygons.begin() + long(firstPolygon[c + 1]));
    seams::ProposalStats stats;
    part.context.stats = &stats;
    mathlib::setRandomState(5);
    quietly([&] { seams::splitUnflattenableCharts(chart, part.edges, part.context); });
    EXPECT_EQ(stats.chartSplits > 0, c > 0) << "piece " << c;
    aloneSplits += stats.chartSplits;
    for (const std::set<int32_t>& piece : part.charts())
      if (pieceOf(size_t(*piece.begin())) == int32_t(c)) alone.insert(piece);
  }

  std::vector<int32_t> reference;
  // A budget of one triangle puts every chart above it: the round then shares its largest chart's
  // triangles among the smaller ones, which must change nothing either.
  for (const char* budget : {"", "1"})
    for (const char* threads : {"1", "2", "8"}) {
      setenv("MESHTOOLS_THREADS", threads, 1);
      if (*budget) setenv("MESHTOOLS_CHECK_TRIANGLES", budget, 1);
      Part part(scene);
      part.assign(pieceOf);
      seams::ProposalStats stats;
      part.context.stats = &stats;
      mathlib::setRandomState(5);
      quietly([&] { seams::splitUnflattenableCharts(part.mesh.polygons, part.edges, part.context); });
      unsetenv("MESHTOOLS_CHECK_TRIANGLES");
      const std::string run = std::string(threads) + " threads, budget '" + budget + "'";
      EXPECT_EQ(part.charts(), alone) << run;
      EXPECT_EQ(stats.chartSplits, aloneSplits) << run;
      std::vector<int32_t> groups;
      for (const uvcore::PolygonRecord* p : part.mesh.polygons) groups.push_back(p->groupId);
      if (reference.empty()) reference = groups;
      EXPECT_EQ(groups, reference) << run;
    }
  unsetenv("MESHTOOLS_THREADS");
}

TEST(ChartPasses, TheLastCheckGivesTheSameChartsWhetherItsDivisionsRunAheadOrRoundByRound) {
  // One chart each that the check divides again and again (a long closed capsule: cut across its
  // diameter into two cups whose far ends shrink, and so on; a sphere; the cube; a cup of
  // triangles whose divisions leave a piece touching itself at a point across another piece, where
  // only the divisions' numbers, not the polygons' old ones, tell the cut), as one part. The
  // divisions run ahead on any number of threads must leave the numbers, the charts, the figures
  // and the kept layouts that tests round by round leave, taking every chart's test from the run
  // ahead (a chart tested in its round means the run ahead foresaw a piece wrongly). So must a run
  // ahead that leaves the pieces of the charts below 150 triangles (the cube from the start, the
  // others' smaller pieces later) to their rounds, beside the pieces it foresaw: foreseeing none of
  // them, or foreseeing them in reverse order, which the round must tell from the right pieces by
  // their polygons, not their count.
  const modeler::Scene pieces[] = {makeCapsule(12, 14, 3, 1.0, 10.0), makeSphere(12, 8, 1.0), makeQuadCube(3, false),
                                   splitQuads(makeCup())};
  const modeler::Scene scene = sideBySide(pieces, std::size(pieces));
  std::vector<size_t> firstPolygon{0};  // of each piece, by serial
  for (const modeler::Scene& piece : pieces) firstPolygon.push_back(firstPolygon.back() + piece.polygons.size());
  auto pieceOf = [&](size_t serial) {
    return int32_t(std::upper_bound(firstPolygon.begin(), firstPolygon.end(), serial) - firstPolygon.begin() - 1);
  };
  struct Run {
    const char* threads;
    bool ahead;
    size_t fewestAhead;
    bool reversed;
  };
  auto check = [&](const Run& run) {
    return runCheckPass(
        scene, pieceOf, run.threads, run.ahead,
        [](Part& part) { seams::splitUnflattenableCharts(part.mesh.polygons, part.edges, part.context); },
        run.fewestAhead, run.reversed);
  };
  const CheckPassRun rounds = check({"8", false, 0, false});
  ASSERT_GT(rounds.stats.chartSplits, 3u);  // a chain: the pieces of pieces are divided too
  EXPECT_EQ(rounds.counted.takenAhead, 0u);
  EXPECT_EQ(rounds.keptFor.size(), rounds.charts);  // every chart left has its layout
  for (const Run& run : {Run{"1", true, 0, false}, Run{"2", true, 0, false}, Run{"8", true, 0, false},
                         Run{"1", true, 150, false}, Run{"8", true, 150, false}, Run{"1", true, 150, true},
                         Run{"8", true, 150, true}}) {
    const CheckPassRun ahead = check(run);
    const std::string name = std::string(run.threads) + " threads, fewest " + std::to_string(run.fewestAhead) +
                             (run.reversed ? " reversed" : "");
    EXPECT_EQ(ahead.groups, rounds.groups) << name;
    EXPECT_EQ(ahead.stats.chartSplits, rounds.stats.chartSplits) << name;
    EXPECT_EQ(ahead.stats.checkTrials, rounds.stats.checkTrials) << name;
    EXPECT_EQ(ahead.kept, rounds.kept) << name;
    EXPECT_EQ(keptLayoutDifferences(ahead.keptFor, rounds.keptFor), "") << name;
    EXPECT_EQ(ahead.counted.takenAhead + ahead.counted.testedInRound, rounds.counted.testedInRound) << name;
    if (run.fewestAhead == 0) {
      EXPECT_EQ(ahead.counted.testedInRound, 0u) << name;
    } else {
      // Mixed: besides the part's charts, the round after the first division takes pieces of both kinds.
      EXPECT_GT(ahead.counted.takenAhead, firstPolygon.size() - 1) << name;
      EXPECT_GT(ahead.counted.testedInRound, 0u) << name;
    }
  }
}

TEST(ChartPasses, ARoundsChartsShareAsManyTrianglesAtOnceAsItsLargestChartHoldsAlone) {
  // The charts' triangles in the order the round starts them (largest first, but a caller's order
  // must not matter), the budget asked for, and the budget the round runs with.
  struct Case {
    const char* name;
    std::vector<size_t> triangles;
    size_t budget, expected;
  };
  const Case cases[] = {
      {"no charts", {}, 100, 100},
      {"all below the budget", {90, 40, 10}, 100, 100},
      {"one chart exactly at the budget", {100, 30}, 100, 100},
      {"one chart above", {250, 60, 50}, 100, 250},
      {"several above, largest first", {400, 300, 120, 5}, 100, 400},
      {"several above, largest last", {120, 300, 5, 400}, 100, 400},
      {"a budget of one", {7, 3}, 1, 7},
  };
  for (const Case& c : cases) EXPECT_EQ(seams::roundTriangleBudget(c.triangles, c.budget), c.expected) << c.name;
}

TEST(ChartPasses, DividingAChartLeavesTwoConnectedChartsOrChangesNothing) {
  // A 6 x 6 grid divided between its centre and two opposite corners: by distance the corners'
  // side is two separate pieces; the smaller goes back, so exactly two connected charts remain.
  Part grid(makeGrid(6));
  grid.assign([](size_t) { return 0; });
  ASSERT_TRUE(seams::divideChart(grid.mesh.polygons, {24}, {0, 48}, 1, grid.edges, grid.context));
  EXPECT_EQ(grid.charts().size(), 2u);
  std::set<int32_t> groups;
  for (const uvcore::PolygonRecord* p : grid.mesh.polygons) groups.insert(p->groupId);
  EXPECT_EQ(groups, (std::set<int32_t>{0, 1}));

  // Every polygon nearer the second group (the first is not on the chart): nothing moves, and no
  // polygon takes the new number, which another chart may take next.
  modeler::Scene apart = makeGrid(2);
  const uint32_t away = apart.addPoint(5.0, 5.0, 5.0);
  Part whole(apart);
  whole.assign([](size_t) { return 0; });
  EXPECT_FALSE(seams::divideChart(whole.mesh.polygons, {int32_t(away)}, {0}, 1, whole.edges, whole.context));
  for (const uvcore::PolygonRecord* p : whole.mesh.polygons) EXPECT_EQ(p->groupId, 0);
}

TEST(ChartPasses, ADivisionPutsTheTwoGroupsApartInPiecesAsEvenAsTheirDistanceAllows) {
  // Flat grids of unit cells, some cells left out, divided between the corners of two cells. Cut
  // at equal distance, two groups off the middle shave a sliver or a quarter off a chart that a
  // halving cut shares out more evenly. Moved towards the halves, the cut must stop short of the
  // second group's own cell (one apart by the border); and it gives the U-shaped chart's second
  // group a side in two pieces, the far arm the larger: kept by size, that arm would take the new
  // number and the second group's cell would go back to the first.
  struct Cell {
    int i, j;
  };
  struct Case {
    const char* name;
    int n;
    bool (*leftOut)(int i, int j);
    Cell first, second;
    size_t fewest;  // polygons on either side at least
  };
  const Case cases[] = {
      {"12 x 12, both cells on one row near the left", 12, [](int, int) { return false; }, {0, 5}, {5, 5}, 48},
      {"12 x 12, the cells one apart by the left border", 12, [](int, int) { return false; }, {0, 5}, {2, 5}, 27},
      {"10 x 10 less a 4 x 7 notch: the second group up the left arm", 10,
       [](int i, int j) { return i >= 3 && i < 7 && j >= 3; }, {0, 1}, {2, 4}, 15},
  };
  for (const Case& c : cases) {
    modeler::Scene scene;
    for (int j = 0; j <= c.n; ++j)
      for (int i = 0; i <= c.n; ++i) scene.addPoint(i, j, 0.0);
    auto point = [&](int i, int j) { return uint32_t(j * (c.n + 1) + i); };
    std::map<std::pair<int, int>, size_t> serialOf;
    for (int j = 0; j < c.n; ++j)
      for (int i = 0; i < c.n; ++i)
        if (!c.leftOut(i, j)) {
          serialOf[{i, j}] = scene.polygons.size();
          scene.addPolygon({point(i, j), point(i, j + 1), point(i + 1, j + 1), point(i + 1, j)});
        }
    auto corners = [&](Cell cell) {
      return std::vector<int32_t>{int32_t(point(cell.i, cell.j)), int32_t(point(cell.i + 1, cell.j)),
                                  int32_t(point(cell.i + 1, cell.j + 1)), int32_t(point(cell.i, cell.j + 1))};
    };
    Part part(scene);
    part.assign([](size_t) { return 0; });
    ASSERT_TRUE(seams::divideChart(part.mesh.polygons, corners(c.first), corners(c.second), 1, part.edges,
                                   part.context))
        << c.name;
    size_t moved = 0;
    for (const uvcore::PolygonRecord* p : part.mesh.polygons) moved += p->groupId == 1 ? 1 : 0;
    EXPECT_EQ(part.mesh.polygons[serialOf.at({c.first.i, c.first.j})]->groupId, 0) << c.name;
    EXPECT_EQ(part.mesh.polygons[serialOf.at({c.second.i, c.second.j})]->groupId, 1) << c.name;
    EXPECT_EQ(part.charts().size(), 2u) << c.name;
    EXPECT_GE(std::min(moved, part.mesh.polygons.size() - moved), c.fewest) << c.name << ": " << moved << " moved";
  }
}

TEST(ChartPasses, ASmallChartJoinsItsNeighbourWhereTheUnionStillLiesFlat) {
  struct Case {
    const char* name;
    int quads;  // of a ramp winding 30 degrees a quad; the last two are the small chart
    size_t charts;
  };
  const Case cases[] = {{"three quarters of a turn", 9, 1}, {"past a whole turn: the union laps over itself", 13, 2}};
  for (const Case& c : cases) {
    Part ramp(makeRamp(c.quads, 30.0, 0.02));
    ramp.assign([&](size_t serial) { return int32_t(serial) < c.quads - 2 ? 0 : 1; });
    quietly([&] { seams::joinSmallCharts(ramp.mesh.polygons, ramp.edges, ramp.context); });
    EXPECT_EQ(ramp.charts().size(), c.charts) << c.name;
  }
}

// Seven unit quads round the middle cell of a flat 3 x 3 grid, all but the corner cell (0, 0):
// a ring whose ends, cells (1, 0) and (0, 1), touch only at the point (1, 1). Then the half of the
// corner cell beside cell (1, 0), the triangle (0, 0), (1, 0), (1, 1). The ring with the triangle
// touches itself at (1, 1), one fan either side, with holes between.
modeler::Scene makeTouchingRing() {
  modeler::Scene ring;
  for (int j = 0; j <= 3; ++j)
    for (int i = 0; i <= 3; ++i) ring.addPoint(i, j, 0.0);
  auto at = [](int i, int j) { return uint32_t(4 * j + i); };
  const int cells[7][2] = {{1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}};
  for (const auto& [i, j] : cells) ring.addPolygon({at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
  ring.addPolygon({at(0, 0), at(1, 0), at(1, 1)});
  return ring;
}

TEST(ChartPasses, SmallChartsJoinTheSameNeighboursWhetherTheirJoinsAreTriedAheadOrOneByOne) {
  // One part: a flat 6 x 6 grid whose big chart has five single quads beside it (each joins it, so
  // every join tried ahead after the first in a batch finds the big chart grown and is tried
  // again), two of them side by side; a ramp past a whole turn whose last two quads cannot join
  // (their union laps over itself); and a ramp of 35 degrees a quad whose nine middle quads take
  // one end quad but then not the other (tried ahead, the other passes: the union was smaller);
  // a ring whose ends touch at a point, beside a triangle that joins it there (the union's
  // only cut is where the charts' borders pass, so the triangle must count as the ring's); and a
  // ramp whose small chart of two quads lies between eleven quads, tried first (one edge each, the
  // higher number), with which it laps past a whole turn, and six quads it then joins: a refused
  // join goes on to the next neighbour, whose union was not tried ahead.
  // The joins tried ahead must leave what joins one by one leave, down to the layouts kept.
  const modeler::Scene pieces[] = {makeGrid(6), makeRamp(13, 30.0, 0.02), makeRamp(11, 35.0, 0.02),
                                   makeTouchingRing(), makeRamp(19, 30.0, 0.02)};
  const modeler::Scene scene = sideBySide(pieces, std::size(pieces));
  const std::set<size_t> singles = {0, 5, 14, 15, 33};  // grid quads with charts of their own
  auto chartOf = [&](size_t serial) {
    if (serial < 36) return singles.count(serial) ? int32_t(10 + serial) : 0;
    if (serial < 36 + 13) return serial < 36 + 11 ? 1 : 2;
    if (serial < 60) return serial == 49 ? 3 : serial == 59 ? 4 : 5;  // the end quads, then the middle
    if (serial < 68) return serial < 67 ? 6 : 7;  // the ring, the triangle
    return serial < 68 + 11 ? 60 : serial < 68 + 13 ? 61 : 50;  // eleven quads, the small chart, six
  };
  struct Run {
    const char* threads;
    bool ahead;
  };
  struct Outcome {
    std::vector<int32_t> groups;
    size_t joins, trials, kept, joinsTakenAhead;
    std::map<std::set<int32_t>, std::vector<uint64_t>> keptFor;
  };
  auto join = [&](const Run& run) {
    const CheckPassRun r = runCheckPass(scene, chartOf, run.threads, run.ahead, [](Part& part) {
      seams::joinSmallCharts(part.mesh.polygons, part.edges, part.context);
    });
    return Outcome{r.groups, r.stats.chartJoins, r.stats.checkTrials, r.kept, r.counted.joinsTakenAhead, r.keptFor};
  };
  const Outcome oneByOne = join({"8", false});
  // The first ramp's small chart and one end quad stay apart; the triangle joins the ring, which
  // then touches itself at a point where no other chart's border passes: not cut there.
  ASSERT_EQ(oneByOne.joins, singles.size() + 3);
  EXPECT_EQ(oneByOne.joinsTakenAhead, 0u);
  EXPECT_GE(oneByOne.keptFor.size(), 2u);  // the joined charts
  for (const Run& run : {Run{"1", true}, Run{"2", true}, Run{"8", true}}) {
    const Outcome ahead = join(run);
    EXPECT_EQ(ahead.groups, oneByOne.groups) << run.threads << " threads";
    EXPECT_EQ(ahead.joins, oneByOne.joins) << run.threads << " threads";
    EXPECT_EQ(ahead.trials, oneByOne.trials) << run.threads << " threads";
    EXPECT_EQ(ahead.kept, oneByOne.kept) << run.threads << " threads";
    EXPECT_EQ(keptLayoutDifferences(ahead.keptFor, oneByOne.keptFor), "") << run.threads << " threads";
    if (std::string(run.threads) != "1") {
      EXPECT_GT(ahead.joinsTakenAhead, 0u) << run.threads << " threads";
    }
  }
}

TEST(ChartPasses, TheLastCheckHoldsChartsToTheErrorLimitWhereTheMergingPassesDo) {
  // A sphere in hemispheres: each lies flat, without a fold or a collapse, but far from isometric.
  Part probe(makeSphere(16, 8, 1.0));
  probe.assign([](size_t serial) { return serial < 64 ? 0 : 1; });
  uvcore::PolygonList lower;
  for (uvcore::PolygonRecord* p : probe.mesh.polygons)
    if (p->serial < 64) lower.push_back(p);
  uvcore::VertexUvMap uv;
  uvcore::TriangleList measured;
  const double error = quietly([&] { return seams::trialFlatten(uv, probe.context, lower, {}, &measured); });
  ASSERT_GT(error, 0.05);
  ASSERT_LT(error, 100.0);
  ASSERT_LT(seams::findCollapsedTriangle(uv, measured, probe.mesh.points), 0);
  ASSERT_FALSE(seams::layoutOverlapsItself(uv, measured));

  struct Case {
    double errorLimit;
    bool holdToLimit;
    bool divided;
  };
  for (const Case& c : {Case{0.05, true, true}, Case{100.0, true, false}, Case{0.0, true, false},
                        Case{0.05, false, false}}) {
    Part sphere(makeSphere(16, 8, 1.0), 1000, c.errorLimit);
    sphere.assign([](size_t serial) { return serial < 64 ? 0 : 1; });
    quietly([&] { seams::splitUnflattenableCharts(sphere.mesh.polygons, sphere.edges, sphere.context, c.holdToLimit); });
    EXPECT_EQ(sphere.charts().size() > 2, c.divided) << c.errorLimit << " " << c.holdToLimit;
  }
}

TEST(ChartPasses, AbsorptionTriesOnlySmallChartsBesideChartsTooLargeForATrial) {
  // A 12 x 10 grid with a block of the corner as the small chart; size limit 100.
  struct Case {
    const char* name;
    int blockWidth, blockHeight;
    size_t charts;
  };
  const Case cases[] = {{"20 beside 124", 5, 4, 1},
                        {"25 beside 119: not below a quarter", 5, 5, 2},
                        {"20 in a U beside 124: 42 shared edges, not below half the limit with its 20", 0, 0, 2}};
  for (const Case& c : cases) {
    Part grid(makeGrid(12), 100);
    grid.assign([&](size_t serial) {
      const int i = int(serial % 12), j = int(serial / 12);
      if (c.blockWidth == 0)  // a U one polygon wide, clear of the grid's border: rows 3 and 5, joined at column 10
        return ((j == 3 && i >= 1 && i <= 10) || (j == 4 && i == 10) || (j == 5 && i >= 2 && i <= 10)) ? 0 : 1;
      return (i < c.blockWidth && j < c.blockHeight) ? 0 : 1;
    });
    quietly([&] { seams::mergeAbsorb(grid.mesh.polygons, grid.edges, grid.context); });
    EXPECT_EQ(grid.charts().size(), c.charts) << c.name;
  }
  Part within(makeGrid(4), 100);  // a union within the limit is for developable merging only
  within.assign([](size_t serial) { return serial % 4 < 1 ? 0 : 1; });
  quietly([&] { seams::mergeAbsorb(within.mesh.polygons, within.edges, within.context); });
  EXPECT_EQ(within.charts().size(), 2u);
}

TEST(ChartPasses, AbsorptionTrialFlattensTheSmallChartWithTheNearPartOfTheLargeOne) {
  // A 2 x 2 block on the equator of a closed sphere beside the rest (124 polygons): the block with
  // the 96 polygons of the sphere nearest to it is most of a sphere, which no layout flattens below
  // the limit, so the two stay apart. A trial of the block alone would pass and merge them.
  Part sphere(makeSphere(16, 8, 1.0), 100);
  const std::set<int32_t> block{64, 65, 80, 81};
  sphere.assign([&](size_t serial) { return block.count(int32_t(serial)) ? 0 : 1; });
  seams::ProposalStats stats;
  sphere.context.stats = &stats;
  quietly([&] { seams::mergeAbsorb(sphere.mesh.polygons, sphere.edges, sphere.context); });
  EXPECT_EQ(sphere.charts().size(), 2u);
  EXPECT_EQ(stats.trialFlattenings, 1u);
  EXPECT_EQ(stats.acceptedMerges, 0u);
}

TEST(ChartPasses, AbsorptionFlattensARefusedUnionAgainOnlyWhenWhatItFlattensChanged) {
  // A 12 x 12 grid, size limit 100: a 2 x 2 block R whose middle is raised, a flat 2 x 2 block F
  // and the rest, one large chart. F is absorbed; R, with the large chart's polygons nearest to it,
  // is refused before and after. Its second trial is answered by its first only when what decides
  // it is unchanged: the polygons flattened (F far away, not beside R) and the large chart's first
  // polygon, which starts its random stream (not when F holds polygon 0, so that the large chart
  // merges into F).
  struct Case {
    const char* name;
    double height;  // of R's middle point
    int raisedAt, flatAt;  // first row and column of R and of F
    size_t charts, trials, repeated;
  };
  const Case cases[] = {{"raised, flat block far", 0.2, 1, 9, 2, 3, 1},
                        {"raised, flat block beside", 0.2, 1, 3, 2, 3, 0},
                        {"nothing raised: both absorbed", 0.0, 1, 9, 1, 2, 0},
                        {"raised, flat block far and first in the grid", 0.2, 9, 0, 2, 3, 0}};
  for (const Case& c : cases) {
    modeler::Scene scene = makeGrid(12);
    scene.points[size_t((c.raisedAt + 1) * 13 + c.raisedAt + 1)].position[2] = c.height;
    Part grid(scene, 100);
    grid.assign([&](size_t serial) {
      const int i = int(serial % 12), j = int(serial / 12);
      if (i >= c.raisedAt && i < c.raisedAt + 2 && j >= c.raisedAt && j < c.raisedAt + 2) return 1;
      if (i >= c.flatAt && i < c.flatAt + 2 && j >= c.flatAt && j < c.flatAt + 2) return 2;
      return 0;
    });
    seams::ProposalStats stats;
    grid.context.stats = &stats;
    setenv("MESHTOOLS_THREADS", "1", 1);
    quietly([&] { seams::mergeAbsorb(grid.mesh.polygons, grid.edges, grid.context); });
    unsetenv("MESHTOOLS_THREADS");
    EXPECT_EQ(grid.charts().size(), c.charts) << c.name;
    EXPECT_EQ(stats.trialFlattenings, c.trials) << c.name;
    EXPECT_EQ(stats.repeatedTrials, c.repeated) << c.name;
  }
}

TEST(RefusedTrials, KeepNoRefusalOfATrialToldToEnd) {
  // A trial told to end fails by no fault of its own: kept as a refusal, its repeat once the pass
  // has moved on would be refused without a flattening.
  struct Case {
    const char* name;
    bool inScope, raised;
    bool kept;
  };
  const Case cases[] = {
      {"a trial of the decision's own thread", false, false, true},
      {"a trial run ahead", true, false, true},
      {"a trial run ahead and told to end", true, true, false},
  };
  const seams::TrialKey key{{3, 1, 4}, {EdgeKey(1, 3)}, 7u};
  for (const Case& c : cases) {
    seams::RefusedTrials refused;
    const std::atomic<bool> flag{c.raised};
    {
      std::optional<uvcore::TrialCancelScope> mayEnd;
      if (c.inScope) mayEnd.emplace(flag);
      refused.add(5, key);
    }
    EXPECT_EQ(refused.holds(5, key), c.kept) << c.name;
  }
}

TEST(ChartPasses, AbsorptionFlattensARefusedUnionAgainWhenItsSharedBorderChanged) {
  // A 12 x 12 grid over the unit square, folded along its second row of points: the first row of
  // quads, 0.5 long, turns down by 30 degrees. R, a block of 5 x 4 quads above the fold with a
  // raised point inside, is refused; F, the long quad below R's middle, is absorbed (its trial lies
  // flat across the fold); then R is tried again. The large chart now meets R along one more edge,
  // between two points where it met R before, and F's far end keeps F out of the polygons R's trial
  // takes: the polygons flattened and the stream are the same, only the border whose two sides must
  // not overlap has changed, so R is flattened again. The points are moved a hair off the grid, so
  // that no two surface distances tie and F's edges change no distance R's trial reads.
  modeler::Scene scene = makeGrid(12);
  for (size_t k = 0; k < scene.points.size(); ++k) {
    scene.points[k].position[0] += 1e-4 * std::sin(1.7 * double(k));
    scene.points[k].position[1] += 1e-4 * std::cos(2.3 * double(k));
  }
  for (int i = 0; i <= 12; ++i) {
    scene.points[size_t(i)].position[1] = 1.0 / 12.0 - 0.5 * std::cos(mathlib::degreesToRadians(30.0));
    scene.points[size_t(i)].position[2] = -0.5 * std::sin(mathlib::degreesToRadians(30.0));
  }
  scene.points[size_t(3 * 13 + 6)].position[2] = 0.1;
  Part grid(scene, 100, 0.05);
  grid.assign([](size_t serial) {
    const int i = int(serial % 12), j = int(serial / 12);
    return j >= 1 && j < 5 && i >= 4 && i < 9 ? 1 : j == 0 && i == 6 ? 2 : 0;
  });
  seams::ProposalStats stats;
  grid.context.stats = &stats;
  setenv("MESHTOOLS_THREADS", "1", 1);
  quietly([&] { seams::mergeAbsorb(grid.mesh.polygons, grid.edges, grid.context); });
  unsetenv("MESHTOOLS_THREADS");
  EXPECT_EQ(grid.charts().size(), 2u);  // R and the rest
  EXPECT_EQ(stats.acceptedMerges, 1u);
  EXPECT_EQ(stats.trialFlattenings, 3u);
  EXPECT_EQ(stats.repeatedTrials, 0u);
}

TEST(ChartPasses, TwoChartJoiningLeavesADiscCutAcrossAsItIs) {
  mathlib::setRandomState(99);
  Part disc(makeGrid(6));
  disc.assign([](size_t serial) { return serial % 6 < 3 ? 0 : 1; });
  const auto before = disc.charts();
  quietly([&] { seams::joinTwoCharts(disc.mesh.polygons, disc.edges, disc.context); });  // diameter: corner to corner
  EXPECT_EQ(disc.charts(), before);
  EXPECT_TRUE(disc.seams.empty());
}

TEST(ChartPasses, TwoChartJoiningSlitsACupCutInHalvesFromItsRimToItsFarEnd) {
  // The cup cut in halves along its length: its diameter runs from the rim to the pole, so the
  // dividing path (rim, pole, rim) becomes one chart with a slit from the pole down one side. The
  // limit is raised above the cup's distortion with the slit, which the closed end keeps high.
  mathlib::setRandomState(7);
  Part cup(makeCup(), 1000, 50.0);
  cup.assign(cupHalf);
  quietly([&] { seams::joinTwoCharts(cup.mesh.polygons, cup.edges, cup.context); });
  EXPECT_EQ(cup.charts().size(), 1u);
  // The slit: the pole's edge to column 4 and that column down to the rim (equal halves: the second piece).
  uvcore::EdgeKeySet slit{EdgeKey(104, 100)};
  for (int32_t j = 0; j < 12; ++j) slit.insert(EdgeKey(4 + 8 * j, 12 + 8 * j));
  EXPECT_EQ(cup.seams, slit);

  Part strict(makeCup(), 1000, 0.0);  // an error limit of 0 turns the pass off
  strict.assign(cupHalf);
  quietly([&] { seams::joinTwoCharts(strict.mesh.polygons, strict.edges, strict.context); });
  EXPECT_EQ(strict.charts().size(), 2u);
  EXPECT_TRUE(strict.seams.empty());
}

// The half of a cube whose faces look towards +x, +y or +z (chart 0) and the other half (chart 1).
int32_t cubeHalf(const uvcore::PolygonRecord& polygon) {
  const mathlib::Vector3& n = polygon.normal;
  return n.x + n.y + n.z > 0.0 ? 0 : 1;
}

TEST(ChartPasses, TwoClosedHalvesJoinIntoACubeNetCutAlongTheirLoop) {
  // Cut in halves round two opposite corners, a cube's halves meet along a closed loop of six cube
  // edges. Joined, they are cut along that loop but for one cube edge and slit from each far corner
  // to the loop: a tree through all eight corners, which unfolds the cube into a net with no stretch.
  for (const int n : {1, 2}) {
    Part cube(makeQuadCube(n, false));
    for (uvcore::PolygonRecord* p : cube.mesh.polygons) p->groupId = cubeHalf(*p);
    quietly([&] { seams::joinClosedTwoCharts(cube.mesh.polygons, cube.edges, cube.context); });
    EXPECT_EQ(cube.charts().size(), 1u) << n;
    std::set<int32_t> ends;
    for (const EdgeKey& e : cube.seams) ends.insert({e.first, e.second});
    std::vector<EdgeKey> seams(cube.seams.begin(), cube.seams.end());
    EXPECT_EQ(seams::edgeComponents(seams).size(), 1u) << n;
    EXPECT_EQ(ends.size(), seams.size() + 1) << n;  // connected without a cycle: a tree
    // Along seven whole cube edges: the hinge stays joined over the flat middle of its cube edge.
    EXPECT_EQ(seams.size(), size_t(7 * n)) << n;
    size_t corners = 0;
    for (int32_t v : ends) {
      const mathlib::Vector3& x = cube.mesh.points[size_t(v)].position;
      corners += std::fabs(x.x) == 1.0 && std::fabs(x.y) == 1.0 && std::fabs(x.z) == 1.0;
    }
    EXPECT_EQ(corners, 8u) << n;
    const double error = quietly([&] {
      return seams::flattenCandidateError(cube.mesh.points, cube.mesh.polygons, cube.triangulations, cube.seams);
    });
    EXPECT_LT(std::fabs(error), 1e-9) << n;
  }
}

TEST(ChartPasses, ClosedTwoChartJoiningLeavesOtherPartsAsTheyAre) {
  struct Case {
    const char* name;
    modeler::Scene scene;
    double errorLimit;
    std::function<int32_t(const uvcore::PolygonRecord&)> chartOf;
  };
  const Case cases[] = {
      {"an error limit of 0 turns the pass off", makeQuadCube(1, false), 0.0, cubeHalf},
      {"a block inside a grid meets it along a loop, but the grid has a border", makeGrid(6), 0.5,
       [](const uvcore::PolygonRecord& p) { return p.serial / 6 % 5 != 0 && p.serial % 6 % 5 != 0 ? 0 : 1; }},
      {"a torus in two rings meets along two loops", makeTorus(16, 8, 1.0, 0.35), 0.5,
       [](const uvcore::PolygonRecord& p) { return p.normal.x > 0.0 ? 0 : 1; }},
      {"a cube in three charts", makeQuadCube(1, false), 0.5,
       [](const uvcore::PolygonRecord& p) { return p.normal.x > 0.5 ? 2 : cubeHalf(p); }},
  };
  for (const Case& c : cases) {
    Part part(c.scene, 1000, c.errorLimit);
    for (uvcore::PolygonRecord* p : part.mesh.polygons) p->groupId = c.chartOf(*p);
    const auto before = part.charts();
    quietly([&] { seams::joinClosedTwoCharts(part.mesh.polygons, part.edges, part.context); });
    EXPECT_EQ(part.charts(), before) << c.name;
    EXPECT_TRUE(part.seams.empty()) << c.name;
  }
}

TEST(ChartPasses, RingMergingAndClosedJoiningDrawFromStreamsOfTheirOwn) {
  // Each trial draws from a stream made from its two charts, so the passes leave the generator as
  // they found it: a trial refused for a handle shifts no later draw.
  struct Case {
    const char* name;
    modeler::Scene scene;
    std::function<int32_t(const uvcore::PolygonRecord&)> chartOf;
    std::function<void(Part&)> pass;
  };
  const Case cases[] = {
      {"two halves of a tube", makeTube(12, 3), [](const uvcore::PolygonRecord& p) { return p.serial % 12 < 6; },
       [](Part& part) { seams::mergeRings(part.mesh.polygons, part.edges, part.context); }},
      {"two closed halves of a cube", makeQuadCube(2, false), cubeHalf,
       [](Part& part) { seams::joinClosedTwoCharts(part.mesh.polygons, part.edges, part.context); }},
  };
  for (const Case& c : cases) {
    Part part(c.scene);
    for (uvcore::PolygonRecord* p : part.mesh.polygons) p->groupId = c.chartOf(*p);
    mathlib::setRandomState(12345u);
    quietly([&] { c.pass(part); });
    EXPECT_EQ(mathlib::randomState(), 12345u) << c.name;
    EXPECT_EQ(part.charts().size(), 1u) << c.name;
  }
}

TEST(ChartPasses, BorderSmoothingMovesAStepBackButNotAPolygonBetweenTwoStretches) {
  const size_t n = 6;
  Part step(makeGrid(int(n)));
  // The border runs between columns 2 and 3; the polygon at column 3, row 2 sticks out of the left chart.
  step.assign([&](size_t serial) { return (serial % n < 3 || serial == 2 * n + 3) ? 0 : 1; });
  seams::smoothBorders(step.mesh.polygons, step.edges, step.mesh.points);
  EXPECT_EQ(step.charts(), (std::set<std::set<int32_t>>{serialsWhere(n * n, [&](size_t s) { return s % n < 3; }),
                                                        serialsWhere(n * n, [&](size_t s) { return s % n >= 3; })}));

  // The same step with the grid folded up along the step's far side (x = 4/6): the step moves back
  // over a gentle fold, not over a crease of more than 43 degrees.
  for (const double fold : {30.0, 60.0}) {
    modeler::Scene folded = makeGrid(int(n));
    const double a = fold * M_PI / 180.0, hinge = 4.0 / 6.0;
    for (modeler::ScenePoint& p : folded.points)
      if (p.position[0] > hinge + 1e-9) {
        const double d = p.position[0] - hinge;
        p.position[0] = hinge + d * std::cos(a);
        p.position[2] = d * std::sin(a);
      }
    Part creased(folded);
    creased.assign([&](size_t serial) { return (serial % n < 3 || serial == 2 * n + 3) ? 0 : 1; });
    const auto before = creased.charts();
    seams::smoothBorders(creased.mesh.polygons, creased.edges, creased.mesh.points);
    if (fold < 43.0)
      EXPECT_EQ(creased.charts(), step.charts()) << fold;
    else
      EXPECT_EQ(creased.charts(), before) << fold;
  }

  Part band(makeGrid(int(n)));
  // A band one row high: each of its polygons meets the other chart above and below.
  band.assign([&](size_t serial) { return serial / n == 2 ? 0 : 1; });
  const auto before = band.charts();
  seams::smoothBorders(band.mesh.polygons, band.edges, band.mesh.points);
  EXPECT_EQ(band.charts(), before);
}

}  // namespace
