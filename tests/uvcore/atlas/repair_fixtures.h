#pragma once
// Generated charts and helpers for the chart repair and chart flattening tests.
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "mathlib/vector3.h"
#include "modeler/scene.h"
#include "modeler/scene_io.h"
#include "uvcore/atlas/chart_flatten.h"
#include "uvcore/flatten/distortion.h"
#include "uvcore/mesh/mesh_records.h"
#include "uvcore/mesh/triangle_list.h"

namespace repair_fixtures {

struct Chart {
    std::vector<uvcore::PointRecord> points;
    std::vector<uvcore::TriangleRecord> triangles;
};

inline int addPoint(Chart& chart, double x, double y, double z) {
    uvcore::PointRecord p;
    p.position = mathlib::Vector3(x, y, z);
    chart.points.push_back(p);
    return int(chart.points.size()) - 1;
}

inline void addTriangle(Chart& chart, int a, int b, int c) {
    uvcore::TriangleRecord t;
    t.vertices[0] = a;
    t.vertices[1] = b;
    t.vertices[2] = c;
    chart.triangles.push_back(t);
}

// A (n x n)-cell grid in the plane z = height(x, y) over [0, 1]^2, two triangles per cell,
// counter-clockwise seen from +z. Cells for which `keep` answers false are left out.
template <class Height, class Keep>
Chart makeGrid(int n, Height height, Keep keep) {
    Chart chart;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            const double x = double(i) / n, y = double(j) / n;
            addPoint(chart, x, y, height(x, y));
        }
    auto id = [n](int i, int j) { return j * (n + 1) + i; };
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            if (!keep((i + 0.5) / n, (j + 0.5) / n)) continue;
            addTriangle(chart, id(i, j), id(i + 1, j), id(i + 1, j + 1));
            addTriangle(chart, id(i, j), id(i + 1, j + 1), id(i, j + 1));
        }
    return chart;
}

inline Chart makePlane(int n) {
    return makeGrid(n, [](double, double) { return 0.0; }, [](double, double) { return true; });
}

// An open spherical cap of about 2 n^2 triangles: the grid lifted onto a sphere of radius 1.
inline Chart makeCap(int n) {
    Chart chart = makeGrid(n, [](double, double) { return 0.0; }, [](double, double) { return true; });
    for (auto& p : chart.points) {
        const double x = (p.position.x - 0.5) * 1.6, y = (p.position.y - 0.5) * 1.6;
        const double r2 = x * x + y * y;
        p.position = mathlib::Vector3(x, y, std::sqrt(std::max(0.0, 4.0 - r2)) - 2.0);
    }
    return chart;
}

// A plane with three holes: two square ones and one L-shaped (concave) one.
inline Chart makePlaneWithHoles(int n) {
    return makeGrid(
        n, [](double, double) { return 0.0; },
        [](double x, double y) {
            if (x > 0.15 && x < 0.3 && y > 0.15 && y < 0.3) return false;
            if (x > 0.6 && x < 0.8 && y > 0.2 && y < 0.35) return false;
            const bool lBar = (x > 0.2 && x < 0.7 && y > 0.6 && y < 0.7);
            const bool lLeg = (x > 0.2 && x < 0.3 && y > 0.6 && y < 0.85);
            return !(lBar || lLeg);
        });
}

// The chart inputs the per-chart pipeline hands to flattenChart: incidence maps and the
// adjacency over the chart's own edges, the chart's list serving as the second list too.
struct ChartInputs {
    Chart chart;
    uvcore::VertexTriangleMap vertexTriangles;
    uvcore::EdgeTriangleMap edgeTriangles;
    uvcore::VertexAdjacency adjacency;
    uvcore::VertexUvMap uv;

    explicit ChartInputs(Chart c) : chart(std::move(c)) {
        uvcore::buildTriangleIncidence(vertexTriangles, edgeTriangles, chart.triangles);
        uvcore::buildAdjacencyFromEdgeMap(adjacency, edgeTriangles);
    }

    bool flatten(int fillHole = 1, int makeFast = 0, double approximation = 0.0, double weight = 10.0,
                 double normScale = 1.0, int relaxation = 0, const std::set<int>& boundaryPoints = {}) {
        return atlas::flattenChart(uv, chart.triangles, vertexTriangles, edgeTriangles, chart.triangles, adjacency,
                                   edgeTriangles, chart.points, boundaryPoints, fillHole, makeFast, approximation,
                                   weight, normScale, relaxation);
    }
};

// Triangles whose signed UV area is not strictly positive (NaN counts as flipped).
inline int countNotPositive(const uvcore::VertexUvMap& uv, const std::vector<uvcore::TriangleRecord>& triangles) {
    int n = 0;
    for (const auto& t : triangles)
        if (!(uvcore::computeTriangleUvArea(uv, t) > 0.0)) ++n;
    return n;
}

// Vertices of the triangles without a finite UV.
inline int countMissingUvs(const uvcore::VertexUvMap& uv, const std::vector<uvcore::TriangleRecord>& triangles) {
    std::set<int> missing;
    for (const auto& t : triangles)
        for (int v : t.vertices) {
            auto it = uv.find(v);
            if (it == uv.end() || !std::isfinite(it->second.x) || !std::isfinite(it->second.y)) missing.insert(v);
        }
    return int(missing.size());
}

inline double distortion(const uvcore::VertexUvMap& uv, const Chart& chart,
                         const std::vector<uvcore::TriangleRecord>& triangles) {
    std::vector<uvcore::TriangleReference> refs;
    uvcore::computeTriangleReferenceData(refs, chart.points, triangles);
    return uvcore::computeDistortionEnergy(uv, triangles, refs);
}

// Reads an OFF mesh through the stand-in host's reader and triangulates every polygon as a fan,
// with the corners reversed as the host import does.
inline bool loadOffChart(const std::string& path, Chart& chart, std::string* error) {
    modeler::Scene scene;
    if (!modeler::readOff(path, &scene, error)) return false;
    for (const auto& p : scene.points) addPoint(chart, p.position[0], p.position[1], p.position[2]);
    for (uint32_t i = 0; i < scene.polygons.size(); ++i) {
        const uint32_t* c = scene.polygonCorners(i);
        const int n = int(scene.polygons[i].cornerCount);
        std::vector<int> reversed;
        for (int k = n - 1; k >= 0; --k) reversed.push_back(int(c[k]));
        for (int k = 1; k + 1 < n; ++k) addTriangle(chart, reversed[0], reversed[k], reversed[k + 1]);
    }
    return true;
}

inline std::string sharedMesh(const char* name) { return std::string(MESHTOOLS_SHARED_MESHES) + "/" + name; }

}  // namespace repair_fixtures
