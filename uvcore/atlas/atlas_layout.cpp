// Atlas layout: kept islands, density matching, packing and the UV write-back.
#include "uvcore/atlas/atlas_layout.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <numeric>
#include <unordered_map>
#include <utility>
#include <vector>

#include "mathlib/geometry.h"
#include "mathlib/union_find.h"
#include "uvcore/atlas/box_packing.h"
#include "uvcore/atlas/uv_value_key.h"
#include "uvcore/mesh/patch_triangulation.h"

namespace atlas {

namespace {

using mathlib::Vector2;

// An unselected polygon with a value at every corner: part of a UV island that stays.
struct KeptPolygon {
    uvcore::PolygonRecord* polygon;
    std::vector<PointId> points;       // host corner order
    std::vector<UvCorner> corners;     // vertex and kept UV point of each host corner
};

// The distinct UVs that unselected polygons show, each once, in order of first appearance.
class KeptUvPoints {
public:
    int32_t find(const Vector2& value) {
        const auto it = index.emplace(value, int32_t(values.size()));
        if (it.second) values.push_back(value);
        return it.first->second;
    }
    std::vector<Vector2> values;

private:
    std::unordered_map<Vector2, int32_t, UvValueHash> index;
};

// Reads the host corners of a polygon (polygon info, host order); false for an unknown polygon.
bool readHostCorners(EditOperation* op, const uvcore::PolygonRecord& polygon, std::vector<PointId>& out) {
    const PolygonInfo* info = op->polygonInfo(op->state, polygon.hostId);
    if (!info) return false;
    out.assign(info->points, info->points + info->pointCount);
    return true;
}

// The value seen from the polygon at the point, when it has a finite one.
bool readSeenValue(EditOperation* op, PointId point, PolygonId polygon, Vector2& out) {
    float value[2];
    if (!op->readValueSeenFromPolygon(op->state, point, polygon, value) || !isFiniteUv(value)) return false;
    out = Vector2(value);
    return true;
}

// |area| of a polygon's corners in a chart's UV map.
double chartPolygonUvArea(const uvcore::VertexUvMap& uv, const uvcore::PolygonRecord& polygon,
                          std::vector<Vector2>& scratch) {
    scratch.clear();
    for (int32_t v : polygon.corners) {
        const auto it = uv.find(v);
        scratch.push_back(it == uv.end() ? Vector2() : it->second);
    }
    return std::fabs(mathlib::polygonArea2D(int(scratch.size()), scratch.data()));
}

struct KeptLayout {
    KeptUvPoints points;
    std::vector<KeptPolygon> polygons;
    double area3d = 0.0;
    double areaUv = 0.0;
};

// Every UV that an unselected polygon shows becomes a kept UV point; those polygons with a
// value at every corner are kept, and their areas are summed.
void collectKeptPolygons(EditOperation* op, const uvcore::PointList& points, const uvcore::PolygonList& polygons,
                         KeptLayout& kept) {
    std::vector<PointId> hostCorners;
    std::vector<UvCorner> corners;
    std::vector<Vector2> uvs;
    std::vector<std::pair<PointId, int32_t>> vertexOfPoint;
    for (uvcore::PolygonRecord* polygon : polygons) {
        if (polygon->selected) continue;
        if (!readHostCorners(op, *polygon, hostCorners)) continue;
        // The record's corners are the host corners reversed (minus repeats): a host corner finds
        // its vertex through its host point.
        vertexOfPoint.clear();
        for (int32_t v : polygon->corners) vertexOfPoint.emplace_back(points[size_t(v)].hostId, v);
        std::sort(vertexOfPoint.begin(), vertexOfPoint.end());
        corners.clear();
        uvs.clear();
        for (PointId point : hostCorners) {
            Vector2 value;
            if (!readSeenValue(op, point, polygon->hostId, value)) continue;
            const auto it = std::lower_bound(vertexOfPoint.begin(), vertexOfPoint.end(),
                                             std::make_pair(point, int32_t(INT32_MIN)));
            const int32_t vertex = it != vertexOfPoint.end() && it->first == point ? it->second : -1;
            corners.push_back({vertex, kept.points.find(value)});
            uvs.push_back(value);
        }
        if (uvs.size() < hostCorners.size()) continue;
        kept.area3d += polygon->area;
        kept.areaUv += std::fabs(mathlib::polygonArea2D(int(uvs.size()), uvs.data()));
        kept.polygons.push_back({polygon, hostCorners, corners});
    }
}

}  // namespace

std::vector<std::vector<int32_t>> groupUvIslands(const std::vector<std::vector<UvCorner>>& polygons) {
    // An edge: two corners, smaller first (by vertex, then by UV point).
    using Corner = std::pair<int32_t, int32_t>;
    using Edge = std::pair<Corner, Corner>;
    std::vector<std::pair<Edge, int32_t>> edges;
    for (size_t i = 0; i < polygons.size(); ++i) {
        const std::vector<UvCorner>& p = polygons[i];
        const size_t n = p.size();
        for (size_t k = 0; k < n; ++k) {
            const Corner a(p[k].vertex, p[k].uvPoint), b(p[(k + 1) % n].vertex, p[(k + 1) % n].uvPoint);
            edges.emplace_back(a < b ? Edge(a, b) : Edge(b, a), int32_t(i));
        }
    }
    std::sort(edges.begin(), edges.end());

    std::vector<int32_t> parent(polygons.size());
    std::iota(parent.begin(), parent.end(), 0);
    auto root = [&parent](int32_t i) { return mathlib::findRoot(parent, i); };
    for (size_t k = 1; k < edges.size(); ++k) {
        if (!(edges[k].first == edges[k - 1].first)) continue;
        const int32_t a = root(edges[k].second), b = root(edges[k - 1].second);
        if (a != b) parent[size_t(std::max(a, b))] = std::min(a, b);
    }

    std::vector<std::vector<int32_t>> islands;
    std::vector<int32_t> islandOfRoot(polygons.size(), -1);
    for (size_t i = 0; i < polygons.size(); ++i) {
        const int32_t r = root(int32_t(i));
        if (islandOfRoot[size_t(r)] < 0) {
            islandOfRoot[size_t(r)] = int32_t(islands.size());
            islands.emplace_back();
        }
        islands[size_t(islandOfRoot[size_t(r)])].push_back(int32_t(i));
    }
    return islands;
}

namespace {

// Each kept polygon triangulated in its plane; the triangles' corners name kept UV points.
std::vector<uvcore::TriangleList> islandOutlines(const std::vector<std::vector<int32_t>>& islands,
                                                 const std::vector<KeptPolygon>& polygons,
                                                 const uvcore::PointList& points) {
    std::vector<uvcore::TriangleList> outlines(islands.size());
    uvcore::CornerTriangles lists;
    std::vector<std::pair<PointId, int32_t>> uvOfPoint;
    for (size_t i = 0; i < islands.size(); ++i) {
        for (int32_t index : islands[i]) {
            const KeptPolygon& kept = polygons[size_t(index)];
            const uvcore::PolygonRecord& polygon = *kept.polygon;
            uvOfPoint.clear();
            for (size_t k = 0; k < kept.points.size(); ++k)
                uvOfPoint.emplace_back(kept.points[k], kept.corners[k].uvPoint);
            std::sort(uvOfPoint.begin(), uvOfPoint.end());
            // The record's corners are the host corners reversed (minus repeats): map each through
            // its host point.
            auto uvPointOfCorner = [&](int position) {
                const PointId point = points[size_t(polygon.corners[size_t(position)])].hostId;
                const auto it = std::lower_bound(uvOfPoint.begin(), uvOfPoint.end(),
                                                 std::make_pair(point, int32_t(INT32_MIN)));
                return it != uvOfPoint.end() && it->first == point ? it->second : kept.corners.front().uvPoint;
            };
            lists.clear();
            uvcore::triangulatePolygon(lists, points, polygon);
            for (const std::vector<int>& list : lists) {
                if (list.size() < 3) continue;
                uvcore::TriangleRecord triangle;
                for (int k = 0; k < 3; ++k) triangle.vertices[k] = uvPointOfCorner(list[size_t(k)]);
                outlines[i].push_back(triangle);
            }
        }
    }
    return outlines;
}

// A chart fitted to one kept UV is scaled about that point to the density of its own old
// UVs (or to the global density when it had none).
void scaleSinglePointChart(EditOperation* op, uvcore::PatchRecord& chart, double globalScale) {
    std::vector<PointId> hostCorners;
    std::vector<Vector2> oldUvs, scratch;
    double oldArea = 0.0, newArea = 0.0;
    for (uvcore::PolygonRecord* polygon : chart.polygons) {
        if (!readHostCorners(op, *polygon, hostCorners)) continue;
        oldUvs.clear();
        for (PointId point : hostCorners) {
            Vector2 value;
            if (!readSeenValue(op, point, polygon->hostId, value)) break;
            oldUvs.push_back(value);
        }
        if (oldUvs.size() < hostCorners.size()) continue;
        oldArea += std::fabs(mathlib::polygonArea2D(int(oldUvs.size()), oldUvs.data()));
        newArea += chartPolygonUvArea(chart.uv, *polygon, scratch);
    }
    const double c = (oldArea != 0.0 && newArea != 0.0) ? std::sqrt(oldArea / newArea) : globalScale;
    const Vector2 fixed(chart.fixedU, chart.fixedV);
    for (auto& entry : chart.uv) entry.second = (entry.second - fixed) * c + fixed;
}

// True when a polygon at the point shows the point's value and must keep seeing it: it takes no
// part in this run (unselected, or of a chart the driver dropped) and has no own value there. The
// polygons around the vertex are asked for only when the point has a value.
bool pointValueShownByKeptPolygon(EditOperation* op, PointId point, int32_t vertex, const WholeMeshSource& wholeMesh,
                                  const uvcore::PolygonIdSet& selectedPolygonIds) {
    float value[2];
    if (!op->readPointValue(op->state, point, value)) return false;
    const uvcore::VertexPolygonMap& map = wholeMesh();
    const auto around = map.find(vertex);
    if (around == map.end()) return false;
    for (const uvcore::PolygonRecord* polygon : around->second) {
        const bool takesPart = polygon->selected && selectedPolygonIds.count(polygon->hostId);
        if (takesPart) continue;
        if (!op->readPolygonOwnValue(op->state, point, polygon->hostId, value)) return true;
    }
    return false;
}

// Every chart vertex written per point, or per polygon corner where the point is a seam
// copy, was written already, or shows its old value to a polygon that stays.
void writeCharts(EditOperation* op, const uvcore::PatchList& charts, const uvcore::PointList& points,
                 const WholeMeshSource& wholeMesh, const uvcore::PolygonIdSet& selectedPolygonIds,
                 const char* mapName, int32_t importedPointCount) {
    // An imported vertex is the only one of its host point: points written per point by vertex.
    std::vector<uint8_t> written(size_t(std::max<int32_t>(importedPointCount, 0)), 0);
    for (const uvcore::PatchRecord& chart : charts) {
        // Both maps ascend by vertex: the chart's UV is read by walking along, not by a search.
        auto uvIt = chart.uv.begin();
        for (const auto& entry : chart.vertexPolygons) {
            const int32_t vertex = entry.first;
            const uvcore::PolygonSet& own = entry.second;
            while (uvIt != chart.uv.end() && uvIt->first < vertex) ++uvIt;
            if (uvIt == chart.uv.end() || uvIt->first != vertex) continue;
            float value[2];
            uvIt->second.toFloats(value);
            // A broken layout value must not reach the map; the old value stays.
            if (!isFiniteUv(value)) continue;
            const PointId point = points[size_t(vertex)].hostId;

            auto writePerPolygon = [&](const float* v) {
                for (const uvcore::PolygonRecord* polygon : own) {
                    op->setPolygonOwnValue(op->state, point, polygon->hostId, kMapTypeUv, mapName, 2, v);
                }
            };
            if (vertex >= importedPointCount || vertex < 0 || written[size_t(vertex)]) {
                writePerPolygon(value);
                continue;
            }
            writePerPolygon(nullptr);
            if (pointValueShownByKeptPolygon(op, point, vertex, wholeMesh, selectedPolygonIds)) {
                writePerPolygon(value);
            } else {
                op->setPointValue(op->state, point, kMapTypeUv, mapName, 2, value);
                written[size_t(vertex)] = 1;
            }
        }
    }
}

}  // namespace

void packAndWriteAtlas(EditOperation* op, uvcore::PatchList& charts, const uvcore::PointList& points,
                       const uvcore::PolygonList& polygons, const uvcore::VertexPolygonMap& wholeMesh,
                       const uvcore::PolygonIdSet& selectedPolygonIds, const std::string& uvMapName,
                       int32_t importedPointCount, double packingGap) {
    packAndWriteAtlas(op, charts, points, polygons, [&wholeMesh]() -> const uvcore::VertexPolygonMap& { return wholeMesh; },
                      selectedPolygonIds, uvMapName, importedPointCount, packingGap);
}

void packAndWriteAtlas(EditOperation* op, uvcore::PatchList& charts, const uvcore::PointList& points,
                       const uvcore::PolygonList& polygons, const WholeMeshSource& wholeMesh,
                       const uvcore::PolygonIdSet& selectedPolygonIds, const std::string& uvMapName,
                       int32_t importedPointCount, double packingGap) {
    KeptLayout kept;
    collectKeptPolygons(op, points, polygons, kept);
    std::vector<std::vector<UvCorner>> keptCorners;
    keptCorners.reserve(kept.polygons.size());
    for (const KeptPolygon& polygon : kept.polygons) keptCorners.push_back(polygon.corners);
    const std::vector<std::vector<int32_t>> islands = groupUvIslands(keptCorners);
    const std::vector<uvcore::TriangleList> outlines = islandOutlines(islands, kept.polygons, points);

    std::vector<Vector2> scratch;
    for (const uvcore::PatchRecord& chart : charts) {
        if (chart.fixedCount < 2) continue;
        for (const uvcore::PolygonRecord* polygon : chart.polygons) {
            kept.area3d += polygon->area;
            kept.areaUv += chartPolygonUvArea(chart.uv, *polygon, scratch);
        }
    }
    const double scale =
        (kept.areaUv != 0.0 && kept.area3d != 0.0) ? std::sqrt(std::fabs(kept.areaUv / kept.area3d)) : 1.0;

    for (uvcore::PatchRecord& chart : charts) {
        if (chart.fixedCount == 1) scaleSinglePointChart(op, chart, scale);
    }
    if (!kept.points.values.empty() && scale != 1.0) {
        for (uvcore::PatchRecord& chart : charts) {
            if (chart.fixedCount != 0) continue;
            for (auto& entry : chart.uv) entry.second *= scale;
        }
    }

    packCharts(charts, kept.points.values, outlines, packingGap);
    writeCharts(op, charts, points, wholeMesh, selectedPolygonIds, uvMapName.c_str(), importedPointCount);
}

}  // namespace atlas
