#include "simplify/envelope_marking.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "mathlib/geometry.h"
#include "simplify/hull_chains.h"

namespace simplify {

using mathlib::Vector3;
using mathlib::Vector4;

namespace {

// A plane a x + b y + c z + e in single precision.
struct PlaneF {
    float a = 0.0f, b = 0.0f, c = 0.0f, e = 0.0f;
    PlaneF() = default;
    explicit PlaneF(const Vector4& p) : a(float(p.x)), b(float(p.y)), c(float(p.z)), e(float(p.w)) {}
    float at(const float* X) const { return a * X[0] + b * X[1] + c * X[2] + e; }
    float coefficient(int axis) const { return axis == 0 ? a : (axis == 1 ? b : c); }
};

// The seven planes of a triangle's envelope and what the point test compares against.
struct TriangleEnvelope {
    PlaneF P;               // signed distance from the triangle's plane
    PlaneF E01, E12, E20;   // edge parameters tau, 0 at the edge's start and 1 at its end
    PlaneF S0, S1, S2;      // signed distances from the edge lines, positive inside
    float p0[3], p1[3], p2[3];
    bool weighted = false;
    // With weights: the planes through the corners moved by their weighted outer and inner
    // distances, normals on the side of P's; a point above the upper or below the lower is outside.
    PlaneF upper, lower;
    float d2 = 0.0f;        // d^2 without weights
    float r0 = 0.0f, r1 = 0.0f, r2 = 0.0f;  // corner radii with weights
};

float squaredDistance(const float* X, const float* p) {
    const float dx = X[0] - p[0], dy = X[1] - p[1], dz = X[2] - p[2];
    return dx * dx + dy * dy + dz * dz;
}

// Inside the prism over the triangle, or within reach of the nearest edge or corner.
bool isInsideTriangleEnvelope(const TriangleEnvelope& t, const float* X) {
    if (t.weighted && (t.upper.at(X) > 0.0f || t.lower.at(X) < 0.0f)) return false;
    const float s0 = t.S0.at(X), s1 = t.S1.at(X), s2 = t.S2.at(X);
    if (s0 >= 0.0f && s1 >= 0.0f && s2 >= 0.0f) return true;
    const float t20 = t.E20.at(X), t12 = t.E12.at(X), t01 = t.E01.at(X);
    float D, R;
    if (t20 >= 0.0f && t20 <= 1.0f && s2 < 0.0f) {
        const float p = t.P.at(X);
        D = p * p + s2 * s2;
        R = (1.0f - t20) * t.r2 + t20 * t.r0;
    } else if (t12 >= 0.0f && t12 <= 1.0f && s1 < 0.0f) {
        const float p = t.P.at(X);
        D = p * p + s1 * s1;
        R = (1.0f - t12) * t.r1 + t12 * t.r2;
    } else if (t01 >= 0.0f && t01 <= 1.0f && s0 < 0.0f) {
        const float p = t.P.at(X);
        D = p * p + s0 * s0;
        R = (1.0f - t01) * t.r0 + t01 * t.r1;
    } else if (t01 < 0.0f && t20 > 1.0f) {
        D = squaredDistance(X, t.p0);
        R = t.r0;
    } else if (t20 < 0.0f && t12 > 1.0f) {
        D = squaredDistance(X, t.p2);
        R = t.r2;
    } else {
        D = squaredDistance(X, t.p1);
        R = t.r1;
    }
    return t.weighted ? D < R * R : D < t.d2;
}

void toFloats(float* f, const Vector3& v) { v.toFloats(f); }

// isInsideTriangleEnvelope without weights for the points of one column along axis M, the other two
// coordinates fixed: the parts of each plane's value that do not change along the column are formed
// once, and every value is then summed in the same order from the same products, so each answer is
// the same bit for bit. A plane's value is ((a x + b y) + c z) + e; along z the first sum is fixed,
// along x or y two of the products are (a sum of two floats does not depend on their order). The
// edge and height planes and the corner terms are formed only when a point lies beyond a side
// plane: a column over the triangle's inside needs the three side planes alone.
template <int M>
class UnweightedColumn {
 public:
    UnweightedColumn(const TriangleEnvelope& t, const float* X) : t_(t) {
        x_[0] = X[0], x_[1] = X[1], x_[2] = X[2];
        fix(t.S0, 0);
        fix(t.S1, 1);
        fix(t.S2, 2);
    }

    // Whether the point lies over the triangle (the first test of isInside, which then answers
    // true): every side plane's value at least 0.
    bool isOverTriangle(float w) const {
        return at(t_.S0, 0, w) >= 0.0f && at(t_.S1, 1, w) >= 0.0f && at(t_.S2, 2, w) >= 0.0f;
    }

    bool isInside(float w) {
        const float s0 = at(t_.S0, 0, w), s1 = at(t_.S1, 1, w), s2 = at(t_.S2, 2, w);
        if (s0 >= 0.0f && s1 >= 0.0f && s2 >= 0.0f) return true;
        if (!rimFixed_) fixRim();
        // Each edge parameter is formed only when the branches before it do not decide: the same
        // values, fewer of them.
        const float t20 = at(t_.E20, 3, w);
        if (t20 >= 0.0f && t20 <= 1.0f && s2 < 0.0f) {
            const float p = at(t_.P, 6, w);
            return p * p + s2 * s2 < t_.d2;
        }
        const float t12 = at(t_.E12, 4, w);
        if (t12 >= 0.0f && t12 <= 1.0f && s1 < 0.0f) {
            const float p = at(t_.P, 6, w);
            return p * p + s1 * s1 < t_.d2;
        }
        const float t01 = at(t_.E01, 5, w);
        float D;
        if (t01 >= 0.0f && t01 <= 1.0f && s0 < 0.0f) {
            const float p = at(t_.P, 6, w);
            D = p * p + s0 * s0;
        } else if (t01 < 0.0f && t20 > 1.0f) {
            D = cornerDistance(0, t_.p0, w);
        } else if (t20 < 0.0f && t12 > 1.0f) {
            D = cornerDistance(2, t_.p2, w);
        } else {
            D = cornerDistance(1, t_.p1, w);
        }
        return D < t_.d2;
    }

 private:
    // The other two axes in the order they are summed.
    static constexpr int kA = M == 0 ? 1 : 0, kB = M == 2 ? 1 : 2;

    void fix(const PlaneF& Q, int i) {
        if (M == 2) {
            first_[i] = Q.a * x_[0] + Q.b * x_[1];
        } else {
            first_[i] = Q.coefficient(kA) * x_[kA];
            second_[i] = Q.coefficient(kB) * x_[kB];
        }
    }
    void fixRim() {
        fix(t_.E20, 3);
        fix(t_.E12, 4);
        fix(t_.E01, 5);
        fix(t_.P, 6);
        for (int k = 0; k < 3; ++k) {
            const float* p = k == 0 ? t_.p0 : (k == 1 ? t_.p1 : t_.p2);
            const float da = x_[kA] - p[kA], db = x_[kB] - p[kB];
            if (M == 2) {
                cornerFirst_[k] = da * da + db * db;
            } else {
                cornerFirst_[k] = da * da;
                cornerSecond_[k] = db * db;
            }
        }
        rimFixed_ = true;
    }
    float at(const PlaneF& Q, int i, float w) const {
        const float c = Q.coefficient(M);
        if (M == 2) return (first_[i] + c * w) + Q.e;
        if (M == 1) return ((first_[i] + c * w) + second_[i]) + Q.e;
        return ((c * w + first_[i]) + second_[i]) + Q.e;
    }
    float cornerDistance(int k, const float* p, float w) const {
        const float dm = w - p[M];
        if (M == 2) return cornerFirst_[k] + dm * dm;
        if (M == 1) return (cornerFirst_[k] + dm * dm) + cornerSecond_[k];
        return (dm * dm + cornerFirst_[k]) + cornerSecond_[k];
    }

