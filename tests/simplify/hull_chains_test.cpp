// Hull chains: the two sides of a few points' convex hull, on the worked cases and against the
// convex polygon they must form on random lattice points (many collinear and repeated ones).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "simplify/hull_chains.h"

namespace {

using Chains = std::vector<uint32_t>;

struct HullCase {
    const char* name;
    std::vector<float> points;
    Chains first, second;
};

TEST(HullChains, WorkedCases) {
    const HullCase cases[] = {
        {"one point", {3, 4}, {0}, {}},
        {"two points", {1, 5, 2, -1}, {1, 0}, {1, 0}},
        {"unit square", {0, 0, 1, 0, 0, 1, 1, 1}, {0, 2, 3}, {0, 1, 3}},
        {"collinear slanted", {2, 2, 0, 0, 1, 1}, {1, 0}, {1, 0}},
        {"six with a repeat", {0, 0, 2, 1, 0, 0, -1, 2, 1, 3, 2, 1}, {0, 3, 4}, {0, 5, 4}},
    };
    for (const HullCase& c : cases) {
        std::vector<uint32_t> chains[2];
        chains[1] = {77};  // untouched for one point, replaced otherwise
        simplify::buildHullChains(chains, uint32_t(c.points.size() / 2), c.points.data());
        EXPECT_EQ(chains[0], c.first) << c.name;
        const Chains expectedSecond = c.points.size() == 2 ? Chains{77} : c.second;
        EXPECT_EQ(chains[1], expectedSecond) << c.name;
    }
}

double turn(const float* a, const float* b, const float* c) {
    return (double(b[0]) - a[0]) * (double(c[1]) - a[1]) - (double(b[1]) - a[1]) * (double(c[0]) - a[0]);
}

TEST(HullChains, FormTheStrictlyConvexHullOfRandomLatticePoints) {
    std::mt19937 random(7);
    for (int trial = 0; trial < 400; ++trial) {
        const uint32_t n = 3 + random() % 8;
        const int span = 1 + int(random() % 5);
        std::vector<float> points(2 * n);
        for (float& value : points) value = float(int(random() % (2 * span + 1)) - span);
        std::vector<uint32_t> chains[2];
        simplify::buildHullChains(chains, n, points.data());

        // Both chains run from the lowest point to the highest, by y then x.
        auto below = [&](uint32_t a, uint32_t b) {
            return points[2 * a + 1] < points[2 * b + 1] ||
                   (points[2 * a + 1] == points[2 * b + 1] && points[2 * a] < points[2 * b]);
        };
        for (int side = 0; side < 2; ++side) {
            ASSERT_FALSE(chains[side].empty());
            for (uint32_t k = 0; k < n; ++k) {
                EXPECT_FALSE(below(k, chains[side].front())) << trial;
                EXPECT_FALSE(below(chains[side].back(), k)) << trial;
            }
        }
        // The first chain up, then the second down, is a clockwise polygon with strict corners
        // that holds every point.
        std::vector<uint32_t> polygon = chains[0];
        for (size_t k = chains[1].size(); k-- > 0;)
            if (polygon.back() != chains[1][k]) polygon.push_back(chains[1][k]);
        if (polygon.size() > 1 && polygon.back() == polygon.front()) polygon.pop_back();
        const size_t m = polygon.size();
        if (m < 3) {
            // All points on one line: every point lies on the segment of the two ends.
            for (uint32_t k = 0; k < n; ++k)
                EXPECT_EQ(turn(&points[2 * polygon.front()], &points[2 * polygon.back()], &points[2 * k]), 0.0)
                    << trial;
            continue;
        }
        for (size_t k = 0; k < m; ++k) {
            const float* a = &points[2 * polygon[k]];
            const float* b = &points[2 * polygon[(k + 1) % m]];
            const float* c = &points[2 * polygon[(k + 2) % m]];
            EXPECT_LT(turn(a, b, c), 0.0) << "trial " << trial << " corner " << k;
            for (uint32_t q = 0; q < n; ++q) EXPECT_LE(turn(a, b, &points[2 * q]), 0.0) << trial;
        }
    }
}

}  // namespace
