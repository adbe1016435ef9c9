// Envelope point marking: the degenerate test and its substitute segment, single grid points of the
// worked triangle, and whole boxes of random triangles and segments against an exact geometric
// classification in double precision (points within a hair of the envelope's surface are not
// judged: the marking runs in single precision).
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "envelope_fixtures.h"
#include "mathlib/geometry.h"
#include "simplify/envelope_marking.h"

namespace {

using envelope_test::closestPointOnTriangle;
using envelope_test::distanceToSegment;
using mathlib::Vector3;
using simplify::DenseBitGrid;
using simplify::GridPointBox;

// The box of grid points that the builder gives an element: its corners grown by `reach`.
GridPointBox boxAround(const std::vector<Vector3>& corners, double reach, const Vector3& origin, double h) {
    GridPointBox box;
    for (int c = 0; c < 3; ++c) {
        double lo = corners[0][c], hi = corners[0][c];
        for (const Vector3& p : corners) lo = std::min(lo, p[c]), hi = std::max(hi, p[c]);
        box.first[c] = int32_t(std::ceil((lo - reach - origin[c]) / h));
        box.last[c] = int32_t(std::floor((hi + reach - origin[c]) / h));
        box.count[c] = box.last[c] - box.first[c] + 1;
    }
    return box;
}

enum class Verdict { Outside, Inside, TooClose };

// Compares the marks with a classification of every grid point of the box; returns how many points
// were too close to the surface to judge.
template <typename Classify>
int expectMarksMatch(const DenseBitGrid& points, const GridPointBox& box, const Vector3& origin, double h,
                     Classify classify, const char* what) {
    int tooClose = 0, wrong = 0;
    for (int32_t z = 0; z < box.count[2]; ++z)
        for (int32_t y = 0; y < box.count[1]; ++y)
            for (int32_t x = 0; x < box.count[0]; ++x) {
                const Vector3 X = origin + Vector3(box.first[0] + x, box.first[1] + y, box.first[2] + z) * h;
                const Verdict verdict = classify(X);
                if (verdict == Verdict::TooClose) {
                    ++tooClose;
                    continue;
                }
                const bool marked = points.test(uint32_t(x), uint32_t(y), uint32_t(z));
                if (marked != (verdict == Verdict::Inside) && wrong++ < 5)
                    ADD_FAILURE() << what << ": point " << X << (marked ? " marked" : " not marked");
            }
    return tooClose;
}

const double kHair = 1e-4;

// The triangle envelope without weights: within d of the triangle and inside the slab.
Verdict classifyTriangle(const Vector3& X, const Vector3 p[3], double outer, double inner, double d) {
    const Vector3 n = normalize(cross(p[1] - p[0], p[2] - p[0]));
    const double height = dot(X - p[0], n);
    const double distance = length(X - closestPointOnTriangle(X, p[0], p[1], p[2]));
    const double margin = std::min({d - distance, outer - height, height + inner});
    if (std::fabs(margin) < kHair) return Verdict::TooClose;
    return margin > 0 ? Verdict::Inside : Verdict::Outside;
}

// Marks every block of `whole` alone, from zero, with `markBlock(block, blockFirst)`, and adds the
// grid's permitted cells to `permitted` and the cells where the block and the grid differ to
// `differing`.
template <class MarkBlock>
void compareBlocksWithGrid(const simplify::PermissionGrid& whole, uint32_t shift, int64_t& permitted,
                           int64_t& differing, MarkBlock&& markBlock) {
    std::vector<uint8_t> block(whole.blockBytes);
    for (uint32_t bz = 0; bz < whole.nbz; ++bz)
        for (uint32_t by = 0; by < whole.nby; ++by)
            for (uint32_t bx = 0; bx < whole.nbx; ++bx) {
                std::fill(block.begin(), block.end(), uint8_t(0));
                const int32_t blockFirst[3] = {int32_t(bx << shift), int32_t(by << shift), int32_t(bz << shift)};
                markBlock(block.data(), blockFirst);
                const uint32_t entry = whole.blockEntry(bx, by, bz);
                for (uint32_t i = 0; i < whole.blockBytes; ++i) {
                    const uint8_t expected = entry == 0 ? 0 : whole.bits[entry - 1 + i];
                    permitted += __builtin_popcount(expected);
                    differing += __builtin_popcount(uint32_t(expected ^ block[i]));
                }
            }
}

struct RandomTriangle {
    Vector3 p[3];
    double outer, inner, d, h;
    Vector3 origin;
};

RandomTriangle randomTriangle(std::mt19937& random, int trial) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    RandomTriangle t;
    do {
        for (Vector3& corner : t.p) corner = Vector3(unit(random), unit(random), unit(random)) * 0.6 - Vector3(0.3);
    } while (simplify::isDegenerateTriangle(t.p[0], t.p[1], t.p[2]));
    // Every third triangle lies in an axis plane or at 45 degrees between two axes.
    if (trial % 3 == 0) {
        const int axis = trial % 9 / 3;
        for (Vector3& corner : t.p) corner[axis] = (trial % 2) ? 0.1 : corner[(axis + 1) % 3] * 0.5;
        if (simplify::isDegenerateTriangle(t.p[0], t.p[1], t.p[2])) t.p[2][(axis + 2) % 3] += 0.3;
    }
    const double reach = 0.04 + 0.1 * unit(random);
    const int split = trial % 4;
    t.outer = split == 1 ? 0.0 : reach;
    t.inner = split == 2 ? 0.0 : (split == 3 ? reach / 3 : reach);
    t.d = std::max(t.outer, t.inner);
    t.h = (t.outer + t.inner) * 0.5 / std::sqrt(3.0) / (1.0 + trial % 3);
    t.origin = Vector3(unit(random), unit(random), unit(random)) * -1.0 - Vector3(0.5);
    return t;
}

// A random triangle in a box about the origin, flattened along `axis` so that its normal lies
// nearest that axis (its columns run along it); never degenerate.
void randomTriangleFacing(int axis, std::mt19937& random, std::uniform_real_distribution<double>& unit, Vector3 p[3]) {
    do {
        for (int c = 0; c < 3; ++c) {
            p[c] = Vector3(unit(random), unit(random), unit(random)) * 0.6 - Vector3(0.3);
            p[c][axis] *= 0.3;
        }
    } while (simplify::isDegenerateTriangle(p[0], p[1], p[2]));
}

TEST(EnvelopeMarking, DegenerateTrianglesAndTheirSubstituteSegments) {
    struct Case {
        Vector3 p0, p1, p2;
        bool degenerate;
        int a, b;
    } cases[] = {
        {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, true, 0, 2},
        {{0, 0, 0}, {2, 0, 0}, {1, 0, 0}, true, 0, 1},
        {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}, true, 0, 1},
        {{0, 0, 0}, {-1, 0, 0}, {2, 0, 0}, true, 1, 2},
        {{0, 0, 0}, {0, 0, 0}, {0, 3, 0}, true, 0, 2},
        {{0, 0, 0}, {1, 0, 0}, {1, 5e-5, 0}, true, 0, 2},  // 1 - cos^2 = 2.5e-9
        {{0, 0, 0}, {1, 0, 0}, {1, 2e-4, 0}, false, 0, 0},  // 4e-8
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, false, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(simplify::isDegenerateTriangle(c.p0, c.p1, c.p2), c.degenerate) << c.p0 << c.p1 << c.p2;
        if (!c.degenerate) continue;
        int a = -1, b = -1;
        simplify::substituteSegmentCorners(a, b, c.p0, c.p1, c.p2);
        EXPECT_EQ(std::min(a, b), c.a) << c.p0 << c.p1 << c.p2;
        EXPECT_EQ(std::max(a, b), c.b) << c.p0 << c.p1 << c.p2;
    }
}

// Whether the single grid point X is marked for the triangle.
bool marksPoint(const Vector3& X, const Vector3 p[3], double outer, double inner, double d,
                const float* weights = nullptr) {
    GridPointBox box;
    for (int c = 0; c < 3; ++c) box.first[c] = 0, box.last[c] = 0, box.count[c] = 1;
    DenseBitGrid points;
    EXPECT_TRUE(points.init(1, 1, 1));
    simplify::MarkingScratch scratch;
    simplify::markTrianglePoints(points, box, X, 0.01, p[0], p[1], p[2], outer, inner, d, weights, scratch);
    return points.test(0u);
}

