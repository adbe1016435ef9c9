#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "mathlib/dense_solvers.h"
#include "simplify/quadric.h"

namespace {

using mathlib::MatrixNM;
using mathlib::Vector3;
using mathlib::VectorN;
using simplify::AttributeQuadric;
using simplify::Quadric;

// The attribute quadric of the triangle p0 p1 p2 with per-corner values (m each).
AttributeQuadric triangleQuadric(const Vector3& p0, const Vector3& p1, const Vector3& p2,
                                 const std::vector<double>& s0, const std::vector<double>& s1,
                                 const std::vector<double>& s2) {
  const Vector3 e1 = p1 - p0, e2 = p2 - p0;
  const double g11 = dot(e1, e1), g12 = dot(e1, e2), g22 = dot(e2, e2);
  AttributeQuadric aq;
  simplify::buildAttributeQuadric(aq, g11, g12, g22, simplify::triangleGramInverse(g11, g12, g22), e1, e2,
                                  p0, s0.data(), s1.data(), s2.data(), int(s0.size()));
  return aq;
}

TEST(Quadric, PlaneQuadricMeasuresSquaredDistanceToThePlane) {
  const Quadric q = simplify::planeQuadric(Vector3(0, 0, 1), Vector3(0, 0, 2));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(q.a(i, j), i == 2 && j == 2 ? 1.0 : 0.0) << i << j;
  EXPECT_EQ(q.b[2], -2.0);
  EXPECT_EQ(q.c, 4.0);
  EXPECT_EQ(q.weight, 1.0);
  EXPECT_EQ(simplify::positionCost(q, Vector3(5, 7, 2)), 0.0);
  EXPECT_EQ(simplify::positionCost(q, Vector3(5, 7, 5)), 9.0);
  // A normal of length 2 weights the plane by 4; a zero normal still counts one plane.
  EXPECT_EQ(simplify::positionCost(simplify::planeQuadric(Vector3(0, 0, 2), Vector3(0, 0, 2)), Vector3(1, 1, 3)), 4.0);
  const Quadric zero = simplify::planeQuadric(Vector3(0.0), Vector3(1, 2, 3));
  EXPECT_EQ(zero.weight, 1.0);
  EXPECT_EQ(simplify::positionCost(zero, Vector3(9, 9, 9)), 0.0);
}

TEST(Quadric, PointConstraintAndSumsKeepTheirWeights) {
  struct Case {
    float importance;
    double diagonalGrowth;
  };
  for (const Case& t : {Case{0.5f, 25.0}, Case{0.0f, 0.0}, Case{1.0f, 100.0}}) {
    Quadric q = simplify::planeQuadric(Vector3(1, 0, 0), Vector3(1, 0, 0));
    const Quadric before = q;
    simplify::addPointConstraint(q, Vector3(1, 2, 3), t.importance);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(q.a(i, i) - before.a(i, i), t.diagonalGrowth);
    EXPECT_EQ(q.weight, 1.0);
    // The constraint is f |x - p|²: zero at p beyond the plane term.
    EXPECT_NEAR(simplify::positionCost(q, Vector3(1, 2, 3)), 0.0, 1e-9);
  }
  Quadric sum;  // never assigned: the zero quadric
  sum += simplify::planeQuadric(Vector3(0, 1, 0), Vector3(0, 1, 0));
  sum += simplify::planeQuadric(Vector3(0, 0, 1), Vector3(0, 0, 0));
  EXPECT_EQ(sum.weight, 2.0);
  sum *= 0.5;
  EXPECT_EQ(sum.weight, 1.0);
  EXPECT_EQ(simplify::positionCost(sum, Vector3(4, 3, 2)), 0.5 * (4.0 + 4.0));
}

TEST(AttributeQuadric, TriangleInterpolantExamples) {
  // Scalar values 0, 1, 2 on the unit right triangle: gradient (1, 2, 0), offset 0.
  const AttributeQuadric ramp = triangleQuadric(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0), {0}, {1}, {2});
  ASSERT_EQ(ramp.components(), 1);
  EXPECT_DOUBLE_EQ(ramp.gradient(0)[0], -1.0);
  EXPECT_DOUBLE_EQ(ramp.gradient(0)[1], -2.0);
  EXPECT_DOUBLE_EQ(ramp.gradient(0)[2], 0.0);
  EXPECT_DOUBLE_EQ(ramp.e(0), 0.0);
  EXPECT_EQ(ramp.alpha(), 1.0);
  VectorN s;
  simplify::optimalAttributes(s, ramp, Vector3(0.5, 0.5, 0));
  ASSERT_EQ(s.size(), 1);
  EXPECT_DOUBLE_EQ(s[0], 1.5);
  // Its error is zero on the interpolant and grows with the squared deviation.
  const Vector3 x(0.25, 0.5, 0.0);
  const double exact[1] = {1.25}, off[1] = {2.25};
  EXPECT_NEAR(simplify::positionCost(ramp, x) + simplify::attributeCost(ramp, exact, 1, x), 0.0, 1e-12);
  EXPECT_NEAR(simplify::positionCost(ramp, x) + simplify::attributeCost(ramp, off, 1, x), 1.0, 1e-12);

