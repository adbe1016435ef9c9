#pragma once
// Generated charts for the flattening tests: planar grids and discs (placed in 3D by a random
// rigid motion), a hemisphere, a noisy height field, and the maps and boundary loops the
// solvers take. Every generator is deterministic for a given seed.
#include "tests/uvcore/flatten/fixture_helpers.h"
#include "uvcore/mesh/mesh_records.h"
#include "uvcore/mesh/triangle_list.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace fixtures {

struct Chart {
    std::vector<uvcore::PointRecord> points;
    std::vector<uvcore::TriangleRecord> triangles;  // counter-clockwise in `flat`
    uvcore::VertexUvMap flat;                       // the planar layout, when the chart has one
};

// The incidence maps, boundary and boundary loops (chart on the left, longest first) of a chart.
struct ChartMaps {
    uvcore::VertexTriangleMap vertexTriangles;
    uvcore::EdgeTriangleMap edgeTriangles;
    uvcore::VertexAdjacency adjacency;
    std::set<int> boundary;
    std::vector<std::vector<int>> loops;
};

inline void addTriangle(Chart& chart, int a, int b, int c) { appendTriangle(chart, a, b, c); }

inline int addPoint(Chart& chart, double x, double y, double z) {
    uvcore::PointRecord p;
    p.position = mathlib::Vector3(x, y, z);
    chart.points.push_back(p);
    return static_cast<int>(chart.points.size()) - 1;
}

// (nx + 1) x (ny + 1) vertices in the plane z = 0, vertex (i, j) = j * (nx + 1) + i at
// (i * spacing, j * spacing); each cell split along alternating diagonals.
inline Chart makeGrid(int nx, int ny, double spacing = 1.0) {
    Chart chart;
    for (int j = 0; j <= ny; ++j) {
        for (int i = 0; i <= nx; ++i) {
            const int v = addPoint(chart, i * spacing, j * spacing, 0.0);
            chart.flat[v] = mathlib::Vector2(i * spacing, j * spacing);
        }
    }
    auto id = [nx](int i, int j) { return j * (nx + 1) + i; };
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
            if ((i + j) % 2 == 0) {
                addTriangle(chart, id(i, j), id(i + 1, j), id(i + 1, j + 1));
                addTriangle(chart, id(i, j), id(i + 1, j + 1), id(i, j + 1));
            } else {
                addTriangle(chart, id(i, j), id(i + 1, j), id(i, j + 1));
                addTriangle(chart, id(i + 1, j), id(i + 1, j + 1), id(i, j + 1));
            }
        }
    }
    return chart;
}

// A hexagonal patch of the triangular lattice with `rings` rings around a centre vertex
// (6 * rings^2 triangles), in the plane z = 0; interior vertices moved at random by up to
// `jitter` times the edge length (below 0.25 keeps every triangle counter-clockwise).
inline Chart makeHexDisc(int rings, double jitter, unsigned seed) {
    Chart chart;
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::map<std::pair<int, int>, int> index;
    const double h = std::sqrt(3.0) / 2.0;
    for (int j = -rings; j <= rings; ++j) {
        for (int i = -rings; i <= rings; ++i) {
            if (std::abs(i + j) > rings) continue;
            double x = i + 0.5 * j;
            double y = h * j;
            const bool rim = std::abs(i) == rings || std::abs(j) == rings || std::abs(i + j) == rings;
            if (!rim) {
                x += jitter * unit(random);
                y += jitter * unit(random);
            }
            const int v = addPoint(chart, x, y, 0.0);
            chart.flat[v] = mathlib::Vector2(x, y);
            index[{i, j}] = v;
        }
    }
    auto find = [&](int i, int j) {
        const auto it = index.find({i, j});
        return it == index.end() ? -1 : it->second;
    };
    for (int j = -rings; j <= rings; ++j) {
        for (int i = -rings; i <= rings; ++i) {
            const int p = find(i, j), pa = find(i + 1, j), pb = find(i, j + 1), pab = find(i + 1, j + 1);
            if (p >= 0 && pa >= 0 && pb >= 0) addTriangle(chart, p, pa, pb);
            if (pa >= 0 && pab >= 0 && pb >= 0) addTriangle(chart, pa, pab, pb);
        }
    }
    return chart;
}

// Moves every point by one random rotation and translation (the flat layout is kept).
inline void placeByRandomRotation(Chart& chart, unsigned seed) {
    std::mt19937 random(seed);
    moveByRandomRigidMotion(chart.points, random, 10.0);
}

// The hex disc (without jitter) wrapped onto a sphere cap of the given opening: a lattice
// point at distance rho from the centre goes to polar angle rho / rings * maxPolarAngle.
// maxPolarAngle = pi / 2 gives a hemisphere of radius `radius`.
inline Chart makeSphereCap(int rings, double maxPolarAngle, double radius = 1.0) {
    Chart chart = makeHexDisc(rings, 0.0, 1u);
    for (std::size_t v = 0; v < chart.points.size(); ++v) {
        const mathlib::Vector3 p = chart.points[v].position;
        const double rho = std::sqrt(p.x * p.x + p.y * p.y);
        const double theta = rho / rings * maxPolarAngle;
        const double phi = std::atan2(p.y, p.x);
        chart.points[v].position = mathlib::Vector3(radius * std::sin(theta) * std::cos(phi),
                                                    radius * std::sin(theta) * std::sin(phi), radius * std::cos(theta));
    }
    return chart;
}