TEST(EnvelopeMarking, PointsOfTheWorkedTriangle) {
    const Vector3 p[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const double d = 0.2;
    struct Case {
        Vector3 X;
        double outer, inner;
        bool inside;
        const char* why;
    } cases[] = {
        {{0.5, 0.25, 0.9 * d}, d, d, true, "above the triangle"},
        {{0.5, 0.25, 1.1 * d}, d, d, false, "above the slab"},
        {{-0.5 * d, 0.5, 0}, d, d, true, "beside edge 2-0"},
        {{-0.5 * d, 0.5, -0.5 * d}, d, d, true, "beside and below edge 2-0"},
        {{-0.5 * d, 0.5, -0.5 * d}, d, 0, false, "below the plane with no inner distance"},
        {{0.5, -0.9 * d, 0}, d, d, true, "beside edge 0-1"},
        {{-0.6 * d, -0.6 * d, 0}, d, d, true, "beyond corner 0, 0.85 d away"},
        {{-0.75 * d, -0.75 * d, 0}, d, d, false, "beyond corner 0, 1.06 d away"},
        {{0.6, 0.6, 0.5 * d}, d, d, true, "beside edge 1-2"},
    };
    for (const Case& c : cases) EXPECT_EQ(marksPoint(c.X, p, c.outer, c.inner, d), c.inside) << c.why;
    // Exactly d from corner 1 is outside: the comparison is strict.
    EXPECT_FALSE(marksPoint(Vector3(1.5, 0, 0), p, 0.5, 0.5, 0.5));
    EXPECT_TRUE(marksPoint(Vector3(1.499, 0, 0), p, 0.5, 0.5, 0.5));
}

TEST(EnvelopeMarking, TrianglesMarkTheirEnvelopeExactly) {
    std::mt19937 random(2024);
    int judged = 0, tooClose = 0;
    for (int trial = 0; trial < 36; ++trial) {
        const RandomTriangle t = randomTriangle(random, trial);
        const GridPointBox box = boxAround({t.p[0], t.p[1], t.p[2]}, t.d, t.origin, t.h);
        DenseBitGrid points;
        ASSERT_TRUE(points.init(uint32_t(box.count[2]), uint32_t(box.count[1]), uint32_t(box.count[0])));
        simplify::MarkingScratch scratch;
        simplify::markTrianglePoints(points, box, t.origin, t.h, t.p[0], t.p[1], t.p[2], t.outer, t.inner, t.d,
                                     nullptr, scratch);
        tooClose += expectMarksMatch(
            points, box, t.origin, t.h,
            [&](const Vector3& X) { return classifyTriangle(X, t.p, t.outer, t.inner, t.d); }, "unweighted");
        judged += box.count[0] * box.count[1] * box.count[2];
    }
    EXPECT_LT(tooClose, judged / 1000);
}

// The single-precision point test written out in the order the marking promises: a plane's value
// is ((a x + b y) + c z) + e, a squared distance (dx dx + dy dy) + dz dz, beside an edge p p + s s.
// Returns D, the squared distance compared with d^2 (rounded to float), or -1 for a point over the
// triangle (every side plane >= 0), which is inside whatever d is. With the corners' radii r, R is
// set to the radius D is compared with (R * R): beside an edge from corner a to b at parameter t,
// (1 - t) r_a + t r_b.
float referenceSquaredDistance(const Vector3 p[3], const float X[3], const float* r = nullptr, float* R = nullptr) {
    const Vector3 n = normalize(cross(p[1] - p[0], p[2] - p[0]));
    const Vector3 g[3] = {(p[1] - p[0]) / lengthSquared(p[1] - p[0]), (p[2] - p[1]) / lengthSquared(p[2] - p[1]),
                          (p[0] - p[2]) / lengthSquared(p[0] - p[2])};
    auto value = [X](const Vector3& normal, const Vector3& through) {
        const mathlib::Vector4 q = mathlib::planeFromNormal(normal, through);
        const float a = float(q.x), b = float(q.y), c = float(q.z), e = float(q.w);
        return ((a * X[0] + b * X[1]) + c * X[2]) + e;
    };
    const float s0 = value(normalize(cross(n, g[0])), p[0]), s1 = value(normalize(cross(n, g[1])), p[1]),
                s2 = value(normalize(cross(n, g[2])), p[2]);
    if (s0 >= 0.0f && s1 >= 0.0f && s2 >= 0.0f) return -1.0f;
    const float t01 = value(g[0], p[0]), t12 = value(g[1], p[1]), t20 = value(g[2], p[2]);
    auto corner = [X](const Vector3& c) {
        const float dx = X[0] - float(c.x), dy = X[1] - float(c.y), dz = X[2] - float(c.z);
        return (dx * dx + dy * dy) + dz * dz;
    };
    const float h = value(n, p[0]);
    float unused;
    float& radius = R ? *R : unused;
    const float r0 = r ? r[0] : 0.0f, r1 = r ? r[1] : 0.0f, r2 = r ? r[2] : 0.0f;
    if (t20 >= 0.0f && t20 <= 1.0f && s2 < 0.0f) return radius = (1.0f - t20) * r2 + t20 * r0, h * h + s2 * s2;
    if (t12 >= 0.0f && t12 <= 1.0f && s1 < 0.0f) return radius = (1.0f - t12) * r1 + t12 * r2, h * h + s1 * s1;
    if (t01 >= 0.0f && t01 <= 1.0f && s0 < 0.0f) return radius = (1.0f - t01) * r0 + t01 * r1, h * h + s0 * s0;
    if (t01 < 0.0f && t20 > 1.0f) return radius = r0, corner(p[0]);
    if (t20 < 0.0f && t12 > 1.0f) return radius = r2, corner(p[2]);
    return radius = r1, corner(p[1]);
}

// The marking answers every point as the single-precision test above does, bit for bit, whatever
// the column's axis: for points beside each edge and beyond each corner, d is set so that d^2
// rounds to exactly the point's D (strictly outside) and to the next float up (inside). A sum
// formed in another order is one rounding off at some of these points, which flips them. Such a
// change would move marks only inside the band the geometric test above leaves unjudged, and yet
// change the decimator's output.
TEST(EnvelopeMarking, PointsAtTheRimAnswerAsTheSinglePrecisionTestBitForBit) {
    std::mt19937 random(77);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int judged = 0, wrong = 0, regions[3][6] = {};
    for (int trial = 0; trial < 12000; ++trial) {
        Vector3 p[3];
        randomTriangleFacing(trial % 3, random, unit, p);
        const Vector3 n = normalize(cross(p[1] - p[0], p[2] - p[0]));
        int nearest = 0;
        for (int c = 1; c < 3; ++c) nearest = std::fabs(n[c]) > std::fabs(n[nearest]) ? c : nearest;
        // A point near the triangle's rim: off a random spot of it by a third of its size.
        const double a = unit(random), b = unit(random) * (1.0 - a);
        const Vector3 spot = p[0] * (1.0 - a - b) + p[1] * a + p[2] * b;
        const Vector3 away = normalize(Vector3(unit(random) - 0.5, unit(random) - 0.5, unit(random) - 0.5));
        const Vector3 Xd = spot + away * (0.3 * std::sqrt(lengthSquared(p[1] - p[0]) + lengthSquared(p[2] - p[0])));
        float X[3];
        Xd.toFloats(X);
        const Vector3 at(X[0], X[1], X[2]);
        const float D = referenceSquaredDistance(p, X);
        if (!(D > 0.0f)) continue;
        // Within the slab and well inside the projected prism, so only the point test decides.
        const double reach = std::sqrt(double(D)), height = std::fabs(dot(at - p[0], n));
        if (height < 0.3 * reach || height > 0.8 * reach || reach > 1.0) continue;
        const Vector3 foot = closestPointOnTriangle(at, p[0], p[1], p[2]);
        int region = 0;  // 0-2 beside edges 0-1, 1-2, 2-0; 3-5 beyond corners 0, 1, 2
        for (int k = 0; k < 3; ++k) {
            if (length(foot - p[k]) < 1e-12) region = 3 + k;
            else if (region < 3 && distanceToSegment(foot, p[k], p[(k + 1) % 3]) < 1e-12) region = k;
        }
        ++regions[nearest][region];
        const float beyond = std::nextafter(D, 2.0f * D);
        for (const float d2 : {D, beyond}) {
            // d with d * d rounding to d2 in float; outer = inner = d.
            const double dd = std::sqrt(double(d2));
            ASSERT_EQ(float(dd * dd), d2);
            const bool expected = D < d2;
            ++judged;
            if (marksPoint(at, p, dd, dd, dd) != expected && wrong++ < 5)
                ADD_FAILURE() << "main axis " << nearest << ", region " << region << ": point " << at
                              << (expected ? " not marked" : " marked") << " at d^2 = " << d2;
        }
    }
    EXPECT_EQ(wrong, 0);
    // Each column axis meets points beside every edge and beyond every corner.
    for (int m = 0; m < 3; ++m)
        for (int r = 0; r < 6; ++r) EXPECT_GT(regions[m][r], 20) << "main axis " << m << ", region " << r;
    EXPECT_GT(judged, 6000);
}

// Whether the grid point at box offsets `at` (x, y, z) of `box` is marked for the triangle.
bool marksPointOfBox(const GridPointBox& box, const int32_t at[3], const Vector3& origin, double h, const Vector3 p[3],
                     double outer, double inner, double d, const float* weights) {
    DenseBitGrid points;
    EXPECT_TRUE(points.init(uint32_t(box.count[2]), uint32_t(box.count[1]), uint32_t(box.count[0])));
    simplify::MarkingScratch scratch;
    simplify::markTrianglePoints(points, box, origin, h, p[0], p[1], p[2], outer, inner, d, weights, scratch);
    return points.test(uint32_t(at[0]), uint32_t(at[1]), uint32_t(at[2]));
}

// The same bit-for-bit answers at a grid point deep inside a box, some steps along the scan's rows,
// its columns and the column itself, with and without corner weights. The scan forms a point's
// coordinate along its column as m0 + k h, along the rows and columns by adding h once a step (all
// in single precision); with weights it compares D with R * R, R interpolated from the corners'
// radii along the nearest edge. The rim of the envelope is found as above: without weights d^2 is
// D and the next float up, with weights the two closest values of d on either side of R * R = D.
// A column marks one run, from its lowest to its highest point inside: a point with points inside
// both below and above it (the weighted envelope need not be convex) is not judged.
TEST(EnvelopeMarking, PointsInsideTheBoxAnswerAsTheSinglePrecisionTestBitForBit) {
    struct Case {
        const char* name;
        bool weighted;
    } cases[] = {{"unweighted", false}, {"weighted", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 random(78);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        int judged = 0, wrong = 0, regions[3][6] = {};
        for (int trial = 0; trial < 10000; ++trial) {
            Vector3 p[3];
            randomTriangleFacing(trial % 3, random, unit, p);
            const Vector3 n = normalize(cross(p[1] - p[0], p[2] - p[0]));
            // The scan's axes: columns along the normal's largest component, rows along v.
            int m = 2;
            if (std::fabs(n.x) > std::fabs(n.z)) m = 0;
            if (std::fabs(n.y) > std::fabs(n[m])) m = 1;
            const int u = m == 0 ? 1 : 0, v = m == 2 ? 1 : 2;
            const double a = unit(random), b = unit(random) * (1.0 - a);
            const Vector3 spot = p[0] * (1.0 - a - b) + p[1] * a + p[2] * b;
            const Vector3 away = normalize(Vector3(unit(random) - 0.5, unit(random) - 0.5, unit(random) - 0.5));
            const double size = std::sqrt(lengthSquared(p[1] - p[0]) + lengthSquared(p[2] - p[0]));
            const Vector3 Xd = spot + away * (0.3 * size);
            // A box whose grid point at `offset` lies at Xd; the point as the scan forms it.
            const double h = size * (0.02 + 0.05 * unit(random));
            GridPointBox box;
            int32_t offset[3];
            for (int k = 0; k < 3; ++k) {
                offset[k] = 1 + int32_t(random() % 9);
                box.first[k] = 0;
                box.count[k] = offset[k] + 2;
                box.last[k] = box.count[k] - 1;
            }
            const Vector3 origin = Xd - Vector3(offset[0], offset[1], offset[2]) * h;
            const float step = float(h);
            float X[3];
            for (const int k : {u, v}) {
                X[k] = float(origin[k]);
                for (int32_t i = 0; i < offset[k]; ++i) X[k] += step;
            }
            X[m] = float(origin[m]) + float(offset[m]) * step;
            const Vector3 at(X[0], X[1], X[2]);
            float weights[3] = {1.0f, 1.0f, 1.0f};
            if (c.weighted)
                for (float& w : weights) w = float(0.6 + 0.8 * unit(random));
            auto radius = [&](double d) {
                float r[3], R = 0.0f;
                for (int k = 0; k < 3; ++k) r[k] = float(double(weights[k]) * d);
                referenceSquaredDistance(p, X, r, &R);
                return R;
            };
            const float D = referenceSquaredDistance(p, X);
            if (!(D > 0.0f)) continue;
            const double reach = std::sqrt(double(D)), height = std::fabs(dot(at - p[0], n));
            if (height < 0.3 * reach || height > 0.8 * reach || reach > 1.0) continue;
            // With weights the slab runs between planes through the corners moved by their weighted
            // outer and inner distances: keep the point well between them, so only the point test decides.
            const double slab = 2.0 * reach;
            if (c.weighted) {
                Vector3 upper[3], lower[3];
                for (int k = 0; k < 3; ++k) {
                    upper[k] = p[k] + n * (slab * weights[k]);
                    lower[k] = p[k] - n * (slab * weights[k]);
                }
                const mathlib::Vector4 U = mathlib::planeFromPoints(upper[0], upper[1], upper[2]);
                const mathlib::Vector4 L = mathlib::planeFromPoints(lower[0], lower[1], lower[2]);
                if (mathlib::planeDistance(at, U) > -0.1 * reach || mathlib::planeDistance(at, L) < 0.1 * reach)
                    continue;
            }
            const Vector3 foot = closestPointOnTriangle(at, p[0], p[1], p[2]);
            int region = 0;
            for (int k = 0; k < 3; ++k) {
                if (length(foot - p[k]) < 1e-12) region = 3 + k;
                else if (region < 3 && distanceToSegment(foot, p[k], p[(k + 1) % 3]) < 1e-12) region = k;
            }
            // (outer and inner, d, inside) at the two sides of the rim.
            struct Side {
                double slab, d;
                bool inside;
            } sides[2];
            if (!c.weighted) {
                const float beyond = std::nextafter(D, 2.0f * D);
                for (int k = 0; k < 2; ++k) {
                    const double dd = std::sqrt(double(k == 0 ? D : beyond));
                    sides[k] = {dd, dd, D < float(dd * dd)};
                }
            } else {
                double outside = 0.25 * reach, inside = 4.0 * reach;
                for (int halving = 0; halving < 200; ++halving) {
                    const double middle = 0.5 * (outside + inside);
                    if (middle == outside || middle == inside) break;
                    const float R = radius(middle);
                    (D < R * R ? inside : outside) = middle;
                }
                sides[0] = {slab, outside, false};
                sides[1] = {slab, inside, true};
                const float Rout = radius(outside), Rin = radius(inside);
                ASSERT_FALSE(D < Rout * Rout);
                ASSERT_TRUE(D < Rin * Rin);
            }
            // Whether the point test takes the column's point k as inside (the slab aside).
            auto insideAt = [&](int32_t k, double d) {
                float Y[3] = {X[0], X[1], X[2]};
                Y[m] = float(origin[m]) + float(k) * step;
                float r[3], R = float(d);
                for (int q = 0; q < 3; ++q) r[q] = float(double(weights[q]) * d);
                const float DY = referenceSquaredDistance(p, Y, r, &R);
                return DY < 0.0f || (c.weighted ? DY < R * R : DY < float(d * d));
            };
            for (const Side& side : sides) {
                bool below = false, above = false;
                for (int32_t k = 0; k < box.count[m]; ++k)
                    if (k != offset[m] && insideAt(k, side.d)) (k < offset[m] ? below : above) = true;
                if (below && above) continue;
                ++judged;
                ++regions[m][region];
                const bool marked = marksPointOfBox(box, offset, origin, h, p, side.slab, side.slab, side.d,
                                                    c.weighted ? weights : nullptr);
                if (marked != side.inside && wrong++ < 5)
                    ADD_FAILURE() << "main axis " << m << ", region " << region << ", offsets " << offset[0] << " "
                                  << offset[1] << " " << offset[2] << ": point " << at
                                  << (side.inside ? " not marked" : " marked") << " at d = " << side.d;
            }
        }
        EXPECT_EQ(wrong, 0);
        for (int k = 0; k < 3; ++k)
            for (int r = 0; r < 6; ++r) EXPECT_GT(regions[k][r], 10) << "main axis " << k << ", region " << r;
        EXPECT_GT(judged, 5000);
    }
}

// Marks an element's box both ways, its points into a bit grid that markPermittedCells copies as
// cells, and its rows straight into cells, on a grid whose voxel 0 lies a few points off the box's
// first point and whose end lies a few points off the box's last. Expects the same cells, and some.
template <typename MarkPoints, typename MarkRows>
void expectRowsGiveTheCellsOfThePoints(std::mt19937& random, const GridPointBox& box, MarkPoints markPoints,
                                       MarkRows markRows, int trial) {
    int32_t first[3];
    uint32_t n[3];
    for (int c = 0; c < 3; ++c) {
        first[c] = int32_t(random() % 7) - 3;
        n[c] = uint32_t(std::max<int32_t>(1, first[c] + box.count[c] - 1 + int32_t(random() % 7) - 3));
    }
    DenseBitGrid points;
    ASSERT_TRUE(points.init(uint32_t(box.count[2]), uint32_t(box.count[1]), uint32_t(box.count[0])));
    markPoints(points);
    simplify::PermissionGrid expected, cells;
    ASSERT_TRUE(expected.init(n[2], n[1], n[0], 3, 0));
    ASSERT_TRUE(cells.init(n[2], n[1], n[0], 3, 0));
    ASSERT_TRUE(simplify::markPermittedCells(expected, first, box.count, points));
    simplify::PermittedCellRows rows;
    rows.start(cells, first);
    ASSERT_TRUE(markRows(rows)) << "trial " << trial;
    ASSERT_TRUE(rows.succeeded());
    int permitted = 0, differing = 0;
    for (uint32_t z = 0; z < n[2]; ++z)
        for (uint32_t y = 0; y < n[1]; ++y)
            for (uint32_t x = 0; x < n[0]; ++x) {
                const bool e = expected.isPermitted(z, y, x);
                permitted += e;
                differing += e != cells.isPermitted(z, y, x);
            }
    EXPECT_EQ(differing, 0) << "trial " << trial << ", " << permitted << " permitted";
    EXPECT_GT(permitted, 0) << "trial " << trial;
}

TEST(EnvelopeMarking, CellRowsSetTheCellsOfTheMarkedPoints) {
    // Rows of runs turned straight into cells give the cells that the bit grid of the same marks
    // gives through markPermittedCells, also for boxes that reach past the grid on any side, for
    // tilted triangles whose first rows lie below their hull, and with weights.
    std::mt19937 random(4242);
    for (int trial = 0; trial < 48; ++trial) {
        const RandomTriangle t = randomTriangle(random, trial);
        const float weights[3] = {1.0f, 0.3f + 0.1f * float(trial % 5), 0.7f};
        const float* w = trial % 4 == 3 ? weights : nullptr;
        const GridPointBox box = boxAround({t.p[0], t.p[1], t.p[2]}, t.d, t.origin, t.h);
        simplify::MarkingScratch scratch;
        expectRowsGiveTheCellsOfThePoints(
            random, box,
            [&](DenseBitGrid& points) {
                simplify::markTrianglePoints(points, box, t.origin, t.h, t.p[0], t.p[1], t.p[2], t.outer, t.inner, t.d,
                                             w, scratch);
            },
            [&](simplify::PermittedCellRows& rows) {
                simplify::markTriangleRows(rows, box, t.origin, t.h, t.p[0], t.p[1], t.p[2], t.outer, t.inner, t.d, w,
                                           scratch);
                return true;
            },
            trial);
    }
}

TEST(EnvelopeMarking, BlockCellsAreTheWholeBoxsCellsInThatBlock) {
    // A block marked alone holds exactly the cells that the whole box's rows put into it. Blocks of
    // 4 or 8 voxels are far smaller than the triangles, so a tilted triangle's columns reach across
    // several blocks along their axis and most of them hold no point that a given block needs.
    // The last trials' boxes reach past the grid: they start a few points before the grid's voxel 0
    // (negative box offsets) and, where longer than a block, end a few points after its last block.
    std::mt19937 random(909);
    int64_t permitted = 0, permittedInGrid = 0;
    for (int trial = 0; trial < 48; ++trial) {
        const RandomTriangle t = randomTriangle(random, trial);
        const bool pastGrid = trial >= 36;
        int32_t extra[3];
        for (int32_t& e : extra) e = int32_t(random() % 5);
        Vector3 origin = t.origin;
        if (pastGrid) {
            const GridPointBox around = boxAround({t.p[0], t.p[1], t.p[2]}, t.d, origin, t.h);
            for (int c = 0; c < 3; ++c) origin[c] += double(around.first[c] + 2 + extra[c] % 3) * t.h;
        }
        const GridPointBox box = boxAround({t.p[0], t.p[1], t.p[2]}, t.d, origin, t.h);
        const uint32_t shift = 2 + uint32_t(trial % 2);
        const int32_t side = int32_t(1) << shift;
        uint32_t n[3];
        for (int c = 0; c < 3; ++c) {
            if (pastGrid) {
                // Whole blocks only: a block marked alone may set cells past the grid's end.
                ASSERT_LT(box.first[c], 0);
                n[c] = uint32_t(std::max(side, (box.last[c] - 2) / side * side));
            } else {
                ASSERT_GE(box.first[c], 0);
                n[c] = uint32_t(box.last[c] + 1 + extra[c]);
            }
        }
        simplify::PermissionGrid whole;
        ASSERT_TRUE(whole.init(n[2], n[1], n[0], shift, 0));
        simplify::MarkingScratch scratch;
        simplify::PermittedCellRows rows;
        rows.start(whole, box.first);
        simplify::markTriangleRows(rows, box, origin, t.h, t.p[0], t.p[1], t.p[2], t.outer, t.inner, t.d, nullptr,
                                   scratch);
        ASSERT_TRUE(rows.succeeded());
        int64_t differing = 0;
        compareBlocksWithGrid(whole, shift, permitted, differing, [&](uint8_t* block, const int32_t* blockFirst) {
            simplify::markTriangleCellsInBlock(block, blockFirst, shift, box, origin, t.h, t.p[0], t.p[1], t.p[2],
                                               t.outer, t.inner, t.d, scratch);
        });
        EXPECT_EQ(differing, 0) << "trial " << trial;
        if (trial == 35) permittedInGrid = permitted;
    }
    EXPECT_GT(permittedInGrid, 100000);
    EXPECT_GT(permitted - permittedInGrid, 10000);  // in the trials past the grid
}

TEST(EnvelopeMarking, AddRepeatedlyGivesTheSumsOfTheLoop) {
    // The sums that a block's marking steps over at once must be those of the whole box's walk, bit
    // for bit: within a power of two, across powers of two up and down, across zero, through
    // subnormals, with a step half way between two multiples of the spacing (odd and even start),
    // a step below half the spacing (the sum stands still), and long walks.
    auto loop = [](float x, float c, int64_t count) {
        for (int64_t k = 0; k < count; ++k) x += c;
        return x;
    };
    auto bits = [](float x) {
        uint32_t b;
        std::memcpy(&b, &x, 4);
        return b;
    };
    const float spacingAt1 = std::nextafter(1.0f, 2.0f) - 1.0f;  // 2^-23
    struct Case {
        const char* name;
        float x, c;
        int64_t count;
    } cases[] = {
        {"within a power of two", 1.25f, 0.0001234f, 300},
        {"up across powers of two", 0.0011f, 0.0007321f, 200000},
        {"down across powers of two", 900.5f, -0.0173f, 60000},
        {"across zero", -3.7f, 0.00123f, 7000},
        {"negative, down", -0.3f, -0.00091f, 5000},
        {"through subnormals", -20.0f * FLT_MIN, 0.37f * FLT_MIN, 200},
        {"tie, odd start", 1.0f + spacingAt1, 1.5f * spacingAt1, 100000},
        {"tie, even start", 1.0f, 2.5f * spacingAt1, 100000},
        {"below half the spacing", 1.5f, 0.49f * spacingAt1, 1000000},
        {"exactly half the spacing", 1.0f + spacingAt1, 0.5f * spacingAt1, 1000},
        {"far from zero", 40000.3f, 0.0096f, 1000000},
        {"no steps", 2.0f, 1.0f, 0},
        {"a step lost below half the spacing, down", 1.0f, -1e-9f, 1000000},
        {"zero steps from minus zero: one step makes it plus zero", -0.0f, 0.0f, 1000},
        {"NaN step", 1.0f, NAN, 40},
        {"infinite start", INFINITY, -1.0f, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bits(simplify::addRepeatedly(c.x, c.c, c.count)), bits(loop(c.x, c.c, c.count)));
    }
    // Grid-like walks: a start of any magnitude, a step of a grid's voxel or a plane's change per
    // column, hundreds to thousands of steps.
    std::mt19937 random(2718);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int differing = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        const float x = float((unit(random) - 0.5) * std::pow(10.0, 4.0 * unit(random) - 1.0));
        float c = float((unit(random) - 0.3) * std::pow(10.0, -5.0 * unit(random)));
        if (trial % 5 == 0) c = std::ldexp(float(1 + 2 * int(random() % 4)), -int(random() % 30));  // few bits: ties
        const int64_t count = int64_t(random() % 4000);
        differing += bits(simplify::addRepeatedly(x, c, count)) != bits(loop(x, c, count));
    }
    EXPECT_EQ(differing, 0);
}

TEST(EnvelopeMarking, BlocksFarIntoLargeBoxesAreTheWholeBoxsCells) {
    // Blocks of 8, 32 and 64 far into boxes of a few hundred points, whose rows and columns before the
    // block are stepped over at once: the cells are those of the whole box's rows. Grids about the
    // origin (coordinates crossing zero and many powers of two) and far from it (coarse floats). Two
    // triangles whose envelopes overlap go into each block, the second onto the first one's cells.
    struct Case {
        const char* name;
        Vector3 at;  // where the triangle lies
        double size, d;
    } cases[] = {{"about the origin", Vector3(-0.1, 0.05, 0.0), 0.25, 0.006},
                 {"far from the origin", Vector3(1000.37, -3000.2, 77.1), 0.25, 0.006},
                 {"thick envelope", Vector3(0.3, -7.7, 2.01), 0.6, 0.02}};
    std::mt19937 random(1618);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int trial = 0; trial < 3; ++trial) {
            // Tilted to every axis, at least 0.6 size along each (boxes of 100 points or more).
            const double outer = c.d, inner = trial == 1 ? c.d / 3 : c.d, d = std::max(outer, inner);
            Vector3 p[2][3];
            p[0][0] = c.at + Vector3(unit(random), unit(random), unit(random)) * (0.1 * c.size);
            p[0][1] = c.at + Vector3(1.0, 0.5 * unit(random), 0.2) * c.size;
            p[0][2] = c.at + Vector3(0.3, 1.0, 0.6 + 0.4 * unit(random)) * c.size;
            for (int k = 0; k < 3; ++k) p[1][k] = p[0][(k + 1) % 3] + Vector3(0.37, -0.21, 0.5) * d;
            const double h = (outer + inner) * 0.5 / std::sqrt(3.0) / 3.0;
            const Vector3 origin = c.at - Vector3(2.0 * d + 3.3 * h);
            GridPointBox box[2];
            const uint32_t shift = trial == 0 ? 3 : trial == 1 ? 5 : 6;  // rows of cells 1, 4 or 8 bytes long
            uint32_t n[3] = {0, 0, 0};
            for (int t = 0; t < 2; ++t) {
                box[t] = boxAround({p[t][0], p[t][1], p[t][2]}, d, origin, h);
                for (int k = 0; k < 3; ++k) {
                    ASSERT_GE(box[t].first[k], 0);
                    ASSERT_GT(box[t].count[k], 100);
                    n[k] = std::max(n[k], uint32_t(box[t].last[k] + 1));
                }
            }
            simplify::PermissionGrid whole;
            ASSERT_TRUE(whole.init(n[2], n[1], n[0], shift, 0));
            simplify::MarkingScratch scratch;
            for (int t = 0; t < 2; ++t) {
                simplify::PermittedCellRows rows;
                rows.start(whole, box[t].first);
                simplify::markTriangleRows(rows, box[t], origin, h, p[t][0], p[t][1], p[t][2], outer, inner, d, nullptr,
                                           scratch);
                ASSERT_TRUE(rows.succeeded());
            }
            int64_t permitted = 0, differing = 0;
            compareBlocksWithGrid(whole, shift, permitted, differing, [&](uint8_t* block, const int32_t* blockFirst) {
                for (int t = 0; t < 2; ++t)
                    simplify::markTriangleCellsInBlock(block, blockFirst, shift, box[t], origin, h, p[t][0], p[t][1],
                                                       p[t][2], outer, inner, d, scratch);
            });
            EXPECT_EQ(differing, 0) << "trial " << trial;
            EXPECT_GT(permitted, 50000) << "trial " << trial;
        }
    }
}

