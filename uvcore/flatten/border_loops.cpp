/*
 * Counts the counter-clockwise pieces of a layout's border in three passes. All triangles'
 * directed edges are sorted by undirected key, and keys met once are kept as border. A union-find
 * joins the border vertices into pieces, with each root kept at its piece's lowest index. Each
 * piece's border edges are then summed into twice its signed UV area at that root, and only
 * positive sums are counted.
 */
#include "uvcore/flatten/border_loops.h"

#include <algorithm>
#include <numeric>
#include <vector>

#include "mathlib/union_find.h"

namespace uvcore {

int countCounterClockwiseBorderLoops(const VertexUvMap& uv, const TriangleList& triangles) {
    // Every edge as its triangle runs it, sorted by its undirected key; a key met once is border.
    struct Edge {
        int32_t low, high, from, to;
    };
    std::vector<Edge> edges;
    edges.reserve(3 * triangles.size());
    for (const TriangleRecord& t : triangles)
        for (int k = 0; k < 3; ++k) {
            const int32_t a = t.vertices[k], b = t.vertices[(k + 1) % 3];
            edges.push_back({std::min(a, b), std::max(a, b), a, b});
        }
    std::sort(edges.begin(), edges.end(),
              [](const Edge& l, const Edge& r) { return l.low != r.low ? l.low < r.low : l.high < r.high; });
    std::vector<Edge> border;
    for (size_t i = 0; i < edges.size();) {
        size_t j = i + 1;
        while (j < edges.size() && edges[j].low == edges[i].low && edges[j].high == edges[i].high) ++j;
        // A key met two or more times (an inner edge, or one shared by three triangles) is
        // dropped.
        if (j - i == 1) border.push_back(edges[i]);
        i = j;
    }

    // Pieces: the border vertices joined by their edges.
    std::vector<int32_t> vertices;
    vertices.reserve(2 * border.size());
    for (const Edge& e : border) {
        vertices.push_back(e.from);
        vertices.push_back(e.to);
    }
    std::sort(vertices.begin(), vertices.end());
    vertices.erase(std::unique(vertices.begin(), vertices.end()), vertices.end());
    auto index = [&](int32_t v) {
        return static_cast<size_t>(std::lower_bound(vertices.begin(), vertices.end(), v) - vertices.begin());
    };
    std::vector<size_t> parent(vertices.size());
    std::iota(parent.begin(), parent.end(), size_t(0));
    auto root = [&](size_t i) { return mathlib::findRoot(parent, i); };
    for (const Edge& e : border) {
        const size_t a = root(index(e.from)), b = root(index(e.to));
        // Hanging the larger root under the smaller keeps each root at its piece's lowest index,
        // so the last loop meets every piece once.
        if (a != b) parent[std::max(a, b)] = std::min(a, b);
    }

    // Twice each piece's signed area, taken about the piece's root vertex to keep the sums small.
    auto uvOf = [&](int32_t v) {
        const auto it = uv.find(v);
        return it == uv.end() ? mathlib::Vector2() : it->second;
    };
    std::vector<double> area(vertices.size(), 0.0);
    for (const Edge& e : border) {
        const size_t r = root(index(e.from));
        const mathlib::Vector2 o = uvOf(vertices[r]), p = uvOf(e.from) - o, q = uvOf(e.to) - o;
        // For the unit square (0,0), (1,0), (1,1), (0,1) run counter-clockwise, these terms add up
        // to 2; run clockwise, they add up to -2.
        area[r] += p.x * q.y - p.y * q.x;
    }
    int count = 0;
    for (size_t i = 0; i < vertices.size(); ++i)
        if (root(i) == i && area[i] > 0.0) ++count;
    return count;
}

}  // namespace uvcore
