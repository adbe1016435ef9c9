/*
 * Provides triangle helpers for hole filling and an edge-flip pass over one fill's triangles.
 * flipFillEdges maps the fill's own edges with addTriangleEdges and queues each edge shared by two
 * fill triangles. It then tries to flip each queued edge. A kept flip rewrites both records in
 * place, updates the local map and requeues the quad's outer edges. The chart's edge map is only
 * read, to decide whether a flip may stay.
 */
#include <cmath>
#include <set>

#include "mathlib/geometry.h"
#include "uvcore/atlas/hole_fill.h"
#include "uvcore/atlas/hole_fill_internal.h"

namespace atlas {
namespace fill_detail {

mathlib::Vector3 triangleRecordNormal(const std::vector<uvcore::PointRecord>& points,
                                      const uvcore::TriangleRecord& t) {
    return mathlib::triangleNormal(points[t.vertices[0]].position, points[t.vertices[1]].position,
                                   points[t.vertices[2]].position);
}

// The third angle comes from the angle sum instead of a third measurement; e.g. measured 90° and
// 45° give 45°, so the result is 90°.
double largestTriangleAngle(const std::vector<uvcore::PointRecord>& points, const uvcore::TriangleRecord& t) {
    const mathlib::Vector3& p0 = points[t.vertices[0]].position;
    const mathlib::Vector3& p1 = points[t.vertices[1]].position;
    const mathlib::Vector3& p2 = points[t.vertices[2]].position;
    double a0 = mathlib::angleBetween(p1 - p0, p2 - p0);
    double a1 = mathlib::angleBetween(p2 - p1, p0 - p1);
    double a2 = M_PI - a0 - a1;
    return std::max(a0, std::max(a1, a2));
}

double cornerAngle(const std::vector<uvcore::PointRecord>& points, const uvcore::TriangleRecord& t, int vertex) {
    int c = cornerIndex(t, vertex);
    // When cornerIndex gives 3, the vertex counts as no corner and adds no angle.
    if (c == 3) return 0.0;
    const mathlib::Vector3& p = points[t.vertices[c]].position;
    return mathlib::angleBetween(points[t.vertices[(c + 1) % 3]].position - p,
                                 points[t.vertices[(c + 2) % 3]].position - p);
}

int oppositeCorner(const uvcore::TriangleRecord& t, int a, int b) {
    for (int c = 0; c < 3; ++c)
        if (t.vertices[c] != a && t.vertices[c] != b) return c;
    return 2;
}

void addTriangleEdges(uvcore::EdgeTriangleMap& edges, const uvcore::TriangleRecord& t, int index) {
    for (int c = 0; c < 3; ++c) edges[uvcore::EdgeKey(t.vertices[c], t.vertices[(c + 1) % 3])].insert(index);
}

void removeTriangleEdges(uvcore::EdgeTriangleMap& edges, const uvcore::TriangleRecord& t, int index) {
    for (int c = 0; c < 3; ++c) {
        auto it = edges.find(uvcore::EdgeKey(t.vertices[c], t.vertices[(c + 1) % 3]));
        if (it == edges.end()) continue;
        it->second.erase(index);
        // Empty entries are erased, so a missing key means no fill triangle has that edge.
        if (it->second.empty()) edges.erase(it);
    }
}

}  // namespace fill_detail

using namespace fill_detail;

void flipFillEdges(std::vector<uvcore::TriangleRecord>& fill, const std::vector<uvcore::PointRecord>& points,
                   const uvcore::EdgeTriangleMap& edgeTriangles) {
    uvcore::EdgeTriangleMap local;
    for (int i = 0; i < int(fill.size()); ++i) addTriangleEdges(local, fill[i], i);
    std::set<uvcore::EdgeKey> queue;
    for (const auto& [key, tris] : local)
        if (tris.size() == 2) queue.insert(key);

    const double flatLimit = mathlib::degreesToRadians(178.0);
    const double foldLimit = mathlib::degreesToRadians(1.0);
    while (!queue.empty()) {
        uvcore::EdgeKey e = *queue.begin();
        queue.erase(queue.begin());
        auto found = local.find(e);
        // An earlier flip may have removed this edge or changed its triangles, so it is looked up
        // again.
        if (found == local.end() || found->second.size() != 2) continue;
        const int t1 = found->second[0], t2 = found->second[1];
        const int a = e.first, b = e.second;
        const int c1 = oppositeCorner(fill[t1], a, b), c2 = oppositeCorner(fill[t2], a, b);
        const int o1 = fill[t1].vertices[c1], o2 = fill[t2].vertices[c2];
        if (o1 == o2) continue;  // the two triangles already share all three corners

        const double alpha = std::max(largestTriangleAngle(points, fill[t1]), largestTriangleAngle(points, fill[t2]));
        const double dihedral = mathlib::angleBetween(triangleRecordNormal(points, fill[t1]),
                                                      triangleRecordNormal(points, fill[t2]));
        // Only a pair with a nearly flat triangle (largest angle at least 178°) or with normals
        // under 1° apart is tried. For example, largest angles 120° and 95° with normals 10° apart
        // are left alone.
        if (alpha < flatLimit && dihedral >= foldLimit) continue;

        const double angleA = cornerAngle(points, fill[t1], a) + cornerAngle(points, fill[t2], a);
        const double angleB = cornerAngle(points, fill[t1], b) + cornerAngle(points, fill[t2], b);
        const uvcore::TriangleRecord old1 = fill[t1], old2 = fill[t2];
        // The corner before the opposite one is replaced, so t1 becomes o1, x, o2 and t2 becomes
        // o2, y, o1, and the diagonal becomes o1-o2. The copies above allow undoing before the map
        // is touched.
        fill[t1].vertices[(c1 + 2) % 3] = o2;
        fill[t2].vertices[(c2 + 2) % 3] = o1;
        const double alphaAfter =
            std::max(largestTriangleAngle(points, fill[t1]), largestTriangleAngle(points, fill[t2]));

        bool keep = true;
        // When a-b is not interior, the flip is undone if o1-o2 is interior by the chart's map. It
        // is also undone if the quad's angle at a or b reaches pi within 0.001 radians, or if the
        // largest angle does not shrink.
        if (!isInteriorEdge(edgeTriangles, a, b)) {
            if (isInteriorEdge(edgeTriangles, o1, o2) || M_PI - angleA < 0.001 || M_PI - angleB < 0.001 ||
                alphaAfter >= alpha)
                keep = false;
        }
        if (!keep) {
            fill[t1] = old1;
            fill[t2] = old2;
            continue;
        }
        // Removal must use the old records, because the keys come from the corners the triangles
        // had.
        removeTriangleEdges(local, old1, t1);
        removeTriangleEdges(local, old2, t2);
        addTriangleEdges(local, fill[t1], t1);
        addTriangleEdges(local, fill[t2], t2);
        // The new diagonal is not queued; only the quad's sides are.
        for (uvcore::EdgeKey outer : {uvcore::EdgeKey(o1, a), uvcore::EdgeKey(a, o2), uvcore::EdgeKey(o2, b),
                                      uvcore::EdgeKey(b, o1)})
            queue.insert(outer);
    }
}

}  // namespace atlas
