#include "uvcore/atlas/chart_flatten.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "mathlib/diagnostics.h"
#include "mathlib/geometry.h"
#include "uvcore/atlas/bowtie_vertices.h"
#include "uvcore/atlas/chart_pieces.h"
#include "uvcore/atlas/fan_gaps.h"
#include "uvcore/atlas/hole_fill.h"
#include "uvcore/atlas/progressive_flatten.h"
#include "uvcore/flatten/abf.h"
#include "uvcore/flatten/foldover_repair.h"
#include "uvcore/flatten/lscm.h"
#include "uvcore/flatten/superlu_allocation.h"
#include "uvcore/flatten/trial_stop.h"
#include "uvcore/mesh/geodesics.h"
#include "uvcore/mesh/triangle_list.h"

namespace atlas {
namespace {

using TriangleList = std::vector<uvcore::TriangleRecord>;

bool hasNonManifoldEdge(const uvcore::EdgeTriangleMap& edgeTriangles) {
    for (const auto& entry : edgeTriangles)
        if (entry.second.size() > 2) return true;
    return false;
}

bool isFinite(const mathlib::Vector2& uv) { return std::isfinite(uv.x) && std::isfinite(uv.y); }

bool hasFiniteUv(const uvcore::VertexUvMap& uv, int vertex) {
    auto it = uv.find(vertex);
    return it != uv.end() && isFinite(it->second);
}

void traceAndPickOuter(BoundaryLoopList& loops, BoundaryLoopList::iterator& outer, HoleList& holes,
                       TriangleList& triangles, const uvcore::EdgeTriangleMap& edgeTriangles,
                       const BowTieList& bowTies, const std::vector<uvcore::PointRecord>& points,
                       const std::set<int>& boundaryPoints) {
    loops.clear();
    holes.clear();
    traceBoundaryLoops(loops, triangles, edgeTriangles, bowTies);
    std::printf("l_bound.size() %d\n", int(loops.size()));
    outer = loops.empty() ? loops.end() : selectOuterLoop(loops, points, boundaryPoints);
    for (auto it = loops.begin(); it != loops.end(); ++it)
        if (it != outer) holes.push_back(it);
}

// Removes the triangles of exactly zero 3D area, keeping them aside in `removed`. Returns true
// when any was removed.
bool eraseZeroAreaTriangles(TriangleList& triangles, TriangleList& removed,
                            const std::vector<uvcore::PointRecord>& points) {
    size_t out = 0;
    for (size_t i = 0; i < triangles.size(); ++i) {
        const int* v = triangles[i].vertices;
        if (mathlib::triangleArea(nullptr, points[v[0]].position, points[v[1]].position, points[v[2]].position) ==
            0.0) {
            std::printf("erase 0 area tri\n");
            removed.push_back(triangles[i]);
            continue;
        }
        triangles[out++] = triangles[i];
    }
    triangles.resize(out);
    return !removed.empty();
}

// A vertex used only by removed zero-area triangles gets no UV from the flatteners. Each such
// triangle is a collinear (or coincident) triple, so the vertex is placed on the UV segment of
// the two others at the parameter of its 3D position along their 3D segment.
void placeOrphanedVertices(uvcore::VertexUvMap& uv, const TriangleList& removed,
                           const std::vector<uvcore::PointRecord>& points) {
    bool progress = true;
    while (progress) {
        progress = false;
        for (const uvcore::TriangleRecord& t : removed)
            for (int c = 0; c < 3; ++c) {
                const int v = t.vertices[c], a = t.vertices[(c + 1) % 3], b = t.vertices[(c + 2) % 3];
                if (hasFiniteUv(uv, v) || !hasFiniteUv(uv, a) || !hasFiniteUv(uv, b)) continue;
                const mathlib::Vector3 ab = points[b].position - points[a].position;
                const double len2 = mathlib::lengthSquared(ab);
                double s = len2 > 0.0 ? mathlib::dot(points[v].position - points[a].position, ab) / len2 : 0.5;
                if (!std::isfinite(s)) s = 0.5;
                uv[v] = uv[a] + (uv[b] - uv[a]) * s;
                progress = true;
            }
    }
}

// Adds the time since the last mark to one stage of the timings, when they are asked for.
class StageClock {
public:
    explicit StageClock(ChartFlattenTimings* timings) : timings_(timings), last_(std::chrono::steady_clock::now()) {}
    void mark(double ChartFlattenTimings::*stage) {
        if (!timings_) return;
        const auto now = std::chrono::steady_clock::now();
        timings_->*stage += std::chrono::duration<double>(now - last_).count();
        last_ = now;
    }

private:
    ChartFlattenTimings* timings_;
    std::chrono::steady_clock::time_point last_;
};

bool everyVertexHasFiniteUv(const uvcore::VertexUvMap& uv, const TriangleList& triangles) {
    return uvcore::everyCornerHasFiniteUv(uv, triangles);
}

// ABF++ when it is asked for and no bow-tie is left, else least-squares conformal maps, on a chart
// whose loops are traced and outer loop picked.
bool flattenPrepared(uvcore::VertexUvMap& uv, TriangleList& triangles, uvcore::VertexTriangleMap& vertexTriangles,
                     uvcore::EdgeTriangleMap& edgeTriangles, TriangleList& searchTriangles,
                     uvcore::VertexAdjacency& adjacency, uvcore::EdgeTriangleMap& searchEdgeTriangles,
                     const std::vector<uvcore::PointRecord>& points, const uvcore::VertexSet& boundary,
                     const BoundaryLoopList& loops, BoundaryLoopList::iterator outer, const BowTieList& bowTies,
                     int makeFast) {
    // The flatteners take the loops as arrays; the holes are every loop but the outer one, in
    // loop order.
    const std::vector<std::vector<int>> loopArrays(loops.begin(), loops.end());
    const std::vector<int>* outerArray = nullptr;
    std::vector<const std::vector<int>*> holeArrays;
    size_t index = 0;
    for (auto it = loops.begin(); it != loops.end(); ++it, ++index) {
        if (it == outer)
            outerArray = &loopArrays[index];
        else
            holeArrays.push_back(&loopArrays[index]);
    }
    // ABF++ and its conformal restart, or the conformal fallback, search pins on one chart.
    const uvcore::FarthestPairScope pinSearch(points, searchTriangles, adjacency, searchEdgeTriangles);
    bool flattened = false;
    if (makeFast == 0 && bowTies.empty())
        flattened = uvcore::flattenChartWithAbf(uv, points, triangles, vertexTriangles, edgeTriangles, boundary,
                                                loopArrays, outerArray, holeArrays, searchTriangles, adjacency,
                                                searchEdgeTriangles);
    if (flattened) return true;
    if (uvcore::trialStopped()) return false;  // a trial that gave up has no fallback
    std::printf("abf skipped\n");
    return uvcore::flattenChartWithLscm(uv, points, triangles, &vertexTriangles, &edgeTriangles, searchTriangles,
                                        adjacency, searchEdgeTriangles, loopArrays);
}

// One piece of a chart split by erasing its zero-area triangles, flattened on its own as a chart of
// triangles only (its own list serving as the second list).
bool flattenPiece(uvcore::VertexUvMap& uv, TriangleList& piece, const std::vector<uvcore::PointRecord>& points,
                  const std::set<int>& boundaryPoints, int makeFast) {
    uvcore::VertexTriangleMap vertexTriangles;
    uvcore::EdgeTriangleMap edgeTriangles;
    uvcore::buildTriangleIncidence(vertexTriangles, edgeTriangles, piece);
    uvcore::VertexAdjacency adjacency;
    uvcore::buildAdjacencyFromEdgeMap(adjacency, edgeTriangles);
    uvcore::VertexSet boundary;
    uvcore::collectBoundaryVertices(boundary, edgeTriangles);
    if (boundary.empty()) return false;
    BowTieList bowTies;
    collectBowTieVertices(bowTies, piece, vertexTriangles, edgeTriangles, boundary);
    BoundaryLoopList loops;
    BoundaryLoopList::iterator outer;
    HoleList holes;
    traceAndPickOuter(loops, outer, holes, piece, edgeTriangles, bowTies, points, boundaryPoints);
    if (outer == loops.end()) return false;
    return flattenPrepared(uv, piece, vertexTriangles, edgeTriangles, piece, adjacency, edgeTriangles, points,
                           boundary, loops, outer, bowTies, makeFast);
}

// Fold-overs; then every vertex, also those only removed triangles used, needs a UV.
bool repairAndCheck(uvcore::VertexUvMap& uv, const TriangleList& triangles, const TriangleList& removed,
                    const std::vector<uvcore::PointRecord>& points, StageClock& clock) {
    uvcore::repairFoldOvers(uv, points, triangles);
    placeOrphanedVertices(uv, removed, points);
    const bool finite = everyVertexHasFiniteUv(uv, triangles) && everyVertexHasFiniteUv(uv, removed);
    clock.mark(&ChartFlattenTimings::foldRepairSeconds);
    return finite;
}

}  // namespace

bool flattenChart(uvcore::VertexUvMap& uv, std::vector<uvcore::TriangleRecord>& triangles,
                  uvcore::VertexTriangleMap& vertexTriangles, uvcore::EdgeTriangleMap& edgeTriangles,
                  std::vector<uvcore::TriangleRecord>& searchTriangles, uvcore::VertexAdjacency& adjacency,
                  uvcore::EdgeTriangleMap& searchEdgeTriangles, const std::vector<uvcore::PointRecord>& points,
                  const std::set<int>& boundaryPoints, int fillHole, int makeFast, double approximation,
                  double boundaryPreservationWeight, double normScale, int relaxationIteration,
                  ChartFlattenTimings* timings) {
    StageClock clock(timings);
    // Boundary.
    uvcore::VertexSet boundary;
    uvcore::collectBoundaryVertices(boundary, edgeTriangles);
    if (boundary.empty()) {
        mathlib::diagnosticPrintf("s_bound empty\n");
        return false;
    }

    // Bow-ties and their gaps.
    BowTieList bowTies;
    collectBowTieVertices(bowTies, triangles, vertexTriangles, edgeTriangles, boundary);
    std::printf("v_butterfly.size() %d\n", int(bowTies.size()));
    const size_t triangleCount = triangles.size();
    closeBowTieGaps(bowTies, triangles, vertexTriangles, edgeTriangles, searchTriangles, adjacency,
                    searchEdgeTriangles, points);
    if (triangles.size() != triangleCount) {
        boundary.clear();
        uvcore::collectBoundaryVertices(boundary, edgeTriangles);
    }

    // Non-manifold edges.
    if (hasNonManifoldEdge(edgeTriangles)) return false;

    // Loops and the outer loop.
    BoundaryLoopList loops;
    BoundaryLoopList::iterator outer;
    HoleList holes;
    traceAndPickOuter(loops, outer, holes, triangles, edgeTriangles, bowTies, points, boundaryPoints);
    if (outer == loops.end()) return false;

    // Approximation path. When it cannot give every vertex a finite UV (for instance the
    // collapses closed the last boundary loop of the coarse chart), the chart is flattened directly.
    if (approximation != 0.0) {
        clock.mark(&ChartFlattenTimings::repairSeconds);
        const std::set<int> outerVertices(outer->begin(), outer->end());
        const bool done =
            flattenChartProgressively(uv, points, triangles, adjacency, bowTies, outerVertices, fillHole, makeFast,
                                      normScale, approximation, boundaryPreservationWeight, relaxationIteration) &&
            everyVertexHasFiniteUv(uv, triangles);
        clock.mark(&ChartFlattenTimings::flattenSeconds);
        if (done) {
            uvcore::repairFoldOvers(uv, points, triangles);
            const bool finite = everyVertexHasFiniteUv(uv, triangles);
            clock.mark(&ChartFlattenTimings::foldRepairSeconds);
            return finite;
        }
        std::printf("progressive flattening failed, flattening directly\n");
        uv.clear();
    }

    // Holes.
    if (fillHole != 0) {
        // Each fill is measured by a conformal solve: they take back the work arrays the one before
        // freed, whose dense area comes back known to hold zeros. Freed before the flattening, so
        // that none is held through it.
        uvcore::SuperluBlockCache solverBlocks;
        const uvcore::SuperluBlockCache::Bind bindBlocks(solverBlocks);
        fillHoles(triangles, vertexTriangles, edgeTriangles, boundary, loops, searchTriangles, adjacency,
                  searchEdgeTriangles, holes, points, bowTies);
    }

    // Zero-area triangles. Erasing them may split the chart into pieces that share no vertex:
    // each is then flattened on its own and the layouts are joined where the erased triangles
    // held them together.
    TriangleList removed;
    if (eraseZeroAreaTriangles(triangles, removed, points)) {
        vertexTriangles.clear();
        edgeTriangles.clear();
        uvcore::buildTriangleIncidence(vertexTriangles, edgeTriangles, triangles);
        if (&searchTriangles != &triangles) searchTriangles = triangles;
        if (&searchEdgeTriangles != &edgeTriangles) searchEdgeTriangles = edgeTriangles;
        adjacency.clear();
        uvcore::buildAdjacencyFromEdgeMap(adjacency, edgeTriangles);
        std::vector<TriangleList> pieces = splitIntoPieces(triangles);
        if (pieces.size() > 1) {
            clock.mark(&ChartFlattenTimings::repairSeconds);
            std::vector<uvcore::VertexUvMap> pieceUvs(pieces.size());
            for (size_t p = 0; p < pieces.size(); ++p)
                if (!flattenPiece(pieceUvs[p], pieces[p], points, boundaryPoints, makeFast)) return false;
            joinPieceLayouts(uv, pieceUvs, pieces, removed, points);
            clock.mark(&ChartFlattenTimings::flattenSeconds);
            return repairAndCheck(uv, triangles, removed, points, clock);
        }
        boundary.clear();
        uvcore::collectBoundaryVertices(boundary, edgeTriangles);
        if (boundary.empty()) return false;
        bowTies.clear();
        collectBowTieVertices(bowTies, triangles, vertexTriangles, edgeTriangles, boundary);
        traceAndPickOuter(loops, outer, holes, triangles, edgeTriangles, bowTies, points, boundaryPoints);
        if (outer == loops.end()) return false;
    }

    clock.mark(&ChartFlattenTimings::repairSeconds);
    if (!flattenPrepared(uv, triangles, vertexTriangles, edgeTriangles, searchTriangles, adjacency,
                         searchEdgeTriangles, points, boundary, loops, outer, bowTies, makeFast))
        return false;
    clock.mark(&ChartFlattenTimings::flattenSeconds);
    return repairAndCheck(uv, triangles, removed, points, clock);
}

BoundaryLoopList::iterator selectOuterLoop(BoundaryLoopList& loops, const std::vector<uvcore::PointRecord>& points,
                                           const std::set<int>& boundaryPoints) {
    if (boundaryPoints.empty()) {
        auto best = loops.begin();
        double bestPerimeter = -1.0;
        for (auto it = loops.begin(); it != loops.end(); ++it) {
            double perimeter = 0.0;
            const BoundaryLoop& loop = *it;
            for (size_t i = 0; i < loop.size(); ++i)
                perimeter += mathlib::length(points[loop[(i + 1) % loop.size()]].position - points[loop[i]].position);
            if (perimeter > bestPerimeter) {
                bestPerimeter = perimeter;
                best = it;
            }
        }
        return best;
    }
    for (auto it = loops.begin(); it != loops.end(); ++it)
        for (int v : *it)
            if (boundaryPoints.count(v)) return it;
    return loops.begin();
}

}  // namespace atlas
