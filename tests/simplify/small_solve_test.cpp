#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "simplify/small_solve.h"

namespace {

struct System {
  double A[3][3];
  double b[3];
};

uint64_t bitsOf(double v) {
  uint64_t u;
  std::memcpy(&u, &v, sizeof u);
  return u;
}

// The written-out 3×3 solve against the general loops: the same determinant and the same solution
// bit for bit, and the solution left untouched whenever the loops leave it so.
void expectSameBits(const System& s, double threshold, const std::string& what) {
  const double sentinel = -12345.678;
  double x3[3] = {sentinel, sentinel, sentinel};
  double xn[3] = {sentinel, sentinel, sentinel};
  const double det3 = simplify::solveSmallSystem<3>(s.A, s.b, x3, threshold);
  const double detn = simplify::solveSmallSystemLoops<3>(s.A, s.b, xn, threshold);
  EXPECT_EQ(bitsOf(det3), bitsOf(detn)) << what << ": determinant " << det3 << " against " << detn;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(bitsOf(x3[i]), bitsOf(xn[i])) << what << ": x[" << i << "]";
}

TEST(SmallSolve, TheThreeByThreeCaseGivesTheLoopsBitsOnEveryKindOfSystem) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    System system;
  };
  // Systems that take each pivot order, each early return and each exception of the arithmetic.
  const std::vector<Case> cases = {
      {"identity", {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {1, 2, 3}}},
      {"pivot from row 1", {{{0.1, 2, 3}, {5, 1, 0}, {1, 1, 1}}, {1, 2, 3}}},
      {"pivot from row 2", {{{0.1, 2, 3}, {1, 1, 1}, {5, 1, 0}}, {1, 2, 3}}},
      {"second pivot swapped", {{{4, 1, 1}, {1, 0.01, 3}, {1, 5, 0.5}}, {-1, 0.5, 2}}},
      {"both pivots swapped", {{{0, 1, 2}, {1, 0, 3}, {3, 2, 0}}, {7, 8, 9}}},
      {"equal scaled pivots keep the upper row", {{{2, 1, 0}, {2, 0, 1}, {2, 1, 1}}, {1, 1, 1}}},
      {"row of zeros first", {{{0, 0, 0}, {1, 2, 3}, {4, 5, 6}}, {1, 1, 1}}},
      {"row of zeros last", {{{1, 2, 3}, {4, 5, 6}, {0, 0, 0}}, {1, 1, 1}}},
      {"exactly singular", {{{1, 2, 3}, {2, 4, 6}, {1, 0, 1}}, {1, 1, 1}}},
      {"zero first column", {{{0, 1, 2}, {0, 3, 4}, {0, 5, 7}}, {1, 1, 1}}},
      // A pivot of -0 makes the determinant -0: the solve still answers +0.
      {"negative zero first pivot", {{{-0.0, 1, 2}, {-0.0, 3, 4}, {-0.0, 5, 7}}, {1, 1, 1}}},
      {"one plane (rank 1)", {{{0.36, 0.48, 0}, {0.48, 0.64, 0}, {0, 0, 0}}, {-0.6, -0.8, 0}}},
      {"a crease (rank 2)", {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1e-17}}, {1, 2, 3}}},
      {"tiny but regular", {{{1e-150, 0, 0}, {0, 1e-150, 0}, {0, 0, 1e-150}}, {1, 2, 3}}},
      {"huge entries", {{{1e300, 1, 0}, {1, 1e300, 0}, {0, 1, 1e300}}, {1e300, 1, -1e300}}},
      {"NaN entry", {{{1, nan, 0}, {0, 1, 0}, {0, 0, 1}}, {1, 2, 3}}},
      {"NaN in the pivot column", {{{nan, 1, 0}, {1, 2, 0}, {0, 3, 1}}, {1, 2, 3}}},
      {"infinite entry", {{{inf, 1, 0}, {1, 2, 0}, {0, 3, 1}}, {1, 2, 3}}},
      {"NaN right-hand side", {{{2, 1, 0}, {1, 2, 1}, {0, 1, 2}}, {nan, 1, 1}}},
  };
  for (const Case& c : cases)
    for (double threshold : {0.0, 1e-5, 1e10}) expectSameBits(c.system, threshold, c.name);

  // Random systems: plain, with a nearly dependent row, and sums of a few plane terms (what the
  // pair evaluation solves: mostly near-singular).
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (int trial = 0; trial < 20000; ++trial) {
    System s;
    const int kind = trial % 3;
    if (kind == 0) {
      for (auto& row : s.A)
        for (double& e : row) e = unit(random) * std::pow(10.0, int(unit(random) * 6));
    } else if (kind == 1) {
      for (auto& row : s.A)
        for (double& e : row) e = unit(random);
      const int r = (trial / 3) % 3;  // the dependent row in each place in turn
      for (int j = 0; j < 3; ++j) s.A[r][j] = s.A[(r + 1) % 3][j] * 2.0 + unit(random) * 1e-9;
    } else {
      for (auto& row : s.A)
        for (double& e : row) e = 0.0;
      const int planes = 1 + trial % 4;
      for (int p = 0; p < planes; ++p) {
        double n[3] = {unit(random), unit(random), unit(random) * (p == 0 ? 1.0 : 1e-4)};
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j) s.A[i][j] += n[i] * n[j];
      }
    }
    for (double& e : s.b) e = unit(random);
    for (double threshold : {0.0, 1e-5}) expectSameBits(s, threshold, "random system " + std::to_string(trial));
    if (HasFailure()) return;
  }
}

}  // namespace
