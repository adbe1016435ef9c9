// Fixed-size vectors, matrices and quaternions: exact zero tests, neutral results, rotations.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "mathlib/matrix4.h"
#include "mathlib/quaternion.h"
#include "test_support.h"

using namespace mathlib;
using mathlib_test::captureStderr;

namespace {

// Default tolerance for the helpers below; tests pass tighter or looser bounds where rounding
// differs.
constexpr double kTol = 1e-12;

void expectNear(const Vector3& a, const Vector3& b, double tol = kTol) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

void expectNear(const Matrix3& a, const Matrix3& b, double tol = kTol) {
    // Compares the nine stored elements in storage order, with no reference to rows or columns.
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(a.m[i], b.m[i], tol) << "element " << i;
}

Vector3 randomUnit(std::mt19937& rng) {
    std::normal_distribution<double> g;
    // Normalising three independent standard normal values gives a direction spread evenly over
    // the unit sphere.
    return normalize(Vector3(g(rng), g(rng), g(rng)));
}

}  // namespace

// Normalising the zero Vector3 prints nothing, unlike Vector2, Vector4 and Quaternion below, and
// still writes the length 0 through the pointer, replacing the 7.
TEST(Vector3Test, ZeroNormalizeIsSilentAndReportsLength) {
    Vector3 v(0);
    double len = 7.0;
    const std::string err = captureStderr([&] { v.normalize(&len); });
    EXPECT_EQ(err, "");
    EXPECT_EQ(v, Vector3(0.0, 0.0, 0.0));
    EXPECT_EQ(len, 0.0);
}

TEST(Vector3Test, DivisionByZeroGivesInfinityWithoutLine) {
    const std::string err = captureStderr([] {
        // Division follows IEEE rules: 1/0 is +inf, -1/0 is -inf and 0/0 is NaN; nothing is
        // printed.
        const Vector3 v = Vector3(1.0, -1.0, 0.0) / 0.0;
        EXPECT_TRUE(std::isinf(v.x) && v.x > 0);
        EXPECT_TRUE(std::isinf(v.y) && v.y < 0);
        EXPECT_TRUE(std::isnan(v.z));
        const Matrix3 m = Matrix3(1) / 0.0;
        EXPECT_TRUE(std::isinf(m.m[0]));
    });
    EXPECT_EQ(err, "");
}

// Comparison goes x, then y, then z.
TEST(Vector3Test, LexicographicOrder) {
    EXPECT_FALSE(Vector3(1, 2, 3) < Vector3(1, 2, 3));
    EXPECT_TRUE(Vector3(1, 2, 3) < Vector3(1, 3, 0));
    EXPECT_FALSE(Vector3(1, 3, 0) < Vector3(1, 2, 3));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Any comparison with NaN is false, so neither vector is less than the other.
    EXPECT_FALSE(Vector3(nan, 0, 0) < Vector3(1, 0, 0));
    EXPECT_FALSE(Vector3(1, 0, 0) < Vector3(nan, 0, 0));
    // The x values are equal and y is NaN both ways, so the result is false without ever reaching
    // z, where -5 < 9 would give true.
    EXPECT_FALSE(Vector3(1, nan, -5) < Vector3(1, 2, 9));  // stops at the NaN
}

TEST(Vector3Test, DehomogenizeAndSlerp) {
    // With z = 0 the x and y parts come back unchanged; otherwise they are divided by z.
    EXPECT_EQ(dehomogenize(Vector3(2, 4, 0)), Vector2(2, 4));
    EXPECT_EQ(dehomogenize(Vector3(2, 4, 2)), Vector2(1, 2));
    const Vector3 d = normalize(Vector3(1, 2, 3));
    for (double t : {0.0, 0.3, 1.0}) expectNear(slerp(d, d, t), d);
    const Vector3 half = slerp(Vector3(1, 0, 0), Vector3(0, 1, 0), 0.5);
    // Halfway between the x and y axes is the 45° direction (√½, √½, 0).
    expectNear(half, Vector3(std::sqrt(0.5), std::sqrt(0.5), 0.0));
}

