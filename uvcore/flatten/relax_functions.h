#pragma once
// Energies and line searches of the UV relaxation: per-triangle reference data, the ring of a
// moving vertex, the one-parameter function objects the line searches minimise, and the searches
// themselves (parabolic bracketing, golden section, Brent with derivatives).
#include <cmath>
#include <vector>

#include "mathlib/vector2.h"
#include "mathlib/vector3.h"

namespace uvcore {

// One chart triangle over local vertex indices, with its 3D reference data.
struct RelaxTriangle {
    int vertices[3] = {0, 0, 0};
    double area = 0.0;               // 3D area A
    double doubleArea = 0.0;         // 2A
    double doubleAreaSquared = 0.0;  // (2A)^2
    double cotangents[3] = {0.0, 0.0, 0.0};  // cotangent of the 3D angle at each corner
};

// Fills one RelaxTriangle from the 3D positions of its corners.
RelaxTriangle makeRelaxTriangle(int v0, int v1, int v2, const mathlib::Vector3& p0,
                                const mathlib::Vector3& p1, const mathlib::Vector3& p2);

// True when the triangle has a usable 3D reference: positive finite area and finite cotangents.
// Triangles without one (zero 3D area) carry no energy, since their cotangents are undefined.
inline bool hasReferenceShape(const RelaxTriangle& t) {
    return t.area > 0.0 && std::isfinite(t.cotangents[0]) && std::isfinite(t.cotangents[1]) &&
           std::isfinite(t.cotangents[2]) && std::isfinite(t.area);
}

// Twice the signed UV area of (p0, p1, p2), positive when they run counter-clockwise.
inline double doubleSignedArea(const mathlib::Vector2& p0, const mathlib::Vector2& p1,
                               const mathlib::Vector2& p2) {
    return mathlib::cross(p1 - p0, p2 - p1);
}

// Penalised energy of one triangle at the given UV corners (phase 1): the area-weighted
// conformal term times (sigma + 1/sigma), or A * penalty * (|s| + 1) when the triangle is flipped
// or degenerate in UV. A triangle without a reference shape gives 0.
double penalisedTriangleEnergy(const RelaxTriangle& t, const mathlib::Vector2& p0,
                               const mathlib::Vector2& p1, const mathlib::Vector2& p2, double penalty);

// The part of one triangle's energy around a moving vertex that does not depend on that vertex.
struct RingTerm {
    double doubleArea = 0.0;
    double inverseDoubleArea = 0.0;  // 1 / doubleArea, as the gradient divides it
    double cotNext = 0.0;    // cotangent at the corner of `next`
    double cotPrev = 0.0;    // cotangent at the corner of `prev`
    double fixedPart = 0.0;  // cotangent at the moving vertex times |prev - next|^2
    mathlib::Vector2 next, prev, edge;  // q1, q2 and q2 - q1
    bool barrierOnly = false;  // zero 3D area: no energy, but it must not flip
};

// One-parameter view of an energy along origin + t * direction.
class Func {
public:
    // Energy at origin + t * direction; writes d/dt through `derivative` when it is not null
    // (functions without a derivative leave it untouched).
    virtual double valueAlongLine(double* derivative, double t) = 0;
    virtual ~Func() = default;
};

// One triangle around the moving vertex as the phase-1 energy reads it, copied once per line search
// so that the many evaluations run over a flat array: the two other corners' UVs, and what of the
// energy does not depend on the moving vertex (each value computed exactly as the full energy
// computes it, so the results stay the same to the last bit).
struct MovingTriangle {
    int moving = 0;                 // corner of the moving vertex
    mathlib::Vector2 corners[3];    // the corners' UVs (the moving corner's is not read)
    mathlib::Vector2 fixedEdge;     // p2 - p1 when corner 0 moves, p1 - p0 when corner 2 moves
    double fixedTerm = 0.0;         // cotangent of the moving corner times its opposite edge squared
    double area = 0.0;              // A
    double areaTimesPenalty = 0.0;  // A * penalty, as the flipped case multiplies it
    double doubleArea = 0.0;        // 2A
    double cotangents[3] = {0.0, 0.0, 0.0};
};

// Phase-1 function: the penalised energies of one vertex's triangles with that vertex moved
// along a line; the other vertices stay at their UVs. Its values are exactly those of
// penalisedTriangleEnergy summed over the vertex's triangles in their listed order (triangles
// without a reference shape add 0 and are left out).
class Func2 : public Func {
public:
    // `ring` is scratch that the function fills with the vertex's triangles; it is kept by
    // reference, so one buffer serves every vertex of a sweep without allocating.
    Func2(std::vector<MovingTriangle>& ring, const std::vector<mathlib::Vector2>& uv,
          const std::vector<RelaxTriangle>& triangles, int vertex, const int* vertexTriangles,
          int vertexTriangleCount, double penalty, const mathlib::Vector2& origin,
          const mathlib::Vector2& direction);
    double valueAlongLine(double* derivative, double t) override;
    ~Func2() override = default;

private:
    const std::vector<MovingTriangle>& ring_;

public:
    mathlib::Vector2 origin, direction;
};

// Phase-2 functions: adds the energy and its gradient at a point.
class Func_2 : public Func {
public:
    virtual double valueAndGradient(mathlib::Vector2* gradient, const mathlib::Vector2& point) = 0;

