// Dense solvers: LU solves and inverses, least squares, symmetric eigen-decomposition.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "mathlib/dense_solvers.h"
#include "mathlib/matrix3.h"
#include "mathlib/vector3.h"
#include "test_support.h"

using namespace mathlib;
using mathlib_test::captureStderr;

namespace {

// Builds a matrix from rows given row by row.
MatrixNM fromRows(int rows, int cols, std::initializer_list<double> values) {
    // MatrixNM takes the column count first; the values arrive row by row and are placed with m(r,
    // c).
    MatrixNM m(cols, rows);
    auto it = values.begin();
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) m(r, c) = *it++;
    return m;
}

// Also columns first; entries are filled column by column, uniform in [-1, 1), so a fixed seed
// gives a fixed matrix.
MatrixNM randomMatrix(std::mt19937& rng, int cols, int rows) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    MatrixNM m(cols, rows);
    for (int c = 0; c < cols; ++c)
        for (int r = 0; r < rows; ++r) m(r, c) = u(rng);
    return m;
}

}  // namespace

TEST(LuTest, WorkedExample) {
    // Rows 1 2 3, 0 1 4 and 5 6 0, with b holding each row's sum, so the solution is all ones.
    const MatrixNM a = fromRows(3, 3, {1, 2, 3, 0, 1, 4, 5, 6, 0});
    EXPECT_NEAR(determinant(a), 1.0, 1e-14);
    const double bv[] = {6, 5, 11};
    VectorN x;
    // The value returned here is 1/72, not the determinant 1 that determinant() gives; elsewhere
    // these tests only compare it against zero.
    const double det = solveLinear(x, a, VectorN(3, bv), false);
    EXPECT_NEAR(det, 1.0 / 72.0, 1e-15);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(x[i], 1.0, 1e-14);
    // The rows flag reads stored vectors as rows: the transposed system.
    VectorN y;
    solveLinear(y, transposed(a), VectorN(3, bv), true);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(y[i], 1.0, 1e-14);
}

TEST(LuTest, InverseOfDiagonallyDominant50x50) {
    std::mt19937 rng(3);
    MatrixNM a = randomMatrix(rng, 50, 50);
    // Each row has 49 off-diagonal entries below 1 in magnitude, so adding 60 makes the diagonal
    // dominate and keeps the inverse well conditioned.
    for (int i = 0; i < 50; ++i) a(i, i) += 60.0;
    MatrixNM inv;
    EXPECT_NE(invert(inv, a), 0.0);
    const MatrixNM p = a * inv;
    for (int c = 0; c < 50; ++c)
        for (int r = 0; r < 50; ++r) ASSERT_NEAR(p(r, c), r == c ? 1.0 : 0.0, 1e-9);
    const MatrixNM p2 = inverse(a) * a;
    for (int c = 0; c < 50; ++c)
        for (int r = 0; r < 50; ++r) ASSERT_NEAR(p2(r, c), r == c ? 1.0 : 0.0, 1e-9);
    // Several right-hand sides with one decomposition.
    const MatrixNM b = randomMatrix(rng, 4, 50);
    MatrixNM x;
    // B has four columns, all solved from one decomposition of A.
    EXPECT_NE(solveLinear(x, a, b, false), 0.0);
    const MatrixNM back = a * x;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 50; ++r) ASSERT_NEAR(back(r, c), b(r, c), 1e-12);
}

TEST(LuTest, SingularMatricesWriteOnceAndLeaveResults) {
    // The second matrix has row 2 equal to twice row 1, so both are singular.
    const MatrixNM zeroRow = fromRows(3, 3, {1, 2, 3, 0, 0, 0, 4, 5, 6});
    const MatrixNM dependent = fromRows(3, 3, {1, 2, 3, 2, 4, 6, 1, 0, 1});
    for (const MatrixNM* a : {&zeroRow, &dependent}) {
        // determinant returns 0 silently; the invert, inverse and solveLinear calls below each
        // write one line. invert leaves r untouched, inverse returns no columns, and solveLinear
        // resizes x to b without solving.
        EXPECT_EQ(captureStderr([&] { EXPECT_EQ(determinant(*a), 0.0); }), "");
        MatrixNM r(1, 1, 42.0);
        EXPECT_EQ(captureStderr([&] { EXPECT_EQ(invert(r, *a), 0.0); }), "determinant = 0\n");
        EXPECT_EQ(r.columns(), 1);
        EXPECT_EQ(r(0, 0), 42.0);
        EXPECT_EQ(captureStderr([&] { EXPECT_EQ(inverse(*a).columns(), 0); }), "determinant = 0\n");
        VectorN x(5);
        const double b[] = {1, 2, 3};
        EXPECT_EQ(captureStderr([&] { EXPECT_EQ(solveLinear(x, *a, VectorN(3, b), false), 0.0); }),
                  "determinant = 0\n");
        EXPECT_EQ(x.size(), 3);  // resized to b, not solved
    }
}