    const TriangleEnvelope& t_;
    float x_[3];
    float first_[7] = {}, second_[7] = {};
    float cornerFirst_[3] = {}, cornerSecond_[3] = {};
    bool rimFixed_ = false;
};

// Main axis of the normal and the two axes of its rows and columns.
struct ScanAxes {
    int m = 2, u = 0, v = 1;
};

ScanAxes scanAxesOf(const Vector3& n) {
    ScanAxes axes;
    if (std::fabs(n.x) > std::fabs(n.z)) axes.m = 0;
    if (std::fabs(n.y) > std::fabs(n[axes.m])) axes.m = 1;
    if (axes.m == 0) axes.u = 1, axes.v = 2;
    else if (axes.m == 1) axes.u = 0, axes.v = 2;
    return axes;
}

// The box's grid points along the axes of a scan, in single precision.
struct BoxFrame {
    float first[3];   // coordinates of the box's first grid point
    float step;       // h
    float inverseStep;
    int32_t count[3];
};

BoxFrame boxFrameOf(const GridPointBox& box, const Vector3& origin, double h) {
    BoxFrame f;
    for (int c = 0; c < 3; ++c) {
        f.first[c] = float(double(box.first[c]) * h + origin[c]);
        f.count[c] = box.count[c];
    }
    f.step = float(h);
    f.inverseStep = 1.0f / f.step;
    return f;
}

// The coordinate along axis c of the box's grid point at offset k, as every point test takes it: it
// never decreases as k grows, so a bound below (above) the value at k holds only points before
// (after) k.
inline float gridCoordinate(const BoxFrame& f, int c, int32_t k) { return f.first[c] + float(k) * f.step; }

// The m values of a plane Q at the columns of the box: value at the first column of the first row,
// and its change per column and per row.
struct PlaneCrossing {
    float first, perColumn, perRow;
};

PlaneCrossing crossingOf(const PlaneF& Q, float offset, const ScanAxes& ax, const BoxFrame& f) {
    const float qu = Q.coefficient(ax.u), qv = Q.coefficient(ax.v), qm = Q.coefficient(ax.m);
    PlaneCrossing c;
    c.first = (offset - (qu * f.first[ax.u] + qv * f.first[ax.v] + Q.e)) / qm;
    c.perColumn = -qu * f.step / qm;
    c.perRow = -qv * f.step / qm;
    return c;
}

// The first grid point of a column at or above lo: k with mAt(k - 1) < lo <= mAt(k), or the count
// when none is. A first guess put right by a step or two.
[[gnu::always_inline]] inline int32_t firstPointFrom(const BoxFrame& f, int m, float lo) {
    const int32_t countM = f.count[m];
    const float k0 = (lo - f.first[m]) * f.inverseStep;
    int32_t k = k0 <= 0.0f ? 0 : (k0 >= float(countM) ? countM : int32_t(k0));
    while (k > 0 && gridCoordinate(f, m, k - 1) >= lo) --k;
    while (k < countM && gridCoordinate(f, m, k) < lo) ++k;
    return k;
}

// The last grid point of a column at or below hi, not before a (a grid point at or below hi).
[[gnu::always_inline]] inline int32_t lastPointFrom(const BoxFrame& f, int m, float hi, int32_t a) {
    const int32_t countM = f.count[m];
    const float k0 = (hi - f.first[m]) * f.inverseStep;
    const int32_t guess = k0 <= 0.0f ? 0 : (k0 >= float(countM) ? countM : int32_t(k0));
    int32_t b = std::max(a, std::min(countM - 1, guess));
    while (b + 1 < countM && gridCoordinate(f, m, b + 1) <= hi) ++b;
    while (b > a && gridCoordinate(f, m, b) > hi) --b;
    return b;
}

// Scans one column of the box along m between lo and hi: finds the lowest and the highest grid
// points inside the envelope (isInside of the point's m coordinate), whose run [first, last] (box
// offsets) the column marks; first > last when none is inside. The column's grid points are
// first + k h; the search for each end starts at the first (last) grid point within [lo, hi].
// start: firstPointFrom(f, m, lo) when the caller has it, or -1.
template <typename Inside>
[[gnu::always_inline]] inline void scanColumnWith(Inside&& isInside, int m, const BoxFrame& f, float lo, float hi,
                                                  int32_t& first, int32_t& last, int32_t start = -1) {
    first = 1;
    last = 0;
    if (!(lo <= hi)) return;  // NaN bounds hold nothing
    const int32_t countM = f.count[m];
    auto mAt = [&f, m](int32_t k) { return gridCoordinate(f, m, k); };
    int32_t k = start >= 0 ? start : firstPointFrom(f, m, lo);
    int32_t a = -1;
    for (; k < countM && mAt(k) <= hi; ++k) {
        if (isInside(mAt(k))) {
            a = k;
            break;
        }
    }
    if (a < 0) return;
    int32_t b = lastPointFrom(f, m, hi, a);
    for (; b > a; --b)
        if (isInside(mAt(b))) break;
    first = a;
    last = b;
}

// scanColumnWith on the unweighted envelope's column evaluator along axis M (inlined, as are the
// scan and its searches: called apart they cost a few per cent on meshes of small triangles).
template <int M>
[[gnu::always_inline]] inline void scanUnweightedColumn(const TriangleEnvelope& t, const BoxFrame& f, const float* X,
                                                        float lo, float hi, int32_t& first, int32_t& last,
                                                        int32_t start) {
    UnweightedColumn<M> column(t, X);
    scanColumnWith([&column](float w) { return column.isInside(w); }, M, f, lo, hi, first, last, start);
}

// scanColumnWith on the envelope's test at X with X's m coordinate moved along the column; X[m] is
// left at the last point tested when the envelope has weights.
void scanColumn(const TriangleEnvelope& t, const ScanAxes& ax, const BoxFrame& f, float* X, float lo, float hi,
                int32_t& first, int32_t& last, int32_t start = -1) {
    if (t.weighted) {
        scanColumnWith(
            [&t, X, m = ax.m](float w) {
                X[m] = w;
                return isInsideTriangleEnvelope(t, X);
            },
            ax.m, f, lo, hi, first, last);
        return;
    }
    switch (ax.m) {
        case 0: return scanUnweightedColumn<0>(t, f, X, lo, hi, first, last, start);
        case 1: return scanUnweightedColumn<1>(t, f, X, lo, hi, first, last, start);
        default: return scanUnweightedColumn<2>(t, f, X, lo, hi, first, last, start);
    }
}

// Whether the grid points at m coordinates wa and wb of the column at X lie over the triangle, as the
// unweighted column evaluator finds it.
bool isColumnOverTriangle(const TriangleEnvelope& t, int m, const float* X, float wa, float wb) {
    switch (m) {
        case 0: {
            const UnweightedColumn<0> c(t, X);
            return c.isOverTriangle(wa) && c.isOverTriangle(wb);
        }
        case 1: {
            const UnweightedColumn<1> c(t, X);
            return c.isOverTriangle(wa) && c.isOverTriangle(wb);
        }
        default: {
            const UnweightedColumn<2> c(t, X);
            return c.isOverTriangle(wa) && c.isOverTriangle(wb);
        }
    }
}

// Columns of one row that share their end points: the run of the unweighted scan of each.
//
// Each side plane's value at a fixed grid point along m never decreases (or never increases) as
// the column moves along u: it is formed from the column's coordinate by a product and sums whose
// rounding keeps order. So when the lowest and the highest grid point of the columns' ranges lie
// over the triangle in the first and the last of neighbouring columns with the same two points,
// they do in every column between, where the scan would find them inside at its first test of
// each end: those columns are given that run without a test. The others are scanned.
// That needs floating-point contraction off (a fused multiply-add rounds otherwise), as -std=c++17 gives.
static_assert(FLT_EVAL_METHOD == 0, "the span and piece proofs need each float operation rounded to float");
class ColumnSpans {
 public:
    // columns: working memory kept by the caller.
    ColumnSpans(const TriangleEnvelope& t, const ScanAxes& ax, const BoxFrame& f, MarkedRow& row, float* X,
                std::vector<float>& columns)
        : t_(t), ax_(ax), f_(f), row_(row), X_(X), columns_(columns) {}

    // Column i at u with range [lo, hi] along m.
    void add(int32_t i, float u, float lo, float hi) {
        int32_t a = a_, b = b_;
        const bool sameRange = count_ > 0 && lo == lo_ && hi == hi_;  // the same grid points then
        if (!sameRange) {
            a = -1;
            b = -1;
        }
        if (!sameRange && lo <= hi) {
            a = firstPointFrom(f_, ax_.m, lo);
            if (a < f_.count[ax_.m] && gridCoordinate(f_, ax_.m, a) <= hi) b = lastPointFrom(f_, ax_.m, hi, a);
            else a = -1;
        }
        if (count_ > 0 && (a != a_ || b != b_ || i != first_ + count_)) flush();
        if (count_ == 0) {
            first_ = i;
            a_ = a;
            b_ = b;
        }
        lo_ = lo;
        hi_ = hi;
        const size_t k = 3 * size_t(count_++);
        if (columns_.size() < k + 3) columns_.resize(2 * k + 24);
        columns_[k] = u, columns_[k + 1] = lo, columns_[k + 2] = hi;
    }

