// The 20,000 triangles of a unit sphere (100 segments, 101 stacks, pole fans included), each as
// its three corners' x y z: the box trees' test and benchmark mesh.
#pragma once

#include <array>
#include <cmath>
#include <vector>

namespace seams_test {

inline std::vector<std::array<double, 9>> sphereTriangles() {
  const int segments = 100, stacks = 101;
  std::vector<std::array<double, 9>> triangles;
  auto point = [&](int i, int j, double* out) {
    const double a = 2.0 * M_PI * i / segments, b = -M_PI / 2 + M_PI * j / stacks;
    out[0] = std::cos(b) * std::cos(a);
    out[1] = std::cos(b) * std::sin(a);
    out[2] = std::sin(b);
  };
  for (int j = 0; j < stacks; ++j)
    for (int i = 0; i < segments; ++i) {
      std::array<double, 9> t1{}, t2{};
      point(i, j, &t1[0]);
      point(i + 1, j, &t1[3]);
      point(i + 1, j + 1, &t1[6]);
      point(i, j, &t2[0]);
      point(i + 1, j + 1, &t2[3]);
      point(i, j + 1, &t2[6]);
      if (j > 0) triangles.push_back(t1);
      if (j + 1 < stacks) triangles.push_back(t2);
    }
  return triangles;
}

}  // namespace seams_test