TEST(LuTest, ShapeMismatchesCountAsSingular) {
    // Three columns of two rows is not square, so it counts as singular. The identity case after
    // it shows that a right-hand side of the wrong length is treated the same way.
    const MatrixNM wide(3, 2, 1.0);
    MatrixNM r;
    EXPECT_EQ(captureStderr([&] { EXPECT_EQ(invert(r, wide), 0.0); }), "determinant = 0\n");
    EXPECT_EQ(determinant(wide), 0.0);
    VectorN x;
    const double b[] = {1, 2};
    EXPECT_EQ(captureStderr([&] { EXPECT_EQ(solveLinear(x, wide, VectorN(2, b), false), 0.0); }),
              "determinant = 0\n");
    MatrixNM id;
    id.setIdentity(3);
    EXPECT_EQ(captureStderr([&] { EXPECT_EQ(solveLinear(x, id, VectorN(2, b), false), 0.0); }),
              "determinant = 0\n");
}

TEST(LuTest, PivotTieTakesUpperRowAndBackSubstituteMayAlias) {
    // Both column-0 candidates have magnitude 1, and the tie keeps row 0 on top, so the
    // permutation stays the identity. The returned -2 equals 1 * (-1) - 1 * 1.
    const MatrixNM a = fromRows(2, 2, {1, 1, 1, -1});
    MatrixNM f;
    int perm[2];
    EXPECT_EQ(luDecompose(f, perm, a, false, false), -2.0);
    EXPECT_EQ(perm[0], 0);
    EXPECT_EQ(perm[1], 1);
    const double bv[] = {3, 1};
    VectorN b(2, bv);
    // b is both input and output, and the solution of x + y = 3, x - y = 1 comes back as (2, 1).
    luBackSubstitute(b, f, b, perm);
    EXPECT_EQ(b[0], 2.0);
    EXPECT_EQ(b[1], 1.0);
}

TEST(TriangularTest, DiagonalAndUpperTriangularInverses) {
    const MatrixNM u = fromRows(3, 3, {2, 1, 3, 0, 4, 5, 0, 0, 8});
    MatrixNM r;
    invertTriangular(r, u);
    const MatrixNM p = u * r;
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(p(i, c), i == c ? 1.0 : 0.0, 1e-15);
    MatrixNM d;
    // invertDiagonal takes the reciprocal of each diagonal entry, so 4 becomes 0.25, and it zeroes
    // everything off the diagonal.
    invertDiagonal(d, u);
    EXPECT_EQ(d(1, 1), 0.25);
    EXPECT_EQ(d(0, 1), 0.0);
}

TEST(TriangularTest, WrongSizesReadNothingOutsideTheMatrix) {
    // Two rows, three columns: no triangle to invert (an all-zero 3 x 3 result); the diagonal
    // inverse covers the two diagonal entries there are.
    const MatrixNM wide = fromRows(2, 3, {2, 1, 3, 0, 4, 5});
    MatrixNM r;
    invertTriangular(r, wide);
    ASSERT_EQ(r.rows(), 3);
    ASSERT_EQ(r.columns(), 3);
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 3; ++i) EXPECT_EQ(r(i, c), 0.0);
    MatrixNM d;
    // The rows are 2 1 3 and 0 4 5, so the two diagonal entries 2 and 4 give 0.5 and 0.25.
    invertDiagonal(d, wide);
    EXPECT_EQ(d(0, 0), 0.5);
    EXPECT_EQ(d(1, 1), 0.25);
    EXPECT_EQ(d(1, 2), 0.0);
    // Right-hand sides of another height than A: rank 0, x all zero.
    MatrixNM x;
    // A has three rows, but B is one column of only two rows, so the rank is 0 and the 2 x 1
    // result is all zero.
    EXPECT_EQ(solveLeastSquares(x, fromRows(3, 2, {1, 0, 0, 1, 1, 1}), MatrixNM(1, 2, 1.0), 1e-6), 0);
    EXPECT_EQ(x(0, 0), 0.0);
    EXPECT_EQ(x(1, 0), 0.0);
    VectorN xv;
    // The vector form also gives rank 0 but still sizes the result to A's two columns.
    EXPECT_EQ(solveLeastSquares(xv, fromRows(3, 2, {1, 0, 0, 1, 1, 1}), VectorN(2), 1e-6), 0);
    EXPECT_EQ(xv.size(), 2);
}