TEST(EnvelopeMarking, ColumnSpansGiveTheRunsOfTheScan) {
    // Long rows of a large triangle nearly square to an axis get most runs without a point test;
    // the marks must be those of scanning every column: square to each axis, tilted by less than
    // the spans' limit (so the columns' end points change along a row), reaching past the box on
    // one side, and thin, where each span crosses the rim at both of its ends. And one end moving
    // alone: one face of the slab lies near 0, where floats are finer than at the other face, and
    // falls along the rows by less than half a step of the other face's float, so the columns'
    // other ends keep their bits while these fall past a grid point mid-row.
    struct Case {
        const char* name;
        int axis;          // the normal's axis
        double tiltU, tiltV;  // the plane's rise per unit along a row and across the rows
        double width;      // the triangle's extent across the rows, in units of 1
        int moving;        // 1 (-1): the plane placed and tilted for the upper (lower) end moving alone
    } cases[] = {{"square to z", 2, 0.0, 0.0, 1.0, 0},
                 {"square to x", 0, 0.0, 0.0, 1.0, 0},
                 {"square to y", 1, 0.0, 0.0, 1.0, 0},
                 {"tilted along rows", 2, 0.011, 0.0, 1.0, 0},
                 {"tilted both ways", 0, -0.007, 0.3, 1.0, 0},
                 {"tilted across rows", 1, 0.0, -0.6, 1.0, 0},
                 {"thin", 2, 0.004, 0.02, 0.05, 0},
                 {"upper end moving alone, near z", 2, 0.0, 0.0, 1.0, 1},
                 {"upper end moving alone, near x", 0, 0.0, 0.0, 1.0, 1},
                 {"lower end moving alone, near y", 1, 0.0, 0.0, 1.0, -1}};
    std::mt19937 random(5150);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int trial = 0; trial < 4; ++trial) {
            // The scan's axes: columns along the normal's axis, rows along a, columns of a row along b.
            const int a = c.axis == 0 ? 1 : 0, b = c.axis == 2 ? 1 : 2;
            Vector3 p[3];
            const double along[3][2] = {{0.0, 0.0}, {1.0, c.width * unit(random)}, {unit(random), c.width}};
            for (int k = 0; k < 3; ++k) {
                p[k][a] = along[k][0] + 0.01 * unit(random) * trial;
                p[k][b] = along[k][1];
                p[k][c.axis] = 0.25 + c.tiltU * p[k][a] + c.tiltV * p[k][b];
            }
            const double d = 0.02 + 0.01 * unit(random), h = d / std::sqrt(3.0) / 3.0;
            const Vector3 origin(-0.3 - 0.01 * unit(random), -0.3 - 0.01 * unit(random), -0.3 - 0.01 * unit(random));
            if (c.moving != 0) {
                // The moving face meets grid point g, between 0.05 d and 0.25 d from 0, in the middle
                // of the rows: the other face lies about 2 d away, at least 7 times farther from 0,
                // so its float's step is at least 4 times that of g. The fall per column is 1.2 steps
                // of g.
                const double g = origin[c.axis] + std::round((c.moving * 0.15 * d - origin[c.axis]) / h) * h;
                const float gf = float(g);
                const double fall = 1.2 * double(std::nextafter(gf, 1.0f) - gf) / h;
                for (int k = 0; k < 3; ++k) p[k][c.axis] = g - c.moving * d - fall * (p[k][a] - 0.5);
            }
            GridPointBox box = boxAround({p[0], p[1], p[2]}, d, origin, h);
            if (trial == 3) {  // the box cut short on one side of the rows
                box.last[a] -= box.count[a] / 3;
                box.count[a] = box.last[a] - box.first[a] + 1;
            }
            DenseBitGrid bySpans, byColumns;
            ASSERT_TRUE(bySpans.init(uint32_t(box.count[2]), uint32_t(box.count[1]), uint32_t(box.count[0])));
            ASSERT_TRUE(byColumns.init(uint32_t(box.count[2]), uint32_t(box.count[1]), uint32_t(box.count[0])));
            simplify::MarkingScratch scratch;
            simplify::markTrianglePoints(bySpans, box, origin, h, p[0], p[1], p[2], d, d, d, nullptr, scratch);
            scratch.columnSpans = false;
            scratch.columnPieces = false;  // the reference scans every column
            simplify::markTrianglePoints(byColumns, box, origin, h, p[0], p[1], p[2], d, d, d, nullptr, scratch);
            int64_t marked = 0, differing = 0;
            for (size_t i = 0; i < bySpans.bits.size(); ++i) {
                marked += __builtin_popcount(byColumns.bits[i]);
                differing += __builtin_popcount(uint32_t(bySpans.bits[i] ^ byColumns.bits[i]));
            }
            EXPECT_EQ(differing, 0) << "trial " << trial;
            EXPECT_GT(marked, 1000) << "trial " << trial;
        }
    }
}

