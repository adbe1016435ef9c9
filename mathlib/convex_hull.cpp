// 2D convex hull (Andrew's monotone chain after an extreme-point prefilter) and the point-set
// triangulation built on it.
#include "mathlib/convex_hull.h"

#include <algorithm>
#include <cmath>

#include "mathlib/triangulation.h"

namespace mathlib {

namespace {

// Point i occupies elements 2i and 2i + 1 of the flat array.
Vector2 pointAt(const double* points, int index) { return Vector2(points + 2 * index); }

bool lessXY(const Vector2& a, const Vector2& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); }

}  // namespace

// After each call the last three entries turn strictly left; collinear and repeated points are
// removed, e.g. a (0,0), b (1,0), c (2,0) gives the cross of (1,0) and (1,0) = 0, so b is erased.
void popNonLeftTurns(std::vector<int>& chain, const double* points, int index) {
    chain.push_back(index);
    while (chain.size() > 2) {
        const size_t last = chain.size() - 1;
        const Vector2 a = pointAt(points, chain[last - 2]);
        const Vector2 b = pointAt(points, chain[last - 1]);
        const Vector2 c = pointAt(points, chain[last]);
        if (cross(b - a, c - b) > 0.0) break;
        chain.erase(chain.begin() + std::ptrdiff_t(last - 1));
    }
}

void convexHull(std::vector<int>& hull, int n, const double* points) {
    if (n <= 0) {
        hull.clear();  // no points, no hull
        return;
    }
    if (n == 1) {
        hull.push_back(0);
        return;
    }

    // Prefilter: points strictly inside the box spanned by the four extreme points of x + y and
    // x - y lie inside their quadrilateral and cannot be on the hull.
    int minSum = 0, maxSum = 0, minDiff = 0, maxDiff = 0;
    // Every extreme starts at point 0; strict comparisons keep the first index among ties.
    for (int i = 1; i < n; ++i) {
        const Vector2 p = pointAt(points, i);
        const double sum = p.x + p.y, diff = p.x - p.y;
        const Vector2 q0 = pointAt(points, minSum), q1 = pointAt(points, maxSum);
        const Vector2 q2 = pointAt(points, minDiff), q3 = pointAt(points, maxDiff);
        if (sum < q0.x + q0.y) minSum = i;
        if (sum > q1.x + q1.y) maxSum = i;
        if (diff < q2.x - q2.y) minDiff = i;
        if (diff > q3.x - q3.y) maxDiff = i;
    }
    const Vector2 pMinSum = pointAt(points, minSum), pMaxSum = pointAt(points, maxSum);
    const Vector2 pMinDiff = pointAt(points, minDiff), pMaxDiff = pointAt(points, maxDiff);
    // For the square (0,0), (4,0), (4,4), (0,4) the extremes give left 0, right 4, bottom 0, top
    // 4, so an inner point such as (2,2) is skipped while the corners stay.
    const double left = std::max(pMinSum.x, pMinDiff.x);
    const double right = std::min(pMaxSum.x, pMaxDiff.x);
    const double bottom = std::max(pMinSum.y, pMaxDiff.y);
    const double top = std::min(pMaxSum.y, pMinDiff.y);

    std::vector<int> s;
    s.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        const Vector2 p = pointAt(points, i);
        // Comparisons are strict, so points on the box edge stay candidates; a NaN coordinate
        // fails every comparison and so passes this test.
        if (left < p.x && p.x < right && bottom < p.y && p.y < top) continue;
        // A point without coordinates has no place in the (x, y) order, and the sort below needs
        // one for every candidate.
        if (std::isnan(p.x) || std::isnan(p.y)) continue;
        s.push_back(i);
    }
    hull.clear();
    if (s.empty()) return;
    // The index tie-break makes the order total, so equal points always sort the same way.
    std::sort(s.begin(), s.end(), [points](int a, int b) {
        const Vector2 pa = pointAt(points, a), pb = pointAt(points, b);
        if (lessXY(pa, pb)) return true;
        if (lessXY(pb, pa)) return false;
        return a < b;  // equal points keep index order
    });
    const int m = int(s.size());

    // Lower chain, left to right over the sorted candidates.
    hull.push_back(s[0]);
    if (m >= 2) hull.push_back(s[1]);
    for (int i = 2; i < m; ++i) popNonLeftTurns(hull, points, s[size_t(i)]);

    if (m >= 2) {
        // The upper chain runs right to left; its first and last entries are the endpoints already
        // in hull, so only the entries between them are appended.
        std::vector<int> upper = {s[size_t(m - 1)], s[size_t(m - 2)]};
        for (int i = m - 3; i >= 0; --i) popNonLeftTurns(upper, points, s[size_t(i)]);
        for (size_t i = 1; i + 1 < upper.size(); ++i) hull.push_back(upper[i]);
    }

    // When all candidates are equal the pops leave two entries naming the same point; one is kept.
    if (hull.size() == 2 && pointAt(points, hull[0]) == pointAt(points, hull[1])) hull.resize(1);
}

