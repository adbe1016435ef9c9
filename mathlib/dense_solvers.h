#pragma once
// Dense direct solvers over MatrixNM / VectorN: LU with implicitly scaled partial pivoting,
// least squares by Householder QR with column pivoting, symmetric eigen-decomposition.
// All O(n³), meant for small systems. Zero tests are exact.
#include "mathlib/matrix3.h"
#include "mathlib/vectorn.h"

namespace mathlib {

// Factors A (square; rows flag: A's stored vectors are its rows) into factor (stored vector i
// = row i of L\U after the exchanges) and perm (room for n entries). Returns the determinant
// (times the row scales with the scale flag) or 0.0 when A is singular or not square.
double luDecompose(MatrixNM& factor, int* perm, const MatrixNM& a, bool rows, bool scale);
// Solves the factored system for b into x (x may be b); b needs at least n elements.
void luBackSubstitute(VectorN& x, const MatrixNM& factor, const VectorN& b, const int* perm);
// Solves A x = b; x takes b's length. Returns the scaled determinant, or 0.0 after
// "determinant = 0\n" (singular, or A not square, or b of another length than A's rows).
double solveLinear(VectorN& x, const MatrixNM& a, const VectorN& b, bool rows);
// Solves A X = B column by column with one decomposition; returns as the vector form.
double solveLinear(MatrixNM& x, const MatrixNM& a, const MatrixNM& b, bool rows);
// R = A⁻¹; returns the scaled determinant, or 0.0 after "determinant = 0\n" with R untouched.
double invert(MatrixNM& result, const MatrixNM& a);
// A⁻¹, or a matrix without columns when A is singular.
MatrixNM inverse(const MatrixNM& a);
// det(A); 0.0 for a singular (or non-square) matrix, without a line.
double determinant(const MatrixNM& a);
// R takes A's shape and gets 1 / A(i, i) on the diagonal; no zero test.
void invertDiagonal(MatrixNM& result, const MatrixNM& a);
// Upper triangle of the inverse of an upper-triangular A into R (n x n); no zero test.
void invertTriangular(MatrixNM& result, const MatrixNM& a);

// Minimises |A X - B| column by column (A: m rows, n columns; B: m rows, p columns) by
// Householder QR with column pivoting; tol is an absolute column-norm threshold.
// Returns the rank found; entries past it are 0.0.
int solveLeastSquares(MatrixNM& x, const MatrixNM& a, const MatrixNM& b, double tol);
int solveLeastSquares(VectorN& x, const MatrixNM& a, const VectorN& b, double tol);
// Turns n values into a Householder vector v (vᵀv = 2); returns the new leading value -σ
// (or -0.0 when the values are all zero, left unchanged).
double householderReflect(double* values, int n);
// Q (out), diagonal (out, must hold n elements), off-diagonal (out, n - 1), symmetric A
// (lower triangle read): QᵀAQ is tridiagonal.
void tridiagonalize(MatrixNM& q, VectorN& diagonal, double* offDiagonal, const MatrixNM& a);

bool lessThan(double a, double b);
bool greaterThan(double a, double b);
bool lessInMagnitude(double a, double b);
bool greaterInMagnitude(double a, double b);

// Eigenvalues and unit eigenvectors (stored column i belongs to value i) of a symmetric A
// (lower triangle read). Order code: 0 ascending, 1 descending, 2 ascending |value|,
// 3 descending |value|, other ascending. False when a value needed more than maxSweeps sweeps.
bool symmetricEigen(VectorN& values, MatrixNM& vectors, const MatrixNM& a, double tol, int maxSweeps, int order);
// Tolerance 1e-6, at most 1000 sweeps, ascending.
bool symmetricEigen(VectorN& values, MatrixNM& vectors, const MatrixNM& a);
// The default form for a 3 x 3 A on fixed storage (column i of `vectors` belongs to value i): the
// same operations, so the same values and vectors to the bit, without run-time sized matrices.
bool symmetricEigen3(double values[3], Matrix3& vectors, const Matrix3& a);

}  // namespace mathlib