    // The line the search runs along (set per vertex).
    mathlib::Vector2 origin, direction;
};

// Ring energy of exponent K around the moving vertex: sum of 2A * N / s * (sigma + 1/sigma)^K
// over the ring; the largest finite double as soon as one ring triangle is flipped.
template <int K>
class Func_t : public Func_2 {
public:
    explicit Func_t(const std::vector<RingTerm>& ring) : ring_(ring) {}
    double valueAlongLine(double* derivative, double t) override;
    ~Func_t() override = default;
    double valueAndGradient(mathlib::Vector2* gradient, const mathlib::Vector2& point) override;

private:
    const std::vector<RingTerm>& ring_;
};

// Ring energy with a run-time exponent. The gradient is exact.
double ringEnergyAndGradient(const std::vector<RingTerm>& ring, int exponent,
                             const mathlib::Vector2& x, mathlib::Vector2* gradient);
// The same with the exponent fixed at compile time (K from 1 to 8): the same values to the bit,
// with the power's loop unrolled. The templates call it.
template <int K>
double ringEnergyAndGradientOf(const std::vector<RingTerm>& ring, const mathlib::Vector2& x,
                               mathlib::Vector2* gradient);

template <int K>
double Func_t<K>::valueAndGradient(mathlib::Vector2* gradient, const mathlib::Vector2& point) {
    return ringEnergyAndGradientOf<K>(ring_, point, gradient);
}

template <int K>
double Func_t<K>::valueAlongLine(double* derivative, double t) {
    mathlib::Vector2 g;
    const double e = ringEnergyAndGradientOf<K>(ring_, origin + direction * t, derivative ? &g : nullptr);
    if (derivative) *derivative = mathlib::dot(g, direction);
    return e;
}

// Three points a, b, c with b between a and c and f(b) not above f(a) or f(c).
struct Bracket {
    double a = 0.0, b = 0.0, c = 0.0;
    double fa = 0.0, fb = 0.0, fc = 0.0;
};

// Parabolic-extrapolation bracket of a minimum, starting from the points a and b.
Bracket bracketMinimum(Func& f, double a, double b);
// Golden-section search over a bracket with relative tolerance `tolerance`; returns the best t.
// The bracket's fb must be f's value at b (as bracketMinimum gives it): it is not evaluated again.
double goldenSectionSearch(Func& f, const Bracket& bracket, double tolerance);
// Brent's method with derivatives over a bracket (at most 100 iterations); returns the best t.
double brentWithDerivatives(Func& f, const Bracket& bracket, double tolerance);

}  // namespace uvcore
