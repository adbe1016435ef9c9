#pragma once
// Small helpers shared by the edge collapse, the vertex split refinement and hole filling's flips.
#include <vector>

#include "mathlib/vector3.h"

namespace atlas {
namespace collapse_detail {

// Solves A x = -b for a 3x3 A by Gaussian elimination with implicitly scaled partial pivoting.
// Returns the determinant scaled by the reciprocal row maxima; 0.0 (after "determinant = 0" on
// standard error) when A is exactly singular, x then untouched.
double solveQuadricTarget(mathlib::Vector3& x, const double matrix[3][3], const double vector[3]);

// Sorted small index sets.
void insertSorted(std::vector<int>& set, int value);
void eraseSorted(std::vector<int>& set, int value);
bool containsSorted(const std::vector<int>& set, int value);

}  // namespace collapse_detail
}  // namespace atlas
