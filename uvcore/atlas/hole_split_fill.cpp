#include "uvcore/atlas/hole_split_fill.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <set>

#include "mathlib/geometry.h"
#include "uvcore/atlas/collapse_internal.h"
#include "uvcore/atlas/hole_fill.h"
#include "uvcore/atlas/hole_fill_internal.h"

namespace atlas {
namespace {

// Axis (0, 1, 2) with the largest variance of the polygon's vertex positions; first of equals.
int dominantAxis(const std::vector<uvcore::PointRecord>& points, const std::vector<int>& polygon) {
    const double n = double(polygon.size());
    double mean[3] = {0, 0, 0}, square[3] = {0, 0, 0};
    for (int v : polygon) {
        const mathlib::Vector3& p = points[v].position;
        for (int k = 0; k < 3; ++k) {
            mean[k] += p[k];
            square[k] += p[k] * p[k];
        }
    }
    int best = 0;
    double bestValue = 0.0;
    for (int k = 0; k < 3; ++k) {
        const double c = mean[k] / n;
        const double value = square[k] / n - c * c;
        if (k == 0 || value > bestValue) {
            best = k;
            bestValue = value;
        }
    }
    return best;
}

}  // namespace

bool fillHoleBySplitting(std::vector<uvcore::TriangleRecord>& fill, const std::vector<uvcore::PointRecord>& points,
                         const uvcore::EdgeTriangleMap& edgeTriangles, const std::vector<int>& reversedLoop) {
    if (reversedLoop.size() < 3) return false;
    bool complete = true;
    std::vector<std::vector<int>> stack{reversedLoop};
    std::vector<int> order;
    while (!stack.empty()) {
        std::vector<int> polygon = std::move(stack.back());
        stack.pop_back();
        const int n = int(polygon.size());
        if (n < 4) {
            uvcore::TriangleRecord t;
            t.vertices[0] = polygon[0];
            t.vertices[1] = polygon[1];
            t.vertices[2] = polygon[2];
            fill.push_back(t);
            continue;
        }
        const int axis = dominantAxis(points, polygon);
        auto coordinate = [&](int i) { return points[polygon[i]].position[axis]; };
        order.resize(n);
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(), [&](int a, int b) { return coordinate(a) < coordinate(b); });

        double best = std::numeric_limits<double>::max();
        int bestI = -1, bestJ = -1;
        // The edge lookup only for a diagonal that would be the shortest so far.
        auto consider = [&](int i, int j) {
            if (j == (i + 1) % n || i == (j + 1) % n) return;
            if (polygon[i] == polygon[j]) return;
            const double d = mathlib::length(points[polygon[j]].position - points[polygon[i]].position);
            if (d < best && !isInteriorEdge(edgeTriangles, polygon[i], polygon[j])) {
                best = d;
                bestI = i;
                bestJ = j;
            }
        };
        // With finite coordinates the walk back from a vertex only meets pairs the walk forward
        // from the other end already measured against a best no smaller than now, so it never
        // changes the choice; it is walked only when some coordinate is not finite.
        bool finite = true;
        for (int k = 0; k < n && finite; ++k) finite = std::isfinite(coordinate(k));
        for (int s = 0; s < n; ++s) {
            const int i = order[s];
            for (int r = s + 1; r < n && !(coordinate(order[r]) - coordinate(i) > best); ++r) consider(i, order[r]);
            if (finite) continue;
            for (int r = s - 1; r >= 0 && !(coordinate(i) - coordinate(order[r]) > best); --r) consider(i, order[r]);
        }
        // No admissible diagonal (every one is an interior chart edge): this part of the hole
        // cannot be closed without a third triangle on some edge, so it yields nothing and the
        // fill is reported incomplete.
        if (bestI < 0) {
            complete = false;
            continue;
        }
        std::vector<int> q1, q2;
        for (int k = bestJ;; k = (k + 1) % n) {
            q1.push_back(polygon[k]);
            if (k == (bestI + n - 1) % n) break;
        }
        q1.insert(q1.begin(), polygon[bestI]);
        for (int k = bestI;; k = (k + 1) % n) {
            q2.push_back(polygon[k]);
            if (k == (bestJ + n - 1) % n) break;
        }
        q2.insert(q2.begin(), polygon[bestJ]);
        stack.push_back(std::move(q1));
        stack.push_back(std::move(q2));
    }
    return complete;
}