    // Gives the columns added so far their runs.
    void flush() {
        if (count_ == 0) return;
        if (a_ < 0) {
            // No grid point in the range (a NaN range included): the scan finds nothing.
            for (int32_t k = first_; k < first_ + count_; ++k) {
                row_.first[size_t(k)] = 1;
                row_.last[size_t(k)] = 0;
            }
        } else {
            resolve(0, count_ - 1);
        }
        count_ = 0;
    }

 private:
    bool overAt(int32_t k) {
        X_[ax_.u] = columns_[3 * size_t(k)];
        return isColumnOverTriangle(t_, ax_.m, X_, gridCoordinate(f_, ax_.m, a_), gridCoordinate(f_, ax_.m, b_));
    }
    void scan(int32_t k) {
        const float* c = columns_.data() + 3 * size_t(k);
        X_[ax_.u] = c[0];
        scanColumn(t_, ax_, f_, X_, c[1], c[2], row_.first[size_t(first_ + k)], row_.last[size_t(first_ + k)], a_);
    }
    // Columns k0..k1 of the span: given the run at once when both ends lie over the triangle,
    // otherwise halved (short pieces are scanned).
    void resolve(int32_t k0, int32_t k1) {
        if (k1 - k0 < 3) {
            for (int32_t k = k0; k <= k1; ++k) scan(k);
            return;
        }
        if (overAt(k0) && overAt(k1)) {
            for (int32_t k = k0; k <= k1; ++k) {
                row_.first[size_t(first_ + k)] = a_;
                row_.last[size_t(first_ + k)] = b_;
            }
            return;
        }
        const int32_t mid = k0 + (k1 - k0) / 2;
        resolve(k0, mid);
        resolve(mid + 1, k1);
    }

    const TriangleEnvelope& t_;
    const ScanAxes& ax_;
    const BoxFrame& f_;
    MarkedRow& row_;
    float* X_;
    std::vector<float>& columns_;  // u, lo, hi of each column of the span
    int32_t first_ = 0, count_ = 0, a_ = -1, b_ = -1;  // first column, columns, the two grid points
    float lo_ = 0.0f, hi_ = 0.0f;                       // the range of the span's last column
};

// The row's columns in pieces of kPieceColumns whose runs follow from their ranges alone.
//
// As for ColumnSpans, each side plane's value at a grid point never decreases or never increases
// along u and along m, which way by the signs of its two coefficients alone: over the rectangle
// from a piece's first to its last column along u and from the lowest to the highest grid point of
// its columns' ranges along m, each side plane is least at a corner. When the four corners lie
// over the triangle, so do both end points of each column of the piece, where the scan would find
// them inside at its first test of each end: each column's run is then the grid points of its
// range. The pieces that fail are scanned column by column. A row's columns' ranges along m move
// with u wherever the triangle is tilted, so the pieces are kept short: the rectangle of a long
// one reaches far off the triangle.
constexpr int32_t kPieceColumns = 8;

class ColumnPieces {
 public:
    ColumnPieces(const TriangleEnvelope& t, const ScanAxes& ax, const BoxFrame& f, MarkedRow& row, float* X,
                 const float* U, float* ranges)
        : t_(t), ax_(ax), f_(f), row_(row), X_(X), U_(U), ranges_(ranges) {}

    // Before the columns of a row.
    void startRow() { nearA_ = nearB_ = -1; }

    // Column i with range [lo, hi] along m: its run if the scan finds both ends inside at once.
    // The range's first and last grid points are searched from the last column's, a step or two
    // away (the same points as firstPointFrom and lastPointFrom find: the grid's coordinates
    // along m never decrease).
    [[gnu::always_inline]] void add(int32_t i, float lo, float hi) {
        ranges_[2 * size_t(i)] = lo;
        ranges_[2 * size_t(i) + 1] = hi;
        int32_t a = 1, b = 0;  // no grid point in the range (a NaN range included): the scan finds nothing
        if (lo <= hi) {
            const int m = ax_.m, countM = f_.count[m];
            int32_t k = nearA_;
            if (k < 0) {
                k = firstPointFrom(f_, m, lo);
            } else {
                while (k > 0 && gridCoordinate(f_, m, k - 1) >= lo) --k;
                while (k < countM && gridCoordinate(f_, m, k) < lo) ++k;
            }
            nearA_ = k;
            if (k < countM && gridCoordinate(f_, m, k) <= hi) {
                a = k;
                if (nearB_ < 0) {
                    b = lastPointFrom(f_, m, hi, k);
                } else {
                    b = std::max(k, std::min(countM - 1, nearB_));
                    while (b + 1 < countM && gridCoordinate(f_, m, b + 1) <= hi) ++b;
                    while (b > k && gridCoordinate(f_, m, b) > hi) --b;
                }
                nearB_ = b;
            }
        }
        row_.first[size_t(i)] = a;
        row_.last[size_t(i)] = b;
    }

    // Proves or scans the columns from first to end - 1, each given by add or holding nothing.
    void resolve(int32_t first, int32_t end) {
        for (int32_t p0 = first; p0 < end; p0 += kPieceColumns) {
            const int32_t p1 = std::min(end, p0 + kPieceColumns);
            if (!prove(p0, p1)) scan(p0, p1);
        }
    }

 private:
    // Whether the columns with runs from p0 to p1 - 1, whose first and last columns with runs are at
    // least three apart, lie over the triangle at both ends of their ranges (true too when none has
    // a run).
    bool prove(int32_t p0, int32_t p1) {
        int32_t c0 = -1, c1 = -1, a = INT32_MAX, b = INT32_MIN;
        for (int32_t k = p0; k < p1; ++k) {
            if (row_.first[size_t(k)] > row_.last[size_t(k)]) continue;
            if (c0 < 0) c0 = k;
            c1 = k;
            a = std::min(a, row_.first[size_t(k)]);
            b = std::max(b, row_.last[size_t(k)]);
        }
        if (c0 < 0) return true;
        if (c1 - c0 < 3) return false;
        const float wa = gridCoordinate(f_, ax_.m, a), wb = gridCoordinate(f_, ax_.m, b);
        X_[ax_.u] = U_[c0];
        if (!isColumnOverTriangle(t_, ax_.m, X_, wa, wb)) return false;
        X_[ax_.u] = U_[c1];
        return isColumnOverTriangle(t_, ax_.m, X_, wa, wb);
    }
    // Scans the columns with runs from p0 to p1 - 1.
    void scan(int32_t p0, int32_t p1) {
        for (int32_t k = p0; k < p1; ++k) {
            const size_t i = size_t(k);
            if (row_.first[i] > row_.last[i]) continue;
            const int32_t start = row_.first[i];
            X_[ax_.u] = U_[k];
            scanColumn(t_, ax_, f_, X_, ranges_[2 * i], ranges_[2 * i + 1], row_.first[i], row_.last[i], start);
        }
    }

