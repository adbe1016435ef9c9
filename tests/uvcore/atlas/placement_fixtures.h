// Fixtures of the chart placement tests: small scenes opened in the stand-in host and imported
// into the working records, hand-made charts, and UV geometry checks.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/host_api.h"
#include "host/scan_callbacks.h"
#include "mathlib/geometry.h"
#include "mathlib/vector2.h"
#include "modeler/host.h"
#include "modeler/ids.h"
#include "modeler/scene.h"
#include "uvcore/mesh/mesh_import.h"
#include "uvcore/mesh/mesh_records.h"
#include "uvcore/mesh/patch_grouping.h"
#include "uvcore/mesh/patch_triangulation.h"

namespace placement_test {

using mathlib::Vector2;

constexpr const char* kUvMap = "UV";

// Scene building -------------------------------------------------------------------------------

// A grid of (columns x rows) unit quads in the plane z = 0 (x to the right, y up), points row by
// row from (0, 0); each quad's host corners run counter-clockwise seen from +z.
struct Grid {
    uint32_t columns = 0, rows = 0;
    uint32_t point(uint32_t i, uint32_t j) const { return j * (columns + 1) + i; }
    uint32_t quad(uint32_t i, uint32_t j) const { return j * columns + i; }
};

inline Grid addGrid(modeler::Scene& scene, uint32_t columns, uint32_t rows, double x0 = 0.0, double y0 = 0.0) {
    Grid grid{columns, rows};
    const uint32_t firstPoint = uint32_t(scene.points.size());
    const uint32_t firstQuad = uint32_t(scene.polygons.size());
    for (uint32_t j = 0; j <= rows; ++j)
        for (uint32_t i = 0; i <= columns; ++i) scene.addPoint(x0 + i, y0 + j, 0.0);
    for (uint32_t j = 0; j < rows; ++j)
        for (uint32_t i = 0; i < columns; ++i)
            scene.addPolygon({firstPoint + grid.point(i, j), firstPoint + grid.point(i + 1, j),
                              firstPoint + grid.point(i + 1, j + 1), firstPoint + grid.point(i, j + 1)});
    EXPECT_EQ(firstPoint, 0u);  // the accessors above assume the grid starts the scene
    EXPECT_EQ(firstQuad, 0u);
    return grid;
}

inline void setPointUv(modeler::Scene& scene, uint32_t point, double u, double v) {
    const float value[2] = {float(u), float(v)};
    scene.map(kMapTypeUv, kUvMap, 2).setPointValue(point, value);
}

inline void setPolygonUv(modeler::Scene& scene, uint32_t polygon, uint32_t point, double u, double v) {
    const float value[2] = {float(u), float(v)};
    scene.map(kMapTypeUv, kUvMap, 2).setPolygonValue(polygon, point, value);
}

// The UV a polygon shows at a point in a committed scene: its own value, else the point's.
inline bool seenUv(const modeler::Scene& scene, uint32_t polygon, uint32_t point, float out[2]) {
    const modeler::VertexMap* map = scene.findMap(kMapTypeUv, kUvMap);
    if (!map) return false;
    return map->polygonValue(polygon, point, out) || map->pointValue(point, out);
}

// Host identifiers of scene indices.
inline PointId pointId(uint32_t index) { return modeler::idToHandle<PointId>(modeler::kPointTag, index); }
inline PolygonId polygonId(uint32_t index) { return modeler::idToHandle<PolygonId>(modeler::kPolygonTag, index); }

// A scene opened in the stand-in host with one mesh edit, scanned and imported as the atlas driver
// sees it, with the UV map selected for reading. Polygons marked selected in the scene form the
// selection (all polygons when none is).
class OpenMesh {
public:
    explicit OpenMesh(modeler::Scene scene) : host_(std::make_unique<modeler::Host>(std::move(scene))) {
        scope_ = std::make_unique<modeler::Host::Scope>(*host_);
        op = host_->beginEdit(kEditScopeAll);
        if (!op) {
            ADD_FAILURE() << "no mesh edit";
            return;
        }
        op->scanPoints(op->state, host::collectPointId, &pointIds, kScanForegroundLayers);
        op->scanPolygons(op->state, host::collectPolygonId, &polygonIds, kScanForegroundLayers);
        std::vector<PolygonId> selectedIds;
        for (PolygonId id : polygonIds) {
            const PolygonInfo* info = op->polygonInfo(op->state, id);
            if (info && (info->flags & kInfoSelected)) selectedIds.push_back(id);
        }
        if (selectedIds.empty()) selectedIds = polygonIds;
        selected.insert(selectedIds.begin(), selectedIds.end());
        uvcore::importHostMesh(op, points, storage, polygons, pointIndex, surfaces, pointIds, polygonIds, selected);
        importedPointCount = int32_t(points.size());
        op->selectMap(op->state, nullptr, kMapTypeUv, kUvMap);
        uvcore::buildPolygonAdjacency(nullptr, &wholeMesh, nullptr, polygons);
    }
    ~OpenMesh() {
        if (op && host_->editOpen()) op->end(op->state, 1, 0);
    }

