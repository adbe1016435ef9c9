// Angles, areas, centroids and second moments.
#include <cmath>

#include "mathlib/geometry.h"

namespace mathlib {

double angleBetween(const Vector2& a, const Vector2& b) { return acosClamped(dot(normalize(a), normalize(b))); }

double angleBetween(const Vector3& a, const Vector3& b) { return acosClamped(dot(normalize(a), normalize(b))); }

double cotangentBetween(const Vector3& a, const Vector3& b) { return dot(a, b) / length(cross(a, b)); }

double angleBetween(const Quaternion& a, const Quaternion& b) {
    // q and -q are the same rotation, so the absolute value of the dot product is taken.
    return acosClamped(std::fabs(dot(normalize(a), normalize(b))));
}

double solve2x2(Vector2& x, const Matrix2& m, const Vector2& b) {
    const double det = m.determinant();
    if (det == 0.0) return 0.0;
    // The row system x.x · row0 + x.y · row1 = b is solved by Cramer's rule. For rows (2, 0), (0,
    // 3) and b = (4, 9), det 6 gives x = (2, 3).
    x.x = cross(b, m.row(1)) / det;
    x.y = cross(m.row(0), b) / det;
    return det;
}

Matrix2 closestOrthonormal(const Matrix2& m) {
    const double det = m.determinant();
    const double sigma = det > 0.0 ? 1.0 : (det < 0.0 ? -1.0 : 0.0);
    const Matrix2 c(m(1, 1), -m(1, 0), -m(0, 1), m(0, 0));
    // For M = [[a, b], [c, d]], adding the cofactor matrix gives [[a+d, b-c], [c-b, a+d]], a
    // scaled rotation. Subtracting it gives a scaled reflection. Normalising the rows then removes
    // the scale; for 2I, the sum 4I becomes I.
    const Matrix2 r = m + c * sigma;
    Vector2 r0 = r.row(0), r1 = r.row(1);
    r0.normalize();
    r1.normalize();
    return Matrix2(r0, r1);
}

bool isInsidePolygon(const Vector2& q, int n, const Vector2* p) {
    if (n <= 0) return false;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        const Vector2 u = normalize(p[i] - q);
        const Vector2 w = p[(i + 1) % n] - q;
        // Adds the signed angle each edge subtends at q. The total is near ±2π inside and near 0
        // outside, so the test is against π.
        sum += std::atan2(dot(perpendicular(u), w), dot(u, w));
    }
    return std::fabs(sum) > degreesToRadians(180.0);
}

double polygonArea2D(int n, const Vector2* p) {
    if (n < 3) return 0.0;
    double s = 0.0;
    // Signed fan triangles from corner 0 cancel where they overlap, so non-convex simple polygons
    // also get their area.
    for (int k = 1; k + 1 < n; ++k) s += cross(p[k] - p[0], p[k + 1] - p[0]);
    return s / 2.0;
}

double polygonCentroid2D(Vector2& c, int n, const Vector2* p) {
    if (n <= 0) return 0.0;
    if (n == 1) { c = p[0]; return 0.0; }
    if (n == 2) { c = (p[0] + p[1]) / 2.0; return 0.0; }
    Vector2 acc;
    double sum = 0.0;
    for (int k = 1; k + 1 < n; ++k) {
        const Vector2 u = p[k] - p[0], w = p[k + 1] - p[0];
        const double s = cross(u, w);
        // Each fan triangle's centroid is p0 + (u + w) / 3, weighted by twice its signed area s.
        // For (0,0), (2,0), (0,2), s = 4 and acc = (8, 8), giving c = (2/3, 2/3) and area 2.
        acc += (u + w) * s;
        sum += s;
    }
    if (sum == 0.0) { c = Vector2(); return 0.0; }
    c = p[0] + acc / (3.0 * sum);
    return sum / 2.0;
}

double triangleArea(Vector3* normal, const Vector3& a, const Vector3& b, const Vector3& c) {
    Vector3 n = cross(b - a, c - a);
    double len = 0.0;
    n.normalize(&len);
    if (normal) *normal = len == 0.0 ? Vector3() : n;
    return len / 2.0;
}

double polygonArea(Vector3* normal, int n, const Vector3* p) {
    if (normal) *normal = Vector3();
    if (n < 3) return 0.0;
    Vector3 s;
    // For a planar polygon the summed fan cross products equal twice the area times the unit
    // normal.
    for (int k = 1; k + 1 < n; ++k) s += cross(p[k] - p[0], p[k + 1] - p[0]);
    const double len = length(s);
    if (normal && len != 0.0) *normal = s / len;
    return len / 2.0;
}

double polygonCentroid(Vector3& c, int n, const Vector3* p, const Vector3& normal) {
    if (n <= 0) return 0.0;
    if (n == 1) { c = p[0]; return 0.0; }
    if (n == 2) { c = (p[0] + p[1]) / 2.0; return 0.0; }
    Vector3 acc;
    double sum = 0.0;
    for (int k = 1; k + 1 < n; ++k) {
        const Vector3 u = p[k] - p[0], w = p[k + 1] - p[0];
        // Projecting on the given normal signs each triangle, so a reversed normal flips the
        // returned area.
        const double s = dot(cross(u, w), normal);
        acc += (u + w) * s;
        sum += s;
    }
    if (sum == 0.0) { c = Vector3(); return 0.0; }
    c = p[0] + acc / (3.0 * sum);
    return sum / 2.0;
}

double segmentSecondMoment(Matrix3& m, Vector3& mid, const Vector3& a, const Vector3& b) {
    const double len = length(b - a);
    // Integrating (a + t(b - a))(…)ᵀ over the length gives aaᵀ/3 + bbᵀ/3 + (abᵀ + baᵀ)/6, which
    // equals this sum over 6.
    m = (outerProduct(a) + outerProduct(b) + outerProduct(a + b)) * (len / 6.0);
    mid = (a + b) / 2.0;
    return len;
}

double polygonSecondMoment(Matrix3& m, Vector3& c, int n, const Vector3* p, const Vector3& normal) {
    if (n <= 0) return 0.0;
    if (n == 1) { m = outerProduct(p[0]); c = p[0]; return 0.0; }
    if (n == 2) return segmentSecondMoment(m, c, p[0], p[1]);
    m = Matrix3();
    c = Vector3();
    double sum = 0.0;
    const Matrix3 p0p0 = outerProduct(p[0]);
    for (int k = 1; k + 1 < n; ++k) {
        const double s = dot(cross(p[k] - p[0], p[k + 1] - p[0]), normal);
        const Vector3 g = p[0] + p[k] + p[k + 1];
        // Each triangle contributes its area / 12 times (the sum of pᵢpᵢᵀ plus ggᵀ), where g is
        // the corner sum. With s being twice the area, the division comes out to 24.
        m += (outerProduct(g) + outerProduct(p[k]) + outerProduct(p[k + 1]) + p0p0) * s;
        c += g * s;
        sum += s;
    }
    if (sum != 0.0) c /= 3.0 * sum;
    // A normal facing the other way makes every weight negative; the sign is dropped so the moment
    // and area come out positive.
    if (sum < 0.0) {
        sum = -sum;
        m = -m;
    }
    m /= 24.0;
    return sum / 2.0;
}

}  // namespace mathlib