    const TriangleEnvelope& t_;
    const ScanAxes& ax_;
    const BoxFrame& f_;
    MarkedRow& row_;
    float* X_;
    const float* U_;     // the columns' coordinates along u
    float* ranges_;      // each column's range along m, low and high
    int32_t nearA_ = -1, nearB_ = -1;  // the last column's first and last grid points, -1 for none
};

// Gives `previous` the row's place (its coordinates and column span) and room for its columns.
void takeRowPlace(MarkedRow& previous, const MarkedRow& row) {
    previous.m = row.m;
    previous.u = row.u;
    previous.v = row.v;
    previous.row = row.row;
    previous.columnFirst = row.columnFirst;
    previous.columnEnd = row.columnEnd;
    if (previous.first.size() < row.first.size()) {
        previous.first.resize(row.first.size());
        previous.last.resize(row.last.size());
    }
}

// Copies a row of marks (its columns from columnFirst to columnEnd) as the row before the next.
void keepRow(MarkedRow& previous, const MarkedRow& row) {
    takeRowPlace(previous, row);
    if (row.columnFirst < row.columnEnd) {
        std::copy(row.first.begin() + row.columnFirst, row.first.begin() + row.columnEnd,
                  previous.first.begin() + row.columnFirst);
        std::copy(row.last.begin() + row.columnFirst, row.last.begin() + row.columnEnd,
                  previous.last.begin() + row.columnFirst);
    }
}

// Sizes the row for the box's columns along u.
void startRows(MarkedRow& row, const ScanAxes& ax, const BoxFrame& f) {
    row.m = ax.m;
    row.u = ax.u;
    row.v = ax.v;
    const size_t columns = size_t(std::max(f.count[ax.u], 0));
    if (row.first.size() < columns) {
        row.first.resize(columns);
        row.last.resize(columns);
    }
}

// The triangle's unit normal and the inward unit normals of its edges 0-1, 1-2, 2-0, in double.
struct TriangleFrame {
    Vector3 corners[3];
    Vector3 n;
    Vector3 side[3];
};

TriangleEnvelope setUpTriangle(TriangleFrame& frame, const Vector3& p0, const Vector3& p1, const Vector3& p2) {
    const Vector3 n = mathlib::normalize(mathlib::cross(p1 - p0, p2 - p0));
    const Vector3 g01 = (p1 - p0) / mathlib::lengthSquared(p1 - p0);
    const Vector3 g12 = (p2 - p1) / mathlib::lengthSquared(p2 - p1);
    const Vector3 g20 = (p0 - p2) / mathlib::lengthSquared(p0 - p2);
    const Vector3 s0 = mathlib::normalize(mathlib::cross(n, g01));
    const Vector3 s1 = mathlib::normalize(mathlib::cross(n, g12));
    const Vector3 s2 = mathlib::normalize(mathlib::cross(n, g20));
    frame = TriangleFrame{{p0, p1, p2}, n, {s0, s1, s2}};
    TriangleEnvelope t;
    t.P = PlaneF(mathlib::planeFromNormal(n, p0));
    t.E01 = PlaneF(mathlib::planeFromNormal(g01, p0));
    t.E12 = PlaneF(mathlib::planeFromNormal(g12, p1));
    t.E20 = PlaneF(mathlib::planeFromNormal(g20, p2));
    t.S0 = PlaneF(mathlib::planeFromNormal(s0, p0));
    t.S1 = PlaneF(mathlib::planeFromNormal(s1, p1));
    t.S2 = PlaneF(mathlib::planeFromNormal(s2, p2));
    toFloats(t.p0, p0);
    toFloats(t.p1, p1);
    toFloats(t.p2, p2);
    return t;
}

// The corner of the in-plane triangle grown by d, where the two grown edge lines with inward unit
// normals sa and sb meet beside the corner p.
Vector3 grownCorner(const Vector3& p, const Vector3& sa, const Vector3& sb, double d) {
    return p - (sa + sb) * (d / (1.0 + mathlib::dot(sa, sb)));
}

// Rows and columns of the box (offsets along v and along u, inclusive) whose marks are wanted; the
// rest are stepped over with the same arithmetic, so the marks given are those of the whole scan.
// A column whose range along m holds none of the points pointLo..pointHi is given as holding
// nothing: the caller's cells need a run that reaches into that range.
struct ScanWindow {
    int32_t rowLo = 0, rowHi = INT32_MAX, columnLo = 0, columnHi = INT32_MAX;
    int32_t pointLo = INT32_MIN, pointHi = INT32_MAX;
};

// x after `count` steps of x += c: a short walk step by step, a long one by addRepeatedly.
inline float stepped(float x, float c, int64_t count) {
    if (count > 48) return addRepeatedly(x, c, count);
    for (int64_t k = 0; k < count; ++k) x += c;
    return x;
}

// Steps each row's m values of the two planes from its first column to its start column, with the
// sums of a row's own walk.
void stepRowStarts(std::vector<MarkingScratch::RowStart>& starts, float perColumnOuter, float perColumnInner) {
    for (MarkingScratch::RowStart& s : starts) {
        s.outer = stepped(s.outer, perColumnOuter, s.column);
        s.inner = stepped(s.inner, perColumnInner, s.column);
    }
}

void markTrianglePointsInPrism(MarkedRowSink& sink, const TriangleEnvelope& t, const TriangleFrame& tf,
                               const ScanAxes& ax, const BoxFrame& f, double outer, double inner, double d,
                               MarkingScratch& scratch, const ScanWindow& window) {
    std::vector<uint32_t>(&chains)[2] = scratch.chains;
    MarkedRow& row = scratch.row;
    startRows(row, ax, f);
    // The prism: the triangle grown by d in its plane, from -inner to +outer along the normal.
    const Vector3& n = tf.n;
    const Vector3 grown[3] = {grownCorner(tf.corners[0], tf.side[2], tf.side[0], d),
                              grownCorner(tf.corners[1], tf.side[0], tf.side[1], d),
                              grownCorner(tf.corners[2], tf.side[1], tf.side[2], d)};
    float prism[12];
    for (int k = 0; k < 3; ++k) {
        const Vector3 below = grown[k] - n * inner, above = grown[k] + n * outer;
        prism[4 * k + 0] = float(below[ax.u]);
        prism[4 * k + 1] = float(below[ax.v]);
        prism[4 * k + 2] = float(above[ax.u]);
        prism[4 * k + 3] = float(above[ax.v]);
    }
    chains[0].clear();
    chains[1].clear();
    buildHullChains(chains, 6, prism);
    // 1 / (v_{k+1} - v_k) per chain segment (a chain holds at most the six points).
    float inverse[2][6];
    for (int c = 0; c < 2; ++c)
        for (size_t k = 0; k + 1 < chains[c].size(); ++k)
            inverse[c][k] = 1.0f / (prism[2 * chains[c][k + 1] + 1] - prism[2 * chains[c][k] + 1]);

    const PlaneCrossing outerCrossing = crossingOf(t.P, float(outer), ax, f);
    const PlaneCrossing innerCrossing = crossingOf(t.P, float(-inner), ax, f);
    float rowOuter = outerCrossing.first, rowInner = innerCrossing.first;
    // The wanted points' m range: a column that ends below the first or starts above the last is
    // not scanned (its points lie outside the window, mAt never decreasing).
    const float wantedLo = window.pointLo <= 0 ? -INFINITY : gridCoordinate(f, ax.m, window.pointLo);
    const float wantedHi = window.pointHi >= f.count[ax.m] - 1 ? INFINITY : gridCoordinate(f, ax.m, window.pointHi);
    size_t segment[2] = {0, 0};
    float X[3] = {0.0f, 0.0f, 0.0f};   // the column evaluator copies all three; the moving one is set per point
    // First the wanted rows with their extent along u, then where each one's columns start, then
    // its columns. The rows and columns before the window are stepped over with the sums of the
    // whole scan (addRepeatedly): a row before the window that lies above the hull has the rows
    // after it above too, and the hull's segments are found from v alone.
    std::vector<MarkingScratch::RowStart>& starts = scratch.rowStarts;
    starts.clear();
    const int32_t firstRow = std::min(std::max(window.rowLo, 0), std::max(f.count[ax.v], 0));
    float v = stepped(f.first[ax.v], f.step, firstRow);
    rowOuter = stepped(rowOuter, outerCrossing.perRow, firstRow);
    rowInner = stepped(rowInner, innerCrossing.perRow, firstRow);
    for (int32_t j = firstRow; j < f.count[ax.v];
         ++j, v += f.step, rowOuter += outerCrossing.perRow, rowInner += innerCrossing.perRow) {
        float bound[2];
        bool below = false, above = false;
        for (int c = 0; c < 2; ++c) {
            const std::vector<uint32_t>& chain = chains[c];
            if (v < prism[2 * chain.front() + 1]) {
                below = true;
                break;
            }
            size_t& k = segment[c];
            while (k + 1 < chain.size() && !(v <= prism[2 * chain[k + 1] + 1])) ++k;
            if (k + 1 >= chain.size()) {
                above = true;
                break;
            }
            const float* a = prism + 2 * chain[k];
            const float* b = prism + 2 * chain[k + 1];
            if (v == b[1]) bound[c] = b[0];
            else if (v == a[1]) bound[c] = a[0];
            else bound[c] = a[0] + (b[0] - a[0]) * (v - a[1]) * inverse[c][k];
        }
        if (above || j > window.rowHi) break;
        if (below || j < window.rowLo) continue;
        starts.push_back({j, 0, v, {bound[0], bound[1]}, rowOuter, rowInner});
    }
    if (starts.empty()) return;
    const int32_t columns = std::max(f.count[ax.u], 0);
    std::vector<float>& columnU = scratch.columnU;
    if (columnU.size() < size_t(columns)) columnU.resize(size_t(columns));
    // The columns' coordinates along u from the one before the window to the one after it (the
    // same sums as from the box's first column on).
    const int32_t uFirst = std::min(std::max(window.columnLo - 1, 0), columns);
    const int32_t uEnd = int32_t(std::min<int64_t>(columns, int64_t(window.columnHi) + 2));
    float u = stepped(f.first[ax.u], f.step, uFirst);
    for (int32_t k = uFirst; k < uEnd; ++k, u += f.step) columnU[size_t(k)] = u;
    // A row starts at the first column not before the prism, then skips the columns before the
    // window while they lie within the prism. The coordinates never decrease along the row. With
    // the window starting at column L > 0: a row whose column L - 1 is not before the prism starts
    // at L (a row whose prism ends before L then holds no column either way: no cell of the window
    // needs it), any other at its first column from L on that is not before the prism (past the
    // window: uEnd, again no column).
    const float* U = columnU.data();
    for (MarkingScratch::RowStart& s : starts) {
        const float lower = s.bound[0];
        int32_t i = uFirst;
        if (uFirst > 0 && uFirst < uEnd && U[uFirst] >= lower) {
            i = window.columnLo;
        } else {
            i = int32_t(std::partition_point(U + uFirst, U + uEnd, [lower](float x) { return x < lower; }) - U);
            if (i < window.columnLo) {
                const float upper = s.bound[1];
                const float* within = std::partition_point(U + i, U + uEnd, [upper](float x) { return x <= upper; });
                i = std::min(window.columnLo, int32_t(within - U));
            }
        }
        s.column = i;
    }
    stepRowStarts(starts, outerCrossing.perColumn, innerCrossing.perColumn);

    ColumnSpans spans(t, ax, f, row, X, scratch.spanColumns);
    std::vector<float>& ranges = scratch.columnRanges;
    if (ranges.size() < 2 * size_t(columns)) ranges.resize(2 * size_t(columns));
    ColumnPieces pieces(t, ax, f, row, X, U, ranges.data());
    // Spans pay on long rows where a column's range moves by less than an eighth of a step per
    // column (the faces of a machined part); elsewhere most spans are a column or two, or reach
    // over the rim at both ends of a short row, and are scanned anyway.
    const float slowly = 0.125f * f.step;
    const bool bySpans = scratch.columnSpans && std::fabs(outerCrossing.perColumn) <= slowly &&
                         std::fabs(innerCrossing.perColumn) <= slowly;
    for (const MarkingScratch::RowStart& s : starts) {
        X[ax.v] = s.v;
        int32_t i = s.column;
        float mOuter = s.outer, mInner = s.inner;
        u = i < uEnd ? U[i] : 0.0f;  // only the columns given coordinates above
        row.row = s.row;
        row.columnFirst = i;
        // The row's columns, each with its range along m; the row is cut to those whose range
        // meets the wanted points. The two planes' values step by the same amount per column, so
        // both ends of the ranges move one way along the row and the wanted columns are one run:
        // the first column past it ends the row.
        auto eachColumn = [&](auto&& take) {
            bool taken = false;
            for (; i < columns && i <= window.columnHi && u <= s.bound[1];
                 ++i, u += f.step, mOuter += outerCrossing.perColumn, mInner += innerCrossing.perColumn) {
                const float lo = std::min(mOuter, mInner), hi = std::max(mOuter, mInner);
                if (hi < wantedLo || lo > wantedHi) {
                    if (taken) break;
                    row.columnFirst = i + 1;
                    continue;
                }
                taken = true;
                take(lo, hi);
            }
        };
        if (bySpans && s.bound[1] - s.bound[0] >= 64.0f * f.step) {
            eachColumn([&](float lo, float hi) { spans.add(i, u, lo, hi); });
            spans.flush();
        } else if (scratch.columnPieces && s.bound[1] - s.bound[0] >= float(kPieceColumns) * f.step) {
            pieces.startRow();
            eachColumn([&](float lo, float hi) { pieces.add(i, lo, hi); });
            pieces.resolve(row.columnFirst, i);
        } else {
            eachColumn([&](float lo, float hi) {
                X[ax.u] = u;
                scanColumn(t, ax, f, X, lo, hi, row.first[size_t(i)], row.last[size_t(i)]);
            });
        }
        row.columnEnd = i;
        sink.takeRow(row);
    }
}

// The m range of a column that lies below the upper plane and above the lower one. Each plane bounds
// the column from one side, which side by the sign of its m coefficient; where the planes cross
// beyond the triangle the range is empty. A plane parallel to m bounds nothing, or empties the
// column when the column lies on its outer side.
struct WeightedSlab {
    PlaneCrossing upper, lower;
    float upperM, lowerM;  // the planes' m coefficients

