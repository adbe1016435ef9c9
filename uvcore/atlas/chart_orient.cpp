// Chart orientation, the fit to kept UVs and the best-fit rotation.
#include "uvcore/atlas/chart_orient.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>
#include <utility>

#include "host/report.h"
#include "mathlib/dense_solvers.h"
#include "mathlib/geometry.h"
#include "mathlib/matrix3.h"
#include "mathlib/vector3.h"
#include "mathlib/vectorn.h"

namespace atlas {

using mathlib::Matrix2;
using mathlib::Matrix3;
using mathlib::Vector2;
using mathlib::Vector3;

namespace {

Vector2 uvOf(const uvcore::VertexUvMap& uv, int vertex) {
    const auto it = uv.find(vertex);
    return it == uv.end() ? Vector2() : it->second;
}

// Lower and upper corners of the box around every UV of the map.
std::pair<Vector2, Vector2> uvBounds(const uvcore::VertexUvMap& uv) {
    Vector2 low(DBL_MAX, DBL_MAX), high(-DBL_MAX, -DBL_MAX);
    for (const auto& entry : uv) {
        low.x = std::min(low.x, entry.second.x);
        high.x = std::max(high.x, entry.second.x);
        low.y = std::min(low.y, entry.second.y);
        high.y = std::max(high.y, entry.second.y);
    }
    return {low, high};
}

// The vertex whose UV lies nearest the centre of the chart's UV box; of equal distances the
// smallest index. -1 when no UV is comparable.
int centreVertex(const uvcore::VertexUvMap& uv) {
    const auto [low, high] = uvBounds(uv);
    const Vector2 centre((low.x + high.x) / 2.0, (low.y + high.y) / 2.0);
    double best = DBL_MAX;
    int vertex = -1;
    for (const auto& entry : uv) {
        const double d = mathlib::lengthSquared(entry.second - centre);
        if (d < best) {
            best = d;
            vertex = entry.first;
        }
    }
    return vertex;
}

// The UV image of the world direction d in one triangle, normalised: d written in the frame
// (p1 - p2, p0 - p2, n) and carried over to the same combination of UV edges.
Vector2 imageOfDirection(const Vector3& d, const Matrix3& frameInverse, const Vector2& edge1, const Vector2& edge0) {
    const Vector3 coefficients = d * frameInverse;
    return mathlib::normalize(edge1 * coefficients.x + edge0 * coefficients.y);
}

// Every UV becomes the kept-UV affine image uv · inverse(from) · to, dehomogenised.
void applyAffine(uvcore::VertexUvMap& uv, const Matrix3& transform) {
    for (auto& entry : uv) entry.second = mathlib::dehomogenize(entry.second * transform);
}

// The least-squares linear map L with (A[k] - A[0]) L = B[k] - B[0] over k >= 1.
Matrix2 leastSquaresLinear(const std::vector<Vector2>& current, const std::vector<Vector2>& kept) {
    const int rows = int(current.size()) - 1;
    mathlib::MatrixNM a(2, rows), b(2, rows), x;
    for (int k = 1; k <= rows; ++k) {
        const Vector2 da = current[size_t(k)] - current[0];
        const Vector2 db = kept[size_t(k)] - kept[0];
        a(k - 1, 0) = da.x;
        a(k - 1, 1) = da.y;
        b(k - 1, 0) = db.x;
        b(k - 1, 1) = db.y;
    }
    mathlib::solveLeastSquares(x, a, b, 1e-6);
    return Matrix2(x(0, 0), x(0, 1), x(1, 0), x(1, 1));
}

// After the kept vertices were brought near their kept UVs, each is set exactly and every other
// vertex follows by the inverse-distance blend of their remaining offsets.
void spreadResiduals(uvcore::VertexUvMap& uv, const std::map<int, Vector2>& keptByVertex) {
    std::vector<Vector2> at, offset;
    at.reserve(keptByVertex.size());
    offset.reserve(keptByVertex.size());
    for (const auto& k : keptByVertex) {
        const Vector2 c = uvOf(uv, k.first);
        at.push_back(c);
        offset.push_back(k.second - c);
    }
    for (auto& entry : uv) {
        if (keptByVertex.count(entry.first)) continue;
        const Vector2 x = entry.second;
        double total = 0.0;
        Vector2 move;
        for (size_t k = 0; k < at.size(); ++k) {
            const double d = mathlib::length(at[k] - x);
            const double w = d == 0.0 ? 0.0 : 1.0 / d;
            total += w;
            move += offset[k] * w;
        }
        // Without any weight (every kept vertex exactly here) there is nothing to blend.
        if (total != 0.0) entry.second = x + move / total;
    }
    for (const auto& k : keptByVertex) {
        auto it = uv.find(k.first);
        if (it != uv.end()) it->second = k.second;
    }
}

}  // namespace

void orientChart(uvcore::VertexUvMap& uv, const uvcore::PointList& points,
                 const uvcore::TriangleList& triangles) {
    const int centre = centreVertex(uv);
    if (centre < 0) return;

    std::vector<size_t> level, upright;
    const double levelLimit = std::cos(mathlib::degreesToRadians(45.0));
    for (size_t t = 0; t < triangles.size(); ++t) {
        const int* v = triangles[t].vertices;
        if (v[0] != centre && v[1] != centre && v[2] != centre) continue;
        const Vector3& p0 = points[size_t(v[0])].position;
        const Vector3& p1 = points[size_t(v[1])].position;
        const Vector3& p2 = points[size_t(v[2])].position;
        const Vector3 n = mathlib::normalize(mathlib::cross(p1 - p0, p2 - p0));
        (std::fabs(mathlib::dot(n, Vector3(0.0, 1.0, 0.0))) >= levelLimit ? level : upright).push_back(t);
    }
    const bool useUpright = upright.size() >= level.size();
    const std::vector<size_t>& chosen = useUpright ? upright : level;

    Matrix2 images;
    for (size_t t : chosen) {
        const int* v = triangles[t].vertices;
        const Vector3& p0 = points[size_t(v[0])].position;
        const Vector3& p1 = points[size_t(v[1])].position;
        const Vector3& p2 = points[size_t(v[2])].position;
        const Vector3 a = p1 - p2, b = p0 - p2;
        // This frame normal is the reverse of the triangle's own normal; with it (d1, d2) is a
        // positively turning pair in UV, so the final turn is a rotation, not a mirror.
        const Vector3 n = mathlib::normalize(mathlib::cross(a, b));
        Vector3 d1, d2;
        if (useUpright) {
            d2 = Vector3(0.0, 1.0, 0.0);
            d1 = mathlib::cross(n, d2);
        } else {
            d1 = Vector3(1.0, 0.0, 0.0);
            d2 = mathlib::cross(d1, n);
        }
        const Matrix3 frameInverse = Matrix3(a, b, n).inverted();
        const Vector2 uv0 = uvOf(uv, v[0]), uv1 = uvOf(uv, v[1]), uv2 = uvOf(uv, v[2]);
        const Vector2 edge1 = uv1 - uv2, edge0 = uv0 - uv2;
        images += Matrix2(imageOfDirection(d1, frameInverse, edge1, edge0),
                          imageOfDirection(d2, frameInverse, edge1, edge0));
    }
    // No frame at the middle (no triangle there, or only degenerate ones): the nearest
    // "orthonormal" matrix would flatten the chart onto a line or a point, so leave it as it is.
    if (images.determinant() == 0.0) return;

    const Matrix2 turn = mathlib::closestOrthonormal(images).transposed();
    for (auto& entry : uv) entry.second = entry.second * turn;
}

void fitChartToKeptUvs(uvcore::VertexUvMap& uv, const KeptUvList& kept) {
    std::ofstream& diagnostics = host::diagnosticStream();
    std::map<int, Vector2> keptByVertex;
    Vector2 sumCurrent, sumKept;
    for (const KeptUv& k : kept) {
        diagnostics << "fixed uv " << k.first << ' ' << k.second << '\n';
        keptByVertex[k.first] = k.second;
        sumCurrent += uvOf(uv, k.first);
        sumKept += k.second;
    }
    const size_t n = keptByVertex.size();
    if (n == 0) return;

    const Vector2 meanKept = sumKept / double(n);
    const Vector2 shift = meanKept - sumCurrent / double(n);
    for (auto& entry : uv) entry.second += shift;

    std::vector<Vector2> current, target;  // A and B, ascending vertex index
    current.reserve(n);
    target.reserve(n);
    for (const auto& k : keptByVertex) {
        current.push_back(uvOf(uv, k.first));
        target.push_back(k.second);
    }

    double farthest = -1.0;
    size_t fi = 0, fj = 0;
    for (size_t i = 0; i + 1 < n; ++i) {
        for (size_t j = i; j < n; ++j) {
            const double d = mathlib::length(target[j] - target[i]);
            if (d > farthest) {
                farthest = d;
                fi = i;
                fj = j;
            }
        }
    }

    if (farthest >= 0.0001) {
        const Vector2 across = target[fi] - target[fj];
        bool collinear = true;
        for (size_t k = 0; k < n; ++k) {
            if (std::fabs(mathlib::cross(target[k] - target[fi], across)) > 0.0001) collinear = false;
        }
        diagnostics << "b_colinear " << (collinear ? 1 : 0) << '\n';

        if (collinear) {
            const Vector2 da = current[fj] - current[fi];
            const Vector2 db = target[fj] - target[fi];
            const Matrix3 fromCurrent(Matrix2(da, mathlib::perpendicular(da)), current[fi]);
            const Matrix3 toKept(Matrix2(db, mathlib::perpendicular(db)), target[fi]);
            applyAffine(uv, fromCurrent.inverted() * toKept);
        } else {
            const Matrix2 linear = leastSquaresLinear(current, target);
            for (auto& entry : uv) entry.second = (entry.second - current[0]) * linear + target[0];
        }
        spreadResiduals(uv, keptByVertex);
        return;
    }

    diagnostics << "singular\n";
    const auto [low, high] = uvBounds(uv);
    const double side = std::max(high.x - low.x, high.y - low.y);
    if (side == 0.0) return;
    const double s = 1.0 / side;
    for (auto& entry : uv) entry.second = (entry.second - meanKept) * s + meanKept;
}

Matrix2 bestFitRotation(const std::vector<Vector2>& newPoints, const std::vector<Vector2>& oldPoints) {
    Matrix2 sum;
    const size_t n = std::min(newPoints.size(), oldPoints.size());
    for (size_t i = 0; i < n; ++i) sum += mathlib::outerProduct(newPoints[i], oldPoints[i]);
    return mathlib::closestOrthonormal(sum);
}

}  // namespace atlas