// The corners are copied in polygon order so the splitter sees indices 0..k-1; only the entries it
// appends, from first on, are mapped back through polygon.
void triangulateIndexedPolygon(std::vector<std::vector<int>>& result, const std::vector<Vector2>& points,
                               const std::vector<int>& polygon) {
    std::vector<double> local;
    local.reserve(polygon.size() * 2);
    for (int i : polygon) {
        local.push_back(points[size_t(i)].x);
        local.push_back(points[size_t(i)].y);
    }
    const size_t first = result.size();
    splitIntoTriangles(result, int(polygon.size()), local.data());
    for (size_t t = first; t < result.size(); ++t)
        for (int& v : result[t]) v = polygon[size_t(v)];
}

void splitHullAlongInteriorChain(std::vector<int>& upper, std::vector<int>& lower, const std::vector<Vector2>& points) {
    upper.clear();
    lower.clear();
    const int n = int(points.size());
    if (n == 0) return;
    std::vector<double> flat;
    flat.reserve(size_t(n) * 2);
    for (const Vector2& p : points) {
        flat.push_back(p.x);
        flat.push_back(p.y);
    }
    std::vector<int> hull;
    convexHull(hull, n, flat.data());
    // Empty when every point has a NaN coordinate.
    if (hull.empty()) return;

    // L and R: the lowest and the highest hull point in (x, y) order; the chain: the points off
    // the hull, sorted by x then y.
    std::vector<char> onHull(size_t(n), 0);
    for (int i : hull) onHull[size_t(i)] = 1;
    size_t lo = 0, hi = 0;
    for (size_t h = 1; h < hull.size(); ++h) {
        if (lessXY(points[size_t(hull[h])], points[size_t(hull[lo])])) lo = h;
        if (lessXY(points[size_t(hull[hi])], points[size_t(hull[h])])) hi = h;
    }
    std::vector<int> chain;
    for (int i = 0; i < n; ++i)
        if (!onHull[size_t(i)]) chain.push_back(i);
    // Stable, so equal points keep index order.
    std::stable_sort(chain.begin(), chain.end(),
                     [&](int a, int b) { return lessXY(points[size_t(a)], points[size_t(b)]); });

    const size_t hn = hull.size();
    upper.assign(chain.begin(), chain.end());
    // Walks the hull counter-clockwise from R to L inclusive, wrapping modulo hn; with one hull
    // point lo equals hi and it is pushed once.
    for (size_t h = hi;; h = (h + 1) % hn) {
        upper.push_back(hull[h]);
        if (h == lo) break;
    }
    // The lower polygon runs the chain in the opposite direction to the upper one, so the two
    // share the chain's edges.
    lower.assign(chain.rbegin(), chain.rend());
    for (size_t h = lo;; h = (h + 1) % hn) {
        lower.push_back(hull[h]);
        if (h == hi) break;
    }
}

void triangulatePointSet(std::vector<std::vector<int>>& result, const std::vector<Vector2>& points) {
    const int n = int(points.size());
    if (n == 0) return;
    std::vector<int> upper, lower;
    splitHullAlongInteriorChain(upper, lower, points);
    std::vector<std::vector<int>> local;
    // A polygon of two or fewer corners encloses no triangle and is skipped.
    if (upper.size() > 2) triangulateIndexedPolygon(local, points, upper);
    if (lower.size() > 2) triangulateIndexedPolygon(local, points, lower);
    std::vector<double> flat;
    flat.reserve(size_t(n) * 2);
    for (const Vector2& p : points) {
        flat.push_back(p.x);
        flat.push_back(p.y);
    }
    // Flips work on a local list in point indices, so result gains only the finished triangles and
    // its earlier entries are untouched.
    flipToDelaunay(local, n, flat.data());
    result.insert(result.end(), local.begin(), local.end());
}

}  // namespace mathlib
