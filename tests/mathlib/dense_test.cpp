// VectorN / MatrixNM shapes, products and the guarded edge cases (negative sizes, wide trace).
#include <gtest/gtest.h>

#include <cmath>

#include "mathlib/vectorn.h"
#include "test_support.h"

using namespace mathlib;
using mathlib_test::captureStderr;

// Array construction is column-major: v fills column 0 with (1, 2) and column 1 with (3, 4), so
// column(0)[1] is 2 and m(0, 1), row 0 and column 1, is 3. The size arguments are columns first
// and rows second, so MatrixNM(2, 3, 7.0) has 2 columns and 3 rows; setIdentity keeps that shape,
// while setIdentity(3) also resizes to 3 by 3.
TEST(MatrixNMTest, ColumnMajorConstructionAndIdentity) {
    const double v[] = {1, 2, 3, 4};
    const MatrixNM m(2, 2, v);
    EXPECT_EQ(m.column(0)[1], 2.0);
    EXPECT_EQ(m(0, 1), 3.0);
    MatrixNM id(2, 3, 7.0);
    id.setIdentity();
    EXPECT_EQ(id.columns(), 2);
    EXPECT_EQ(id.rows(), 3);
    for (int c = 0; c < 2; ++c)
        for (int r = 0; r < 3; ++r) EXPECT_EQ(id(r, c), r == c ? 1.0 : 0.0);
    MatrixNM sq;
    sq.setIdentity(3);
    EXPECT_EQ(sq.trace(), 3.0);
}

TEST(MatrixNMTest, ResizeKeepsElements) {
    const double v[] = {1, 2, 3, 4};
    MatrixNM m(2, 2, v);
    // Existing elements keep their (row, column) places and new ones are zero, so (1, 1) stays 4
    // and (2, 2) is 0; resizeRows(1) then drops rows 1 and 2 and keeps (0, 1) = 3.
    m.resize(3, 3);
    EXPECT_EQ(m(1, 1), 4.0);
    EXPECT_EQ(m(2, 2), 0.0);
    m.resizeRows(1);
    EXPECT_EQ(m.rows(), 1);
    EXPECT_EQ(m(0, 1), 3.0);
    m.resizeColumns(1);
    EXPECT_EQ(m.columns(), 1);
    MatrixNM like;
    like.resizeLike(m);
    EXPECT_EQ(like.rows(), 1);
    EXPECT_EQ(like.columns(), 1);
}

// The trace sums the first min(rows, columns) diagonal elements, which is 2 for both the 3-column,
// 2-row matrix and the 2-column, 5-row one.
TEST(MatrixNMTest, TraceOfWideMatrixStopsAtLastRow) {
    // Two rows, three columns: only (0,0) and (1,1) exist on the diagonal.
    MatrixNM wide(3, 2, 1.0);
    EXPECT_EQ(wide.trace(), 2.0);
    MatrixNM tall(2, 5, 1.0);
    EXPECT_EQ(tall.trace(), 2.0);
}

TEST(MatrixNMTest, NegativeSizesCountAsZero) {
    const double v[] = {1.0};
    EXPECT_EQ(VectorN(-3).size(), 0);
    EXPECT_EQ(VectorN(-1, v).size(), 0);
    VectorN a(2);
    a.assign(-5, v);
    EXPECT_EQ(a.size(), 0);
    EXPECT_EQ(MatrixNM(-2, 3).columns(), 0);
    // Each size is clamped on its own: a negative row count gives 0 rows and leaves the 2 columns
    // in place.
    const MatrixNM m(2, -3);
    EXPECT_EQ(m.columns(), 2);
    EXPECT_EQ(m.rows(), 0);
    MatrixNM r(2, 2);
    r.resize(-1, -1);
    EXPECT_EQ(r.columns(), 0);
}

TEST(MatrixNMTest, ProductsAndAliasing) {
    const double a[] = {1, 2, 3, 4, 5, 6};  // 3 columns of 2 rows: rows (1 3 5), (2 4 6)
    const double b[] = {1, 0, 1, 2, 1, 0};  // 2 columns of 3 rows
    const MatrixNM A(3, 2, a), B(2, 3, b);
    // Worked values: row 0 of A, (1 3 5), times column 0 of B, (1 0 1), gives 6; row 1, (2 4 6),
    // gives 8; row 0 times column 1, (2 1 0), gives 5.
    const MatrixNM P = A * B;  // 2x2
    ASSERT_EQ(P.columns(), 2);
    ASSERT_EQ(P.rows(), 2);
    EXPECT_EQ(P(0, 0), 6.0);
    EXPECT_EQ(P(1, 0), 8.0);
    EXPECT_EQ(P(0, 1), 5.0);
    EXPECT_EQ(P(1, 1), 8.0);
    MatrixNM R = A;
    // The result object is also an operand, yet it must still equal A * B.
    multiply(R, R, B);  // result aliasing the left operand
    EXPECT_EQ(R(1, 1), 8.0);
    MatrixNM S = B;
    multiply(S, A, S);  // and the right one
    EXPECT_EQ(S(0, 1), 5.0);

    const double x[] = {1, 1, 1};
    VectorN y(3, x);
    // y becomes A·(1, 1, 1), the row sums 1+3+5 = 9 and 2+4+6 = 12, and shrinks from 3 to 2
    // elements.
    multiply(y, A, y);  // v is the result object
    ASSERT_EQ(y.size(), 2);
    EXPECT_EQ(y[0], 9.0);
    EXPECT_EQ(y[1], 12.0);
    const VectorN row = VectorN(2, x) * A;  // row vector times matrix: column sums
    // (1, 1)·A sums each column; column 2 holds (5, 6), so 11.
    EXPECT_EQ(row[2], 11.0);

    MatrixNM T = A;
    // Transposing swaps the shape to 2 columns and 3 rows, so A(1, 2) = 6 moves to T(2, 1).
    T.transpose();
    EXPECT_EQ(T.columns(), 2);
    EXPECT_EQ(T(2, 1), 6.0);
    EXPECT_EQ(transposed(T)(1, 2), 6.0);
}

TEST(MatrixNMTest, OuterProductsAndNorm) {
    const double a[] = {1, 2};
    const double b[] = {3, 4, 5};
    const MatrixNM o = outerProduct(VectorN(2, a), VectorN(3, b));
    EXPECT_EQ(o.columns(), 3);
    EXPECT_EQ(o.rows(), 2);
    EXPECT_EQ(o(1, 2), 10.0);
    const MatrixNM s = outerProduct(VectorN(3, b));
    EXPECT_EQ(s(0, 2), 15.0);
    EXPECT_EQ(s(2, 0), 15.0);
    EXPECT_EQ(VectorN(3, b).norm(), std::sqrt(50.0));
    EXPECT_EQ(dot(0, a, a), 0.0);
    EXPECT_EQ(dot(-1, a, a), 0.0);
    const float f[] = {1.5f, -2.0f};
    EXPECT_EQ(VectorN(2, f)[0], 1.5);
    EXPECT_EQ((-VectorN(2, a))[1], -2.0);
    EXPECT_EQ((2.0 * VectorN(2, a))[1], 4.0);
}
