#include "uvcore/atlas/fan_gaps.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

#include "mathlib/geometry.h"
#include "mathlib/vector2.h"
#include "mathlib/vector3.h"
#include "uvcore/atlas/hole_fill.h"

namespace atlas {
namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;

struct FanSides {
    int ccw;  // counter-clockwise side: corner k+2
    int cw;   // clockwise side: corner k+1
};

// Walks from a side of the fan's first triangle along the fan to its end. A fan that closes
// round the vertex never stops by itself; the walk is bounded by the fan's size and then reports
// that there is no end. `step` maps a triangle's side to its other side in the walk's direction
// (the first triangle of the fan that has it), so a walk is linear in the fan's size.
bool walkToEnd(const std::unordered_map<int, int>& step, int start, size_t fanSize, int& end) {
    int current = start;
    for (size_t taken = 0; taken <= fanSize; ++taken) {
        const auto next = step.find(current);
        if (next == step.end()) {
            end = current;
            return true;
        }
        current = next->second;
    }
    return false;
}

double wrapPositive(double angle) { return angle < 0.0 ? angle + kTwoPi : angle; }

}  // namespace

bool closeFanGaps(std::vector<uvcore::TriangleRecord>& gapTriangles,
                  const std::vector<uvcore::PointRecord>& points,
                  const std::vector<uvcore::TriangleRecord>& triangles,
                  const uvcore::EdgeTriangleMap& edgeTriangles, const VertexFans& fans) {
    using mathlib::Vector2;
    using mathlib::Vector3;
    const int centre = fans.vertex;

    // Mean normal and coplanarity.
    Vector3 sum(0.0, 0.0, 0.0);
    std::vector<Vector3> normals;
    for (const auto& fan : fans.fans)
        for (int t : fan) {
            const int* v = triangles[t].vertices;
            Vector3 n = mathlib::triangleNormal(points[v[0]].position, points[v[1]].position, points[v[2]].position);
            normals.push_back(n);
            sum += n;
        }
    Vector3 meanNormal = sum;
    meanNormal.normalize();
    for (const Vector3& n : normals)
        if (!(mathlib::dot(meanNormal, n) >= 0.001)) return false;  // NaN normals fail too

    // Plane frame.
    Vector3 u = mathlib::normalize(mathlib::anyPerpendicular(meanNormal));
    Vector3 w = mathlib::cross(meanNormal, u);
    const Vector3& c = points[centre].position;
    auto inPlane = [&](int vertex) {
        Vector3 d = points[vertex].position - c;
        return Vector2(mathlib::dot(d, u), mathlib::dot(d, w));
    };

    // Fan ends and angles.
    std::vector<FanInterval> intervals;
    intervals.reserve(fans.fans.size());
    std::vector<FanSides> sides;
    std::unordered_map<int, int> towardsCw, towardsCcw;
    for (const auto& fan : fans.fans) {
        sides.clear();
        for (int t : fan) {
            int k = cornerIndex(triangles[t], centre);
            if (k == 3) return false;
            const int* v = triangles[t].vertices;
            sides.push_back({v[(k + 2) % 3], v[(k + 1) % 3]});
        }
        towardsCw.clear();
        towardsCcw.clear();
        for (const FanSides& s : sides) {
            towardsCw.emplace(s.ccw, s.cw);
            towardsCcw.emplace(s.cw, s.ccw);
        }
        FanInterval interval;
        // A fan closing all the way round has no ends to bridge: the vertex stays a bow-tie.
        if (!walkToEnd(towardsCw, sides[0].cw, sides.size(), interval.cwEnd) ||
            !walkToEnd(towardsCcw, sides[0].ccw, sides.size(), interval.ccwEnd))
            return false;
        Vector2 a = inPlane(interval.cwEnd);
        Vector2 b = inPlane(interval.ccwEnd);
        interval.startAngle = mathlib::atan2Positive(a.y, a.x);
        Vector2 q = b.complexQuotient(a);
        interval.sweep = mathlib::atan2Positive(q.y, q.x);
        intervals.push_back(interval);
    }

    // Overlap test.
    for (size_t i = 0; i < intervals.size(); ++i)
        for (size_t j = i + 1; j < intervals.size(); ++j) {
            if (wrapPositive(intervals[i].startAngle - intervals[j].startAngle) <= intervals[j].sweep) return false;
            if (wrapPositive(intervals[j].startAngle - intervals[i].startAngle) <= intervals[i].sweep) return false;
        }

    // Gaps between consecutive intervals, ordered by closeness to a right angle.
    std::stable_sort(intervals.begin(), intervals.end(),
                     [](const FanInterval& a, const FanInterval& b) { return a.startAngle < b.startAngle; });
    const size_t n = intervals.size();
    const double right = mathlib::degreesToRadians(90.0);
    std::vector<std::pair<double, size_t>> gaps;  // (key, interval index)
    for (size_t i = 0; i < n; ++i) {
        const FanInterval& a = intervals[i];
        const FanInterval& b = intervals[(i + 1) % n];
        double gap = wrapPositive(b.startAngle - (a.startAngle + a.sweep));
        gaps.emplace_back(std::fabs(gap - right), i);
    }
    std::stable_sort(gaps.begin(), gaps.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    // At most n-1 bridging triangles. A bridge whose outer edge is already an interior edge of
    // the chart would give that edge a third triangle and make the chart fail: pass it over.
    const double limit = mathlib::degreesToRadians(89.0);
    for (const auto& [key, i] : gaps) {
        if (!(key <= limit)) continue;
        int from = intervals[i].ccwEnd;
        int to = intervals[(i + 1) % n].cwEnd;
        if (from == to || isInteriorEdge(edgeTriangles, from, to)) continue;
        uvcore::TriangleRecord t;
        t.vertices[0] = centre;
        t.vertices[1] = from;
        t.vertices[2] = to;
        t.sourcePolygon = nullptr;
        gapTriangles.push_back(t);
        if (gapTriangles.size() >= n - 1) break;
    }
    return true;
}

void closeBowTieGaps(BowTieList& bowTies, std::vector<uvcore::TriangleRecord>& triangles,
                     uvcore::VertexTriangleMap& vertexTriangles, uvcore::EdgeTriangleMap& edgeTriangles,
                     std::vector<uvcore::TriangleRecord>& searchTriangles, uvcore::VertexAdjacency& adjacency,
                     uvcore::EdgeTriangleMap& searchEdgeTriangles, const std::vector<uvcore::PointRecord>& points) {
    const size_t before = triangles.size();
    for (size_t i = 0; i < bowTies.size();) {
        VertexFans fresh;
        if (!findVertexFans(fresh, triangles, vertexTriangles, edgeTriangles, bowTies[i].vertex)) {
            bowTies.erase(bowTies.begin() + long(i));
            continue;
        }
        bowTies[i] = fresh;
        std::vector<uvcore::TriangleRecord> gap;
        if (!closeFanGaps(gap, points, triangles, edgeTriangles, fresh)) {
            ++i;
            continue;
        }
        insertChartTriangles(triangles, vertexTriangles, edgeTriangles, searchTriangles, adjacency,
                             searchEdgeTriangles, gap);
        bowTies.erase(bowTies.begin() + long(i));
    }
    if (triangles.size() == before) return;
    for (size_t i = 0; i < bowTies.size();) {
        VertexFans fresh;
        if (findVertexFans(fresh, triangles, vertexTriangles, edgeTriangles, bowTies[i].vertex)) {
            bowTies[i++] = std::move(fresh);
        } else {
            bowTies.erase(bowTies.begin() + long(i));
        }
    }
}

}  // namespace atlas
