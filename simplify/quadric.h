// The decimator's error measure: quadrics over a position (Quadric) and over a position with the
// components of one attribute set (AttributeQuadric), and the operations that build, sum,
// evaluate and minimise them. Everything lives in the normalised, weighted space of a run: the
// metric carries no attribute weights of its own.
#pragma once

#include <cstdint>
#include <vector>

#include "mathlib/vector3.h"
#include "mathlib/vectorn.h"

namespace simplify {

// E(x) = x·(A x) + 2 b·x + c over a position x. A is symmetric and kept as its upper triangle,
// row by row (xx, xy, xz, yy, yz, zz). A quadric never assigned is the zero quadric, which is
// what an empty operand is in every sum.
struct Quadric {
  double A[6] = {0, 0, 0, 0, 0, 0};
  double b[3] = {0, 0, 0};
  double c = 0.0;
  // Number of plane quadrics summed into it (scaled terms bring their scale); the pair cost is
  // divided by it.
  double weight = 0.0;

  // Element (i, j) of the symmetric 3×3 term.
  double a(int i, int j) const { return A[kIndex[i][j]]; }
  double& a(int i, int j) { return A[kIndex[i][j]]; }

  // Inline: the pair evaluation adds quadrics millions of times.
  Quadric& operator+=(const Quadric& o) {
    for (int i = 0; i < 6; ++i) A[i] += o.A[i];
    for (int i = 0; i < 3; ++i) b[i] += o.b[i];
    c += o.c;
    weight += o.weight;
    return *this;
  }
  Quadric& operator-=(const Quadric& o) {
    for (int i = 0; i < 6; ++i) A[i] -= o.A[i];
    for (int i = 0; i < 3; ++i) b[i] -= o.b[i];
    c -= o.c;
    weight -= o.weight;
    return *this;
  }
  Quadric& operator*=(double s);
  Quadric operator+(const Quadric& o) const { return Quadric(*this) += o; }
  // A and b to zeros, c and weight to 0.
  void setZero() { *this = Quadric(); }

  static constexpr int kIndex[3][3] = {{0, 1, 2}, {1, 3, 4}, {2, 4, 5}};
};

// E(x, s) = x·(A x) + 2 b·x + c + Σ_j (alpha s_j² + 2 s_j (g_j·x) + 2 s_j e_j) over a position x
// and m attribute components s: the quadric of (x, s) whose matrix has the blocks A, the rows g_j
// and alpha times the identity. It "has components" when m > 0; one without components is the
// zero quadric (every sum leaves it so or gives it the operand's shape).
//
// All fields sit in one array [A(6) b(3) c alpha | g_0 .. g_{m-1} (3 each) | e(m)], so a quadric
// costs one allocation and copies, sums and swaps touch one block.
class AttributeQuadric {
 public:
  AttributeQuadric() = default;

  int components() const { return data_.empty() ? 0 : int(data_.size() - kHead) / 4; }
  bool hasComponents() const { return !data_.empty(); }

  // Position block: the symmetric 3×3 term as in Quadric (upper triangle), b, c.
  const double* A() const { return data_.data(); }
  double* A() { return data_.data(); }
  const double* b() const { return data_.data() + 6; }
  double* b() { return data_.data() + 6; }
  double c() const { return data_[9]; }
  double& c() { return data_[9]; }
  double alpha() const { return data_[10]; }
  double& alpha() { return data_[10]; }
  // g_j, the coupling of component j with the position (three values).
  const double* gradient(int j) const { return data_.data() + kHead + 3 * j; }
  double* gradient(int j) { return data_.data() + kHead + 3 * j; }
  double e(int j) const { return data_[size_t(kHead + 3 * components() + j)]; }
  double& e(int j) { return data_[size_t(kHead + 3 * components() + j)]; }

  // Zeros with m components and alpha 1 (m = 0: no components).
  void reset(int m);
  // No components.
  void clear() { data_.clear(); }
  // The Quadric of A, b and c (weight 0).
  Quadric positionPart() const;

  // Adds all six fields. An operand without components changes nothing; a target without
  // components first takes the operand's shape. Different component counts add only the
  // position block and alpha (the attribute blocks cannot be matched).
  AttributeQuadric& operator+=(const AttributeQuadric& o);
  AttributeQuadric operator+(const AttributeQuadric& o) const { return AttributeQuadric(*this) += o; }
  void swap(AttributeQuadric& o) noexcept { data_.swap(o.data_); }

