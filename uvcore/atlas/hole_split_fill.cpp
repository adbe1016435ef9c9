#include "uvcore/atlas/hole_split_fill.h"

#include <algorithm>
#include <cmath>
#include <limits>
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
        auto consider = [&](int i, int j) {
            if (j == (i + 1) % n || i == (j + 1) % n) return;
            if (polygon[i] == polygon[j] || isInteriorEdge(edgeTriangles, polygon[i], polygon[j])) return;
            const double d = mathlib::length(points[polygon[j]].position - points[polygon[i]].position);
            if (d < best) {
                best = d;
                bestI = i;
                bestJ = j;
            }
        };
        for (int s = 0; s < n; ++s) {
            const int i = order[s];
            for (int r = s + 1; r < n && !(coordinate(order[r]) - coordinate(i) > best); ++r) consider(i, order[r]);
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

double worstNormalDisagreement(const std::vector<uvcore::PointRecord>& points,
                               const std::vector<uvcore::TriangleRecord>& triangles,
                               const std::vector<int>& fillTriangles, const int* chartBegin, const int* chartEnd,
                               const std::map<int, mathlib::Vector3>& referenceNormals,
                               std::vector<mathlib::Vector3>& normals) {
    double worst = -std::numeric_limits<double>::max();
    normals.clear();
    for (int f : fillTriangles) normals.push_back(fill_detail::triangleRecordNormal(points, triangles[f]));
    for (const int* c = chartBegin; c != chartEnd; ++c) {
        auto ref = referenceNormals.find(*c);
        if (ref == referenceNormals.end()) continue;
        for (const mathlib::Vector3& n : normals) worst = std::max(worst, -mathlib::dot(ref->second, n));
    }
    for (size_t a = 0; a < normals.size(); ++a)
        for (size_t b = a + 1; b < normals.size(); ++b) worst = std::max(worst, -mathlib::dot(normals[a], normals[b]));
    return worst;
}

using collapse_detail::eraseSorted;
using collapse_detail::insertSorted;

void smoothFillNormals(std::vector<uvcore::TriangleRecord>& triangles, int firstFill,
                       const std::vector<uvcore::PointRecord>& points,
                       const uvcore::VertexTriangleMap& vertexTriangles, const std::vector<int>& loop) {
    // Per fill vertex, its fill triangles as a sorted list; a flip step works on copies of four of
    // them held in buffers that live through the whole pass.
    std::map<int, std::vector<int>> localVertices;
    uvcore::EdgeTriangleMap localEdges;
    for (int t = firstFill; t < int(triangles.size()); ++t) {
        for (int c = 0; c < 3; ++c) insertSorted(localVertices[triangles[t].vertices[c]], t);
        fill_detail::addTriangleEdges(localEdges, triangles[t], t);
    }
    std::set<uvcore::EdgeKey> queue;
    for (const auto& [key, tris] : localEdges)
        if (tris.size() == 2) queue.insert(key);

    std::map<int, mathlib::Vector3> referenceNormals;
    for (int v : loop) {
        auto found = vertexTriangles.find(v);
        if (found == vertexTriangles.end()) continue;
        for (int t : found->second) referenceNormals[t] = fill_detail::triangleRecordNormal(points, triangles[t]);
    }
    // The chart's triangles around a vertex (sorted, as the map keeps them); none off the chart.
    auto chartRange = [&](int v) -> std::pair<const int*, const int*> {
        auto found = vertexTriangles.find(v);
        if (found == vertexTriangles.end()) return {nullptr, nullptr};
        return {found->second.begin(), found->second.end()};
    };

    std::vector<int> sets[4], changed[4];
    std::vector<mathlib::Vector3> normals;
    auto disagreement = [&](const std::vector<int>& fill, int v) {
        const std::pair<const int*, const int*> chart = chartRange(v);
        return worstNormalDisagreement(points, triangles, fill, chart.first, chart.second, referenceNormals,
                                       normals);
    };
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

        double before = -std::numeric_limits<double>::max();
        for (int k = 0; k < 4; ++k) {
            auto local = localVertices.find(quad[k]);
            if (local == localVertices.end())
                sets[k].clear();
            else
                sets[k] = local->second;
            before = std::max(before, disagreement(sets[k], quad[k]));
        }
        const uvcore::TriangleRecord old1 = triangles[t1], old2 = triangles[t2];
        triangles[t1].vertices[(c1 + 2) % 3] = o2;
        triangles[t2].vertices[(c2 + 2) % 3] = o1;
        for (int k = 0; k < 4; ++k) changed[k] = sets[k];
        insertSorted(changed[0], t2);
        insertSorted(changed[1], t1);
        eraseSorted(changed[2], t1);
        eraseSorted(changed[3], t2);
        double after = -std::numeric_limits<double>::max();
        for (int k = 0; k < 4; ++k) after = std::max(after, disagreement(changed[k], quad[k]));
        if (!(after < before)) {
            triangles[t1] = old1;
            triangles[t2] = old2;
            continue;
        }
        for (int k = 0; k < 4; ++k) localVertices[quad[k]] = changed[k];
        fill_detail::removeTriangleEdges(localEdges, old1, t1);
        fill_detail::removeTriangleEdges(localEdges, old2, t2);
        fill_detail::addTriangleEdges(localEdges, triangles[t1], t1);
        fill_detail::addTriangleEdges(localEdges, triangles[t2], t2);
        for (int k = 0; k < 4; ++k)
            for (int t : localVertices[quad[k]])
                for (int c = 0; c < 3; ++c) {
                    uvcore::EdgeKey key(triangles[t].vertices[c], triangles[t].vertices[(c + 1) % 3]);
                    auto edge = localEdges.find(key);
                    if (edge != localEdges.end() && edge->second.size() == 2) queue.insert(key);
                }
        queue.erase(uvcore::EdgeKey(o1, o2));
    }
}

}  // namespace atlas
