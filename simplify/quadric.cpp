/*
 * Quadric error terms for decimation: plain position quadrics, and attribute quadrics that hold a
 * position part, an alpha and four doubles per attribute component in one flat array.
 * buildAttributeQuadric turns a triangle's corner values into a per-component linear field and
 * stores its squared error; these quadrics are summed with +=. The cost functions then evaluate
 * them at a position, and optimalAttributes and eliminateAttributes solve for the attribute values
 * or remove them from the position system.
 */
#include "simplify/quadric.h"

#include <cmath>

namespace simplify {

using mathlib::Vector3;
using mathlib::VectorN;

// Weight is scaled too, so weight-normalised costs stay the same.
Quadric& Quadric::operator*=(double s) {
  for (double& v : A) v *= s;
  for (double& v : b) v *= s;
  c *= s;
  weight *= s;
  return *this;
}

void AttributeQuadric::reset(int m) {
  if (m <= 0) {
    data_.clear();
    return;
  }
  // m = 2 gives kHead + 8 zeroed values; alpha starts at 1, so a sum of n single-triangle quadrics
  // has alpha n.
  data_.assign(size_t(kHead + 4 * m), 0.0);
  alpha() = 1.0;
}

Quadric AttributeQuadric::positionPart() const {
  Quadric q;
  // Indices 0 to 9 hold A (packed xx, xy, xz, yy, yz, zz), b and c.
  if (data_.empty()) return q;
  for (int i = 0; i < 6; ++i) q.A[i] = data_[size_t(i)];
  for (int i = 0; i < 3; ++i) q.b[i] = data_[size_t(6 + i)];
  q.c = data_[9];
  return q;
}

AttributeQuadric& AttributeQuadric::operator+=(const AttributeQuadric& o) {
  if (o.data_.empty()) return *this;
  // An empty left side takes o's shape, so adding into a fresh quadric copies o.
  if (data_.empty()) data_.assign(o.data_.size(), 0.0);
  // Matching shapes add everything; otherwise only the position block and alpha can be added.
  const size_t n = data_.size() == o.data_.size() ? data_.size() : size_t(kHead);
  for (size_t i = 0; i < n; ++i) data_[i] += o.data_[i];
  return *this;
}

void addPointConstraint(Quadric& q, const Vector3& p, float w) {
  // The weight is scaled by 10 and squared: w = 0.5 gives f = 25, so this adds 25 |x - p|^2.
  const double t = 10.0 * double(w);
  const double f = t * t;
  q.A[0] += f;
  q.A[3] += f;
  q.A[5] += f;
  q.b[0] -= f * p.x;
  q.b[1] -= f * p.y;
  q.b[2] -= f * p.z;
  q.c += f * dot(p, p);
}

void addGradientPlanes(Quadric& q, const AttributeQuadric& aq, const Vector3& p, double scale) {
  const int m = aq.components();
  for (int j = 0; j < m; ++j) {
    const double* g = aq.gradient(j);
    // Each component's gradient becomes a plane through p with that normal, scaled by scale.
    q += planeQuadric(Vector3(g[0], g[1], g[2]) * scale, p);
  }
}

double positionCost(const AttributeQuadric& aq, const Vector3& x) {
  // Without components the cost is 0, even if the position part holds values.
  if (!aq.hasComponents()) return 0.0;
  return quadraticForm(aq.A(), aq.b(), aq.c(), x);
}

double attributeCost(const AttributeQuadric& aq, const double* s, int n, const Vector3& x) {
  if (n > aq.components()) n = aq.components();
  double sum = 0.0;
  const double alpha = n > 0 ? aq.alpha() : 0.0;
  for (int j = 0; j < n; ++j) {
    const double* g = aq.gradient(j);
    const double gx = g[0] * x.x + g[1] * x.y + g[2] * x.z;
    // With alpha 1, the position cost plus this term is (s - g·x - d)^2 for the field stored by
    // buildAttributeQuadric.
    sum += s[j] * alpha * s[j] + 2.0 * s[j] * gx + 2.0 * s[j] * aq.e(j);
  }
  return sum;
}

double attributeCost(const AttributeQuadric& aq, const VectorN& s, const Vector3& x) {
  return attributeCost(aq, s.data(), s.size(), x);
}

void optimalAttributes(VectorN& s, const AttributeQuadric& aq, const Vector3& x) {
  const int m = aq.components();
  if (m == 0) return;
  s.resize(m);
  const double alpha = aq.alpha();
  for (int j = 0; j < m; ++j) {
    const double* g = aq.gradient(j);
    // This s zeroes the derivative of attributeCost, 2 alpha s + 2 g·x + 2 e, so alpha must not be
    // 0.
    s[j] = (-aq.e(j) - (g[0] * x.x + g[1] * x.y + g[2] * x.z)) / alpha;
  }
}

void eliminateAttributes(double M[6], double r[3], const AttributeQuadric& aq) {
  const int m = aq.components();
  const double alpha = m > 0 ? aq.alpha() : 1.0;
  for (int j = 0; j < m; ++j) {
    const double* g = aq.gradient(j);
    // Putting the optimal s back in leaves M minus g gᵀ / alpha and r minus e g / alpha.
    M[0] -= g[0] * g[0] / alpha;
    M[1] -= g[0] * g[1] / alpha;
    M[2] -= g[0] * g[2] / alpha;
    M[3] -= g[1] * g[1] / alpha;
    M[4] -= g[1] * g[2] / alpha;
    M[5] -= g[2] * g[2] / alpha;
    const double k = aq.e(j) / alpha;
    r[0] -= k * g[0];
    r[1] -= k * g[1];
    r[2] -= k * g[2];
  }
}

double triangleGramInverse(double g11, double g12, double g22) {
  const double det = g22 * g11 - g12 * g12;
  // Parallel edges (sin² of their angle below 1e-12) have no meaningful in-plane gradient.
  if (!(det > 1e-12 * g11 * g22) || !std::isfinite(det)) return 0.0;
  return 1.0 / det;
}

void buildAttributeQuadric(AttributeQuadric& out, double g11, double g12, double g22, double inv,
                           const Vector3& e1, const Vector3& e2, const Vector3& p0, const double* s0,
                           const double* s1, const double* s2, int m) {
  if (m <= 0) return;
  out.reset(m);
  double* A = out.A();
  double* b = out.b();
  for (int j = 0; j < m; ++j) {
    Vector3 g(0.0);
    double d;
    if (inv != 0.0) {
      const double d1 = s1[j] - s0[j];
      const double d2 = s2[j] - s0[j];
      // Solves the edge Gram system, so g·e1 = d1 and g·e2 = d2 with g in the triangle's plane.
      g = e1 * ((d1 * g22 - d2 * g12) * inv) + e2 * ((d2 * g11 - d1 * g12) * inv);
      // Chosen so that g·p0 + d = s0 at the first corner.
      d = s0[j] - dot(g, p0);
    } else {
      // No plane to interpolate in: the constant that fits the three corners best.
      d = (s0[j] + s1[j] + s2[j]) / 3.0;
    }
    A[0] += g.x * g.x;
    A[1] += g.x * g.y;
    A[2] += g.x * g.z;
    A[3] += g.y * g.y;
    A[4] += g.y * g.z;
    A[5] += g.z * g.z;
    double* column = out.gradient(j);
    // The gradient and e are stored negated, so the attribute term is 2 s (-(g·x + d)).
    column[0] = -g.x;
    column[1] = -g.y;
    column[2] = -g.z;
    b[0] += d * g.x;
    b[1] += d * g.y;
    b[2] += d * g.z;
    out.c() += d * d;
    out.e(j) = -d;
  }
}

void clampAttributeValue(VectorN& s, int32_t kind, double low, double high) {
  // Only kind 0 is clamped; a NaN fails v >= low and becomes low.
  if (kind != 0) return;
  for (double& v : s) {
    if (!(v >= low)) v = low;
    if (v > high) v = high;
  }
}

}  // namespace simplify