    // Ends the edit, keeping its changes; the committed scene is scene() afterwards.
    void commit() {
        op->end(op->state, 0, 0);
        EXPECT_TRUE(host_->hostErrors.empty()) << host_->hostErrors.front();
    }
    const modeler::Scene& scene() const { return host_->scene(); }
    modeler::Host& host() { return *host_; }

    // The polygon record of scene polygon `index` (scan order = scene order here).
    uvcore::PolygonRecord* polygon(uint32_t index) { return &storage[index]; }
    // The vertex of scene point `index`.
    int32_t vertex(uint32_t index) const { return pointIndex.at(pointId(index)); }

    EditOperation* op = nullptr;
    std::vector<PointId> pointIds;
    std::vector<PolygonId> polygonIds;
    uvcore::PolygonIdSet selected;
    uvcore::PointList points;
    uvcore::PolygonStorage storage;
    uvcore::PolygonList polygons;
    uvcore::PointIndex pointIndex;
    uvcore::SurfaceNameSet surfaces;
    uvcore::VertexPolygonMap wholeMesh;
    int32_t importedPointCount = 0;

private:
    std::unique_ptr<modeler::Host> host_;
    std::unique_ptr<modeler::Host::Scope> scope_;
};

// Charts ---------------------------------------------------------------------------------------

// A chart of the given polygons as the per-chart pipeline leaves it: vertex-polygon map,
// triangles, and UVs = the 3D (x, y) of each vertex (an isometric flattening of a z = 0 grid),
// shifted by `offset`.
inline uvcore::PatchRecord makePlanarChart(const uvcore::PointList& points,
                                           const std::vector<uvcore::PolygonRecord*>& polygons,
                                           Vector2 offset = Vector2()) {
    uvcore::PatchRecord chart;
    chart.polygons = polygons;
    uvcore::buildPolygonAdjacency(nullptr, &chart.vertexPolygons, nullptr, chart.polygons);
    uvcore::triangulatePatch(chart.triangles, points, chart.polygons);
    for (const auto& entry : chart.vertexPolygons) {
        const auto& p = points[size_t(entry.first)].position;
        chart.uv[entry.first] = Vector2(p.x, p.y) + offset;
    }
    return chart;
}

// UV geometry ----------------------------------------------------------------------------------

struct UvBox {
    double minU = 1e300, minV = 1e300, maxU = -1e300, maxV = -1e300;
    void add(const Vector2& p) {
        minU = std::min(minU, p.x);
        minV = std::min(minV, p.y);
        maxU = std::max(maxU, p.x);
        maxV = std::max(maxV, p.y);
    }
    double area() const { return (maxU - minU) * (maxV - minV); }
};

inline UvBox boxOf(const uvcore::VertexUvMap& uv) {
    UvBox box;
    for (const auto& entry : uv) box.add(entry.second);
    return box;
}

// True when the open interiors of two boxes overlap.
inline bool interiorsOverlap(const UvBox& a, const UvBox& b) {
    return a.minU < b.maxU && b.minU < a.maxU && a.minV < b.maxV && b.minV < a.maxV;
}

// True when two UV triangles share interior points (edges crossing, or one inside the other).
inline bool trianglesIntersect(const Vector2* a, const Vector2* b) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (mathlib::segmentsIntersect2D(a[i], a[(i + 1) % 3], b[j], b[(j + 1) % 3])) return true;
    return mathlib::isInsidePolygon(a[0], 3, b) || mathlib::isInsidePolygon(b[0], 3, a);
}

inline double signedUvArea(const uvcore::VertexUvMap& uv, const uvcore::TriangleRecord& t) {
    return mathlib::triangleArea2D(uv.at(t.vertices[0]), uv.at(t.vertices[1]), uv.at(t.vertices[2]));
}

}  // namespace placement_test
