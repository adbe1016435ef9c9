// Angle-based flattening driver; see abf.h.
#include "uvcore/flatten/abf.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <utility>

#include "mathlib/geometry.h"
#include "uvcore/flatten/abf_newton.h"
#include "uvcore/flatten/abf_system.h"
#include "uvcore/flatten/chart_vertices.h"
#include "uvcore/flatten/distortion.h"
#include "uvcore/flatten/foldover_repair.h"
#include "uvcore/flatten/interior_uv.h"
#include "uvcore/flatten/lscm.h"
#include "uvcore/flatten/boundary_layout.h"
#include "uvcore/flatten/superlu_allocation.h"
#include "uvcore/flatten/trial_stop.h"
#include "uvcore/flatten/uv_from_angles.h"
#include "uvcore/mesh/geodesics.h"
#include "uvcore/mesh/triangle_list.h"

namespace uvcore {

namespace {

constexpr double kConvergedNorm = 1e-5;
constexpr int kRestartLimit = 10;
constexpr int kNormIncreaseLimit = 5;
constexpr int kIterationLimit = 30;

// X is better than Y: fewer flips, or as many and a lower energy; a tie keeps Y.
bool isBetter(const DistortionMeasure& x, const DistortionMeasure& y) {
    return x.hasFlipped < y.hasFlipped || (x.hasFlipped == y.hasFlipped && x.energy < y.energy);
}

// The distortion measure of a candidate layout. One with a missing or non-finite UV ranks below
// every complete layout (a NaN area counts as unflipped, so its plain measure could look best).
DistortionMeasure measureCandidate(const VertexUvMap& uv, const std::vector<TriangleRecord>& triangles,
                                   const std::vector<TriangleReference>& references) {
    if (!everyCornerHasFiniteUv(uv, triangles)) return DistortionMeasure{2, DBL_MAX};
    return computeDistortionMeasure(uv, triangles, references);
}

// Inputs shared by the candidate layouts of one call.
struct ChartInputs {
    const std::vector<PointRecord>& points;
    const std::vector<TriangleRecord>& triangles;
    const VertexTriangleMap& vertexTriangles;
    const EdgeTriangleMap& edgeTriangles;
    const std::set<int>& boundaryVertices;
    const ChartVertexKeys& chartKeys;
    double area3d;
};

void repairAndRescale(VertexUvMap& uv, const ChartInputs& in) {
    repairFoldOvers(uv, in.points, in.triangles);
    rescaleUvToArea(uv, in.triangles, in.area3d);
}

// UVs from corner angles with the two pins at (0, 0) and (1, 0), repaired and rescaled.
void layoutFromAngles(VertexUvMap& uv, const ChartInputs& in, const std::vector<double>& angles, int pinA,
                      int pinB) {
    solveUvFromAnglesWithPins(uv, in.triangles, angles, nullptr, &in.vertexTriangles, &in.edgeTriangles,
                              in.boundaryVertices, in.chartKeys, {pinA, pinB});
    repairAndRescale(uv, in);
}

// Corner angles of a UV layout (unsigned, so a flipped triangle still gives positive angles).
// Every corner must have a UV (everyCornerHasFiniteUv): read through a flat view, not the tree.
void anglesFromLayout(std::vector<double>& alpha, const VertexUvMap& uv, const std::vector<TriangleRecord>& triangles) {
    const FlatUvView uvOf(uv);
    for (size_t t = 0; t < triangles.size(); ++t) {
        const mathlib::Vector2 a = uvOf(triangles[t].vertices[0]);
        const mathlib::Vector2 b = uvOf(triangles[t].vertices[1]);
        const mathlib::Vector2 c = uvOf(triangles[t].vertices[2]);
        alpha[3 * t] = mathlib::angleBetween(b - a, c - a);
        alpha[3 * t + 1] = mathlib::angleBetween(c - b, a - b);
        alpha[3 * t + 2] = mathlib::angleBetween(a - c, b - c);
    }
}

// The final pass after convergence: pinned layout, then (with holes) a loop-pinned layout, then a
// re-solve of the interior, each repaired and rescaled; the best by the distortion measure wins.
// Writes `uv` only when the winner has a finite UV everywhere.
bool finalLayout(VertexUvMap& uv, const ChartInputs& in, const std::vector<double>& angles, int pinA, int pinB,
                 const std::vector<int>& outerLoop, bool hasHoles) {
    VertexUvMap best;
    layoutFromAngles(best, in, angles, pinA, pinB);
    // Made after the first solve, so that they do not add to its peak memory.
    std::vector<TriangleReference> references;
    computeTriangleReferenceData(references, in.points, in.triangles);
    DistortionMeasure bestMeasure = measureCandidate(best, in.triangles, references);
    const std::set<int> outerSet(outerLoop.begin(), outerLoop.end());

    if (hasHoles) {
        VertexUvMap second;
        layoutBoundaryLoop(second, in.triangles, angles, in.vertexTriangles, outerLoop);
        solveUvFromAngles(second, in.triangles, angles, nullptr, &in.vertexTriangles, &in.edgeTriangles,
                          in.boundaryVertices, in.chartKeys, outerSet);
        repairAndRescale(second, in);
        const DistortionMeasure m = measureCandidate(second, in.triangles, references);
        if (isBetter(m, bestMeasure)) {
            std::printf("%g %g hole swapped\n", bestMeasure.energy, m.energy);
            std::fflush(stdout);
            best.swap(second);
            bestMeasure = m;
        }
    }

    VertexUvMap copy = best;
    if (!hasHoles) {
        solveInteriorUv(copy, in.points, in.triangles, nullptr, &in.edgeTriangles, in.boundaryVertices, in.chartKeys,
                        0.0);
    } else {
        solveLscm(copy, in.points, in.triangles, &in.vertexTriangles, &in.edgeTriangles, in.chartKeys, outerSet);
    }
    repairAndRescale(copy, in);
    const DistortionMeasure m = measureCandidate(copy, in.triangles, references);
    if (isBetter(m, bestMeasure)) {
        std::printf("%g %g swapped\n", bestMeasure.energy, m.energy);
        std::fflush(stdout);
        best.swap(copy);
    }
    // A layout with missing or non-finite UVs is no flattening at all.
    if (!everyCornerHasFiniteUv(best, in.triangles)) return false;
    uv.swap(best);
    return true;
}

}  // namespace

bool layoutFromBestAngles(VertexUvMap& uv, const std::vector<PointRecord>& points,
                          const std::vector<TriangleRecord>& triangles, const VertexTriangleMap& vertexTriangles,
                          const EdgeTriangleMap& edgeTriangles, const std::set<int>& boundaryVertices,
                          const VertexAdjacency& chartVertices, double area3d, int pinA, int pinB,
                          const std::vector<double>& bestAngles) {
    if (bestAngles.empty()) return false;
    const ChartVertexKeys chartKeys(chartVertices);
    const ChartInputs in{points, triangles, vertexTriangles, edgeTriangles, boundaryVertices, chartKeys, area3d};
    std::vector<TriangleReference> references;
    computeTriangleReferenceData(references, points, triangles);
    const DistortionMeasure entry = measureCandidate(uv, triangles, references);

    layoutFromAngles(uv, in, bestAngles, pinA, pinB);
    VertexUvMap copy = uv;
    solveInteriorUv(copy, points, triangles, nullptr, &edgeTriangles, boundaryVertices, chartKeys, 0.0);
    repairAndRescale(copy, in);
    DistortionMeasure current = measureCandidate(uv, triangles, references);
    const DistortionMeasure copied = measureCandidate(copy, triangles, references);
    if (isBetter(copied, current)) {
        uv.swap(copy);
        current = copied;
    }
    // A non-finite layout may measure as unflipped; it never counts as better.
    return everyCornerHasFiniteUv(uv, triangles) && isBetter(current, entry);
}

bool flattenChartWithAbf(VertexUvMap& uv, const std::vector<PointRecord>& points,
                         const std::vector<TriangleRecord>& triangles, const VertexTriangleMap& vertexTriangles,
                         const EdgeTriangleMap& edgeTriangles, const std::set<int>& boundaryVertices,
                         const std::vector<std::vector<int>>& boundaryLoops, const std::vector<int>* outerLoop,
                         const std::vector<const std::vector<int>*>& holeLoops,
                         const std::vector<TriangleRecord>& searchTriangles, const VertexAdjacency& chartVertices,
                         const EdgeTriangleMap& searchMap, AbfRunStats* stats) {
    if (!outerLoop) {
        std::cout << "no boundary" << '\n';
        return false;
    }
    // Every solve of this flattening reuses the large blocks the one before it freed; they are
    // freed when it ends.
    SuperluBlockCache solverBlocks;
    const SuperluBlockCache::Bind bindBlocks(solverBlocks);
    const double area3d = computeTriangleListArea(points, triangles);
    VertexPair pins;
    findFarthestVertexPairInSet(&pins, points, searchTriangles, chartVertices, searchMap, *outerLoop);

    if (stats) *stats = AbfRunStats{};
    const std::clock_t buildStart = std::clock();
    std::unique_ptr<AbfSystem> system =
        buildAbfSystem(points, triangles, vertexTriangles, boundaryVertices, *outerLoop, holeLoops);
    if (stats) stats->buildSeconds = static_cast<double>(std::clock() - buildStart) / CLOCKS_PER_SEC;
    if (!system) return false;

    const ChartVertexKeys chartKeys(chartVertices);
    const ChartInputs in{points, triangles, vertexTriangles, edgeTriangles, boundaryVertices, chartKeys, area3d};
    AbfResiduals residuals;
    int iteration = 0, restarts = 0, normIncreases = 0;
    double bestNorm = DBL_MAX;
    bool reinitialised = false;
    std::vector<double> bestAngles;
    auto record = [&] {
        if (!stats || !system) return;
        stats->newtonSteps = system->times.steps;
        stats->assemblySeconds = system->times.assemblySeconds;
        stats->solverSeconds = system->times.solverSeconds;
    };

    for (;;) {
        if (trialCancelled()) return false;  // a trial whose outcome nobody will read
        std::cout << "ctr " << iteration << '\n';
        if (clampSmallAngles(*system)) {
            std::cout << "restart" << '\n';
            if (stats) ++stats->restarts;
            if (++restarts > kRestartLimit) {
                record();
                if (reinitialised && layoutFromBestAngles(uv, points, triangles, vertexTriangles, edgeTriangles,
                                                          boundaryVertices, chartVertices, area3d, pins.first,
                                                          pins.second, bestAngles))
                    return true;
                std::cout << "too many restart" << '\n';
                return false;
            }
        }
        computeAbfResiduals(*system, residuals);
        const double norm = residuals.norm;
        std::cout << "norm " << norm << '\n';
        if (norm < kConvergedNorm) {
            record();
            std::vector<double> angles = std::move(system->alpha);
            // The layout solves take the most memory of the run: nothing of the Newton
            // iteration stays alive through them.
            {
                // The factors go to the cache bound for the chart (the caller's when it bound one,
                // which makes the bind above inert), for the layout solves to take again.
                const SuperluBlockCache::Use keepFactors(SuperluBlockCache::bound());
                system.reset();
            }
            residuals = AbfResiduals{};
            std::vector<double>().swap(bestAngles);
            return finalLayout(uv, in, angles, pins.first, pins.second, *outerLoop, !holeLoops.empty());
        }
        if (std::isnan(norm)) {
            record();
            std::cout << "norm Nan" << '\n';
            return false;
        }
        bool stepNow = true;
        if (norm > bestNorm) {
            if (!reinitialised) {
                std::cout << "reinit by LSCM" << '\n';
                if (stats) ++stats->reinits;
                const bool laidOut = flattenChartWithLscm(uv, points, triangles, &vertexTriangles, &edgeTriangles,
                                                          searchTriangles, chartVertices, searchMap, boundaryLoops);
                repairFoldOvers(uv, points, triangles);
                // Without a complete layout there are no angles to restart from.
                if (!laidOut || !everyCornerHasFiniteUv(uv, triangles)) {
                    record();
                    return false;
                }
                anglesFromLayout(system->alpha, uv, triangles);
                reinitialised = true;
                bestNorm = DBL_MAX;
                normIncreases = 0;
                restarts = 0;
                iteration = 0;
                stepNow = false;
            } else if (stopTrialAfterRestart(norm, bestNorm)) {  // a trial that soars gives up
                record();
                return false;
            } else if (++normIncreases > kNormIncreaseLimit) {
                record();
                if (layoutFromBestAngles(uv, points, triangles, vertexTriangles, edgeTriangles, boundaryVertices,
                                         chartVertices, area3d, pins.first, pins.second, bestAngles))
                    return true;
                std::cout << "too many norm increment" << '\n';
                return false;
            }
        } else {
            normIncreases = 0;
        }
        if (stepNow) {
            if (reinitialised && norm < bestNorm) bestAngles = system->alpha;
            if (norm < bestNorm) bestNorm = norm;
            if (solveAbfNewtonStep(*system, residuals) == 1) {
                record();
                return false;
            }
        }
        if (++iteration >= kIterationLimit) {
            record();
            std::cout << "too many loop" << '\n';
            return false;
        }
    }
}

}  // namespace uvcore
