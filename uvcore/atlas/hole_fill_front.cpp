// The advancing-front candidate of hole filling: clips the best-scored ear of the front again
// and again until three vertices are left.
#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "mathlib/geometry.h"
#include "uvcore/atlas/hole_fill.h"
#include "uvcore/atlas/hole_fill_internal.h"

namespace atlas {
namespace {

using fill_detail::triangleRecordNormal;

// Queue key: blocked ears after unblocked ones, then by score; std::multimap keeps equal keys
// in insertion order, which is the clipping order among ties.
using EarQueue = std::multimap<std::pair<int, double>, int>;

// The front: a circular doubly linked list over positions of the reversed loop (a position, not
// the vertex id, names a front element, so a loop that passes a vertex twice is handled too).
struct Front {
    std::vector<int> previous, next;
    int size = 0;
};

struct FrontFill {
    const std::vector<uvcore::PointRecord>& points;
    const std::vector<uvcore::TriangleRecord>& triangles;
    const uvcore::EdgeTriangleMap& edgeTriangles;
    const std::vector<int>& loop;
    std::vector<uvcore::TriangleRecord>& fill;
    uvcore::EdgeTriangleMap localEdges;
    Front front;
    EarQueue queue;
    std::vector<EarQueue::iterator> entry;  // per element; queue.end() when none
    double diagonal = 0.0;

    const mathlib::Vector3& position(int element) const { return points[loop[element]].position; }

    // Angle between `normal` and the first triangle over edge a-b: the chart's when it has the
    // edge, else the fill's; 0 when neither has it.
    double neighbourTriangleAngle(const mathlib::Vector3& normal, int a, int b) const {
        uvcore::EdgeKey key(a, b);
        auto chart = edgeTriangles.find(key);
        if (chart != edgeTriangles.end() && !chart->second.empty())
            return mathlib::angleBetween(normal, triangleRecordNormal(points, triangles[chart->second[0]]));
        auto local = localEdges.find(key);
        if (local != localEdges.end() && !local->second.empty())
            return mathlib::angleBetween(normal, triangleRecordNormal(points, fill[local->second[0]]));
        return 0.0;
    }

    void drop(int element) {
        if (entry[element] != queue.end()) {
            queue.erase(entry[element]);
            entry[element] = queue.end();
        }
    }

    void score(int v) {
        const int p = front.previous[v], n = front.next[v];
        const int vp = loop[p], vv = loop[v], vn = loop[n];
        if (isInteriorEdge(edgeTriangles, vp, vn)) return;
        const mathlib::Vector3& P = position(v);
        const mathlib::Vector3 e1 = position(n) - P;
        const mathlib::Vector3 e2 = position(p) - P;
        const mathlib::Vector3 N = mathlib::cross(e1, e2);

        // Blocked: another front vertex lies over the ear along N (its coordinates in the frame
        // e1, e2, N from P are inside the triangle).
        int blocked = 0;
        const double det = mathlib::dot(e1, mathlib::cross(e2, N));
        if (det != 0.0 && front.size > 3) {
            const mathlib::Vector3 c2N = mathlib::cross(e2, N), cNe1 = mathlib::cross(N, e1);
            for (int q = front.next[n]; q != p; q = front.next[q]) {
                const mathlib::Vector3 d = position(q) - P;
                const double a = mathlib::dot(d, c2N) / det;
                const double b = mathlib::dot(d, cNe1) / det;
                if (a > 0.0 && a < 1.0 && b > 0.0 && b < 1.0 && a + b < 1.0) {
                    blocked = 1;
                    break;
                }
            }
        }
        const double theta = std::max(neighbourTriangleAngle(N, vn, vv), neighbourTriangleAngle(N, vp, vv));
        const double longest = std::max(mathlib::length(position(p) - position(n)),
                                        std::max(mathlib::length(position(p) - P), mathlib::length(position(n) - P)));
        const double value = longest / diagonal + theta / mathlib::degreesToRadians(180.0);
        entry[v] = queue.emplace(std::make_pair(blocked, value), v);
    }
};

}  // namespace

bool fillHoleByAdvancingFront(std::vector<uvcore::TriangleRecord>& fill,
                              const std::vector<uvcore::PointRecord>& points,
                              const std::vector<uvcore::TriangleRecord>& triangles,
                              const uvcore::EdgeTriangleMap& edgeTriangles,
                              const std::vector<int>& reversedLoop) {
    const int count = int(reversedLoop.size());
    if (count < 3) return false;
    FrontFill state{points, triangles, edgeTriangles, reversedLoop, fill, {}, {}, {}, {}, 0.0};

    mathlib::Vector3 low = points[reversedLoop[0]].position, high = low;
    for (int v : reversedLoop) {
        const mathlib::Vector3& p = points[v].position;
        low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
        high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
    }
    state.diagonal = mathlib::length(high - low);

    state.front.previous.resize(count);
    state.front.next.resize(count);
    for (int i = 0; i < count; ++i) {
        state.front.previous[i] = (i + count - 1) % count;
        state.front.next[i] = (i + 1) % count;
    }
    state.front.size = count;
    state.entry.assign(count, state.queue.end());
    for (int i = 0; i < count; ++i) state.score(i);

    while (!state.queue.empty()) {
        const int v = state.queue.begin()->second;
        const int p = state.front.previous[v], n = state.front.next[v];
        uvcore::TriangleRecord ear;
        ear.vertices[0] = reversedLoop[p];
        ear.vertices[1] = reversedLoop[v];
        ear.vertices[2] = reversedLoop[n];
        fill.push_back(ear);
        if (state.front.size < 4) return true;
        fill_detail::addTriangleEdges(state.localEdges, ear, int(fill.size()) - 1);

        state.drop(v);
        state.front.next[p] = n;
        state.front.previous[n] = p;
        --state.front.size;
        state.drop(p);
        state.drop(n);
        state.score(p);
        state.score(n);
    }
    return false;
}

}  // namespace atlas