    void rangeAt(float mUpper, float mLower, float upperValue, float lowerValue, float& lo, float& hi) const {
        lo = -INFINITY;
        hi = INFINITY;
        if (upperM > 0.0f) hi = mUpper;
        else if (upperM < 0.0f) lo = mUpper;
        else if (upperValue > 0.0f) hi = -INFINITY;
        if (lowerM > 0.0f) lo = std::max(lo, mLower);
        else if (lowerM < 0.0f) hi = std::min(hi, mLower);
        else if (lowerValue < 0.0f) hi = -INFINITY;
    }
};

void markTrianglePointsWeighted(MarkedRowSink& sink, TriangleEnvelope& t, const TriangleFrame& tf,
                                const ScanAxes& ax, const BoxFrame& f, double outer, double inner,
                                const float* weights, MarkedRow& row) {
    startRows(row, ax, f);
    // The slab runs between the planes through the corners moved by their weighted distances.
    Vector3 upper[3], lower[3];
    for (int k = 0; k < 3; ++k) {
        upper[k] = tf.corners[k] + tf.n * (outer * double(weights[k]));
        lower[k] = tf.corners[k] - tf.n * (inner * double(weights[k]));
    }
    t.upper = PlaneF(mathlib::planeFromPoints(upper[0], upper[1], upper[2]));
    t.lower = PlaneF(mathlib::planeFromPoints(lower[0], lower[1], lower[2]));
    WeightedSlab slab{crossingOf(t.upper, 0.0f, ax, f), crossingOf(t.lower, 0.0f, ax, f), t.upper.coefficient(ax.m),
                      t.lower.coefficient(ax.m)};
    float rowUpper = slab.upper.first, rowLower = slab.lower.first;
    float X[3];
    float v = f.first[ax.v];
    X[ax.m] = f.first[ax.m];
    for (int32_t j = 0; j < f.count[ax.v];
         ++j, v += f.step, rowUpper += slab.upper.perRow, rowLower += slab.lower.perRow) {
        X[ax.v] = v;
        row.row = j;
        row.columnFirst = 0;
        row.columnEnd = f.count[ax.u];
        float u = f.first[ax.u], mUpper = rowUpper, mLower = rowLower;
        for (int32_t i = 0; i < f.count[ax.u];
             ++i, u += f.step, mUpper += slab.upper.perColumn, mLower += slab.lower.perColumn) {
            X[ax.u] = u;
            float lo, hi;
            slab.rangeAt(mUpper, mLower, t.upper.at(X), t.lower.at(X), lo, hi);
            scanColumn(t, ax, f, X, lo, hi, row.first[size_t(i)], row.last[size_t(i)]);
        }
        sink.takeRow(row);
    }
}

// Sets the marked points of each row in a bit grid over the whole box.
class MarkedPoints : public MarkedRowSink {
 public:
    explicit MarkedPoints(DenseBitGrid& points) : points_(points) {}
    void takeRow(const MarkedRow& row) override {
        uint32_t at[3];
        at[row.v] = uint32_t(row.row);
        for (int32_t i = row.columnFirst; i < row.columnEnd; ++i) {
            at[row.u] = uint32_t(i);
            for (int32_t k = row.first[size_t(i)]; k <= row.last[size_t(i)]; ++k) {
                at[row.m] = uint32_t(k);
                points_.set(at[0], at[1], at[2]);
            }
        }
    }

