#pragma once
// Generated charts for the ABF++ and relaxation tests and benchmarks: a jittered polar disc (flat,
// or laid on a hemisphere), and a grid with square holes lifted onto a curved surface; each comes
// with its incidence maps, boundary vertices and boundary loops (chart on the left of each loop).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "mathlib/vector2.h"
#include "mathlib/vector3.h"
#include "tests/uvcore/flatten/fixture_helpers.h"
#include "uvcore/mesh/mesh_records.h"
#include "uvcore/mesh/triangle_list.h"

namespace abf_fixtures {

struct Chart {
    uvcore::PointList points;
    uvcore::TriangleList triangles;
    uvcore::VertexTriangleMap vertexTriangles;
    uvcore::EdgeTriangleMap edgeTriangles;
    uvcore::VertexAdjacency adjacency;
    std::set<int> boundary;
    std::vector<std::vector<int>> loops;
    int outerIndex = -1;
    std::vector<const std::vector<int>*> holes;
    std::vector<mathlib::Vector2> planar;  // the generator's own parameter plane, per vertex

    const std::vector<int>* outer() const { return outerIndex >= 0 ? &loops[outerIndex] : nullptr; }

    // Builds the maps and loops from points and triangles; the outer loop is the one with the
    // largest 3D perimeter, the others are holes in tracing order.
    void finish() {
        vertexTriangles.clear();
        edgeTriangles.clear();
        adjacency.clear();
        boundary.clear();
        loops.clear();
        holes.clear();
        uvcore::buildTriangleIncidence(vertexTriangles, edgeTriangles, triangles);
        uvcore::buildAdjacencyFromEdgeMap(adjacency, edgeTriangles);
        uvcore::VertexSet b;
        uvcore::collectBoundaryVertices(b, edgeTriangles);
        boundary.insert(b.begin(), b.end());
        std::map<int, int> nextOnBoundary;
        for (const uvcore::TriangleRecord& t : triangles)
            for (int c = 0; c < 3; ++c) {
                const int a = t.vertices[c], bb = t.vertices[(c + 1) % 3];
                if (edgeTriangles.at(uvcore::EdgeKey(a, bb)).size() == 1) nextOnBoundary[a] = bb;
            }
        std::set<int> visited;
        for (const auto& [start, next] : nextOnBoundary) {
            if (visited.count(start)) continue;
            std::vector<int> loop;
            int v = start;
            do {
                visited.insert(v);
                loop.push_back(v);
                v = nextOnBoundary.at(v);
            } while (v != start);
            loops.push_back(loop);
        }
        double longest = -1.0;
        for (size_t i = 0; i < loops.size(); ++i) {
            double perimeter = 0.0;
            for (size_t k = 0; k < loops[i].size(); ++k)
                perimeter += mathlib::length(points[loops[i][k]].position -
                                             points[loops[i][(k + 1) % loops[i].size()]].position);
            if (perimeter > longest) {
                longest = perimeter;
                outerIndex = static_cast<int>(i);
            }
        }
        for (size_t i = 0; i < loops.size(); ++i)
            if (static_cast<int>(i) != outerIndex) holes.push_back(&loops[i]);
    }
};

inline void addTriangle(Chart& chart, int a, int b, int c) { fixtures::appendTriangle(chart, a, b, c); }

// Polar disc of unit radius: a centre vertex and `rings` rings of 6 i vertices (6 rings^2
// triangles), radii and angles jittered by `jitter` of their spacing. Points lie at (x, y, 0).
inline Chart makePolarDisc(int rings, double jitter, unsigned seed) {
    Chart chart;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<std::vector<int>> ringVertices(rings + 1);
    std::vector<std::vector<double>> ringAngles(rings + 1);
    auto addPoint = [&](double x, double y) {
        uvcore::PointRecord p;
        p.position = mathlib::Vector3(x, y, 0.0);
        chart.points.push_back(p);
        chart.planar.emplace_back(x, y);
        return static_cast<int>(chart.points.size()) - 1;
    };
    ringVertices[0].push_back(addPoint(0.0, 0.0));
    ringAngles[0].push_back(0.0);
    for (int i = 1; i <= rings; ++i) {
        const int n = 6 * i;
        const double offset = 0.37 * i;  // stagger the rings
        for (int k = 0; k < n; ++k) {
            const bool rim = i == rings;
            const double phi = offset + (k + (rim ? 0.0 : jitter * 0.3 * u(rng))) * 2.0 * mathlib::kPi / n;
            const double r = (i + (rim ? 0.0 : jitter * 0.3 * u(rng))) / rings;
            ringVertices[i].push_back(addPoint(r * std::cos(phi), r * std::sin(phi)));
            ringAngles[i].push_back(phi);
        }
    }
    for (int k = 0; k < 6; ++k) addTriangle(chart, ringVertices[0][0], ringVertices[1][k], ringVertices[1][(k + 1) % 6]);
    for (int i = 2; i <= rings; ++i) {
        const std::vector<int>& inner = ringVertices[i - 1];
        const std::vector<int>& outerRing = ringVertices[i];
        const std::vector<double>& ai = ringAngles[i - 1];
        const std::vector<double>& ao = ringAngles[i];
        const int ni = static_cast<int>(inner.size()), no = static_cast<int>(outerRing.size());
        // Start the merge at the outer vertex just after inner vertex 0 in angle.
        auto unwrap = [&](double a, double ref) {
            while (a < ref) a += 2.0 * mathlib::kPi;
            while (a >= ref + 2.0 * mathlib::kPi) a -= 2.0 * mathlib::kPi;
            return a;
        };
        const double base = ai[0];
        int startOuter = 0;
        double bestAngle = 1e9;
        for (int k = 0; k < no; ++k) {
            const double a = unwrap(ao[k], base);
            if (a < bestAngle) {
                bestAngle = a;
                startOuter = k;
            }
        }
        int ji = 0, jo = 0;
        while (ji < ni || jo < no) {
            const int iv = inner[ji % ni], ivNext = inner[(ji + 1) % ni];
            const int ov = outerRing[(startOuter + jo) % no], ovNext = outerRing[(startOuter + jo + 1) % no];
            const double nextInnerAngle = ji < ni ? unwrap(ai[(ji + 1) % ni], base) + (ji + 1 == ni ? 2.0 * mathlib::kPi : 0.0) : 1e9;
            const double nextOuterAngle = jo < no ? unwrap(ao[(startOuter + jo + 1) % no], base) + (jo + 1 == no ? 2.0 * mathlib::kPi : 0.0) : 1e9;
            if (jo < no && (ji >= ni || nextOuterAngle <= nextInnerAngle)) {
                addTriangle(chart, iv, ov, ovNext);
                ++jo;
            } else {
                addTriangle(chart, iv, ov, ivNext);
                ++ji;
            }
        }
    }
    return chart;
}

// The polar disc laid on the unit hemisphere (polar angle = radius * pi / 2), seen from +z.
inline Chart makeHemisphere(int rings, unsigned seed) {
    Chart chart = makePolarDisc(rings, 0.5, seed);
    for (uvcore::PointRecord& p : chart.points) {
        const double r = std::sqrt(p.position.x * p.position.x + p.position.y * p.position.y);
        const double phi = std::atan2(p.position.y, p.position.x);
        const double theta = r * mathlib::kPi / 2.0;
        p.position = mathlib::Vector3(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta));
    }
    chart.finish();
    return chart;
}