TEST(EnvelopeMarking, ColumnPiecesGiveTheRunsOfTheScan) {
    // Pieces of a row proved to lie over the triangle get their runs without a point test; the
    // marks must be those of scanning every column: triangles tilted every way (the columns' ranges
    // move along the rows, so a piece's rectangle reaches beyond its columns), slabs uneven or on
    // one side of the plane, about the origin and far from it (coarse floats), in whole boxes and
    // in blocks of 8 and 32 voxels, smaller than the triangles.
    struct Case {
        const char* name;
        Vector3 offset;  // added to the triangle and the grid
    } cases[] = {{"about the origin", Vector3(0.0, 0.0, 0.0)}, {"far from the origin", Vector3(1000.37, -3000.2, 77.1)}};
    std::mt19937 random(2718);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int64_t marked = 0, permitted = 0;
        for (int trial = 0; trial < 48; ++trial) {
            RandomTriangle t = randomTriangle(random, trial);
            for (Vector3& corner : t.p) corner = corner + c.offset;
            const Vector3 origin = t.origin + c.offset;
            const GridPointBox box = boxAround({t.p[0], t.p[1], t.p[2]}, t.d, origin, t.h);
            DenseBitGrid byPieces, byColumns;
            ASSERT_TRUE(byPieces.init(uint32_t(box.count[2]), uint32_t(box.count[1]), uint32_t(box.count[0])));
            ASSERT_TRUE(byColumns.init(uint32_t(box.count[2]), uint32_t(box.count[1]), uint32_t(box.count[0])));
            simplify::MarkingScratch scratch;
            scratch.columnSpans = false;  // the rows of nearly flat triangles go by pieces too
            simplify::markTrianglePoints(byPieces, box, origin, t.h, t.p[0], t.p[1], t.p[2], t.outer, t.inner, t.d,
                                         nullptr, scratch);
            scratch.columnPieces = false;
            simplify::markTrianglePoints(byColumns, box, origin, t.h, t.p[0], t.p[1], t.p[2], t.outer, t.inner, t.d,
                                         nullptr, scratch);
            int64_t differing = 0;
            for (size_t i = 0; i < byPieces.bits.size(); ++i) {
                marked += __builtin_popcount(byColumns.bits[i]);
                differing += __builtin_popcount(uint32_t(byPieces.bits[i] ^ byColumns.bits[i]));
            }
            EXPECT_EQ(differing, 0) << "whole box, trial " << trial;

            // The grid's cells from every column scanned; each block marked alone by pieces.
            const uint32_t shift = trial % 2 == 0 ? 3 : 5;
            uint32_t n[3];
            for (int k = 0; k < 3; ++k) {
                ASSERT_GE(box.first[k], 0);
                n[k] = uint32_t(box.last[k] + 1);
            }
            simplify::PermissionGrid whole;
            ASSERT_TRUE(whole.init(n[2], n[1], n[0], shift, 0));
            simplify::PermittedCellRows rows;
            rows.start(whole, box.first);
            simplify::markTriangleRows(rows, box, origin, t.h, t.p[0], t.p[1], t.p[2], t.outer, t.inner, t.d, nullptr,
                                       scratch);
            ASSERT_TRUE(rows.succeeded());
            scratch.columnPieces = true;
            differing = 0;
            compareBlocksWithGrid(whole, shift, permitted, differing, [&](uint8_t* block, const int32_t* blockFirst) {
                simplify::markTriangleCellsInBlock(block, blockFirst, shift, box, origin, t.h, t.p[0], t.p[1], t.p[2],
                                                   t.outer, t.inner, t.d, scratch);
            });
            EXPECT_EQ(differing, 0) << "blocks, trial " << trial;
        }
        EXPECT_GT(marked, 300000);
        EXPECT_GT(permitted, 200000);
    }
}