TEST(LeastSquaresTest, WorkedExamples) {
    // Fits y = s t + c at t = 0 to 3 with y = 1, 3, 5, 7.5. The means are 1.5 and 4.125, the cross
    // sum is 10.75 over 5, so s = 2.15 and c = 4.125 - 3.225 = 0.9.
    const MatrixNM a = fromRows(4, 2, {0, 1, 1, 1, 2, 1, 3, 1});
    const MatrixNM b = fromRows(4, 1, {1, 3, 5, 7.5});
    MatrixNM x;
    // The return value is the rank found, here both columns.
    EXPECT_EQ(solveLeastSquares(x, a, b, 1e-6), 2);
    EXPECT_NEAR(x(0, 0), 2.15, 1e-12);
    EXPECT_NEAR(x(1, 0), 0.9, 1e-12);

    const MatrixNM a2 = fromRows(3, 3, {1, 2, 1, 2, 4, 0, 3, 6, 1});
    const double bv[] = {1, 2, 3};
    VectorN y;
    // Column 1 is twice column 0, so the rank is 2; b equals column 1 scaled by 0.5 with nothing
    // else needed.
    EXPECT_EQ(solveLeastSquares(y, a2, VectorN(3, bv), 1e-6), 2);
    EXPECT_EQ(y[0], 0.0);  // exactly: the column never taken
    EXPECT_NEAR(y[1], 0.5, 1e-12);
    EXPECT_NEAR(y[2], 0.0, 1e-12);
}

TEST(LeastSquaresTest, RandomFullRankMatchesNormalEquations) {
    std::mt19937 rng(5);
    // Thirty rows by six columns, checked against the normal equations solved by LU.
    const MatrixNM a = randomMatrix(rng, 6, 30);
    const MatrixNM b = randomMatrix(rng, 2, 30);
    MatrixNM x;
    EXPECT_EQ(solveLeastSquares(x, a, b, 1e-6), 6);
    const MatrixNM at = transposed(a);
    MatrixNM expected;
    ASSERT_NE(solveLinear(expected, at * a, at * b, false), 0.0);
    for (int c = 0; c < 2; ++c)
        for (int r = 0; r < 6; ++r) EXPECT_NEAR(x(r, c), expected(r, c), 1e-9);
    VectorN xv;
    // The vector form must match the matrix form on the same column.
    EXPECT_EQ(solveLeastSquares(xv, a, b.column(1), 1e-6), 6);
    for (int r = 0; r < 6; ++r) EXPECT_NEAR(xv[r], expected(r, 1), 1e-9);
}

TEST(LeastSquaresTest, FewerRowsThanColumnsAndZeroColumns) {
    // The rows are 1 0 2 0 and 0 1 0 3: two equations in four unknowns, so the result is checked
    // only through the equations it must satisfy.
    const MatrixNM a = fromRows(2, 4, {1, 0, 2, 0, 0, 1, 0, 3});
    const MatrixNM b = fromRows(2, 1, {1, 1});
    MatrixNM x;
    // Two independent rows: rank 2, and the four unknowns solve both equations exactly.
    EXPECT_EQ(solveLeastSquares(x, a, b, 1e-6), 2);
    ASSERT_EQ(x.rows(), 4);
    EXPECT_NEAR(x(0, 0) + 2 * x(2, 0), 1.0, 1e-12);
    EXPECT_NEAR(x(1, 0) + 3 * x(3, 0), 1.0, 1e-12);
    // An all-zero system with tolerance 0 stops instead of dividing by zero.
    MatrixNM z(2, 3, 0.0);
    // Two columns of three zero rows with one right-hand column: rank 0 and a zero result.
    EXPECT_EQ(solveLeastSquares(x, z, MatrixNM(1, 3, 1.0), 0.0), 0);
    EXPECT_EQ(x(0, 0), 0.0);
}