// A flat jittered disc turned by a random rotation and moved by a random offset.
inline Chart makeRotatedDisc(int rings, unsigned seed) {
    Chart chart = makePolarDisc(rings, 0.6, seed);
    std::mt19937 rng(seed + 17);
    fixtures::moveByRandomRigidMotion(chart.points, rng, 5.0);
    chart.finish();
    return chart;
}

// A grid of nx by ny vertices over [0, nx-1] x [0, ny-1], two triangles per cell, without the
// listed cells (each removed cell makes a hole of four vertices), lifted by `height`.
template <class Height>
Chart makeGridChart(int nx, int ny, const std::vector<std::pair<int, int>>& removedCells, Height height,
                    double scale = 1.0) {
    Chart chart;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            uvcore::PointRecord p;
            p.position = mathlib::Vector3(i * scale, j * scale, height(double(i), double(j)) * scale);
            chart.points.push_back(p);
            chart.planar.emplace_back(i * scale, j * scale);
        }
    const std::set<std::pair<int, int>> removed(removedCells.begin(), removedCells.end());
    for (int j = 0; j + 1 < ny; ++j)
        for (int i = 0; i + 1 < nx; ++i) {
            if (removed.count({i, j})) continue;
            const int v00 = j * nx + i, v10 = v00 + 1, v01 = v00 + nx, v11 = v01 + 1;
            if ((i + j) % 2 == 0) {
                addTriangle(chart, v00, v10, v11);
                addTriangle(chart, v00, v11, v01);
            } else {
                addTriangle(chart, v00, v10, v01);
                addTriangle(chart, v10, v11, v01);
            }
        }
    chart.finish();
    return chart;
}

// A gentle saddle-and-bump surface for grid charts.
inline double wavyHeight(double x, double y) { return 0.25 * std::sin(0.7 * x) * std::cos(0.5 * y) + 0.02 * x * y; }

// Grid chart of 7 x 7 vertices with 0, 1 or 3 holes (cells far from each other and the rim).
inline Chart makeHoledChart(int holeCount) {
    std::vector<std::pair<int, int>> cells;
    if (holeCount >= 1) cells.push_back({1, 1});
    if (holeCount >= 2) cells.push_back({4, 1});
    if (holeCount >= 3) cells.push_back({2, 4});
    return makeGridChart(7, 7, cells, wavyHeight);
}

// A height field of nx by ny vertices with seeded noise (benchmarks).
inline Chart makeNoisyHeightField(int nx, int ny, unsigned seed, double amplitude = 0.15) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> noise(static_cast<size_t>(nx) * ny);
    for (double& v : noise) v = amplitude * u(rng);
    return makeGridChart(nx, ny, {}, [&](double x, double y) {
        return 2.0 * std::sin(x * 0.05) * std::cos(y * 0.04) + noise[static_cast<size_t>(y) * nx + static_cast<size_t>(x)];
    });
}

// Number of triangles whose signed UV area is 0 or less.
inline int flippedCount(const uvcore::VertexUvMap& uv, const uvcore::TriangleList& triangles) {
    int n = 0;
    for (const uvcore::TriangleRecord& t : triangles) {
        const mathlib::Vector2& a = uv.at(t.vertices[0]);
        const mathlib::Vector2& b = uv.at(t.vertices[1]);
        const mathlib::Vector2& c = uv.at(t.vertices[2]);
        if (mathlib::cross(b - a, c - a) <= 0.0) ++n;
    }
    return n;
}

}  // namespace abf_fixtures