TEST(EnvelopeMarking, BlocksOfSeveralTrianglesHoldTheirCellsTogether) {
    // Several triangles marked one after another into each block with one scratch, as the builder
    // marks a block's elements: the block holds the cells that the whole grid's rows of all of them
    // give, in blocks of 16, 32 and 64 voxels. The triangles of a case differ in size (a large one's
    // box first, then small ones, and back), so the rows kept between scans change length.
    struct Case {
        const char* name;
        Vector3 at;                // where the triangles lie
        std::vector<Vector3> tri;  // corners, three per triangle, as multiples of `size` from `at`
        double size, d, outerShare;  // outer = outerShare d, inner = d
    };
    const Case cases[] = {
        {"flat to z, large then small", Vector3(0.02, -0.01, 0.0),
         {{0, 0, 0}, {1, 0.1, 0}, {0.2, 1, 0}, {0.3, 0.3, 0.001}, {0.34, 0.3, 0.002}, {0.3, 0.36, 0.0}},
         0.3, 0.006, 1.0},
        {"steep, 45 degrees between x and y", Vector3(-0.1, 0.2, 0.05),
         {{0, 0, 0}, {1, 1, 0.1}, {0.1, 0.1, 1}, {0.5, 0.52, 0.3}, {0.9, 0.93, 0.5}, {0.4, 0.41, 0.9}},
         0.25, 0.006, 1.0},
        {"tilted every way, uneven slab", Vector3(0.31, -0.27, 0.12),
         {{0, 0, 0}, {1, 0.4, 0.3}, {0.2, 1, 0.7}, {0.5, 0.5, 0.4}, {0.1, 0.8, 0.9}, {0.9, 0.1, 0.2}},
         0.3, 0.008, 0.4},
        {"tiny, within a few voxels", Vector3(0.013, 0.021, -0.017),
         {{0, 0, 0}, {1, 0.2, 0.3}, {0.4, 1, 0.1}, {0.5, 0.5, 0.5}, {1, 0.9, 0.2}, {0.2, 0.7, 1}},
         0.004, 0.003, 1.0},
        {"far from the origin", Vector3(2000.37, -1500.2, 77.1),
         {{0, 0, 0}, {1, 0.3, 0.5}, {0.3, 1, 0.2}, {0.6, 0.2, 0.9}, {0.2, 0.4, 0.5}, {0.9, 0.8, 0.1}},
         0.2, 0.006, 1.0},
        {"flat to x, huge", Vector3(0.0, 0.0, 0.0),
         {{0, 0, 0}, {0.01, 1, 0}, {0.0, 0.1, 1}, {0.005, 0.5, 0.5}, {0.02, 0.9, 0.6}, {0.0, 0.4, 0.95}},
         0.6, 0.01, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t count = c.tri.size() / 3;
        const double outer = c.outerShare * c.d, inner = c.d, d = c.d;
        const double h = (outer + inner) * 0.5 / std::sqrt(3.0) / 3.0;
        const Vector3 origin = c.at - Vector3(2.0 * d + 3.3 * h);
        std::vector<std::vector<Vector3>> p(count);
        std::vector<GridPointBox> boxes(count);
        uint32_t n[3] = {0, 0, 0};
        for (size_t t = 0; t < count; ++t) {
            for (int k = 0; k < 3; ++k) p[t].push_back(c.at + c.tri[3 * t + size_t(k)] * c.size);
            ASSERT_FALSE(simplify::isDegenerateTriangle(p[t][0], p[t][1], p[t][2]));
            boxes[t] = boxAround(p[t], d, origin, h);
            for (int k = 0; k < 3; ++k) {
                ASSERT_GE(boxes[t].first[k], 0);
                n[k] = std::max(n[k], uint32_t(boxes[t].last[k] + 1));
            }
        }
        for (const uint32_t shift : {4u, 5u, 6u}) {
            simplify::PermissionGrid whole;
            ASSERT_TRUE(whole.init(n[2], n[1], n[0], shift, 0));
            simplify::MarkingScratch scratch;
            for (size_t t = 0; t < count; ++t) {
                simplify::PermittedCellRows rows;
                rows.start(whole, boxes[t].first);
                simplify::markTriangleRows(rows, boxes[t], origin, h, p[t][0], p[t][1], p[t][2], outer, inner, d,
                                           nullptr, scratch);
                ASSERT_TRUE(rows.succeeded());
            }
            int64_t permitted = 0, differing = 0;
            compareBlocksWithGrid(whole, shift, permitted, differing, [&](uint8_t* block, const int32_t* blockFirst) {
                for (size_t t = 0; t < count; ++t)
                    simplify::markTriangleCellsInBlock(block, blockFirst, shift, boxes[t], origin, h, p[t][0], p[t][1],
                                                       p[t][2], outer, inner, d, scratch);
            });
            EXPECT_EQ(differing, 0) << "blocks of side " << (1u << shift);
            EXPECT_GT(permitted, 50) << "blocks of side " << (1u << shift);
        }
    }
}

TEST(EnvelopeMarking, UniformWeightsScaleTheEnvelope) {
    std::mt19937 random(77);
    for (int trial = 0; trial < 24; ++trial) {
        const RandomTriangle t = randomTriangle(random, trial);
        const float w = trial % 2 ? 1.0f : 0.5f;
        const float weights[3] = {w, w, w};
        const GridPointBox box = boxAround({t.p[0], t.p[1], t.p[2]}, t.d, t.origin, t.h);
        DenseBitGrid points;
        ASSERT_TRUE(points.init(uint32_t(box.count[2]), uint32_t(box.count[1]), uint32_t(box.count[0])));
        simplify::MarkingScratch scratch;
        simplify::markTrianglePoints(points, box, t.origin, t.h, t.p[0], t.p[1], t.p[2], t.outer, t.inner, t.d,
                                     weights, scratch);
        expectMarksMatch(
            points, box, t.origin, t.h,
            [&](const Vector3& X) { return classifyTriangle(X, t.p, t.outer * w, t.inner * w, t.d * w); },
            "uniform weights");
    }
}

TEST(EnvelopeMarking, WeightedCornersReachTheirOwnRadius) {
    // Beyond each corner (in its Voronoi region, between the planes through the corners moved by
    // their weighted distances) every point within that corner's radius is marked, and nothing is
    // marked farther from the triangle than the largest radius.
    std::mt19937 random(5);
    for (int trial = 0; trial < 12; ++trial) {
        RandomTriangle t = randomTriangle(random, trial);
        t.outer = t.inner = t.d;
        const float weights[3] = {1.0f, 0.25f, 0.6f};
        const GridPointBox box = boxAround({t.p[0], t.p[1], t.p[2]}, t.d, t.origin, t.h);
        DenseBitGrid points;
        ASSERT_TRUE(points.init(uint32_t(box.count[2]), uint32_t(box.count[1]), uint32_t(box.count[0])));
        simplify::MarkingScratch scratch;
        simplify::markTrianglePoints(points, box, t.origin, t.h, t.p[0], t.p[1], t.p[2], t.outer, t.inner, t.d,
                                     weights, scratch);
        const Vector3 n = normalize(cross(t.p[1] - t.p[0], t.p[2] - t.p[0]));
        Vector3 upper[3], lower[3];
        for (int k = 0; k < 3; ++k) upper[k] = t.p[k] + n * (t.outer * weights[k]), lower[k] = t.p[k] - n * (t.inner * weights[k]);
        const mathlib::Vector4 upperPlane = mathlib::planeFromPoints(upper[0], upper[1], upper[2]);
        const mathlib::Vector4 lowerPlane = mathlib::planeFromPoints(lower[0], lower[1], lower[2]);
        int cornerPoints = 0;
        expectMarksMatch(
            points, box, t.origin, t.h,
            [&](const Vector3& X) {
                if (length(X - closestPointOnTriangle(X, t.p[0], t.p[1], t.p[2])) > t.d + kHair)
                    return Verdict::Outside;
                for (int k = 0; k < 3; ++k) {
                    const Vector3 e1 = t.p[(k + 1) % 3] - t.p[k], e2 = t.p[(k + 2) % 3] - t.p[k];
                    const Vector3 r = X - t.p[k];
                    const double above = mathlib::planeDistance(X, upperPlane);
                    const double below = mathlib::planeDistance(X, lowerPlane);
                    if (dot(r, e1) < -kHair && dot(r, e2) < -kHair && above < -kHair && below > kHair &&
                        length(r) < weights[k] * t.d - kHair) {
                        ++cornerPoints;
                        return Verdict::Inside;
                    }
                }
                return Verdict::TooClose;
            },
            "weighted corners");
        EXPECT_GT(cornerPoints, 0);
    }
}

// The weighted envelope in double precision: between the planes through the corners moved by their
// weighted outer and inner distances, and, outside the prism over the triangle, within the radius
// interpolated along the nearest edge (or of the nearest corner).
Verdict classifyWeighted(const Vector3& X, const Vector3 p[3], double outer, double inner, double d,
                         const float w[3]) {
    const Vector3 n = normalize(cross(p[1] - p[0], p[2] - p[0]));
    Vector3 up[3], down[3];
    for (int k = 0; k < 3; ++k) up[k] = p[k] + n * (outer * w[k]), down[k] = p[k] - n * (inner * w[k]);
    const double above = mathlib::planeDistance(X, mathlib::planeFromPoints(up[0], up[1], up[2]));
    const double below = mathlib::planeDistance(X, mathlib::planeFromPoints(down[0], down[1], down[2]));
    double margin = std::min(-above, below);
    double sigma[3], tau[3];
    for (int k = 0; k < 3; ++k) {
        const Vector3& a = p[k];
        const Vector3& b = p[(k + 1) % 3];
        tau[k] = dot(X - a, b - a) / lengthSquared(b - a);
        sigma[k] = dot(X - a, normalize(cross(n, b - a)));
    }
    if (std::min({sigma[0], sigma[1], sigma[2]}) < 0.0) {
        double D, R;
        const double height = dot(X - p[0], n);
        if (tau[2] >= 0 && tau[2] <= 1 && sigma[2] < 0) {
            D = height * height + sigma[2] * sigma[2], R = ((1 - tau[2]) * w[2] + tau[2] * w[0]) * d;
        } else if (tau[1] >= 0 && tau[1] <= 1 && sigma[1] < 0) {
            D = height * height + sigma[1] * sigma[1], R = ((1 - tau[1]) * w[1] + tau[1] * w[2]) * d;
        } else if (tau[0] >= 0 && tau[0] <= 1 && sigma[0] < 0) {
            D = height * height + sigma[0] * sigma[0], R = ((1 - tau[0]) * w[0] + tau[0] * w[1]) * d;
        } else if (tau[0] < 0 && tau[2] > 1) {
            D = lengthSquared(X - p[0]), R = w[0] * d;
        } else if (tau[2] < 0 && tau[1] > 1) {
            D = lengthSquared(X - p[2]), R = w[2] * d;
        } else {
            D = lengthSquared(X - p[1]), R = w[1] * d;
        }
        margin = std::min(margin, R - std::sqrt(D));
    }
    if (std::fabs(margin) < kHair) return Verdict::TooClose;
    return margin > 0 ? Verdict::Inside : Verdict::Outside;
}

TEST(EnvelopeMarking, WeightedEnvelopeStaysBetweenItsPlanesWhenTheyCross) {
    // Corner weights that differ over a distance near the triangle's size tilt the two planes so
    // far that they cross beside the triangle; no point beyond the largest radius is marked there.
    const double r = 1.0 / std::sqrt(2.0);
    struct Case {
        Vector3 p0, p1, p2;
        double outer, inner, d;
        float w[3];
    } cases[] = {
        {{0, 0, r}, {r, 0, 0}, {0, r, 0}, 1.0, 1.0, 1.0, {0.0f, 1.0f, 1.0f}},   // edge 1, normal (1,1,1)/sqrt 3
        {{r, 0, 0}, {0, r, 0}, {0, 0, r}, 1.0, 1.0, 1.0, {0.0f, 1.0f, 1.0f}},
        {{r, 0, 0}, {0, r, 0}, {0, 0, r}, 1.0, 0.4, 1.0, {1.0f, 0.2f, 0.6f}},
        {{0, 0, 0}, {1, 0, 0.3}, {0.2, 1, 0}, 0.8, 0.8, 0.8, {0.1f, 1.0f, 0.0f}},
        {{0, 0, 0}, {0.5, 0, 0}, {0, 0.5, 0.5}, 0.3, 0.6, 0.6, {1.0f, 0.0f, 0.5f}},
    };
    for (const Case& c : cases) {
        const Vector3 p[3] = {c.p0, c.p1, c.p2};
        const double h = (c.outer + c.inner) * 0.5 / std::sqrt(3.0) / 3.0;
        const Vector3 origin(-2.0 - 0.3 * h, -2.0 - 0.7 * h, -2.0 - 0.1 * h);
        const GridPointBox box = boxAround({p[0], p[1], p[2]}, c.d, origin, h);
        DenseBitGrid points;
        ASSERT_TRUE(points.init(uint32_t(box.count[2]), uint32_t(box.count[1]), uint32_t(box.count[0])));
        simplify::MarkingScratch scratch;
        simplify::markTrianglePoints(points, box, origin, h, p[0], p[1], p[2], c.outer, c.inner, c.d, c.w, scratch);
        const double largest = c.d * std::max({c.w[0], c.w[1], c.w[2]});
        int marked = 0, beyond = 0;
        for (int32_t z = 0; z < box.count[2]; ++z)
            for (int32_t y = 0; y < box.count[1]; ++y)
                for (int32_t x = 0; x < box.count[0]; ++x) {
                    if (!points.test(uint32_t(x), uint32_t(y), uint32_t(z))) continue;
                    const Vector3 X = origin + Vector3(box.first[0] + x, box.first[1] + y, box.first[2] + z) * h;
                    ++marked;
                    if (length(X - closestPointOnTriangle(X, p[0], p[1], p[2])) > largest + kHair) ++beyond;
                }
        EXPECT_GT(marked, 100) << c.p1;
        EXPECT_EQ(beyond, 0) << marked << " marked, weights " << c.w[0] << " " << c.w[1] << " " << c.w[2];
        expectMarksMatch(
            points, box, origin, h, [&](const Vector3& X) { return classifyWeighted(X, p, c.outer, c.inner, c.d, c.w); },
            "weighted");
    }
}

TEST(EnvelopeMarking, SegmentsMarkTheirEnvelopeExactly) {
    std::mt19937 random(31);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int trial = 0; trial < 30; ++trial) {
        const Vector3 a = Vector3(unit(random), unit(random), unit(random)) * 0.5;
        Vector3 b = Vector3(unit(random), unit(random), unit(random)) * 0.5;
        if (trial % 10 == 0) b = a;  // a single point
        const double d = 0.03 + 0.1 * unit(random);
        const double h = d / std::sqrt(3.0) / (1 + trial % 3);
        const Vector3 origin(-0.7, -0.6, -0.5);
        const GridPointBox box = boxAround({a, b}, d, origin, h);
        const int weighting = trial % 3;  // none, (1, 0.3), (0, 1)
        const float weights[2] = {weighting == 1 ? 1.0f : 0.0f, weighting == 1 ? 0.3f : 1.0f};
        DenseBitGrid points;
        ASSERT_TRUE(points.init(uint32_t(box.count[2]), uint32_t(box.count[1]), uint32_t(box.count[0])));
        simplify::markSegmentPoints(points, box, origin, h, a, b, d, weighting ? weights : nullptr);
        expectMarksMatch(
            points, box, origin, h,
            [&](const Vector3& X) {
                const double distance = distanceToSegment(X, a, b);
                double radius = d;
                if (weighting) {
                    // Interpolated along the line through the segment, extrapolated past its ends.
                    const double L = lengthSquared(b - a);
                    const double tau = L == 0.0 ? 0.0 : dot(X - a, b - a) / L;
                    radius = (1 - tau) * weights[0] * d + tau * weights[1] * d;
                    if (std::fabs(radius) < kHair) return Verdict::TooClose;
                }
                const double margin = radius - distance;
                if (std::fabs(margin) < kHair) return Verdict::TooClose;
                return margin > 0 ? Verdict::Inside : Verdict::Outside;
            },
            "segment");
    }
}