 private:
    DenseBitGrid& points_;
};

}  // namespace

namespace {

// 2^e as a double, for e of a normal double (no library call: this runs per row of a block).
inline double powerOfTwo(int e) {
    const uint64_t bits = uint64_t(e + 1023) << 52;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

}  // namespace

float addRepeatedly(float x, float c, int64_t count) {
    // One step of the loop; false once a step leaves x's bits as they were, for every later step
    // would too (-0 + 0 is +0, so bits, not ==).
    auto stepOnce = [&] {
        const float next = x + c;
        const bool moved = std::memcmp(&next, &x, sizeof x) != 0;
        x = next;
        --count;
        return moved;
    };
    while (count > 0) {
        uint32_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        const int biased = int((bits >> 23) & 0xFFu);
        // Zero, subnormal, infinite and NaN values (and a NaN step) go step by step.
        if (biased == 0 || biased == 0xFF || c != c) {
            if (!stepOnce()) return x;
            continue;
        }
        // Magnitudes: rounding to nearest is symmetric, so -x + -c rounds as x + c negated.
        const double sign = x < 0.0f ? -1.0 : 1.0;
        const double X = sign * double(x), C = sign * double(c);
        // X lies in [lo, hi), where the floats are the multiples of the spacing.
        const int exponent = biased - 127;
        const double lo = powerOfTwo(exponent), hi = 2.0 * lo;
        const double spacing = powerOfTwo(exponent - 23);
        // Sums in [lo, hi) round to the nearest multiple of the spacing: X + delta, the same for every
        // step, unless C lies half way between two multiples while X is odd in the spacing.
        const double q = C * powerOfTwo(23 - exponent);  // C / spacing, exact
        if (!(std::fabs(q) < 0x1p51)) {
            // A step of 2^51 spacings and more (or infinite) leaves the power of two at once.
            if (!stepOnce()) return x;
            continue;
        }
        const double r = (q + 0x1.8p52) - 0x1.8p52;  // q to the nearest integer, ties to even
        if (std::fabs(q - r) == 0.5 && (int64_t(X * powerOfTwo(23 - exponent)) & 1) != 0) {
            if (!stepOnce()) return x;
            continue;
        }
        const double delta = r * spacing;
        // The steps i whose sum X + i delta + C lies in [lo, hi), compared exactly: X + i delta and
        // the bounds are multiples of the spacing within 2^25 of them, exact in double.
        auto inside = [&](int64_t i) {
            const double at = X + double(i) * delta;
            return C >= lo - at && C < hi - at;
        };
        if (!inside(0)) {
            if (!stepOnce()) return x;
            continue;
        }
        int64_t steps = count;
        if (delta != 0.0) {
            const double room = delta > 0.0 ? (hi - X - C) / delta : (X + C - lo) / -delta;
            steps = std::min<int64_t>(count, int64_t(std::min(room, 3e7)) + 1);
            while (steps > 1 && !inside(steps - 1)) --steps;
            while (steps < count && inside(steps)) ++steps;
        }
        x = float(sign * (X + double(steps) * delta));
        count -= steps;
    }
    return x;
}

bool isDegenerateTriangle(const Vector3& p0, const Vector3& p1, const Vector3& p2) {
    const Vector3 e1 = p1 - p0, e2 = p2 - p0;
    const double l1 = mathlib::length(e1), l2 = mathlib::length(e2);
    if (l1 == 0.0 || l2 == 0.0) return true;
    const double c = mathlib::dot(e1 / l1, e2 / l2);
    return 1.0 - c * c < 1e-8;
}

void substituteSegmentCorners(int& cornerA, int& cornerB, const Vector3& p0, const Vector3& p1, const Vector3& p2) {
    const Vector3 e1 = p1 - p0, e2 = p2 - p0, e12 = p2 - p1;
    const double l1 = mathlib::length(e1), l2 = mathlib::length(e2), l12 = mathlib::length(e12);
    Vector3 along = l1 <= l2 ? e2 : e1;
    double longest = l1 <= l2 ? l2 : l1;
    if (l12 > longest) {
        along = e12;
        longest = l12;
    }
    if (longest == 0.0) {
        cornerA = 0;
        cornerB = 1;
        return;
    }
    const Vector3 u = along / longest;
    const double parameter[3] = {0.0, mathlib::dot(e1, u), mathlib::dot(e2, u)};
    int lower = parameter[1] >= 0.0 ? 0 : 1;
    int upper = 1 - lower;
    if (parameter[2] < parameter[lower]) lower = 2;
    else if (parameter[2] > parameter[upper]) upper = 2;
    cornerA = lower;
    cornerB = upper;
}

void PermittedCellRows::start(PermissionGrid& grid, const int32_t firstPoint[3]) {
    grid_ = &grid;
    std::copy(firstPoint, firstPoint + 3, firstPoint_);
    havePrevious_ = false;
    ok_ = true;
}

void PermittedCellRows::takeRow(const MarkedRow& row) {
    if (havePrevious_ && previous_.row + 1 == row.row && ok_) {
        // The cells between the two rows: a cell column whose four corner columns all hold a run
        // gets the cells where the four runs overlap by at least two points.
        const MarkedRow& p = previous_;
        const int32_t first = std::max(p.columnFirst, row.columnFirst);
        const int32_t end = std::min(p.columnEnd, row.columnEnd) - 1;
        auto cellRange = [&p, &row](int32_t i, int32_t& lo, int32_t& hi) {
            const size_t c = size_t(i);
            lo = std::max({p.first[c], p.first[c + 1], row.first[c], row.first[c + 1]});
            hi = std::min({p.last[c], p.last[c + 1], row.last[c], row.last[c + 1]}) - 1;
        };
        int64_t at[3];
        at[row.v] = int64_t(firstPoint_[row.v]) + p.row;
        // Neighbouring cell columns with the same cells: when the columns follow x and there are
        // enough of them, they go in as rows of voxels along x, block by block, all of a block's
        // rows at once; columns that run along x are such rows themselves; otherwise column by
        // column.
        const int32_t kWideSpan = row.u == 0 ? 16 : INT32_MAX;
        int32_t lo = 0, hi = -1;
        if (first < end) cellRange(first, lo, hi);
        for (int32_t i = first; i < end && ok_;) {
            int32_t j = i + 1, nextLo = 0, nextHi = -1;
            for (; j < end; ++j) {
                cellRange(j, nextLo, nextHi);
                if (nextLo != lo || nextHi != hi) break;
            }
            if (lo <= hi && j - i >= kWideSpan) {
                ok_ = grid_->setVoxelRows(row.m, at[row.v], int64_t(firstPoint_[row.m]) + lo,
                                          int64_t(firstPoint_[row.m]) + hi + 1, int64_t(firstPoint_[0]) + i,
                                          int64_t(firstPoint_[0]) + j);
            } else if (lo <= hi && row.m == 0) {
                // Columns along x are rows of voxels: the columns of the span go in block by block.
                ok_ = grid_->setVoxelRows(row.u, at[row.v], int64_t(firstPoint_[row.u]) + i,
                                          int64_t(firstPoint_[row.u]) + j, int64_t(firstPoint_[0]) + lo,
                                          int64_t(firstPoint_[0]) + hi + 1);
            } else if (lo <= hi) {
                for (int32_t c = i; c < j && ok_; ++c) {
                    at[row.u] = int64_t(firstPoint_[row.u]) + c;
                    at[row.m] = int64_t(firstPoint_[row.m]) + lo;
                    ok_ = grid_->setVoxelLine(row.m, at[2], at[1], at[0], int64_t(hi) - lo + 1);
                }
            }
            i = j;
            lo = nextLo;
            hi = nextHi;
        }
    }
    keepRow(previous_, row);
    havePrevious_ = true;
}

void markTrianglePoints(DenseBitGrid& points, const GridPointBox& box, const Vector3& origin, double h,
                        const Vector3& p0, const Vector3& p1, const Vector3& p2, double outer, double inner,
                        double d, const float* weights, MarkingScratch& scratch) {
    MarkedPoints sink(points);
    markTriangleRows(sink, box, origin, h, p0, p1, p2, outer, inner, d, weights, scratch);
}

void markTriangleRows(MarkedRowSink& sink, const GridPointBox& box, const Vector3& origin, double h,
                      const Vector3& p0, const Vector3& p1, const Vector3& p2, double outer, double inner, double d,
                      const float* weights, MarkingScratch& scratch) {
    TriangleFrame tf;
    TriangleEnvelope t = setUpTriangle(tf, p0, p1, p2);
    const ScanAxes axes = scanAxesOf(tf.n);
    const BoxFrame frame = boxFrameOf(box, origin, h);
    if (weights == nullptr) {
        t.d2 = float(d * d);
        t.r0 = t.r1 = t.r2 = float(d);
        markTrianglePointsInPrism(sink, t, tf, axes, frame, outer, inner, d, scratch, ScanWindow());
        return;
    }
    t.weighted = true;
    t.r0 = float(double(weights[0]) * d);
    t.r1 = float(double(weights[1]) * d);
    t.r2 = float(double(weights[2]) * d);
    markTrianglePointsWeighted(sink, t, tf, axes, frame, outer, inner, weights, scratch.row);
}

double steppedCoordinateDrift(const GridPointBox& box, const Vector3& origin, double h, int c) {
    // The first point and the step of the marking's frame, then the rows' and columns' sums.
    const BoxFrame frame = boxFrameOf(box, origin, h);
    float x = frame.first[c];
    const float step = frame.step;
    double drift = 0.0;
    for (int32_t k = 0; k < box.count[c]; ++k, x += step)
        drift = std::max(drift, std::fabs(double(x) - (double(box.first[c] + k) * h + origin[c])));
    return drift;
}

ColumnRanges columnRangesOf(const GridPointBox& box, const Vector3& origin, double h, const Vector3& p0,
                            const Vector3& p1, const Vector3& p2, double outer, double inner) {
    TriangleFrame tf;
    const TriangleEnvelope t = setUpTriangle(tf, p0, p1, p2);
    const ScanAxes axes = scanAxesOf(tf.n);
    const BoxFrame frame = boxFrameOf(box, origin, h);
    const double lastColumn = std::max(frame.count[axes.u] - 1, 0), lastRow = std::max(frame.count[axes.v] - 1, 0);
    // The crossings markTrianglePointsInPrism steps along rows and columns. A plane's crossing is
    // linear in the column and the row: largest at a corner of the box.
    ColumnRanges ranges{true, 0.0};
    for (const float offset : {float(outer), float(-inner)}) {
        const PlaneCrossing c = crossingOf(t.P, offset, axes, frame);
        if (c.perColumn != 0.0f || c.perRow != 0.0f) ranges.steady = false;
        for (const double column : {0.0, lastColumn})
            for (const double row : {0.0, lastRow})
                ranges.magnitude =
                    std::max(ranges.magnitude, std::fabs(double(c.first) + column * double(c.perColumn) + row * double(c.perRow)));
    }
    return ranges;
}

namespace {

// Sets the cells of a triangle's rows of marks that lie in one block, as PermittedCellRows sets them
// in a whole grid: the cell at box offset (i, j, k) along (u, v, m) when the four columns at its
// corners all hold k and k + 1.
class BlockCellRows : public MarkedRowSink {
 public:
    BlockCellRows(uint8_t* bits, const int32_t blockFirst[3], uint32_t shift, const int32_t boxFirst[3],
                  MarkedRow& previous, MarkedRow& scanned)
        : bits_(bits), shift_(shift), previous_(previous), scanned_(scanned) {
        for (int c = 0; c < 3; ++c) offset_[c] = int64_t(boxFirst[c]) - blockFirst[c];
    }