  // Equal corner values v: no gradient, e = -v, c = Σ v², and v is optimal everywhere.
  const std::vector<double> v = {0.25, -0.5, 2.0};
  const AttributeQuadric flat = triangleQuadric(Vector3(0, 0, 0), Vector3(2, 0, 1), Vector3(0, 3, 0), v, v, v);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(flat.A()[i], 0.0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(flat.b()[i], 0.0);
  EXPECT_DOUBLE_EQ(flat.c(), 0.0625 + 0.25 + 4.0);
  for (int j = 0; j < 3; ++j) EXPECT_DOUBLE_EQ(flat.e(j), -v[size_t(j)]);
  for (const Vector3& at : {Vector3(0, 0, 0), Vector3(10, -4, 7)}) {
    simplify::optimalAttributes(s, flat, at);
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(s[j], v[size_t(j)], 1e-12);
  }
}

TEST(AttributeQuadric, CollinearTriangleGetsAFiniteConstantInterpolant) {
  // Collinear corners have no plane: the quadric must stay finite, with no gradient and the corner
  // mean as its value, so that costs and positions built from it are never NaN.
  const AttributeQuadric aq = triangleQuadric(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(2, 0, 0), {0.0, 3.0},
                                              {1.0, 3.0}, {5.0, 3.0});
  ASSERT_EQ(aq.components(), 2);
  for (int j = 0; j < 2; ++j)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(aq.gradient(j)[k], 0.0);
  VectorN s;
  simplify::optimalAttributes(s, aq, Vector3(7, 8, 9));
  EXPECT_DOUBLE_EQ(s[0], 2.0);
  EXPECT_DOUBLE_EQ(s[1], 3.0);
  // Coincident corners too.
  const AttributeQuadric point = triangleQuadric(Vector3(1, 1, 1), Vector3(1, 1, 1), Vector3(1, 1, 1), {1.0}, {2.0}, {6.0});
  simplify::optimalAttributes(s, point, Vector3(0.0));
  EXPECT_DOUBLE_EQ(s[0], 3.0);
  EXPECT_TRUE(std::isfinite(simplify::attributeCost(point, s, Vector3(1e3))));
}

TEST(AttributeQuadric, SumsAndEmptyOperands) {
  AttributeQuadric none;
  VectorN kept(2);
  kept[0] = 7.0;
  simplify::optimalAttributes(kept, none, Vector3(1, 2, 3));
  EXPECT_EQ(kept.size(), 2);  // left exactly as it was
  EXPECT_EQ(kept[0], 7.0);
  VectorN empty;
  simplify::optimalAttributes(empty, none, Vector3(1, 2, 3));
  EXPECT_TRUE(empty.empty());

  const AttributeQuadric a = triangleQuadric(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0), {0}, {1}, {2});
  AttributeQuadric sum;
  sum += none;
  EXPECT_FALSE(sum.hasComponents());
  sum += a;
  sum += a;
  EXPECT_EQ(sum.alpha(), 2.0);
  EXPECT_EQ(sum.gradient(0)[1], 2.0 * a.gradient(0)[1]);
  sum += none;
  EXPECT_EQ(sum.alpha(), 2.0);
  // The optimum of a doubled quadric is the same.
  VectorN s;
  simplify::optimalAttributes(s, sum, Vector3(0.5, 0.5, 0));
  EXPECT_DOUBLE_EQ(s[0], 1.5);
  const Quadric position = sum.positionPart();
  EXPECT_EQ(position.weight, 0.0);
  EXPECT_EQ(position.c, sum.c());
}