TEST(EnvelopeMarking, SegmentRowsSetTheCellsOfEveryPointOfTheBox) {
    // Marking a segment row by row near it only gives the cells that testing every grid point of
    // its box gives: long diagonal segments, segments along an axis and in an axis plane, a single
    // point, and boxes that reach past the grid on any side.
    std::mt19937 random(777);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    simplify::MarkingScratch scratch;
    for (int trial = 0; trial < 40; ++trial) {
        const Vector3 a = Vector3(unit(random), unit(random), unit(random)) * 0.6;
        Vector3 b = Vector3(unit(random), unit(random), unit(random)) * 0.6;
        if (trial % 8 == 1) b = a;
        if (trial % 8 == 2) b = Vector3(a.x, a.y, b.z);  // along z
        if (trial % 8 == 3) b = Vector3(b.x, a.y, a.z);  // along x, the runs' own axis
        if (trial % 8 == 4) b = Vector3(a.x, b.y, b.z);  // in a plane of x
        const double d = 0.02 + 0.06 * unit(random);
        const double h = d / std::sqrt(3.0) / (2 + trial % 2);
        const Vector3 origin = Vector3(unit(random), unit(random), unit(random)) * -0.3 - Vector3(0.2);
        const GridPointBox box = boxAround({a, b}, d, origin, h);
        expectRowsGiveTheCellsOfThePoints(
            random, box,
            [&](DenseBitGrid& points) { simplify::markSegmentPoints(points, box, origin, h, a, b, d, nullptr); },
            [&](simplify::PermittedCellRows& rows) {
                return simplify::markSegmentRows(rows, box, origin, h, a, b, d, scratch);
            },
            trial);
    }
}

