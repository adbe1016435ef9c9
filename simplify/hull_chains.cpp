/*
 * Builds both sides of a small point set's convex hull: the indices are sorted by y, then x, then
 * index, and each side starts from the two lowest points and feeds the rest in that order to
 * appendHullPoint, which pops middle points until the turns are strict.
 */
#include "simplify/hull_chains.h"

#include <algorithm>
#include <numeric>

namespace simplify {

void buildHullChains(std::vector<uint32_t> chains[2], uint32_t n, const float* points) {
    if (n == 1) {
        chains[0].push_back(0);
        return;
    }
    // The envelope marking passes six points: no allocation for a few.
    uint32_t few[16];
    std::vector<uint32_t> many;
    uint32_t* order = few;
    if (n > 16) {
        many.resize(n);
        order = many.data();
    }
    std::iota(order, order + n, 0u);
    // The index tie-break makes the order total, so repeated points always sort the same way.
    std::sort(order, order + n, [points](uint32_t a, uint32_t b) {
        const float ya = points[2 * a + 1], yb = points[2 * b + 1];
        if (ya != yb) return ya < yb;
        const float xa = points[2 * a], xb = points[2 * b];
        if (xa != xb) return xa < xb;
        return a < b;
    });
    for (int side = 0; side < 2; ++side) {
        std::vector<uint32_t>& chain = chains[side];
        chain.assign(order, order + 2);
        for (uint32_t k = 2; k < n; ++k) appendHullPoint(chain, points, order[k], side);
    }
}

void appendHullPoint(std::vector<uint32_t>& chain, const float* points, uint32_t c, int side) {
    chain.push_back(c);
    while (chain.size() >= 3) {
        const size_t last = chain.size() - 1;
        const float* a = points + 2 * chain[last - 2];
        const float* b = points + 2 * chain[last - 1];
        const float* p = points + 2 * chain[last];
        bool keep;
        if (p[1] == b[1] && b[1] != a[1]) {
            keep = side == 0 ? p[0] > b[0] : b[0] > p[0];
        } else {
            const float ex = b[0] - a[0], ey = b[1] - a[1];
            const float fx = p[0] - b[0], fy = p[1] - b[1];
            const float px = side == 0 ? ey : -ey;
            const float py = side == 0 ? -ex : ex;
            // Side 0 keeps p only when it lies right of a→b: a=(0,0), b=(1,1), p=(0,2) gives 1 <
            // -1, false, so b is erased.
            keep = -(fy * py) < fx * px;
        }
        if (keep) return;
        chain.erase(chain.begin() + long(last - 1));
    }
}

}  // namespace simplify
