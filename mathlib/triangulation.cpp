// Polygon triangulation: an ear splitter that cuts at the leftmost corner, then Delaunay edge
// flips that never leave the polygon.
#include "mathlib/triangulation.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <unordered_map>
#include <utility>

#include "mathlib/matrix3.h"
#include "mathlib/vector2.h"

namespace mathlib {

namespace {

Vector2 pointAt(const double* points, int index) { return Vector2(points + 2 * index); }

// One splitter step on a sub-polygon of k >= 4 indices: either emits the ear at the leftmost
// corner and leaves the rest in `rest`, or cuts along a diagonal into `first` and `second`.
// Returns the number of pieces left to split (1 or 2).
int splitStep(std::vector<std::vector<int>>& result, const double* points, const std::vector<int>& list,
              std::vector<int>& first, std::vector<int>& second) {
    const int k = int(list.size());
    int i = 0;
    Vector2 cur = pointAt(points, list[0]);
    for (int j = 1; j < k; ++j) {
        const Vector2 p = pointAt(points, list[size_t(j)]);
        if (p.x < cur.x || (p.x == cur.x && p.y < cur.y)) {
            cur = p;
            i = j;
        }
    }
    const int iPrev = (i - 1 + k) % k, iNext = (i + 1) % k;
    const Vector2 prev = pointAt(points, list[size_t(iPrev)]);
    const Vector2 next = pointAt(points, list[size_t(iNext)]);
    const double s = cross(next - cur, prev - next) < 0.0 ? -1.0 : 1.0;
    const Vector2 n1 = perpendicular(cur - prev) * s;
    const Vector2 n2 = perpendicular(next - cur) * s;
    const Vector2 n3 = perpendicular(prev - next) * s;

    int b = -1;
    double best = -1.0;
    for (int j = 2; j <= k - 2; ++j) {
        const int pos = (i + j) % k;
        const Vector2 p = pointAt(points, list[size_t(pos)]);
        if (p == prev || p == cur || p == next) continue;
        const double d3 = dot(n3, p - next);
        if (dot(n1, p - cur) >= 0.0 && dot(n2, p - cur) >= 0.0 && d3 >= 0.0 && d3 > best) {
            best = d3;
            b = pos;
        }
    }

    auto take = [&](std::vector<int>& out, int m, int start) {
        out.resize(size_t(m));
        for (int j = 0; j < m; ++j) out[size_t(j)] = list[size_t((start + j) % k)];
    };
    if (b >= 0) {
        const int m = (b - i + k) % k;
        take(first, m + 1, i);
        take(second, k - m + 1, b);
        return 2;
    }
    result.push_back({list[size_t(i)], list[size_t(iNext)], list[size_t(iPrev)]});
    take(first, k - 1, i + 1);
    return 1;
}

// The splitter over an explicit work stack: the pieces come out in the order a depth-first
// recursion would emit them, without a stack depth that grows with the corner count.
void splitAll(std::vector<std::vector<int>>& result, const double* points, std::vector<int> start) {
    std::vector<std::vector<int>> work;
    work.push_back(std::move(start));
    std::vector<int> first, second;
    while (!work.empty()) {
        std::vector<int> list = std::move(work.back());
        work.pop_back();
        for (;;) {
            if (list.size() <= 3) {
                result.push_back(list);
                break;
            }
            const int pieces = splitStep(result, points, list, first, second);
            if (pieces == 2) work.push_back(second);  // split after the first piece is done
            list.swap(first);
        }
    }
}

// ---- flip pass

std::uint64_t edgeKey(int a, int b) {
    const std::uint32_t lo = std::uint32_t(a < b ? a : b), hi = std::uint32_t(a < b ? b : a);
    return (std::uint64_t(lo) << 32) | hi;
}

struct EdgeEntry {
    int a = 0, b = 0;           // as met first
    std::vector<int> triangles;  // positions in the result list, ascending
};

void addTriangle(EdgeEntry& e, int t) {
    e.triangles.insert(std::lower_bound(e.triangles.begin(), e.triangles.end(), t), t);
}
void removeTriangle(EdgeEntry& e, int t) {
    const auto it = std::lower_bound(e.triangles.begin(), e.triangles.end(), t);
    if (it != e.triangles.end() && *it == t) e.triangles.erase(it);
}

using EdgeMap = std::unordered_map<std::uint64_t, EdgeEntry>;

EdgeEntry& edgeAt(EdgeMap& map, int a, int b) {
    const auto inserted = map.try_emplace(edgeKey(a, b));
    if (inserted.second) {
        inserted.first->second.a = a;
        inserted.first->second.b = b;
    }
    return inserted.first->second;
}

// The in-circle determinant of d against the triangle (q0, q1, q2): the determinant (rule of
// Sarrus) of the rows (q1 - q0, |q1 - q0|^2), (q2 - q0, |q2 - q0|^2), (d - q0, |d - q0|^2); negative
// when d lies strictly inside the circle through a counter-clockwise triangle. Cocircular corners
// (rectangles, regular polygons) leave only rounding noise, so the sign, and with it the
// triangulation, depends on this exact order of operations.
double inCircleDeterminant(const Vector2& q0, const Vector2& q1, const Vector2& q2, const Vector2& d) {
    const Vector2 u = q1 - q0, v = q2 - q0, w = d - q0;
    return Matrix3(u.x, u.y, lengthSquared(u), v.x, v.y, lengthSquared(v), w.x, w.y, lengthSquared(w)).determinant();
}


int cornerOtherThan(const std::vector<int>& t, int a, int b) {
    for (int j = 0; j < 3; ++j)
        if (t[size_t(j)] != a && t[size_t(j)] != b) return j;
    return -1;
}

}  // namespace

void splitIntoTriangles(std::vector<std::vector<int>>& result, int n, const double* points) {
    if (n < 4) {
        std::vector<int> list;
        for (int i = 0; i < n; ++i) list.push_back(i);
        result.push_back(list);
        return;
    }
    std::vector<int> list(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) list[size_t(i)] = i;
    splitAll(result, points, std::move(list));
}

void splitPolygon(std::vector<std::vector<int>>& result, const double* points, const std::vector<int>& indices) {
    splitAll(result, points, indices);
}

void splitSubPolygon(std::vector<std::vector<int>>& result, const double* points, const std::vector<int>& indices,
                     int m, int s) {
    const int k = int(indices.size());
    if (k == 0 || m <= 0) return;
    std::vector<int> list(static_cast<size_t>(m));
    for (int j = 0; j < m; ++j) list[size_t(j)] = indices[size_t((s + j) % k)];
    if (m <= 3)
        result.push_back(list);
    else
        splitAll(result, points, std::move(list));
}

void flipToDelaunay(std::vector<std::vector<int>>& result, int n, const double* points) {
    if (n < 4) return;
    const int count = int(result.size());
    auto usable = [&](const std::vector<int>& t) {
        if (t.size() != 3) return false;
        for (int v : t)
            if (v < 0 || v >= n) return false;
        return true;
    };

    // The winding is taken from the first triangle that has one: a flat first ear says nothing.
    bool clockwise = false;
    for (const auto& t : result) {
        if (!usable(t)) continue;
        const Vector2 p0 = pointAt(points, t[0]);
        const double c = cross(pointAt(points, t[1]) - p0, pointAt(points, t[2]) - p0);
        if (c != 0.0) {
            clockwise = c < 0.0;
            break;
        }
    }

    EdgeMap map;
    map.reserve(size_t(count) * 2 + 8);
    for (int t = 0; t < count; ++t) {
        const auto& tri = result[size_t(t)];
        if (!usable(tri)) continue;
        for (int e = 0; e < 3; ++e) addTriangle(edgeAt(map, tri[size_t(e)], tri[size_t((e + 1) % 3)]), t);
    }

    // Interior edges in key order; the stack pops the last of them first.
    std::vector<std::uint64_t> interior;
    for (const auto& kv : map)
        if (kv.second.triangles.size() == 2) interior.push_back(kv.first);
    std::sort(interior.begin(), interior.end(),
              [](std::uint64_t x, std::uint64_t y) { return std::int64_t(x) < std::int64_t(y); });
    std::deque<std::pair<int, int>> stack;
    for (std::uint64_t key : interior) {
        const EdgeEntry& e = map[key];
        stack.emplace_back(e.a, e.b);
    }

    while (!stack.empty()) {
        const auto [a, b] = stack.back();
        stack.pop_back();
        const auto found = map.find(edgeKey(a, b));
        if (found == map.end() || found->second.triangles.size() < 2) continue;
        const int t1 = found->second.triangles[0], t2 = found->second.triangles[1];
        auto& tri1 = result[size_t(t1)];
        auto& tri2 = result[size_t(t2)];
        const int j1 = cornerOtherThan(tri1, a, b), j2 = cornerOtherThan(tri2, a, b);
        if (j1 < 0 || j2 < 0) continue;
        const int c = tri1[size_t(j1)], d = tri2[size_t(j2)];

        double det = inCircleDeterminant(pointAt(points, tri1[0]), pointAt(points, tri1[1]),
                                         pointAt(points, tri1[2]), pointAt(points, d));
        if (clockwise) det = -det;
        if (!(det < 0.0)) continue;
        if (map.count(edgeKey(c, d))) continue;

        EdgeEntry& cd = edgeAt(map, c, d);
        cd.triangles = {t1 < t2 ? t1 : t2, t1 < t2 ? t2 : t1};
        map.erase(edgeKey(a, b));

        const int x1 = tri1[size_t((j1 + 1) % 3)], y1 = tri1[size_t((j1 + 2) % 3)];
        tri1[size_t((j1 + 1) % 3)] = d;
        if (auto it = map.find(edgeKey(c, x1)); it != map.end()) removeTriangle(it->second, t1);
        addTriangle(edgeAt(map, y1, d), t1);

        const int x2 = tri2[size_t((j2 + 1) % 3)], y2 = tri2[size_t((j2 + 2) % 3)];
        tri2[size_t((j2 + 1) % 3)] = c;
        if (auto it = map.find(edgeKey(d, x2)); it != map.end()) removeTriangle(it->second, t2);
        addTriangle(edgeAt(map, y2, c), t2);

        stack.emplace_back(c, a);
        stack.emplace_back(c, b);
        stack.emplace_back(d, a);
        stack.emplace_back(d, b);
    }
}

void triangulatePolygon(std::vector<std::vector<int>>& result, int n, const double* points) {
    // Triangulated apart and appended, so that entries already in the list never take part in
    // the flips of this polygon.
    std::vector<std::vector<int>> local;
    splitIntoTriangles(local, n, points);
    flipToDelaunay(local, n, points);
    result.insert(result.end(), std::make_move_iterator(local.begin()), std::make_move_iterator(local.end()));
}

}  // namespace mathlib