double worstNormalDisagreement(const int* fillBegin, const int* fillEnd, const mathlib::Vector3* fillNormals,
                               int firstFill, const mathlib::Vector3* chartBegin, const mathlib::Vector3* chartEnd) {
    double worst = -std::numeric_limits<double>::max();
    for (const mathlib::Vector3* c = chartBegin; c != chartEnd; ++c)
        for (const int* f = fillBegin; f != fillEnd; ++f)
            worst = std::max(worst, -mathlib::dot(*c, fillNormals[*f - firstFill]));
    for (const int* a = fillBegin; a != fillEnd; ++a)
        for (const int* b = a + 1; b != fillEnd; ++b)
            worst = std::max(worst, -mathlib::dot(fillNormals[*a - firstFill], fillNormals[*b - firstFill]));
    return worst;
}

using collapse_detail::eraseSorted;
using collapse_detail::insertSorted;

namespace {

// One fill vertex during the flip pass: its fill triangles (sorted), the normals of its chart
// triangles that touch the hole, and its worst disagreement while `known`.
struct FillVertex {
    std::vector<int> fill;
    std::vector<mathlib::Vector3> chartNormals;
    double worst = 0.0;
    bool known = false;
};

}  // namespace

void smoothFillNormals(std::vector<uvcore::TriangleRecord>& triangles, int firstFill,
                       const std::vector<uvcore::PointRecord>& points,
                       const uvcore::VertexTriangleMap& vertexTriangles, const std::vector<int>& loop) {
    // The reference normals: those of the chart's triangles around the loop (ascending), taken once.
    std::vector<int> reference;
    for (int v : loop) {
        auto found = vertexTriangles.find(v);
        if (found != vertexTriangles.end()) reference.insert(reference.end(), found->second.begin(), found->second.end());
    }
    std::sort(reference.begin(), reference.end());
    reference.erase(std::unique(reference.begin(), reference.end()), reference.end());
    std::vector<mathlib::Vector3> referenceNormals(reference.size());
    for (size_t i = 0; i < reference.size(); ++i)
        referenceNormals[i] = fill_detail::triangleRecordNormal(points, triangles[reference[i]]);
    std::map<int, FillVertex> vertices;
    // A vertex's entry, made with the reference normals of its chart triangles in the map's order.
    auto stateOf = [&](int v) -> FillVertex& {
        auto [entry, added] = vertices.try_emplace(v);
        if (added) {
            auto found = vertexTriangles.find(v);
            if (found != vertexTriangles.end())
                for (int t : found->second) {
                    auto at = std::lower_bound(reference.begin(), reference.end(), t);
                    if (at != reference.end() && *at == t)
                        entry->second.chartNormals.push_back(referenceNormals[size_t(at - reference.begin())]);
                }
        }
        return entry->second;
    };
    // The normal of every fill triangle t at t - firstFill, following its flips.
    std::vector<mathlib::Vector3> normals(triangles.size() - size_t(firstFill));
    auto normalOf = [&](int t) -> mathlib::Vector3& { return normals[size_t(t - firstFill)]; };
    uvcore::EdgeTriangleMap localEdges;
    for (int t = firstFill; t < int(triangles.size()); ++t) {
        normalOf(t) = fill_detail::triangleRecordNormal(points, triangles[t]);
        for (int c = 0; c < 3; ++c) insertSorted(stateOf(triangles[t].vertices[c]).fill, t);
        fill_detail::addTriangleEdges(localEdges, triangles[t], t);
    }
    std::set<uvcore::EdgeKey> queue;
    for (const auto& [key, tris] : localEdges)
        if (tris.size() == 2) queue.insert(key);

    auto disagreement = [&](const std::vector<int>& fill, const FillVertex& state) {
        return worstNormalDisagreement(fill.data(), fill.data() + fill.size(), normals.data(), firstFill,
                                       state.chartNormals.data(), state.chartNormals.data() + state.chartNormals.size());
    };
    // A vertex keeps its worst value until a flip changes its fan. Only the flip's two triangles
    // change their normals, and a vertex lists a fill triangle only while it is one of its corners
    // (a list gains a triangle at a corner it takes; a corner a flip replaces, x1 or x2, drops it,
    // and their lists are written after o1's and o2's, so the drop holds where two are one
    // vertex), so every list holding either triangle belongs to one of the flip's four vertices,
    // also when triangles have a repeated corner.
    std::vector<int> changed[4];
    double afterOf[4];
    while (!queue.empty()) {
        const uvcore::EdgeKey e = *queue.begin();
        queue.erase(queue.begin());
        auto found = localEdges.find(e);
        if (found == localEdges.end() || found->second.size() != 2) continue;
        const int t1 = found->second[0], t2 = found->second[1];
        const int c1 = fill_detail::oppositeCorner(triangles[t1], e.first, e.second);
        const int c2 = fill_detail::oppositeCorner(triangles[t2], e.first, e.second);
        const int o1 = triangles[t1].vertices[c1], o2 = triangles[t2].vertices[c2];
        const int x1 = triangles[t1].vertices[(c1 + 2) % 3], x2 = triangles[t2].vertices[(c2 + 2) % 3];
        if (o1 == o2 || x1 == x2) continue;
        const int quad[4] = {o1, o2, x1, x2};

        FillVertex* state[4];
        double before = -std::numeric_limits<double>::max();
        for (int k = 0; k < 4; ++k) {
            FillVertex& s = *(state[k] = &stateOf(quad[k]));
            if (!s.known) {
                s.worst = disagreement(s.fill, s);
                s.known = true;
            }
            before = std::max(before, s.worst);
        }
        const uvcore::TriangleRecord old1 = triangles[t1], old2 = triangles[t2];
        const mathlib::Vector3 oldNormal1 = normalOf(t1), oldNormal2 = normalOf(t2);
        triangles[t1].vertices[(c1 + 2) % 3] = o2;
        triangles[t2].vertices[(c2 + 2) % 3] = o1;
        normalOf(t1) = fill_detail::triangleRecordNormal(points, triangles[t1]);
        normalOf(t2) = fill_detail::triangleRecordNormal(points, triangles[t2]);
        for (int k = 0; k < 4; ++k) changed[k] = state[k]->fill;
        insertSorted(changed[0], t2);
        insertSorted(changed[1], t1);
        eraseSorted(changed[2], t1);
        eraseSorted(changed[3], t2);
        double after = -std::numeric_limits<double>::max();
        for (int k = 0; k < 4; ++k) {
            afterOf[k] = disagreement(changed[k], *state[k]);
            after = std::max(after, afterOf[k]);
        }
        if (!(after < before)) {
            triangles[t1] = old1;
            triangles[t2] = old2;
            normalOf(t1) = oldNormal1;
            normalOf(t2) = oldNormal2;
            continue;
        }
        for (int k = 0; k < 4; ++k) {
            FillVertex& s = *state[k];
            s.fill.swap(changed[k]);
            s.worst = afterOf[k];
            s.known = true;
        }
        fill_detail::removeTriangleEdges(localEdges, old1, t1);
        fill_detail::removeTriangleEdges(localEdges, old2, t2);
        fill_detail::addTriangleEdges(localEdges, triangles[t1], t1);
        fill_detail::addTriangleEdges(localEdges, triangles[t2], t2);
        for (int k = 0; k < 4; ++k)
            for (int t : state[k]->fill)
                for (int c = 0; c < 3; ++c) {
                    uvcore::EdgeKey key(triangles[t].vertices[c], triangles[t].vertices[(c + 1) % 3]);
                    auto edge = localEdges.find(key);
                    if (edge != localEdges.end() && edge->second.size() == 2) queue.insert(key);
                }
        queue.erase(uvcore::EdgeKey(o1, o2));
    }
}

}  // namespace atlas