TEST(EigenTest, FixedCases) {
    VectorN values;
    MatrixNM vectors;
    // For rows 2 1 and 1 2 the eigenvalues are 1 and 3, ascending by default, with vectors along
    // (1, -1) and (1, 1) over root 2; only their sign is free.
    EXPECT_TRUE(symmetricEigen(values, vectors, fromRows(2, 2, {2, 1, 1, 2})));
    EXPECT_NEAR(values[0], 1.0, 1e-12);
    EXPECT_NEAR(values[1], 3.0, 1e-12);
    EXPECT_NEAR(std::fabs(vectors(0, 0)), std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(vectors(0, 0), -vectors(1, 0), 1e-12);
    EXPECT_NEAR(vectors(0, 1), vectors(1, 1), 1e-12);

    const MatrixNM diag = fromRows(3, 3, {-5, 0, 0, 0, 1, 0, 0, 0, 4});
    // The expected orders show the four codes: ascending, descending, ascending magnitude and
    // descending magnitude.
    const double expected[4][3] = {{-5, 1, 4}, {4, 1, -5}, {1, 4, -5}, {-5, 4, 1}};
    for (int code = 0; code < 4; ++code) {
        EXPECT_TRUE(symmetricEigen(values, vectors, diag, 1e-6, 1000, code));
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(values[i], expected[code][i]) << "code " << code;
            // The unit vectors travel with their values.
            int unit = expected[code][i] == -5 ? 0 : (expected[code][i] == 1 ? 1 : 2);
            EXPECT_EQ(std::fabs(vectors(unit, i)), 1.0);
        }
    }
    // With the fifth argument 0, an already diagonal matrix still succeeds, while one with
    // off-diagonal entries returns false.
    EXPECT_TRUE(symmetricEigen(values, vectors, diag, 1e-6, 0, 0));
    EXPECT_FALSE(symmetricEigen(values, vectors, fromRows(2, 2, {2, 1, 1, 2}), 1e-6, 0, 0));
    // A 1 x 1 matrix is its own eigenvalue with vector 1; an empty matrix succeeds with no values.
    EXPECT_TRUE(symmetricEigen(values, vectors, MatrixNM(1, 1, 7.0)));
    EXPECT_EQ(values[0], 7.0);
    EXPECT_EQ(vectors(0, 0), 1.0);
    EXPECT_TRUE(symmetricEigen(values, vectors, MatrixNM()));
    EXPECT_EQ(values.size(), 0);
}

TEST(EigenTest, RandomSymmetricMatricesAllOrderCodes) {
    std::mt19937 rng(9);
    for (int n = 3; n <= 8; ++n) {
        MatrixNM a = randomMatrix(rng, n, n);
        // The copy is taken before symmetrizing, and its upper triangle is then overwritten, so
        // matching values show that only the lower triangle is read.
        MatrixNM upperChanged = a;
        for (int c = 0; c < n; ++c)
            for (int r = 0; r < c; ++r) {
                a(r, c) = a(c, r);
                upperChanged(r, c) = 100.0 + r;  // only the lower triangle is read
            }
        for (int code = 0; code < 4; ++code) {
            VectorN values;
            MatrixNM v;
            ASSERT_TRUE(symmetricEigen(values, v, a, 1e-14, 1000, code));
            for (int i = 0; i < n; ++i) {
                // Each column must satisfy A v = lambda v, and the columns must be orthonormal.
                const VectorN av = a * v.column(i);
                for (int r = 0; r < n; ++r) EXPECT_NEAR(av[r], values[i] * v(r, i), 1e-9);
                for (int j = 0; j < n; ++j) EXPECT_NEAR(v.column(i).dot(v.column(j)), i == j ? 1.0 : 0.0, 1e-9);
            }
            for (int i = 0; i + 1 < n; ++i) {
                const double x = values[i], y = values[i + 1];
                switch (code) {
                    case 0: EXPECT_LE(x, y); break;
                    case 1: EXPECT_GE(x, y); break;
                    case 2: EXPECT_LE(std::fabs(x), std::fabs(y)); break;
                    default: EXPECT_GE(std::fabs(x), std::fabs(y)); break;
                }
            }
            VectorN values2;
            MatrixNM v2;
            ASSERT_TRUE(symmetricEigen(values2, v2, upperChanged, 1e-14, 1000, code));
            // The values must be bit-identical, not merely close, because the lower triangles
            // agree.
            for (int i = 0; i < n; ++i) EXPECT_EQ(values2[i], values[i]);
        }
        // The default form: ascending, tolerance 1e-6.
        VectorN values;
        MatrixNM v;
        // The default tolerance of 1e-6 converges less tightly, hence the looser 1e-5 check.
        ASSERT_TRUE(symmetricEigen(values, v, a));
        for (int i = 0; i < n; ++i) {
            const VectorN av = a * v.column(i);
            for (int r = 0; r < n; ++r) EXPECT_NEAR(av[r], values[i] * v(r, i), 1e-5);
        }
    }
}

