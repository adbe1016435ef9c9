/*
 * Fills chart holes with new triangles. fillHoles walks the hole list, skips holes that touch a
 * bow-tie vertex, and asks fillHole for a complete fill. It enters that fill through
 * insertChartTriangles and then drops the hole's loop, hole entry and finished boundary vertices.
 * fillHole builds an advancing-front candidate and a split candidate, smooths the split, and
 * improves both by edge flips. A complete candidate beats an incomplete one; between two complete
 * ones, measureFillEnergy picks the one whose pinned conformal map over the fill and its ring of
 * chart triangles has the lower distortion. insertChartTriangles keeps the triangle lists, vertex
 * and edge maps and adjacency in step for later calls.
 */
#include "uvcore/atlas/hole_fill.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "mathlib/geometry.h"
#include "uvcore/atlas/hole_split_fill.h"
#include "uvcore/flatten/distortion.h"
#include "uvcore/flatten/lscm.h"
#include "uvcore/mesh/geodesics.h"
#include "uvcore/mesh/triangle_list.h"

namespace atlas {
namespace {

// True when any loop vertex is in the set; an empty set answers false without walking the loop.
bool loopTouchesVertexSet(const std::set<int>& vertices, const std::vector<int>& loop) {
    if (vertices.empty()) return false;
    for (int v : loop)
        if (vertices.count(v)) return true;
    return false;
}

// True while some edge of the vertex still has a single triangle.
bool stillOnBoundary(const std::vector<uvcore::TriangleRecord>& triangles,
                     const uvcore::VertexTriangleMap& vertexTriangles,
                     const uvcore::EdgeTriangleMap& edgeTriangles, int vertex) {
    // A vertex with no triangles in the map counts as off the boundary.
    auto found = vertexTriangles.find(vertex);
    if (found == vertexTriangles.end()) return false;
    for (int t : found->second) {
        const int* v = triangles[t].vertices;
        int c = cornerIndex(triangles[t], vertex);
        // The two chart edges at the vertex in this triangle run to its next and previous corners.
        for (int other : {v[(c + 1) % 3], v[(c + 2) % 3]}) {
            auto edge = edgeTriangles.find(uvcore::EdgeKey(vertex, other));
            // An edge with exactly one triangle is a boundary edge; an edge absent from the map is
            // not counted.
            if (edge != edgeTriangles.end() && edge->second.size() == 1) return true;
        }
    }
    return false;
}

}  // namespace

bool isInteriorEdge(const uvcore::EdgeTriangleMap& edgeTriangles, int a, int b) {
    // An edge missing from the map is not interior; one triangle makes it a boundary edge.
    auto it = edgeTriangles.find(uvcore::EdgeKey(a, b));
    return it != edgeTriangles.end() && it->second.size() >= 2;
}

void fillHoles(std::vector<uvcore::TriangleRecord>& triangles, uvcore::VertexTriangleMap& vertexTriangles,
               uvcore::EdgeTriangleMap& edgeTriangles, std::set<int>& boundaryVertices,
               BoundaryLoopList& loops, std::vector<uvcore::TriangleRecord>& searchTriangles,
               uvcore::VertexAdjacency& adjacency, uvcore::EdgeTriangleMap& searchEdgeTriangles,
               HoleList& holes, const std::vector<uvcore::PointRecord>& points, const BowTieList& bowTies) {
    // Built once before the loop, so triangles added while filling do not change which holes are
    // skipped.
    const std::set<int> bowTieVertices = collectBowTieVertexSet(bowTies);
    for (auto hole = holes.begin(); hole != holes.end();) {
        const BoundaryLoop& loop = **hole;
        // fillHole takes the loop reversed and turns it back itself.
        std::vector<int> reversed(loop.rbegin(), loop.rend());
        if (loopTouchesVertexSet(bowTieVertices, reversed)) {
            ++hole;
            continue;
        }
        std::vector<uvcore::TriangleRecord> fill;
        // A hole that no candidate closes completely stays open: its loop, its hole entry and
        // its boundary vertices stay, so the flatteners still treat it as a hole.
        if (!fillHole(fill, triangles, points, vertexTriangles, edgeTriangles, reversed)) {
            ++hole;
            continue;
        }
        // Entering the fill first is what lets stillOnBoundary see the hole's edges gain their
        // second triangle.
        insertChartTriangles(triangles, vertexTriangles, edgeTriangles, searchTriangles, adjacency,
                             searchEdgeTriangles, fill);
        // A loop vertex that also lies on another loop keeps its place in the boundary set.
        for (int v : loop)
            if (!stillOnBoundary(triangles, vertexTriangles, edgeTriangles, v)) boundaryVertices.erase(v);
        // The loop that `loop` refers to is gone after this call, so the boundary update above has
        // to run first.
        loops.erase(*hole);
        // erase returns the next hole, so this branch does not advance the iterator.
        hole = holes.erase(hole);
    }
}

bool fillHole(std::vector<uvcore::TriangleRecord>& fill, std::vector<uvcore::TriangleRecord>& triangles,
              const std::vector<uvcore::PointRecord>& points, const uvcore::VertexTriangleMap& vertexTriangles,
              const uvcore::EdgeTriangleMap& edgeTriangles, const std::vector<int>& reversedLoop) {
    const std::vector<int> loop(reversedLoop.rbegin(), reversedLoop.rend());
    // A loop of n vertices closes with n - 2 triangles, for example 5 vertices need 3; loops under
    // 3 vertices expect 0.
    const size_t expected = reversedLoop.size() >= 3 ? reversedLoop.size() - 2 : 0;

    std::vector<uvcore::TriangleRecord> front;
    bool frontComplete = fillHoleByAdvancingFront(front, points, triangles, edgeTriangles, reversedLoop);
    // A candidate counts as complete only with exactly the expected triangle count.
    frontComplete = frontComplete && front.size() == expected;
    flipFillEdges(front, points, edgeTriangles);

    std::vector<uvcore::TriangleRecord> split;
    bool splitComplete = fillHoleBySplitting(split, points, edgeTriangles, reversedLoop);
    splitComplete = splitComplete && split.size() == expected;
    {
        // The split fill is appended to the chart for a while, so smoothFillNormals sees the chart
        // and the fill together, with the fill starting at index first.
        const size_t first = triangles.size();
        triangles.insert(triangles.end(), split.begin(), split.end());
        try {
            smoothFillNormals(triangles, int(first), points, vertexTriangles, loop);
        } catch (...) {
            // On an exception the chart is trimmed back before rethrowing, so it never keeps the
            // temporary triangles.
            triangles.resize(first);
            throw;
        }
        // The smoothed triangles are copied back into split, and the chart returns to its old
        // size.
        std::copy(triangles.begin() + long(first), triangles.end(), split.begin());
        triangles.resize(first);
    }
    flipFillEdges(split, points, edgeTriangles);

    if (!frontComplete && !splitComplete) return false;
    // Exactly one candidate is complete, so it wins without measuring energy.
    if (frontComplete != splitComplete) {
        fill = frontComplete ? std::move(front) : std::move(split);
        return true;
    }
    // A NaN energy (a degenerate conformal map) ranks last, so it never beats a measured one.
    auto rank = [](double energy) { return std::isnan(energy) ? std::numeric_limits<double>::infinity() : energy; };
    const double frontEnergy = rank(measureFillEnergy(points, triangles, vertexTriangles, loop, front));
    const double splitEnergy = rank(measureFillEnergy(points, triangles, vertexTriangles, loop, split));
    // The comparison is strict, so equal energies, including two infinite ones, keep the advancing
    // front.
    fill = splitEnergy < frontEnergy ? std::move(split) : std::move(front);
    return true;
}

double measureFillEnergy(const std::vector<uvcore::PointRecord>& points,
                         const std::vector<uvcore::TriangleRecord>& triangles,
                         const uvcore::VertexTriangleMap& vertexTriangles,
                         const std::vector<int>& loop, const std::vector<uvcore::TriangleRecord>& fill) {
    // The ring: chart triangles with a corner on the loop, in chart order, each once.
    std::vector<int> ring;
    // Chart triangles at loop vertices are gathered, then sorted and deduplicated, because a
    // triangle with two loop corners is listed twice.
    for (int v : loop) {
        auto found = vertexTriangles.find(v);
        if (found != vertexTriangles.end()) ring.insert(ring.end(), found->second.begin(), found->second.end());
    }
    std::sort(ring.begin(), ring.end());
    ring.erase(std::unique(ring.begin(), ring.end()), ring.end());
    std::vector<uvcore::TriangleRecord> patch;
    patch.reserve(fill.size() + ring.size());
    auto keep = [&](const uvcore::TriangleRecord& t) {
        // Triangles of zero area stay out of the patch.
        if (mathlib::triangleArea(nullptr, points[t.vertices[0]].position, points[t.vertices[1]].position,
                                  points[t.vertices[2]].position) != 0.0)
            patch.push_back(t);
    };
    for (const auto& t : fill) keep(t);
    for (int t : ring) keep(triangles[t]);
    // An empty patch measures 0.
    if (patch.empty()) return 0.0;

    // The pin search's graph straight from the patch: the patch is measured once, and building its
    // adjacency and edge maps first cost about as much as its pin search.
    std::vector<int> boundary;
    // The graph constructor fills `boundary` with the patch's border vertices.
    uvcore::GeodesicGraph graph(points, patch, &boundary);
    uvcore::VertexPair pins;
    // A patch without a border (the fill closed it) pins over all its vertices.
    const double distance = boundary.empty() ? uvcore::findFarthestVertexPair(&pins, graph)
                                             : uvcore::findFarthestVertexPairInSet(&pins, graph, boundary);
    // Without a pin pair the energy is the largest double, so this candidate loses to any finite
    // energy.
    if (pins.first < 0 || pins.second < 0) return std::numeric_limits<double>::max();
    uvcore::VertexUvMap uv;
    // Pinning the far pair at (0,0) and (distance,0) gives the map the patch's geodesic scale.
    uv[pins.first] = mathlib::Vector2(0.0, 0.0);
    uv[pins.second] = mathlib::Vector2(distance, 0.0);
    std::vector<int> vertices(graph.vertexCount());
    for (size_t k = 0; k < vertices.size(); ++k) vertices[k] = graph.vertexAt(k);
    const double area = uvcore::solveLscm(uv, points, patch, nullptr, nullptr, uvcore::ChartVertexKeys(vertices),
                                          {pins.first, pins.second});
    // The UVs are rescaled to the area the solver returned, so the energies of the two candidates
    // compare on the same scale.
    uvcore::rescaleUvToArea(uv, patch, area);
    // A vertex the solver left without a UV makes the map unusable, so it ranks as the largest
    // double.
    for (int v : vertices)
        if (!uv.count(v)) return std::numeric_limits<double>::max();
    std::vector<uvcore::TriangleReference> references;
    uvcore::computeTriangleReferenceData(references, points, patch);
    return uvcore::computeDistortionEnergy(uv, patch, references);
}

void insertChartTriangles(std::vector<uvcore::TriangleRecord>& triangles, uvcore::VertexTriangleMap& vertexTriangles,
                          uvcore::EdgeTriangleMap& edgeTriangles,
                          std::vector<uvcore::TriangleRecord>& searchTriangles,
                          uvcore::VertexAdjacency& adjacency, uvcore::EdgeTriangleMap& searchEdgeTriangles,
                          const std::vector<uvcore::TriangleRecord>& newTriangles) {
    // When both lists are the same object, each triangle is appended once and i1 and i2 run in
    // step.
    const bool sameList = &searchTriangles == &triangles;
    int i1 = int(triangles.size());
    int i2 = int(searchTriangles.size());
    for (const uvcore::TriangleRecord& t : newTriangles) {
        triangles.push_back(t);
        if (!sameList) searchTriangles.push_back(t);
        // Corner c registers edge c to c+1, so each of the three edges enters the maps once per
        // triangle and each corner enters the vertex map once.
        for (int c = 0; c < 3; ++c) {
            const int x = t.vertices[c], y = t.vertices[(c + 1) % 3];
            uvcore::EdgeKey key(x, y);
            vertexTriangles[x].insert(i1);
            edgeTriangles[key].insert(i1);
            searchEdgeTriangles[key].insert(i2);
            adjacency[x].insert(y);
            adjacency[y].insert(x);
        }
        ++i1;
        ++i2;
    }
}

}  // namespace atlas