TEST(ScalarTest, ClampsAndWraps) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Out-of-range inputs are clamped to [-1, 1]; NaN is treated like -1, giving π for acos and
    // -π/2 for asin.
    EXPECT_EQ(acosClamped(1.5), 0.0);
    EXPECT_EQ(acosClamped(-2.0), kPi);
    EXPECT_EQ(acosClamped(nan), kPi);
    EXPECT_EQ(asinClamped(nan), -kPi / 2);
    // A negative argument gives 0, while NaN passes through as NaN.
    EXPECT_EQ(sqrtClamped(-4.0), 0.0);
    EXPECT_TRUE(std::isnan(sqrtClamped(nan)));
    // ±π come back unchanged, and 5π comes back as 3π, so the result is not reduced into (-π, π].
    EXPECT_EQ(angleDifference(kPi, 0.0), kPi);
    EXPECT_EQ(angleDifference(-kPi, 0.0), -kPi);
    EXPECT_NEAR(angleDifference(5 * kPi, 0.0), 3 * kPi, 1e-12);
    // Angles are mapped into [0, 2π): atan2(-1, 0) = -π/2 becomes 1.5π.
    EXPECT_NEAR(atan2Positive(-1.0, 0.0), 1.5 * kPi, 1e-15);
    EXPECT_NEAR(degreesToRadians(180.0), kPi, 0.0);
    EXPECT_NEAR(radiansToDegrees(kPi), 180.0, 0.0);
}