TEST(EigenTest, ThreeByThreeOnFixedStorageIsTheGeneralFormToTheBit) {
    // Plane fits rank candidate merges by these values to the last bit: random symmetric matrices
    // over many scales, rank-one ones (a flat cluster's covariance) and the special shapes.
    std::vector<Matrix3> cases;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int i = 0; i < 2000; ++i) {
        // The scale cycles through thirteen powers of ten, from 1e-6 to 1e6.
        const double scale = std::pow(10.0, double(i % 13) - 6.0);
        Matrix3 a;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c <= r; ++c) a(r, c) = a(c, r) = unit(rng) * scale;
        cases.push_back(a);
        const Vector3 u(unit(rng), unit(rng), unit(rng));
        // The outer product of one vector with itself gives a rank-one matrix.
        cases.push_back(outerProduct(u) * scale);
    }
    Matrix3 diagonal, tridiagonal, zero, repeated;
    diagonal(0, 0) = 3.0, diagonal(1, 1) = -1.0, diagonal(2, 2) = 2.0;
    tridiagonal = diagonal;
    tridiagonal(1, 0) = tridiagonal(0, 1) = 0.5;
    tridiagonal(2, 1) = tridiagonal(1, 2) = 0.25;
    repeated(0, 0) = repeated(1, 1) = repeated(2, 2) = 1.0;
    // Two nearly equal eigenvalues joined by a tiny coupling.
    repeated(1, 0) = repeated(0, 1) = 1e-9;
    cases.insert(cases.end(), {diagonal, tridiagonal, zero, repeated});
    // memcmp compares the stored bits, so 0.0 and -0.0 count as different, which == would not.
    auto sameBits = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    for (const Matrix3& a : cases) {
        MatrixNM general(3, 3), vectors;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) general(r, c) = a(r, c);
        VectorN values;
        ASSERT_TRUE(symmetricEigen(values, vectors, general));
        double fixedValues[3];
        Matrix3 fixedVectors;
        ASSERT_TRUE(symmetricEigen3(fixedValues, fixedVectors, a));
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(sameBits(fixedValues[i], values[i]));
            for (int r = 0; r < 3; ++r) ASSERT_TRUE(sameBits(fixedVectors(r, i), vectors(r, i)));
        }
    }
}

TEST(EigenTest, HouseholderReflector) {
    double x[] = {3, 4};
    // For (3, 4) the norm is 5, returned with the sign opposite to x[0]. x is left with squared
    // length 2, the scaling under which I - x x^T is a reflection.
    EXPECT_EQ(householderReflect(x, 2), -5.0);
    EXPECT_NEAR(x[0] * x[0] + x[1] * x[1], 2.0, 1e-15);
    double z[] = {0, 0};
    // A zero input returns -0.0; signbit is needed because -0.0 == 0.0 compares equal.
    const double r = householderReflect(z, 2);
    EXPECT_EQ(r, 0.0);
    EXPECT_TRUE(std::signbit(r));
}