    void takeRow(const MarkedRow& row) override {
        const MarkedRow& p = previous_;
        const int64_t side = int64_t(1) << shift_;
        const int64_t lv = offset_[row.v] + p.row;
        if (havePrevious_ && p.row + 1 == row.row && lv >= 0 && lv < side) {
            const int32_t first = std::max(p.columnFirst, row.columnFirst);
            const int32_t end = std::min(p.columnEnd, row.columnEnd) - 1;
            int64_t local[3];
            local[row.v] = lv;
            // Box offsets along m of the block's cells, and the bit step along m.
            const int64_t kFirst = -offset_[row.m], kLast = side - 1 - offset_[row.m];
            const uint64_t step = uint64_t(1) << (shift_ * uint32_t(row.m));
            // The columns of the row that lie in the block.
            const int32_t cFirst = int32_t(std::max<int64_t>(first, -offset_[row.u]));
            const int32_t cEnd = int32_t(std::min<int64_t>(end, side - offset_[row.u]));
            if (step != 1 && row.u == 0 && side <= 64) {
                setLayers(row, p, lv, cFirst, cEnd, kFirst, kLast);
            } else {
                for (int32_t c = cFirst; c < cEnd; ++c) {
                    local[row.u] = offset_[row.u] + c;
                    const size_t i = size_t(c);
                    int64_t lo, hi;
                    if (!cellRunOf(p, row, i, kFirst, kLast, lo, hi)) continue;
                    local[row.m] = offset_[row.m] + lo;
                    const uint64_t bit =
                        (uint64_t(local[2]) << (2 * shift_)) + (uint64_t(local[1]) << shift_) + uint64_t(local[0]);
                    if (step == 1) {
                        setBitRun(bits_, bit, uint64_t(hi - lo + 1));
                    } else {
                        for (uint64_t b = bit, n = uint64_t(hi - lo + 1); n > 0; --n, b += step)
                            bits_[b >> 3] |= uint8_t(1u << (b & 7));
                    }
                }
            }
        }
        passRow(row);
        havePrevious_ = true;
    }

 private:
    // Keeps the row as the one before the next. The scan's own row is not copied: its arrays are
    // swapped with the kept row's, which the scan then overwrites in the columns of its next row,
    // the only ones that row reads or gives.
    void passRow(const MarkedRow& row) {
        if (&row != &scanned_) {
            keepRow(previous_, row);
            return;
        }
        takeRowPlace(previous_, row);
        previous_.first.swap(scanned_.first);
        previous_.last.swap(scanned_.last);
    }

    // The cells of cell column i between rows p and row within the block's layers kFirst..kLast (box
    // offsets along m): from lo to hi, where the four corner columns' runs overlap by two points or
    // more; false when none is.
    [[gnu::always_inline]] static bool cellRunOf(const MarkedRow& p, const MarkedRow& row, size_t i, int64_t kFirst,
                                                 int64_t kLast, int64_t& lo, int64_t& hi) {
        // The runs are int32: their extremes are taken there, the block's bounds after.
        const int32_t a = std::max(std::max(p.first[i], p.first[i + 1]), std::max(row.first[i], row.first[i + 1]));
        const int32_t b = std::min(std::min(p.last[i], p.last[i + 1]), std::min(row.last[i], row.last[i + 1]));
        lo = std::max<int64_t>(a, kFirst);
        hi = std::min<int64_t>(int64_t(b) - 1, kLast);
        return lo <= hi;
    }

    // The cells between rows p and row of columns cFirst..cEnd - 1 (along x) when the runs go along
    // y or z: bit by bit they would take a byte write per cell. Each column's run of layers is
    // noted as a start and an end, then one sweep along m gives each layer's x bits, set as one
    // word (a block at most 64 voxels a side).
    void setLayers(const MarkedRow& row, const MarkedRow& p, int64_t lv, int32_t cFirst, int32_t cEnd, int64_t kFirst,
                   int64_t kLast) {
        int64_t layerLo = INT64_MAX, layerHi = INT64_MIN;  // block-local layers along m
        for (int32_t c = cFirst; c < cEnd; ++c) {
            const size_t i = size_t(c);
            int64_t lo, hi;
            if (!cellRunOf(p, row, i, kFirst, kLast, lo, hi)) continue;
            const int64_t a = offset_[row.m] + lo, b = offset_[row.m] + hi;
            const uint64_t x = uint64_t(1) << uint64_t(offset_[0] + c);
            layerStarts_[a] |= x;
            layerEnds_[b + 1] |= x;
            layerLo = std::min(layerLo, a);
            layerHi = std::max(layerHi, b);
        }
        if (layerLo > layerHi) return;
        const size_t side = size_t(1) << shift_;
        int64_t local[3];
        local[0] = 0;
        local[row.v] = lv;
        uint64_t columns = 0;
        for (int64_t k = layerLo; k <= layerHi; ++k) {
            columns = (columns & ~layerEnds_[k]) | layerStarts_[k];
            layerStarts_[k] = layerEnds_[k] = 0;
            if (columns == 0) continue;
            local[row.m] = k;
            const uint64_t bit = (uint64_t(local[2]) << (2 * shift_)) + (uint64_t(local[1]) << shift_);
            // Bit j of the layer's word is bit j % 8 of its byte j / 8: the grid's order.
            static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "words of bits are written little-endian");
            if (side == 32) {
                // The usual side: a word of fixed size, not a copy of a size known only at run time.
                uint32_t word;
                std::memcpy(&word, bits_ + (bit >> 3), sizeof word);
                word |= uint32_t(columns);
                std::memcpy(bits_ + (bit >> 3), &word, sizeof word);
            } else if (side >= 8) {
                uint64_t word = 0;
                std::memcpy(&word, bits_ + (bit >> 3), side / 8);
                word |= columns;
                std::memcpy(bits_ + (bit >> 3), &word, side / 8);
            } else {
                bits_[bit >> 3] |= uint8_t(columns << (bit & 7));
            }
        }
        layerEnds_[layerHi + 1] = 0;
    }