// The hemisphere: a sphere cap of opening pi / 2 (about 6 * rings^2 triangles).
inline Chart makeHemisphere(int rings, double radius = 1.0) { return makeSphereCap(rings, M_PI / 2.0, radius); }

// A grid whose heights are uniform noise of the given amplitude.
inline Chart makeNoisyHeightField(int nx, int ny, double amplitude, unsigned seed) {
    Chart chart = makeGrid(nx, ny, 1.0);
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (uvcore::PointRecord& p : chart.points) p.position.z = amplitude * unit(random);
    return chart;
}

// Boundary loops from the directed boundary edges (each runs as in its triangle, so the chart
// lies on its left), longest first.
inline std::vector<std::vector<int>> traceLoops(const Chart& chart, const uvcore::EdgeTriangleMap& edges) {
    std::map<int, int> nextOf;
    for (const auto& entry : edges) {
        if (entry.second.size() != 1) continue;
        const uvcore::TriangleRecord& t = chart.triangles[*entry.second.begin()];
        for (int k = 0; k < 3; ++k) {
            const int a = t.vertices[k], b = t.vertices[(k + 1) % 3];
            if (uvcore::EdgeKey(a, b) == entry.first) nextOf[a] = b;
        }
    }
    std::vector<std::vector<int>> loops;
    while (!nextOf.empty()) {
        std::vector<int> loop;
        int v = nextOf.begin()->first;
        while (nextOf.count(v) != 0) {
            loop.push_back(v);
            const int next = nextOf[v];
            nextOf.erase(v);
            v = next;
        }
        loops.push_back(loop);
    }
    std::stable_sort(loops.begin(), loops.end(),
                     [](const std::vector<int>& a, const std::vector<int>& b) { return a.size() > b.size(); });
    return loops;
}

inline ChartMaps buildMaps(const Chart& chart) {
    ChartMaps maps;
    uvcore::buildTriangleIncidence(maps.vertexTriangles, maps.edgeTriangles, chart.triangles);
    uvcore::buildAdjacencyFromEdgeMap(maps.adjacency, maps.edgeTriangles);
    uvcore::collectBoundaryVertices(maps.boundary, maps.edgeTriangles);
    maps.loops = traceLoops(chart, maps.edgeTriangles);
    return maps;
}

// Largest distance between two UV points after the best similarity that maps `a` onto `b`
// (least squares over all vertices of `b`), relative to nothing: an absolute distance.
inline double similarityResidual(const uvcore::VertexUvMap& a, const uvcore::VertexUvMap& b) {
    // z = sum conj(a_c) b_c / sum |a_c|^2 over centred points.
    double ax = 0, ay = 0, bx = 0, by = 0;
    int n = 0;
    for (const auto& e : b) {
        const mathlib::Vector2& p = a.at(e.first);
        ax += p.x;
        ay += p.y;
        bx += e.second.x;
        by += e.second.y;
        ++n;
    }
    ax /= n;
    ay /= n;
    bx /= n;
    by /= n;
    double zr = 0, zi = 0, d = 0;
    for (const auto& e : b) {
        const mathlib::Vector2& p = a.at(e.first);
        const double px = p.x - ax, py = p.y - ay, qx = e.second.x - bx, qy = e.second.y - by;
        zr += px * qx + py * qy;
        zi += px * qy - py * qx;
        d += px * px + py * py;
    }
    zr /= d;
    zi /= d;
    double worst = 0.0;
    for (const auto& e : b) {
        const mathlib::Vector2& p = a.at(e.first);
        const double px = p.x - ax, py = p.y - ay;
        const double mx = px * zr - py * zi + bx, my = px * zi + py * zr + by;
        worst = std::max(worst, std::hypot(mx - e.second.x, my - e.second.y));
    }
    return worst;
}

// Corner angles (triangle * 3 + corner) measured in the flat layout.
inline std::vector<double> flatCornerAngles(const Chart& chart) {
    std::vector<double> angles(chart.triangles.size() * 3);
    for (std::size_t t = 0; t < chart.triangles.size(); ++t) {
        for (int c = 0; c < 3; ++c) {
            const mathlib::Vector2 p = chart.flat.at(chart.triangles[t].vertices[c]);
            const mathlib::Vector2 a = chart.flat.at(chart.triangles[t].vertices[(c + 1) % 3]) - p;
            const mathlib::Vector2 b = chart.flat.at(chart.triangles[t].vertices[(c + 2) % 3]) - p;
            angles[t * 3 + c] = std::atan2(std::fabs(mathlib::cross(a, b)), mathlib::dot(a, b));
        }
    }
    return angles;
}

}  // namespace fixtures