TEST(ScalarTest, SplitDoubleAndIsNaN) {
    unsigned e = 0;
    unsigned long long m = 0;
    // The return value is the sign bit, 0 for 1.0 and 1 for -0.0; the exponent comes back biased,
    // 1023 for 1.0, and the 52-bit mantissa field is 0.
    EXPECT_EQ(splitDouble(&e, &m, 1.0), 0);
    EXPECT_EQ(e, 1023u);
    EXPECT_EQ(m, 0ull);
    // Null output pointers are allowed when only the sign is wanted.
    EXPECT_EQ(splitDouble(nullptr, nullptr, -0.0), 1);
    EXPECT_EQ(splitDouble(&e, &m, 1.5), 0);
    // 1.5 is 1.1 in binary, so only the top mantissa bit, bit 51, is set.
    EXPECT_EQ(m, 1ull << 51);
    const double inf = std::numeric_limits<double>::infinity();
    // Infinities have an all-ones exponent like NaN but a zero mantissa, and must not count.
    EXPECT_FALSE(isNaN(inf));
    EXPECT_FALSE(isNaN(-inf));
    EXPECT_FALSE(isNaN(0.0));
    EXPECT_TRUE(isNaN(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_TRUE(isNaN(-std::numeric_limits<double>::quiet_NaN()));
    EXPECT_TRUE(isNaN(std::numeric_limits<double>::signaling_NaN()));
    EXPECT_TRUE(isNaN(-std::numeric_limits<double>::signaling_NaN()));
}

TEST(Vector2Test, ComplexArithmetic) {
    // Vector2 acts as a complex number: i·i = -1, 1/i = -i and (1+i)/2 = 0.5+0.5i.
    EXPECT_EQ(complexProduct(Vector2(0, 1), Vector2(0, 1)), Vector2(-1, 0));
    EXPECT_EQ(Vector2(1, 0).complexQuotient(Vector2(0, 1)), Vector2(0, -1));
    EXPECT_EQ(Vector2(1, 1).complexQuotient(Vector2(2, 0)), Vector2(0.5, 0.5));
    Vector2 z(3, 4);
    z.complexMultiply(Vector2(1, 2)).complexDivide(Vector2(1, 2));
    EXPECT_NEAR(z.x, 3.0, 1e-15);
    EXPECT_NEAR(z.y, 4.0, 1e-15);
    const std::string err = captureStderr([] {
        // Dividing by complex zero gives NaN in both parts and prints nothing.
        const Vector2 q = Vector2(1, 1).complexQuotient(Vector2(0, 0));
        EXPECT_TRUE(std::isnan(q.x) && std::isnan(q.y));
    });
    EXPECT_EQ(err, "");
}

TEST(Vector2Test, CrossPerpendicularAndRotation) {
    // The 2D cross product is the scalar z part, and ^ is the same operation, so swapping operands
    // flips the sign.
    EXPECT_EQ(cross(Vector2(1, 0), Vector2(0, 1)), 1.0);
    EXPECT_EQ(Vector2(0, 1) ^ Vector2(1, 0), -1.0);
    EXPECT_EQ(perpendicular(Vector2(1, 0)), Vector2(0, 1));
    Matrix2 r;
    r.setRotation(kPi / 2);
    // A row vector times the quarter-turn matrix takes the x axis to the y axis.
    const Vector2 v = Vector2(1, 0) * r;
    EXPECT_NEAR(v.x, 0.0, 1e-15);
    EXPECT_NEAR(v.y, 1.0, 1e-15);
    // Row product against column product: v·M = Mᵀ·v.
    const Matrix2 m(1, 2, 3, 4);
    EXPECT_EQ(Vector2(5, 6) * m, m.transposed() * Vector2(5, 6));
}

TEST(NormalizeTest, ZeroVector2And4AndQuaternionWriteOneLine) {
    Vector2 v2;
    Vector4 v4;
    Quaternion q(0.0, 0.0, 0.0, 0.0);
    // Each of these zero normalisations prints exactly one "abs = 0" line and leaves the value
    // zero.
    EXPECT_EQ(captureStderr([&] { v2.normalize(); }), "abs = 0\n");
    EXPECT_EQ(captureStderr([&] { EXPECT_EQ(normalize(v4), Vector4()); }), "abs = 0\n");
    EXPECT_EQ(captureStderr([&] { v4.normalize(); }), "abs = 0\n");
    EXPECT_EQ(captureStderr([&] { const Quaternion n = normalize(q); EXPECT_EQ(n.r, 0.0); }), "abs = 0\n");
    EXPECT_EQ(v2, Vector2());
}

TEST(MatrixInversionTest, SingularMatricesWriteTheLineAndStayUnchanged) {
    // Rows (1, 2) and (2, 4) give determinant 1·4 − 2·2 = 0, so inversion prints one line and
    // leaves every element as it was.
    Matrix2 m2(1, 2, 2, 4);
    EXPECT_EQ(captureStderr([&] { m2.invert(); }), "determinant = 0\n");
    EXPECT_EQ(m2.m[3], 4.0);
    Matrix3 m3(1, 2, 3, 2, 4, 6, 0, 0, 1);
    const Matrix3 before = m3;
    EXPECT_EQ(captureStderr([&] { m3.invert(); }), "determinant = 0\n");
    expectNear(m3, before, 0.0);
    // inverted() also prints the line and returns the unchanged copy.
    EXPECT_EQ(captureStderr([&] { EXPECT_EQ(m3.inverted().m[1], 2.0); }), "determinant = 0\n");

    Matrix4 m4(0.0);
    double det = 5.0;
    // When a determinant pointer is passed, a singular Matrix4 reports 0 through it silently;
    // without the pointer the line is printed.
    EXPECT_EQ(captureStderr([&] { m4.invert(&det); }), "");
    EXPECT_EQ(det, 0.0);
    EXPECT_EQ(captureStderr([&] { m4.invert(); }), "determinant = 0\n");
    EXPECT_EQ(captureStderr([&] { m4.inverted(); }), "determinant = 0\n");
    EXPECT_EQ(m4.sumAbs(), 0.0);
}

TEST(MatrixInversionTest, TinyDeterminantIsInvertedWithoutLine) {
    // The determinant is 1e-300, tiny but not zero; the singular case is an exact zero test, so
    // the inversion goes ahead and gives 1e100 on the diagonal.
    Matrix3 m(1e-100, 0, 0, 0, 1e-100, 0, 0, 0, 1e-100);
    EXPECT_EQ(m.determinant(), 1e-300);
    EXPECT_EQ(captureStderr([&] { m.invert(); }), "");
    EXPECT_NEAR(m.m[0], 1e100, 1e86);
}

TEST(MatrixInversionTest, RandomMatricesInvert) {
    // The fixed seed makes every trial repeat exactly.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int trial = 0; trial < 20; ++trial) {
        Matrix3 a;
        Matrix4 b;
        for (double& v : a.m) v = u(rng);
        for (double& v : b.m) v = u(rng);
        expectNear(a * a.inverted(), Matrix3(1), 1e-9);
        const Matrix4 p = b * b.inverted();
        // In 16-element storage, i % 5 == 0 picks indices 0, 5, 10 and 15, the diagonal.
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(p.m[i], (i % 5 == 0) ? 1.0 : 0.0, 1e-9);
        Matrix2 c(u(rng), u(rng), u(rng), u(rng));
        const Matrix2 q = c * c.inverted();
        EXPECT_NEAR(q.m[0], 1.0, 1e-9);
        EXPECT_NEAR(q.m[1], 0.0, 1e-9);
        // Laplace determinant against the product of 3x3 blocks.
        EXPECT_NEAR(Matrix4(a, 2.0).determinant(), 2.0 * a.determinant(), 1e-12);
        // Adjugate relation A·adj(A) = det(A)·I.
        const Matrix4 adj = b.adjugated();
        const Matrix4 r = b * adj;
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(r.m[i], (i % 5 == 0) ? b.determinant() : 0.0, 1e-12);
    }
}

TEST(Vector4Test, DehomogenizeAndAffineProducts) {
    // Vector4 divides by w, except for w = 0, where x, y and z come back unchanged.
    EXPECT_EQ(dehomogenize(Vector4(2, 4, 6, 2)), Vector3(1, 2, 3));
    EXPECT_EQ(dehomogenize(Vector4(2, 4, 6, 0)), Vector3(2, 4, 6));
    Matrix3 rot;
    rot.setRotationZ(kPi / 2);
    const Matrix4 t(rot, Vector3(10, 20, 30));
    // Row product: the quarter turn about z takes (1, 0, 0) to (0, 1, 0), and the translation is
    // added afterwards, giving (10, 21, 30) with w = 1.
    const Vector4 p = Vector3(1, 0, 0) * t;
    EXPECT_NEAR(p.x, 10.0, 1e-15);
    EXPECT_NEAR(p.y, 21.0, 1e-15);
    EXPECT_EQ(p.w, 1.0);
    const Vector3 back = dehomogenize(Vector3(10, 21, 30) * t.inverted());
    expectNear(back, Vector3(1, 0, 0), 1e-12);
    Matrix4 chain(1);
    // Rotating first and then translating must build exactly the matrix of the (rotation,
    // translation) constructor.
    chain.rotateZ(kPi / 2).translate(Vector3(10, 20, 30));
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(chain.m[i], t.m[i], 1e-15);
}

TEST(RotationTest, AxisRotationForms) {
    // A zero axis gives exactly the identity whatever sine and cosine are passed.
    for (double s : {0.0, 0.5, -1.0})
        for (double c : {1.0, -0.3}) {
            Matrix3 m;
            m.setRotation(Vector3(0, 0, 0), s, c);
            expectNear(m, Matrix3(1), 0.0);
        }
    Matrix3 a, z;
    // The axis need not have unit length: (0, 0, 2) must give the same matrix as setRotationZ.
    a.setRotation(Vector3(0, 0, 2), 0.7);
    z.setRotationZ(0.7);
    expectNear(a, z);
    Matrix3 x, y;
    x.setRotation(Vector3(3, 0, 0), 0.4);
    y.setRotationX(0.4);
    expectNear(x, y);
    x.setRotation(Vector3(0, 1, 0), 0.4);
    y.setRotationY(0.4);
    expectNear(x, y);
}

TEST(RotationTest, AxisSinCosSpecialCases) {
    Vector3 axis;
    double s = 9, c = 9;
    // The identity has no defined axis; it reports the x axis with sine 0 and cosine 1.
    axisSinCos(axis, &s, &c, Matrix3(1));
    EXPECT_EQ(axis, Vector3(1, 0, 0));
    EXPECT_EQ(s, 0.0);
    EXPECT_EQ(c, 1.0);
    // diag(-1, 1, -1) is a half turn about y: sine 0, cosine -1, and the axis is read from the
    // diagonal.
    axisSinCos(axis, &s, &c, Matrix3(-1, 0, 0, 0, 1, 0, 0, 0, -1));
    EXPECT_EQ(axis, Vector3(0, 1, 0));
    EXPECT_EQ(s, 0.0);
    EXPECT_EQ(c, -1.0);
    // A half turn whose diagonal rounds just below -1 still gives a finite axis.
    axisSinCos(axis, &s, &c, Matrix3(-1.0000000000000002, 0, 0, 0, 1, 0, 0, 0, -1.0000000000000002));
    EXPECT_EQ(axis, Vector3(0, 1, 0));
    EXPECT_FALSE(std::isnan(c));
}

TEST(RotationTest, RepresentationsAgreeIncludingHalfTurns) {
    // The angles list adds π, π/2 and a tiny angle to 30 random angles in (0.05, π − 0.05).
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> angle(0.05, kPi - 0.05);
    std::vector<double> angles = {kPi, kPi / 2, 1e-3};
    for (int i = 0; i < 30; ++i) angles.push_back(angle(rng));
    for (double theta : angles) {
        const Vector3 a = randomUnit(rng);
        Matrix3 m;
        m.setRotation(a, theta);
        Quaternion q;
        q.setAxisAngle(a, theta);
        // Matrix from the quaternion equals the axis-angle matrix.
        expectNear(Matrix3(q), m, 1e-12);
        // Rotating a vector: row product against the quaternion sandwich.
        const Vector3 v = randomUnit(rng) * 3.0;
        expectNear(v * m, rotate(q, v), 1e-12);
        // Back to a quaternion: the same rotation, up to sign.
        const Quaternion q2(m);
        // q and -q give the same rotation, so the sign is aligned by the dot product before the
        // parts are compared.
        const double sgn = dot(q, q2) < 0 ? -1.0 : 1.0;
        EXPECT_NEAR(q2.i * sgn, q.i, 1e-9);
        EXPECT_NEAR(q2.j * sgn, q.j, 1e-9);
        EXPECT_NEAR(q2.k * sgn, q.k, 1e-9);
        EXPECT_NEAR(q2.r * sgn, q.r, 1e-9);
        // Back to axis and angle. The matrix of angle π has a sine of about 1e-16, whose axis
        // is noise by the exact zero test; the exact half turn (sine 0, cosine -1) is below.
        if (theta < kPi - 1e-9) {
            Vector3 axis;
            double back = -1;
            axisAngle(axis, &back, m);
            EXPECT_NEAR(back, theta, 1e-7);
            expectNear(axis, a, 1e-7);
        }
        // The exact half turn about the same axis: the axis comes from the diagonal, up to sign.
        Matrix3 half;
        half.setRotation(a, 0.0, -1.0);
        Vector3 axis;
        double back = -1;
        axisAngle(axis, &back, half);
        EXPECT_EQ(back, kPi);
        // An axis and its negative describe the same half turn, so the sign is aligned the same
        // way.
        const double sgnAxis = dot(axis, a) < 0 ? -1.0 : 1.0;
        expectNear(axis * sgnAxis, a, 1e-12);
        Quaternion qh;
        qh.setAxisAngle(a, kPi);
        expectNear(Matrix3(qh), half, 1e-12);
    }
}

TEST(QuaternionTest, FixedCases) {
    const Quaternion id(Matrix3(1));
    EXPECT_EQ(id.i, 0.0);
    EXPECT_EQ(id.r, 1.0);
    // Row 0 is (0, 1, 0), so this matrix takes the x axis to the y axis, a quarter turn about z
    // with k = r = √½.
    const Quaternion quarter(Matrix3(0, 1, 0, -1, 0, 0, 0, 0, 1));
    EXPECT_NEAR(quarter.k, std::sqrt(0.5), 1e-15);
    EXPECT_NEAR(quarter.r, std::sqrt(0.5), 1e-15);
    expectNear(rotate(quarter, Vector3(1, 0, 0)), Vector3(0, 1, 0), 1e-15);
    // A half turn about x gives exactly i = 1 and r = 0, with no rounding.
    const Quaternion halfX(Matrix3(1, 0, 0, 0, -1, 0, 0, 0, -1));
    EXPECT_EQ(halfX.i, 1.0);
    EXPECT_EQ(halfX.j, 0.0);
    EXPECT_EQ(halfX.k, 0.0);
    EXPECT_EQ(halfX.r, 0.0);

    Quaternion q;
    q.setAxisAngle(Vector3(1, 2, 3), 1.1);
    for (double t : {0.0, 0.5, 1.0}) {
        const Quaternion s = slerp(q, q, t);
        EXPECT_NEAR(s.i, q.i, 1e-15);
        EXPECT_NEAR(s.r, q.r, 1e-15);
    }
    // -q is the same rotation as q, and the shortest path treats the two as equal, so the midpoint
    // is q itself.
    const Quaternion shortest = slerpShortest(q, -q, 0.5);
    EXPECT_NEAR(shortest.i, q.i, 1e-15);
    EXPECT_NEAR(shortest.r, q.r, 1e-15);
    // The log of the identity rotation is zero, and the exp of the zero quaternion has r = 1.
    const Quaternion l = log(Quaternion(0.0, 0.0, 0.0, 1.0));
    EXPECT_EQ(l.i, 0.0);
    EXPECT_EQ(l.r, 0.0);
    const Quaternion e = exp(Quaternion(0.0, 0.0, 0.0, 0.0));
    EXPECT_EQ(e.r, 1.0);
    const Quaternion round = exp(log(q));
    EXPECT_NEAR(round.i, q.i, 1e-12);
    EXPECT_NEAR(round.r, q.r, 1e-12);
    // A scaled quaternion gives the same rotation; the zero quaternion gives the identity.
    expectNear(Matrix3(q * 3.0), Matrix3(q), 1e-15);
    expectNear(Matrix3(Quaternion(0.0, 0.0, 0.0, 0.0)), Matrix3(1), 0.0);
    // A quaternion times its inverse gives r = 1 and zero vector parts.
    const Quaternion unit = q * inverse(q);
    EXPECT_NEAR(unit.r, 1.0, 1e-15);
    EXPECT_NEAR(unit.k, 0.0, 1e-15);
}