TEST(EnvelopeMarking, SegmentWeightEdgeCases) {
    const Vector3 a(0, 0, 0), origin(-0.5, -0.5, -0.5);
    const double d = 0.2, h = 0.05;
    auto markedCount = [&](const Vector3& b, const float* weights) {
        const GridPointBox box = boxAround({a, b}, d, origin, h);
        DenseBitGrid points;
        EXPECT_TRUE(points.init(uint32_t(box.count[2]), uint32_t(box.count[1]), uint32_t(box.count[0])));
        simplify::markSegmentPoints(points, box, origin, h, a, b, d, weights);
        int count = 0;
        for (uint8_t byte : points.bits) count += __builtin_popcount(byte);
        return count;
    };
    const float zero[2] = {0.0f, 0.0f};
    EXPECT_EQ(markedCount(Vector3(1, 0, 0), zero), 0);
    // Beyond the thin end the radius would fall below 0: nothing is marked there. On a segment
    // shorter than the radius, the negative radius squared would reach past the end again.
    const float taper[2] = {1.0f, 0.0f};
    for (const double length : {1.0, 0.1, 0.02}) {
        const Vector3 b(length, 0, 0);
        const GridPointBox box = boxAround({a, b}, d, origin, h);
        DenseBitGrid points;
        ASSERT_TRUE(points.init(uint32_t(box.count[2]), uint32_t(box.count[1]), uint32_t(box.count[0])));
        simplify::markSegmentPoints(points, box, origin, h, a, b, d, taper);
        int beyond = 0, before = 0;
        for (int32_t x = 0; x < box.count[0]; ++x)
            for (int32_t y = 0; y < box.count[1]; ++y)
                for (int32_t z = 0; z < box.count[2]; ++z) {
                    const bool marked = points.test(uint32_t(x), uint32_t(y), uint32_t(z));
                    const double X = origin.x + (box.first[0] + x) * h;
                    if (X > length + 1e-9) beyond += marked;
                    if (X < -1e-9) before += marked;
                }
        EXPECT_EQ(beyond, 0) << "segment of length " << length;
        EXPECT_GT(before, 0) << "segment of length " << length;
    }
}

}  // namespace