TEST(AttributeQuadric, ClampAndGradientPlanes) {
  VectorN colour(3);
  colour[0] = -0.2;
  colour[1] = 0.05;
  colour[2] = 0.3;
  VectorN uv = colour;
  simplify::clampAttributeValue(colour, 0, 0.0, 0.1);
  EXPECT_EQ(colour[0], 0.0);
  EXPECT_EQ(colour[1], 0.05);
  EXPECT_EQ(colour[2], 0.1);
  colour[1] = std::nan("");
  simplify::clampAttributeValue(colour, 0, 0.0, 0.1);
  EXPECT_EQ(colour[1], 0.0);
  simplify::clampAttributeValue(uv, 1, 0.0, 0.1);
  EXPECT_EQ(uv[0], -0.2);
  EXPECT_EQ(uv[2], 0.3);

  // Gradient planes: moving along the gradient (1, 2, 0) costs scale² |g|² per unit, across it nothing.
  const AttributeQuadric ramp = triangleQuadric(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0), {0}, {1}, {2});
  Quadric q;
  simplify::addGradientPlanes(q, ramp, Vector3(0, 0, 0), 0.5);
  EXPECT_EQ(q.weight, 1.0);
  EXPECT_NEAR(simplify::positionCost(q, Vector3(2, -1, 5)), 0.0, 1e-12);
  EXPECT_NEAR(simplify::positionCost(q, Vector3(1, 2, 0)), 0.25 * 25.0, 1e-12);
}

// Eliminating the attributes and solving for the position gives the optimum and the error of the
// whole (3 + Σm)-dimensional quadric minimised directly.
TEST(AttributeQuadric, EliminationMatchesDirectMinimisation) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  auto point = [&] { return Vector3(u(rng), u(rng), u(rng)); };
  for (int trial = 0; trial < 20; ++trial) {
    // Three random planes make the position block definite; attribute sets of 1 to 4 components,
    // each summed from two random triangles.
    Quadric q;
    for (int k = 0; k < 3; ++k) q += simplify::planeQuadric(normalize(point()), point());
    std::vector<AttributeQuadric> sets;
    for (int m = 1; m <= 4; ++m) {
      AttributeQuadric aq;
      for (int t = 0; t < 2; ++t) {
        std::vector<double> s0(static_cast<size_t>(m)), s1(static_cast<size_t>(m)), s2(static_cast<size_t>(m));
        for (int j = 0; j < m; ++j) s0[size_t(j)] = u(rng), s1[size_t(j)] = u(rng), s2[size_t(j)] = u(rng);
        aq += triangleQuadric(point(), point(), point(), s0, s1, s2);
      }
      sets.push_back(aq);
    }

    // Eliminated: M x = -r, then every set at its optimum.
    Quadric total = q;
    for (const AttributeQuadric& aq : sets) total += aq.positionPart();
    double M[6], r[3];
    for (int i = 0; i < 6; ++i) M[i] = total.A[i];
    for (int i = 0; i < 3; ++i) r[i] = total.b[i];
    for (const AttributeQuadric& aq : sets) simplify::eliminateAttributes(M, r, aq);
    MatrixNM m3(3, 3);
    VectorN rhs(3), x3;
    for (int i = 0; i < 3; ++i) {
      rhs[i] = -r[i];
      for (int j = 0; j < 3; ++j) m3(i, j) = M[Quadric::kIndex[i][j]];
    }
    ASSERT_NE(mathlib::solveLinear(x3, m3, rhs, false), 0.0);
    const Vector3 x(x3[0], x3[1], x3[2]);
    double eliminatedError = simplify::positionCost(total, x);
    for (const AttributeQuadric& aq : sets) {
      VectorN s;
      simplify::optimalAttributes(s, aq, x);
      eliminatedError += simplify::attributeCost(aq, s, x);
    }

    // Direct: the full symmetric system over (x, s_1, ..., s_k).
    int n = 3;
    for (const AttributeQuadric& aq : sets) n += aq.components();
    MatrixNM h(n, n);
    VectorN linear(n), z;
    for (int i = 0; i < 3; ++i) {
      linear[i] = total.b[i];
      for (int j = 0; j < 3; ++j) h(i, j) = total.a(i, j);
    }
    int offset = 3;
    for (const AttributeQuadric& aq : sets) {
      for (int j = 0; j < aq.components(); ++j) {
        const int k = offset + j;
        h(k, k) = aq.alpha();
        for (int i = 0; i < 3; ++i) h(i, k) = h(k, i) = aq.gradient(j)[i];
        linear[k] = aq.e(j);
      }
      offset += aq.components();
    }
    ASSERT_NE(mathlib::solveLinear(z, h, -linear, false), 0.0);
    VectorN hz = h * z;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(x[i], z[i], 1e-8) << trial;
    offset = 3;
    for (const AttributeQuadric& aq : sets) {
      VectorN s;
      simplify::optimalAttributes(s, aq, x);
      for (int j = 0; j < aq.components(); ++j) EXPECT_NEAR(s[j], z[offset + j], 1e-8) << trial;
      offset += aq.components();
    }
    // zᵀHz + 2 zᵀl + c, the same quadric written as one matrix.
    EXPECT_NEAR(eliminatedError, z.dot(hz) + 2.0 * z.dot(linear) + total.c, 1e-8) << trial;
  }
}

}  // namespace