 private:
  static constexpr int kHead = 11;
  std::vector<double> data_;
};

// The plane quadric of normal n through p: d = -(n·p), A = n nᵀ, b = d n, c = d², weight 1. The
// normal is used as given: a normal of length L weights the plane by L², a zero normal gives a
// zero quadric that still counts 1.
inline Quadric planeQuadric(const mathlib::Vector3& n, const mathlib::Vector3& p) {
  const double d = -dot(n, p);
  Quadric q;
  q.A[0] = n.x * n.x;
  q.A[1] = n.x * n.y;
  q.A[2] = n.x * n.z;
  q.A[3] = n.y * n.y;
  q.A[4] = n.y * n.z;
  q.A[5] = n.z * n.z;
  q.b[0] = d * n.x;
  q.b[1] = d * n.y;
  q.b[2] = d * n.z;
  q.c = d * d;
  q.weight = 1.0;
  return q;
}

// Adds f |x - p|² with f = (10 w)² to q (weight unchanged): pulls the optimum towards p.
void addPointConstraint(Quadric& q, const mathlib::Vector3& p, float w);

// Adds, for every gradient g_j of aq in order, planeQuadric(scale · g_j, p) to q (each adds 1 to
// q's weight): moving along a direction in which the attributes change costs like leaving a plane.
void addGradientPlanes(Quadric& q, const AttributeQuadric& aq, const mathlib::Vector3& p, double scale);

// x·(A x) + (2 b)·x + c over the symmetric upper-triangle layout.
inline double quadraticForm(const double* A, const double* b, double c, const mathlib::Vector3& x) {
  const double ax = A[0] * x.x + A[1] * x.y + A[2] * x.z;
  const double ay = A[1] * x.x + A[3] * x.y + A[4] * x.z;
  const double az = A[2] * x.x + A[4] * x.y + A[5] * x.z;
  return (x.x * ax + x.y * ay + x.z * az) + (2.0 * b[0] * x.x + 2.0 * b[1] * x.y + 2.0 * b[2] * x.z) + c;
}
inline double positionCost(const Quadric& q, const mathlib::Vector3& x) { return quadraticForm(q.A, q.b, q.c, x); }
double positionCost(const AttributeQuadric& aq, const mathlib::Vector3& x);

// Σ_j over the n values of s: s_j alpha s_j + 2 s_j (g_j·x) + 2 s_j e_j; 0 for n = 0. s holds at
// most aq's component count of values.
double attributeCost(const AttributeQuadric& aq, const double* s, int n, const mathlib::Vector3& x);
double attributeCost(const AttributeQuadric& aq, const mathlib::VectorN& s, const mathlib::Vector3& x);

// The components that minimise aq at the fixed position x: s_j = (-e_j - g_j·x) / alpha, s resized
// to m. Without components s is left exactly as it was.
void optimalAttributes(mathlib::VectorN& s, const AttributeQuadric& aq, const mathlib::Vector3& x);

// Folds aq's attribute block into the position system (M, r) by its Schur complement:
// M -= g_j g_jᵀ / alpha and r -= (e_j / alpha) g_j for every component. M is the symmetric 3×3
// term in Quadric's layout. Once every attribute quadric of a pair is folded in, M x = -r is the
// position at which the total error, every attribute at its own optimum, is smallest.
void eliminateAttributes(double M[6], double r[3], const AttributeQuadric& aq);

// The quadric of one triangle for one attribute set: for each component j the linear interpolant
// g·x + d of the corner values s0, s1, s2 (g in the triangle's plane, g·e1 = s1 - s0 and
// g·e2 = s2 - s0), measured as Σ_j (g_j·x + d_j - s_j)² with alpha 1; not area weighted. The
// triangle is given by e1 = p1 - p0, e2 = p2 - p0, its Gram terms g11 = e1·e1, g12 = e1·e2,
// g22 = e2·e2, inv = 1 / (g11 g22 - g12²) and p0 (see triangleGramInverse). With s0 empty the
// output is left unchanged. A degenerate triangle (inv 0) has no gradient: g = 0 and d the mean
// of its three corner values.
void buildAttributeQuadric(AttributeQuadric& out, double g11, double g12, double g22, double inv,
                           const mathlib::Vector3& e1, const mathlib::Vector3& e2,
                           const mathlib::Vector3& p0, const double* s0, const double* s1,
                           const double* s2, int m);

// 1 / (g11 g22 - g12²), or 0 when the triangle is degenerate (its edges parallel to within a
// relative 1e-12 of the Gram determinant, or not finite), which buildAttributeQuadric reads as
// "no gradient".
double triangleGramInverse(double g11, double g12, double g22);

// Colour (kind 0): every component raised to at least low, then lowered to at most high (a NaN
// ends as low). UV (kind 1): unchanged.
void clampAttributeValue(mathlib::VectorN& s, int32_t kind, double low, double high);

}  // namespace simplify