    uint8_t* bits_;
    uint32_t shift_;
    int64_t offset_[3];  // box offset 0 in block-local coordinates
    MarkedRow& previous_;
    MarkedRow& scanned_;  // the scan's row, whose arrays are swapped into previous_
    bool havePrevious_ = false;
    // Per block-local layer along m: the columns (x bits) whose cells start there, and those whose
    // cells ended just below. All 0 between rows.
    uint64_t layerStarts_[65] = {}, layerEnds_[66] = {};
};

}  // namespace

void markTriangleCellsInBlock(uint8_t* blockBits, const int32_t blockFirst[3], uint32_t shift,
                              const GridPointBox& box, const Vector3& origin, double h, const Vector3& p0,
                              const Vector3& p1, const Vector3& p2, double outer, double inner, double d,
                              MarkingScratch& scratch) {
    TriangleFrame tf;
    TriangleEnvelope t = setUpTriangle(tf, p0, p1, p2);
    const ScanAxes axes = scanAxesOf(tf.n);
    const BoxFrame frame = boxFrameOf(box, origin, h);
    t.d2 = float(d * d);
    t.r0 = t.r1 = t.r2 = float(d);
    // The block's cells need the rows and columns of their corners: one more than the cells.
    const int32_t side = int32_t(1) << shift;
    ScanWindow window;
    window.rowLo = blockFirst[axes.v] - box.first[axes.v];
    window.rowHi = window.rowLo + side;
    window.columnLo = blockFirst[axes.u] - box.first[axes.u];
    window.columnHi = window.columnLo + side;
    // A cell of the block at k needs points k and k + 1 of a column's run: a run with none of the
    // points from the block's second layer of points to its last cell's lower point adds no cell.
    window.pointLo = blockFirst[axes.m] - box.first[axes.m] + 1;
    window.pointHi = window.pointLo + side - 2;
    BlockCellRows sink(blockBits, blockFirst, shift, box.first, scratch.previous, scratch.row);
    markTrianglePointsInPrism(sink, t, tf, axes, frame, outer, inner, d, scratch, window);
}

namespace {

// The segment a-b seen from a, in single precision: the point Y (a grid point minus a) is measured
// from the nearest point of the segment, or from a beyond it.
struct SegmentFromA {
    float e[3], g[3];  // b - a, and (b - a) / |b - a|^2 (0 for a segment of length 0)

    SegmentFromA(const Vector3& a, const Vector3& b) {
        const Vector3 ed = b - a;
        e[0] = float(ed.x), e[1] = float(ed.y), e[2] = float(ed.z);
        const float L = float(mathlib::lengthSquared(ed));
        for (int c = 0; c < 3; ++c) g[c] = L == 0.0f ? 0.0f : e[c] / L;
    }
    float parameter(const float* Y) const { return Y[0] * g[0] + Y[1] * g[1] + Y[2] * g[2]; }
    float squaredDistance(const float* Y, float tau) const {
        if (tau <= 0.0f) return Y[0] * Y[0] + Y[1] * Y[1] + Y[2] * Y[2];
        const float s = tau >= 1.0f ? 1.0f : tau;
        const float q0 = Y[0] - s * e[0], q1 = Y[1] - s * e[1], q2 = Y[2] - s * e[2];
        return q0 * q0 + q1 * q1 + q2 * q2;
    }
};

// The box's grid point coordinates minus a along each axis, as markSegmentPoints forms them: the
// first point rounded to float, then h added once per step.
void segmentBoxCoordinates(std::vector<float> (&coordinates)[3], const GridPointBox& box, const Vector3& origin,
                           double h, const Vector3& a) {
    const float step = float(h);
    for (int c = 0; c < 3; ++c) {
        std::vector<float>& along = coordinates[c];
        along.resize(size_t(std::max(box.count[c], 0)));
        float value = float(double(box.first[c]) * h + origin[c] - a[c]);
        for (float& at : along) {
            at = value;
            value += step;
        }
    }
}

// The parameters t in [lo, hi] of the segment t e (t in [0, 1]) whose coordinate along one axis
// comes within r of `at`; false when none does.
bool narrowParameters(double& lo, double& hi, double at, double e, double r) {
    if (e == 0.0) return std::fabs(at) <= r && lo <= hi;
    double t0 = (at - r) / e, t1 = (at + r) / e;
    if (t0 > t1) std::swap(t0, t1);
    lo = std::max(lo, t0);
    hi = std::min(hi, t1);
    return lo <= hi;
}

// The indices [first, end) of the sorted coordinates within [lo, hi].
void indexRange(const std::vector<float>& along, double lo, double hi, int32_t& first, int32_t& end) {
    first = int32_t(std::lower_bound(along.begin(), along.end(), lo, [](float v, double x) { return v < x; }) -
                    along.begin());
    end = int32_t(std::upper_bound(along.begin(), along.end(), hi, [](double x, float v) { return x < v; }) -
                  along.begin());
}

}  // namespace

bool markSegmentRows(MarkedRowSink& sink, const GridPointBox& box, const Vector3& origin, double h, const Vector3& a,
                     const Vector3& b, double d, MarkingScratch& scratch) {
    const SegmentFromA segment(a, b);
    const float d2 = float(d * d);
    std::vector<float>(&at)[3] = scratch.coordinates;
    segmentBoxCoordinates(at, box, origin, h, a);
    MarkedRow& row = scratch.row;
    row.m = 0, row.u = 1, row.v = 2;
    if (row.first.size() < at[1].size()) {
        row.first.resize(at[1].size());
        row.last.resize(at[1].size());
    }
    // A point the single-precision test takes as inside lies within d of the segment up to the
    // rounding of the test, far less than this margin.
    const double reach = d * 1.001 + 1e-6 * (1.0 + std::fabs(double(segment.e[0])) + std::fabs(double(segment.e[1])) +
                                             std::fabs(double(segment.e[2])) + std::fabs(double(at[0].front())) +
                                             std::fabs(double(at[1].front())) + std::fabs(double(at[2].front())));
    const double e[3] = {segment.e[0], segment.e[1], segment.e[2]};
    float Y[3];
    for (int32_t z = 0; z < box.count[2]; ++z) {
        double zLo = 0.0, zHi = 1.0;
        if (!narrowParameters(zLo, zHi, at[2][size_t(z)], e[2], reach)) continue;
        int32_t yFirst, yEnd;
        indexRange(at[1], std::min(zLo * e[1], zHi * e[1]) - reach, std::max(zLo * e[1], zHi * e[1]) + reach, yFirst,
                   yEnd);
        if (yFirst >= yEnd) continue;
        Y[2] = at[2][size_t(z)];
        row.row = z;
        row.columnFirst = yFirst;
        row.columnEnd = yEnd;
        for (int32_t y = yFirst; y < yEnd; ++y) {
            int32_t& first = row.first[size_t(y)];
            int32_t& last = row.last[size_t(y)];
            first = 1;
            last = 0;
            double lo = zLo, hi = zHi;
            if (!narrowParameters(lo, hi, at[1][size_t(y)], e[1], reach)) continue;
            int32_t xFirst, xEnd;
            indexRange(at[0], std::min(lo * e[0], hi * e[0]) - reach, std::max(lo * e[0], hi * e[0]) + reach, xFirst,
                       xEnd);
            Y[1] = at[1][size_t(y)];
            bool gap = false;
            for (int32_t x = xFirst; x < xEnd; ++x) {
                Y[0] = at[0][size_t(x)];
                if (segment.squaredDistance(Y, segment.parameter(Y)) < d2) {
                    if (first > last) first = x;
                    else if (last + 1 != x) gap = true;
                    last = x;
                }
            }
            if (gap) return false;
        }
        sink.takeRow(row);
    }
    return true;
}

void markSegmentPoints(DenseBitGrid& points, const GridPointBox& box, const Vector3& origin, double h,
                       const Vector3& a, const Vector3& b, double d, const float* weights) {
    const SegmentFromA segment(a, b);
    const float d2 = float(d * d);
    const float ra = weights ? float(double(weights[0]) * d) : 0.0f;
    const float rb = weights ? float(double(weights[1]) * d) : 0.0f;
    const float step = float(h);
    float first[3];
    for (int c = 0; c < 3; ++c) first[c] = float(double(box.first[c]) * h + origin[c] - a[c]);
    float Y[3];
    Y[2] = first[2];
    for (int32_t z = 0; z < box.count[2]; ++z, Y[2] += step) {
        Y[1] = first[1];
        for (int32_t y = 0; y < box.count[1]; ++y, Y[1] += step) {
            Y[0] = first[0];
            for (int32_t x = 0; x < box.count[0]; ++x, Y[0] += step) {
                const float tau = segment.parameter(Y);
                const float D = segment.squaredDistance(Y, tau);
                bool inside;
                if (weights == nullptr) {
                    inside = D < d2;
                } else {
                    // Interpolated, extrapolated beyond the ends; a radius that falls below 0
                    // reaches nothing (squaring it would reach out again).
                    const float R = (1.0f - tau) * ra + tau * rb;
                    inside = R > 0.0f && D < R * R;
                }
                if (inside) points.set(uint32_t(x), uint32_t(y), uint32_t(z));
            }
        }
    }
}

}  // namespace simplify
