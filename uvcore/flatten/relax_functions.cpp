// Energies and line searches of the UV relaxation; see relax_functions.h.
#include "uvcore/flatten/relax_functions.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <type_traits>
#include <utility>

#include "mathlib/geometry.h"

namespace uvcore {

using mathlib::Vector2;
using mathlib::Vector3;

// Stores the three local vertex indices and the 3D reference data: the area as half the length of
// the edge cross product, its double and that double squared, and one cotangent per corner. The
// cotangent at corner i later weights the squared UV length of the edge opposite i.
RelaxTriangle makeRelaxTriangle(int v0, int v1, int v2, const Vector3& p0, const Vector3& p1,
                                const Vector3& p2) {
    RelaxTriangle t;
    t.vertices[0] = v0;
    t.vertices[1] = v1;
    t.vertices[2] = v2;
    t.area = 0.5 * mathlib::length(mathlib::cross(p1 - p0, p2 - p0));
    t.doubleArea = 2.0 * t.area;
    t.doubleAreaSquared = t.doubleArea * t.doubleArea;
    const Vector3* p[3] = {&p0, &p1, &p2};
    for (int i = 0; i < 3; ++i) {
        const Vector3& a = *p[i];
        // Angle at corner i between its edges to the other two corners, so cotangents[0] weights
        // p2 - p1, cotangents[1] weights p0 - p2 and cotangents[2] weights p1 - p0.
        t.cotangents[i] = mathlib::cotangentBetween(*p[(i + 1) % 3] - a, *p[(i + 2) % 3] - a);
    }
    return t;
}

double penalisedTriangleEnergy(const RelaxTriangle& t, const Vector2& p0, const Vector2& p1,
                               const Vector2& p2, double penalty) {
    if (!hasReferenceShape(t)) return 0.0;
    const double s = doubleSignedArea(p0, p1, p2);
    // A collapsed or flipped triangle costs at least area * penalty even at s = 0, and more the
    // further it is turned over. The division by s below is therefore only reached with s > 0.
    if (s <= 0.0) return t.area * penalty * (std::fabs(s) + 1.0);
    const double sigma = s / t.doubleArea;
    const double q = t.cotangents[0] * mathlib::lengthSquared(p2 - p1) +
                     t.cotangents[1] * mathlib::lengthSquared(p0 - p2) +
                     t.cotangents[2] * mathlib::lengthSquared(p1 - p0);
    return t.area * q / s * (sigma + 1.0 / sigma);
}

namespace {

// Builds the phase-1 ring of one vertex for Func2. It snapshots the corner UVs now, so the line
// search never rereads uv while the vertex is tried at other positions. The caller's vector is
// cleared and refilled, so one vector serves every vertex without a new allocation.
std::vector<MovingTriangle>& fillRing(std::vector<MovingTriangle>& ring, const std::vector<Vector2>& uv,
                                      const std::vector<RelaxTriangle>& triangles, int vertex,
                                      const int* vertexTriangles, int count, double penalty) {
    ring.clear();
    for (int i = 0; i < count; ++i) {
        const RelaxTriangle& t = triangles[vertexTriangles[i]];
        // Triangles without a reference shape add 0 wherever the vertex goes; one with a shape
        // has three distinct corners, so the vertex is exactly one of them.
        if (!hasReferenceShape(t)) continue;
        MovingTriangle m;
        // The vertex may sit at any corner; the switch in movingTriangleEnergy picks the formula
        // for that corner.
        m.moving = t.vertices[0] == vertex ? 0 : (t.vertices[1] == vertex ? 1 : 2);
        for (int c = 0; c < 3; ++c) {
            m.corners[c] = uv[t.vertices[c]];
            m.cotangents[c] = t.cotangents[c];
        }
        const Vector2 &p0 = m.corners[0], &p1 = m.corners[1], &p2 = m.corners[2];
        // The edge opposite the moving corner keeps its length wherever the vertex goes, so its
        // weighted term is formed once. For corner 1, both corners of that edge enter the signed
        // area directly, so no fixedEdge is needed.
        if (m.moving == 0) {
            m.fixedEdge = p2 - p1;
            m.fixedTerm = t.cotangents[0] * mathlib::lengthSquared(p2 - p1);
        } else if (m.moving == 1) {
            m.fixedTerm = t.cotangents[1] * mathlib::lengthSquared(p0 - p2);
        } else {
            m.fixedEdge = p1 - p0;
            m.fixedTerm = t.cotangents[2] * mathlib::lengthSquared(p1 - p0);
        }
        m.area = t.area;
        // Grouped as area times penalty, which is the order penalisedTriangleEnergy evaluates its
        // left-to-right product in, so the penalty values agree to the bit.
        m.areaTimesPenalty = t.area * penalty;
        m.doubleArea = t.doubleArea;
        ring.push_back(m);
    }
    return ring;
}

// penalisedTriangleEnergy of the triangle with its moving corner at x, every operation as there
// (doubleSignedArea is cross(p1 - p0, p2 - p1); q sums the three edge terms from corner 0 on).
inline double movingTriangleEnergy(const MovingTriangle& t, const Vector2& x) {
    const Vector2 &p0 = t.corners[0], &p1 = t.corners[1], &p2 = t.corners[2];
    double s, q;
    switch (t.moving) {
        case 0:
            s = mathlib::cross(p1 - x, t.fixedEdge);
            // The penalty return comes before any division, exactly as in penalisedTriangleEnergy;
            // the same holds in each case below.
            if (s <= 0.0) return t.areaTimesPenalty * (std::fabs(s) + 1.0);
            q = t.fixedTerm + t.cotangents[1] * mathlib::lengthSquared(x - p2) +
                t.cotangents[2] * mathlib::lengthSquared(p1 - x);
            break;
        case 1:
            s = mathlib::cross(x - p0, p2 - x);
            if (s <= 0.0) return t.areaTimesPenalty * (std::fabs(s) + 1.0);
            q = t.cotangents[0] * mathlib::lengthSquared(p2 - x) + t.fixedTerm +
                t.cotangents[2] * mathlib::lengthSquared(x - p0);
            break;
        default:
            s = mathlib::cross(t.fixedEdge, x - p1);
            if (s <= 0.0) return t.areaTimesPenalty * (std::fabs(s) + 1.0);
            q = t.cotangents[0] * mathlib::lengthSquared(x - p1) + t.cotangents[1] * mathlib::lengthSquared(p0 - x) +
                t.fixedTerm;
            break;
    }
    const double sigma = s / t.doubleArea;
    return t.area * q / s * (sigma + 1.0 / sigma);
}

}  // namespace

// ring_ refers to the caller's vector, so that vector must outlive this object, and building
// another Func2 on it replaces the ring. The origin and direction define the line that
// valueAlongLine walks.
Func2::Func2(std::vector<MovingTriangle>& ring, const std::vector<Vector2>& uv,
             const std::vector<RelaxTriangle>& triangles, int vertex, const int* vertexTriangles,
             int vertexTriangleCount, double penalty, const Vector2& origin, const Vector2& direction)
    : ring_(fillRing(ring, uv, triangles, vertex, vertexTriangles, vertexTriangleCount, penalty)),
      origin(origin), direction(direction) {}

// Never writes *derivative, so it suits only the searches that read values alone, such as
// bracketMinimum and goldenSectionSearch.
double Func2::valueAlongLine(double* /*derivative*/, double t) {
    const Vector2 moved = origin + direction * t;
    double sum = 0.0;
    for (const MovingTriangle& m : ring_) sum += movingTriangleEnergy(m, moved);
    return sum;
}

namespace {

// The ring energy of ringEnergyAndGradient; `Exponent` gives the exponent, a compile-time constant
// for the fixed forms, so that the power's loop unrolls. Every value is formed as before.
template <class Exponent>
double ringEnergy(const std::vector<RingTerm>& ring, Exponent exponent, const Vector2& x, Vector2* gradient) {
    // Each term uses doubleArea where penalisedTriangleEnergy uses area. That is a uniform factor
    // of 2 over the ring, so the minimiser is unchanged. n pairs x - prev with the cotangent at
    // next, since that edge lies opposite next.
    double energy = 0.0;
    Vector2 grad(0.0, 0.0);
    for (const RingTerm& term : ring) {
        const Vector2 a = term.next - x, b = term.prev - x;
        const double s = mathlib::cross(a, b);
        // This check comes before the barrierOnly skip, so triangles with no 3D area still block
        // any position that would turn them over. Bracket and line searches then see DBL_MAX and
        // stop before the flip.
        if (s <= 0.0) {
            // A flipped ring triangle forbids the position; no descent direction is offered.
            if (gradient) *gradient = Vector2(0.0, 0.0);
            return DBL_MAX;
        }
        if (term.barrierOnly) continue;
        const double sigma = s / term.doubleArea;
        const double g = sigma + 1.0 / sigma;
        // The loop leaves gPow = g^K and gPowMinus1 = g^(K-1); for K = 2 and g = 2.5 these are
        // 6.25 and 2.5.
        double gPow = 1.0, gPowMinus1 = 1.0;
        for (int k = 0; k < static_cast<int>(exponent); ++k) {
            gPowMinus1 = gPow;
            gPow *= g;
        }
        const double n = term.fixedPart + term.cotNext * mathlib::lengthSquared(x - term.prev) +
                         term.cotPrev * mathlib::lengthSquared(x - term.next);
        energy += term.doubleArea * n / s * gPow;
        if (gradient) {
            // Derivative of s = cross(next - x, prev - x) with respect to x, namely (next.y -
            // prev.y, prev.x - next.x), which equals (-edge.y, edge.x).
            const Vector2 gradS(-term.edge.y, term.edge.x);
            const Vector2 gradN = (x - term.prev) * (2.0 * term.cotNext) + (x - term.next) * (2.0 * term.cotPrev);
            // Derivative of g = sigma + 1/sigma with respect to s when sigma = s / doubleArea.
            const double dgds = term.inverseDoubleArea - term.doubleArea / (s * s);
            // Product rule on (n / s) * g^K: the derivative of 1/s gives the first part, the chain
            // through g gives the second.
            const double coefS = -n / (s * s) * gPow + n / s * static_cast<int>(exponent) * gPowMinus1 * dgds;
            grad += (gradN * (gPow / s) + gradS * coefS) * term.doubleArea;
        }
    }
    if (gradient) *gradient = grad;
    return energy;
}

}  // namespace

// Runtime-exponent form, used when the exponent is not one of the compiled-in constants.
double ringEnergyAndGradient(const std::vector<RingTerm>& ring, int exponent, const Vector2& x,
                             Vector2* gradient) {
    return ringEnergy(ring, exponent, x, gradient);
}

namespace {

// Two lanes of doubles: one arithmetic instruction serves two ring triangles (the divisions above
// all), and each lane rounds exactly as the scalar operation would.
typedef double Lanes __attribute__((vector_size(16)));

// ringEnergy with the exponent fixed, two ring triangles at a time: every lane forms its triangle's
// values by the same operations in the same order, and the sums take them in ring order, so the
// energy and gradient are the same to the bit. A ring of odd size repeats its last triangle in the
// second lane of the last pair, which is then left out.
template <int K>
double ringEnergyInPairs(const std::vector<RingTerm>& ring, const Vector2& x, Vector2* gradient) {
    double energy = 0.0;
    Vector2 grad(0.0, 0.0);
    const Lanes xx = {x.x, x.x}, xy = {x.y, x.y};
    const std::size_t count = ring.size();
    for (std::size_t i = 0; i < count; i += 2) {
        const RingTerm& t0 = ring[i];
        // With an odd count the last pair copies t0 into lane 1, so lane 1 gets the same s, and
        // the flip test below rejects nothing extra.
        const bool second = i + 1 < count;
        const RingTerm& t1 = second ? ring[i + 1] : t0;
        const Lanes ax = Lanes{t0.next.x, t1.next.x} - xx, ay = Lanes{t0.next.y, t1.next.y} - xy;
        const Lanes bx = Lanes{t0.prev.x, t1.prev.x} - xx, by = Lanes{t0.prev.y, t1.prev.y} - xy;
        const Lanes s = ax * by - ay * bx;
        if (s[0] <= 0.0 || s[1] <= 0.0) {
            // A flipped ring triangle forbids the position; no descent direction is offered.
            if (gradient) *gradient = Vector2(0.0, 0.0);
            return DBL_MAX;
        }
        // Lanes that are barrier-only or duplicates are still computed, but their results never
        // reach the sums.
        const bool use0 = !t0.barrierOnly, use1 = second && !t1.barrierOnly;
        if (!use0 && !use1) continue;
        const Lanes doubleArea = {t0.doubleArea, t1.doubleArea};
        const Lanes sigma = s / doubleArea;
        const Lanes g = sigma + 1.0 / sigma;
        Lanes gPow = {1.0, 1.0}, gPowMinus1 = {1.0, 1.0};
        for (int k = 0; k < K; ++k) {
            gPowMinus1 = gPow;
            gPow *= g;
        }
        // x - prev and x - next, as the scalar form writes them.
        const Lanes px = xx - Lanes{t0.prev.x, t1.prev.x}, py = xy - Lanes{t0.prev.y, t1.prev.y};
        const Lanes nx = xx - Lanes{t0.next.x, t1.next.x}, ny = xy - Lanes{t0.next.y, t1.next.y};
        const Lanes cotNext = {t0.cotNext, t1.cotNext}, cotPrev = {t0.cotPrev, t1.cotPrev};
        const Lanes n = Lanes{t0.fixedPart, t1.fixedPart} + cotNext * (px * px + py * py) + cotPrev * (nx * nx + ny * ny);
        const Lanes e = doubleArea * n / s * gPow;
        // Lane 0 is added before lane 1, which keeps the ring order of the scalar sum.
        if (use0) energy += e[0];
        if (use1) energy += e[1];
        if (gradient) {
            const Lanes gradSx = -Lanes{t0.edge.y, t1.edge.y}, gradSy = {t0.edge.x, t1.edge.x};
            const Lanes twoCotNext = 2.0 * cotNext, twoCotPrev = 2.0 * cotPrev;
            const Lanes gradNx = px * twoCotNext + nx * twoCotPrev, gradNy = py * twoCotNext + ny * twoCotPrev;
            const Lanes dgds = Lanes{t0.inverseDoubleArea, t1.inverseDoubleArea} - doubleArea / (s * s);
            // K as a double equals the int the scalar form converts at the same point, so coefS
            // rounds identically.
            const Lanes coefS = -n / (s * s) * gPow + n / s * static_cast<double>(K) * gPowMinus1 * dgds;
            const Lanes gPowOverS = gPow / s;
            const Lanes dx = (gradNx * gPowOverS + gradSx * coefS) * doubleArea;
            const Lanes dy = (gradNy * gPowOverS + gradSy * coefS) * doubleArea;
            if (use0) grad += Vector2(dx[0], dy[0]);
            if (use1) grad += Vector2(dx[1], dy[1]);
        }
    }
    if (gradient) *gradient = grad;
    return energy;
}

}  // namespace

template <int K>
double ringEnergyAndGradientOf(const std::vector<RingTerm>& ring, const Vector2& x, Vector2* gradient) {
    return ringEnergyInPairs<K>(ring, x, gradient);
}

// Only exponents 1 to 8 are instantiated here; other units can link against these eight alone.
template double ringEnergyAndGradientOf<1>(const std::vector<RingTerm>&, const Vector2&, Vector2*);
template double ringEnergyAndGradientOf<2>(const std::vector<RingTerm>&, const Vector2&, Vector2*);
template double ringEnergyAndGradientOf<3>(const std::vector<RingTerm>&, const Vector2&, Vector2*);
template double ringEnergyAndGradientOf<4>(const std::vector<RingTerm>&, const Vector2&, Vector2*);
template double ringEnergyAndGradientOf<5>(const std::vector<RingTerm>&, const Vector2&, Vector2*);
template double ringEnergyAndGradientOf<6>(const std::vector<RingTerm>&, const Vector2&, Vector2*);
template double ringEnergyAndGradientOf<7>(const std::vector<RingTerm>&, const Vector2&, Vector2*);
template double ringEnergyAndGradientOf<8>(const std::vector<RingTerm>&, const Vector2&, Vector2*);

namespace {

// kGold is the golden-ratio growth of each downhill step, kTiny keeps the parabola's denominator
// away from zero with its sign, and kGrowLimit caps a parabolic jump at 100 times the current
// b-to-c interval.
constexpr double kGold = 1.618034;
constexpr double kTiny = 1e-10;
constexpr double kGrowLimit = 100.0;
// The bracket walks downhill geometrically; the energies are bounded below, so it ends long
// before this, but a host command must never hang on a pathological function.
constexpr int kBracketSteps = 1000;

// Passing null requests the value alone, with no derivative.
inline double value(Func& f, double t) { return f.valueAlongLine(nullptr, t); }

}  // namespace

// Expands (a, b) downhill until three points have the middle one lowest. After the swap, b is the
// lower of the two start points, so the walk may run towards negative t. Starting at a = 0, b = 1
// gives c = 2.618. A flip ahead returns DBL_MAX, which ends the expansion there. If the step cap
// is reached, the triple may not enclose a minimum.
Bracket bracketMinimum(Func& f, double a, double b) {
    double fa = value(f, a), fb = value(f, b);
    if (fb > fa) {
        std::swap(a, b);
        std::swap(fa, fb);
    }
    double c = b + kGold * (b - a), fc = value(f, c);
    for (int step = 0; fb > fc && step < kBracketSteps; ++step) {
        const double r = (b - a) * (fb - fc);
        const double q = (b - c) * (fb - fa);
        double den = q - r;
        if (std::fabs(den) < kTiny) den = den >= 0.0 ? kTiny : -kTiny;
        // u is the vertex of the parabola through the three points.
        double u = b - ((b - c) * q - (b - a) * r) / (2.0 * den);
        const double ulim = b + kGrowLimit * (c - b);
        double fu;
        // u lies between b and c. A lower value at u than at c brackets (b, u, c); a higher value
        // than at b brackets (a, b, u). Otherwise the parabola is dropped for a golden step.
        if ((b - u) * (u - c) > 0.0) {
            fu = value(f, u);
            if (fu < fc) return {b, u, c, fb, fu, fc};
            if (fu > fb) return {a, b, u, fa, fb, fu};
            u = c + kGold * (c - b);
            fu = value(f, u);
        } else if ((c - u) * (u - ulim) > 0.0) {
            fu = value(f, u);
            if (fu < fc) {
                b = c;
                c = u;
                u = c + kGold * (c - b);
                fb = fc;
                fc = fu;
                fu = value(f, u);
            }
        } else if ((u - ulim) * (ulim - c) >= 0.0) {
            u = ulim;
            fu = value(f, u);
        } else {
            u = c + kGold * (c - b);
            fu = value(f, u);
        }
        // The oldest point is dropped; the next loop test checks whether b is now the lowest.
        a = b;
        b = c;
        c = u;
        fa = fb;
        fb = fc;
        fc = fu;
    }
    return {a, b, c, fa, fb, fc};
}

// Keeps four points with two inner probes and narrows by the factor R each step, reusing the
// bracket's middle point so that only one new evaluation starts the search.
double goldenSectionSearch(Func& f, const Bracket& br, double tol) {
    constexpr double R = 0.61803399, C = 0.38196601;
    // The bracket's middle point is one of the two inner points; its value is the bracket's fb.
    double x0 = br.a, x3 = br.c, x1, x2, f1, f2;
    // The new inner point goes into the longer side of the bracket, at fraction C = 1 - R of it.
    if (std::fabs(br.c - br.b) > std::fabs(br.b - br.a)) {
        x1 = br.b;
        x2 = br.b + C * (br.c - br.b);
        f1 = br.fb;
        f2 = value(f, x2);
    } else {
        x2 = br.b;
        x1 = br.b - C * (br.b - br.a);
        f1 = value(f, x1);
        f2 = br.fb;
    }
    double previousWidth = DBL_MAX;
    bool first = true;
    for (;;) {
        const double width = std::fabs(x3 - x0);
        // The tolerance is relative to the inner points. With tol 0.001 and x1, x2 near 0.5, the
        // search stops at width 0.001. Writing the test in negated form makes a NaN width end it
        // too.
        if (!(width > tol * (std::fabs(x1) + std::fabs(x2)))) break;
        // Near t = 0 the relative test can never be met, so the search also stops once rounding
        // keeps the width from shrinking.
        if (!first && !(width < previousWidth)) break;
        first = false;
        previousWidth = width;
        if (f1 > f2) {
            x0 = x1;
            x1 = x2;
            x2 = R * x2 + C * x3;
            f1 = f2;
            f2 = value(f, x2);
        } else {
            x3 = x2;
            x2 = x1;
            x1 = R * x1 + C * x0;
            f2 = f1;
            f1 = value(f, x1);
        }
    }
    // Ties go to x2.
    return f1 < f2 ? x1 : x2;
}

// Brent's minimisation using derivatives. x holds the best point, w the second best, v the one
// before. A secant step through the derivatives is tried first, with bisection towards the
// downhill side as the fallback. This needs f to fill the derivative.
double brentWithDerivatives(Func& f, const Bracket& br, double tol) {
    constexpr double kZeps = 1e-10;
    double lo = std::min(br.a, br.c), hi = std::max(br.a, br.c);
    double x = br.b, w = br.b, v = br.b;
    double dx = 0.0;
    double fx = f.valueAlongLine(&dx, x);
    double fw = fx, fv = fx, dw = dx, dv = dx;
    double d = 0.0, e = 0.0;
    for (int iter = 0; iter < 100; ++iter) {
        const double xm = 0.5 * (lo + hi);
        const double tol1 = tol * std::fabs(x) + kZeps, tol2 = 2.0 * tol1;
        // tol1 combines a relative part with a 1e-10 floor for t near 0. The search returns once x
        // lies within tol2 - (hi - lo)/2 of the midpoint.
        if (std::fabs(x - xm) <= tol2 - 0.5 * (hi - lo)) return x;
        bool bisect = true;
        if (std::fabs(e) > tol1) {
            double d1 = 2.0 * (hi - lo), d2 = d1;
            // This is where the secant through (w, dw) and (x, dx) meets zero. Equal derivatives
            // keep d1 at 2 * (hi - lo), which lies outside the interval, so that candidate is
            // rejected.
            if (dw != dx) d1 = (w - x) * dx / (dx - dw);
            if (dv != dx) d2 = (v - x) * dx / (dx - dv);
            const double u1 = x + d1, u2 = x + d2;
            const bool ok1 = (lo - u1) * (u1 - hi) > 0.0 && dx * d1 <= 0.0;
            const bool ok2 = (lo - u2) * (u2 - hi) > 0.0 && dx * d2 <= 0.0;
            const double olde = e;
            e = d;
            if (ok1 || ok2) {
                double candidate;
                if (ok1 && ok2) candidate = std::fabs(d1) < std::fabs(d2) ? d1 : d2;
                else candidate = ok1 ? d1 : d2;
                // A candidate is accepted only if it is under half the step before last; this
                // forces the interval to keep shrinking, and a step that fails this bisects
                // instead.
                if (std::fabs(candidate) <= std::fabs(0.5 * olde)) {
                    d = candidate;
                    const double u = x + d;
                    // A step landing within tol2 of either end is replaced by a step of tol1
                    // towards the midpoint.
                    if (u - lo < tol2 || hi - u < tol2) d = std::copysign(tol1, xm - x);
                    bisect = false;
                }
            }
        }
        if (bisect) {
            // A derivative of 0 or more means the value falls towards lo, so bisection heads that
            // way.
            e = dx >= 0.0 ? lo - x : hi - x;
            d = 0.5 * e;
        }
        double u, fu, du = 0.0;
        // Steps shorter than tol1 are lengthened to tol1. If even that raises the value, x is
        // taken as the minimum.
        if (std::fabs(d) >= tol1) {
            u = x + d;
            fu = f.valueAlongLine(&du, u);
        } else {
            u = x + std::copysign(tol1, d);
            fu = f.valueAlongLine(&du, u);
            if (fu > fx) return x;
        }
        // The interval is narrowed to keep the best point inside, and the history shifts so that
        // the next secant uses the two best earlier points.
        if (fu <= fx) {
            if (u >= x) lo = x;
            else hi = x;
            v = w; fv = fw; dv = dw;
            w = x; fw = fx; dw = dx;
            x = u; fx = fu; dx = du;
        } else {
            if (u < x) lo = u;
            else hi = u;
            if (fu <= fw || w == x) {
                v = w; fv = fw; dv = dw;
                w = u; fw = fu; dw = du;
            } else if (fu < fv || v == x || v == w) {
                v = u; fv = fu; dv = du;
            }
        }
    }
    return x;
}

}  // namespace uvcore
