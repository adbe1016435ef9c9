/*
 * Simplifies a triangulated chart, flattens the coarse result and then refines it back. The steps
 * are: build plane quadrics, queue edge collapses, collapse while both the error and the
 * triangle-count limits allow, flatten and relax the coarse chart, then undo the collapses with
 * refineBySplits. Simplifier shares the caller's vertex, triangle, incidence and history arrays by
 * reference, so collapse() edits exactly the state the refinement later reads back. CollapseQueue
 * keeps only the newest entry per edge live. acceptable() must pass before collapse() runs. Every
 * per-vertex index set is kept ascending, because the sorted-set helpers and the set algorithms
 * rely on that order.
 */
#include "uvcore/atlas/progressive_flatten.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <queue>
#include <unordered_map>

#include "mathlib/diagnostics.h"
#include "mathlib/geometry.h"
#include "uvcore/atlas/chart_flatten.h"
#include "uvcore/atlas/collapse_internal.h"
#include "uvcore/atlas/vertex_split_refine.h"
#include "uvcore/flatten/relax.h"
#include "uvcore/mesh/triangle_list.h"

namespace atlas {

using mathlib::Vector3;

// Worked example: n=(0,0,1) and p=(0,0,2) give d=-2, matrix[2][2]=1, vector[2]=-2 and constant=4.
// At x=(0,0,5) the quadric's error is then 25-20+4=9, which is the squared distance 3². n must be
// unit length for this to be a distance.
PlaneQuadric makePlaneQuadric(const Vector3& n, const Vector3& p) {
    PlaneQuadric q;
    const double d = -mathlib::dot(n, p);
    const double nv[3] = {n.x, n.y, n.z};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) q.matrix[i][j] = nv[i] * nv[j];
        q.vector[i] = d * nv[i];
    }
    q.constant = d * d;
    q.planeCount = 1;
    return q;
}

// planeCount adds as well. Boundary planes carry a count of 0, so they raise the error without
// changing the per-plane average used as the collapse cost.
PlaneQuadric addQuadrics(const PlaneQuadric& a, const PlaneQuadric& b) {
    PlaneQuadric q;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) q.matrix[i][j] = a.matrix[i][j] + b.matrix[i][j];
        q.vector[i] = a.vector[i] + b.vector[i];
    }
    q.constant = a.constant + b.constant;
    q.planeCount = a.planeCount + b.planeCount;
    return q;
}

// Assumes a non-degenerate triangle, because the third angle is derived rather than measured.
std::pair<double, double> triangleAngleRange(const Vector3& p0, const Vector3& p1, const Vector3& p2) {
    const double a0 = mathlib::angleBetween(p1 - p0, p2 - p0);
    const double a1 = mathlib::angleBetween(p2 - p1, p0 - p1);
    const double a2 = M_PI - a0 - a1;
    return {std::min(a0, std::min(a1, a2)), std::max(a0, std::max(a1, a2))};
}

namespace collapse_detail {

// Solves matrix·x = -vector, which gives the point that minimises the quadric's error. On a zero
// row or a zero pivot it returns 0 and leaves x untouched, so callers must test the result before
// using x.
double solveQuadricTarget(Vector3& x, const double matrix[3][3], const double vector[3]) {
    // Gaussian elimination with implicitly scaled partial pivoting; the returned determinant is
    // multiplied by the reciprocal row maxima, which makes the 1e-5 test scale-free.
    double a[3][3], b[3], scale[3];
    for (int i = 0; i < 3; ++i) {
        double big = 0.0;
        for (int j = 0; j < 3; ++j) {
            a[i][j] = matrix[i][j];
            big = std::max(big, std::fabs(a[i][j]));
        }
        if (big == 0.0) {
            mathlib::diagnosticWrite("determinant = 0\n");
            return 0.0;
        }
        scale[i] = 1.0 / big;
        b[i] = -vector[i];
    }
    double det = 1.0;
    // The determinant starts as the product of the reciprocal row maxima, so its size does not
    // depend on the units of the positions.
    for (int i = 0; i < 3; ++i) det *= scale[i];
    int row[3] = {0, 1, 2};
    for (int col = 0; col < 3; ++col) {
        int pivot = col;
        double best = -1.0;
        for (int r = col; r < 3; ++r) {
            // The pivot is chosen by magnitude relative to its row's largest entry, not by raw
            // magnitude.
            const double value = std::fabs(a[row[r]][col]) * scale[row[r]];
            if (value > best) {
                best = value;
                pivot = r;
            }
        }
        if (pivot != col) {
            std::swap(row[pivot], row[col]);
            // Each row exchange flips the determinant's sign.
            det = -det;
        }
        const double p = a[row[col]][col];
        det *= p;
        if (p == 0.0) {
            mathlib::diagnosticWrite("determinant = 0\n");
            return 0.0;
        }
        for (int r = col + 1; r < 3; ++r) {
            const double f = a[row[r]][col] / p;
            for (int c = col; c < 3; ++c) a[row[r]][c] -= f * a[row[col]][c];
            b[row[r]] -= f * b[row[col]];
        }
    }
    double out[3];
    // Back substitution walks through the permuted rows; out is indexed by column.
    for (int col = 2; col >= 0; --col) {
        double s = b[row[col]];
        for (int c = col + 1; c < 3; ++c) s -= a[row[col]][c] * out[c];
        out[col] = s / a[row[col]][col];
    }
    x = Vector3(out[0], out[1], out[2]);
    return det;
}

// Evaluates x'Ax + 2b·x + c term by term, so the result can dip slightly below zero through
// rounding.
double quadricError(const PlaneQuadric& q, const Vector3& x) {
    const double v[3] = {x.x, x.y, x.z};
    double e = q.constant;
    for (int i = 0; i < 3; ++i) {
        e += 2.0 * q.vector[i] * v[i];
        for (int j = 0; j < 3; ++j) e += v[i] * q.matrix[i][j] * v[j];
    }
    return e;
}

// Keeps the vector ascending and free of duplicates; inserting a value already present does
// nothing.
void insertSorted(std::vector<int>& set, int value) {
    auto it = std::lower_bound(set.begin(), set.end(), value);
    if (it == set.end() || *it != value) set.insert(it, value);
}

// Erasing a value that is absent does nothing.
void eraseSorted(std::vector<int>& set, int value) {
    auto it = std::lower_bound(set.begin(), set.end(), value);
    if (it != set.end() && *it == value) set.erase(it);
}

bool containsSorted(const std::vector<int>& set, int value) {
    return std::binary_search(set.begin(), set.end(), value);
}

}  // namespace collapse_detail

using namespace collapse_detail;

namespace {

// The same EdgeKey packing is used for queue keys and edge lists, so both sides must build the key
// the same way.
int64_t packedKey(int a, int b) { return uvcore::EdgeKey(a, b).packed; }

// The collapse queue: cheapest first, equal costs in the order queued (a sequence number), with
// an index from edge to its one live entry. Withdrawn entries stay in the heap and are skipped.
struct CollapseQueue {
    // Stores the chosen direction and target, so popping an entry needs no re-solve.
    struct Entry {
        double cost;
        uint64_t sequence;
        int removed, kept;
        Vector3 target;
        int64_t key;
    };
    // Defines a greater-than order, which makes the top of the std::priority_queue the cheapest
    // entry. Equal costs go to the lower sequence number, which is the earlier push.
    struct Later {
        bool operator()(const Entry& a, const Entry& b) const {
            return a.cost != b.cost ? a.cost > b.cost : a.sequence > b.sequence;
        }
    };
    std::priority_queue<Entry, std::vector<Entry>, Later> heap;
    std::unordered_map<int64_t, uint64_t> index;
    uint64_t nextSequence = 0;

    // Pushing an edge that already has an entry overwrites its index value, so the older heap
    // entry becomes dead.
    void push(double cost, int removed, int kept, const Vector3& target) {
        // A NaN cost (a negative boundary weight, say) would break the ordering: such a
        // candidate goes last and stops the simplification when reached.
        if (std::isnan(cost)) cost = std::numeric_limits<double>::infinity();
        const int64_t key = packedKey(removed, kept);
        const uint64_t sequence = nextSequence++;
        index[key] = sequence;
        heap.push({cost, sequence, removed, kept, target, key});
    }
    // Only the index entry is dropped; the heap entry is discarded later by settle().
    void withdraw(int a, int b) { index.erase(packedKey(a, b)); }
    // An entry is live only if its sequence is still the one the index holds for its key.
    bool isLive(const Entry& e) const {
        auto it = index.find(e.key);
        return it != index.end() && it->second == e.sequence;
    }
    // Drops withdrawn entries from the top; false when nothing live is left.
    bool settle() {
        while (!heap.empty() && !isLive(heap.top())) heap.pop();
        return !heap.empty();
    }
};

// Holds references to the caller's arrays and owns only the neighbour sets, the queue and the
// scratch buffer. tau is the floor for twice a triangle's area after a move.
struct Simplifier {
    std::vector<CollapseVertex>& vertices;
    std::vector<CollapseTriangle>& triangles;
    IndexSets& vertexTriangles;
    IndexSets neighbours;
    CollapseQueue queue;
    CollapseHistory& history;
    double tau = 0.0;
    std::vector<int> stale;  // scratch of collapse()

    // Picks the direction and target for edge a–b and queues it. If both ends are locked, nothing
    // is queued. A locked vertex, or a boundary vertex whose partner is interior, is always the
    // one kept.
    void evaluateCollapse(int a, int b) {
        const CollapseVertex& va = vertices[a];
        const CollapseVertex& vb = vertices[b];
        if (va.locked && vb.locked) return;
        int removed = a, kept = b;
        if (va.locked || (va.onBoundary && !vb.onBoundary)) std::swap(removed, kept);
        const CollapseVertex& r = vertices[removed];
        const CollapseVertex& k = vertices[kept];
        const PlaneQuadric q = addQuadrics(r.quadric, k.quadric);
        Vector3 x;
        // A locked kept vertex stays where it is, so its position becomes the target.
        if (k.locked) {
            x = k.position;
        } else if (std::fabs(solveQuadricTarget(x, q.matrix, q.vector)) < 1e-5) {
            const Vector3 e = k.position - r.position;
            const Vector3 u1 = mathlib::normalize(mathlib::anyPerpendicular(e));
            const Vector3 u2 = mathlib::normalize(mathlib::cross(e, u1));
            const PlaneQuadric held = addQuadrics(q, addQuadrics(makePlaneQuadric(u1, r.position),
                                                                 makePlaneQuadric(u2, r.position)));
            if (std::fabs(solveQuadricTarget(x, held.matrix, held.vector)) < 1e-5)
                x = (r.position + k.position) / 2.0;
        }
        // The cost is the error per triangle plane summed in, so vertices with many triangles are
        // not penalised for their count.
        const double cost = quadricError(q, x) / double(q.planeCount);
        queue.push(cost, removed, kept, x);
    }

    // Both ends of the collapsing edge land on x; every other vertex keeps its position.
    Vector3 movedPosition(int v, int r, int k, const Vector3& x) const {
        return (v == r || v == k) ? x : vertices[v].position;
    }

    // Sorts keys in place and counts the edges that occur more than twice. For example, keys
    // {5,5,5,7,7} give 1.
    static int countCrowdedEdges(std::vector<int64_t>& keys) {
        std::sort(keys.begin(), keys.end());
        int crowded = 0;
        for (size_t i = 0; i < keys.size();) {
            size_t j = i;
            while (j < keys.size() && keys[j] == keys[i]) ++j;
            if (j - i > 2) ++crowded;
            i = j;
        }
        return crowded;
    }

    // `changed`, `all` and `keys` are scratch buffers reused across calls.
    bool acceptable(int r, int k, const Vector3& x, std::vector<int>& changed, std::vector<int>& all,
                    std::vector<int64_t>& keys) const {
        const std::vector<int>& tr = vertexTriangles[r];
        const std::vector<int>& tk = vertexTriangles[k];
        changed.clear();
        std::set_symmetric_difference(tr.begin(), tr.end(), tk.begin(), tk.end(), std::back_inserter(changed));
        const double oneDegree = mathlib::degreesToRadians(1.0);
        const double nearlyFlat = mathlib::degreesToRadians(179.0);
        for (int t : changed) {
            const int* v = triangles[t].vertices;
            const Vector3 o0 = vertices[v[0]].position, o1 = vertices[v[1]].position, o2 = vertices[v[2]].position;
            const Vector3 n0 = movedPosition(v[0], r, k, x), n1 = movedPosition(v[1], r, k, x),
                          n2 = movedPosition(v[2], r, k, x);
            const Vector3 before = mathlib::cross(o1 - o0, o2 - o0);
            const Vector3 after = mathlib::cross(n1 - n0, n2 - n0);
            if (mathlib::dot(before, after) < 0.0) return false;
            if (mathlib::length(after) < tau) return false;
            const auto oldRange = triangleAngleRange(o0, o1, o2);
            const auto newRange = triangleAngleRange(n0, n1, n2);
            if (newRange.first < std::min(oldRange.first, oneDegree)) return false;
            if (newRange.second > std::max(oldRange.second, nearlyFlat)) return false;
        }
        // Two boundary vertices may merge only when exactly one triangle holds both.
        if (vertices[r].onBoundary && vertices[k].onBoundary) {
            int shared = 0;
            for (int t : tr)
                if (containsSorted(tk, t)) ++shared;
            if (shared != 1) return false;
        }
        // Counts over-shared edges across all triangles of r and k, then across the surviving
        // triangles relabelled r→k. The collapse is refused if the second count is larger.
        keys.clear();
        all.clear();
        std::set_union(tr.begin(), tr.end(), tk.begin(), tk.end(), std::back_inserter(all));
        for (int t : all) {
            const int* v = triangles[t].vertices;
            for (int c = 0; c < 3; ++c) keys.push_back(packedKey(v[c], v[(c + 1) % 3]));
        }
        const int before = countCrowdedEdges(keys);
        keys.clear();
        for (int t : changed) {
            int v[3];
            for (int c = 0; c < 3; ++c) v[c] = triangles[t].vertices[c] == r ? k : triangles[t].vertices[c];
            for (int c = 0; c < 3; ++c) keys.push_back(packedKey(v[c], v[(c + 1) % 3]));
        }
        return countCrowdedEdges(keys) <= before;
    }

    // Removes r into k at position x, assuming acceptable() passed. It decrements live by the
    // number of triangles that vanish, and records enough to be undone by refinement.
    void collapse(int r, int k, const Vector3& x, int& live) {
        CollapseRecord record;
        record.removed = r;
        record.removedPosition = vertices[r].position;
        record.kept = k;
        record.keptPosition = vertices[k].position;
        // keptTriangles is copied before the loop, and triangles that vanish are erased from it.
        // What remains is k's triangles that survive the collapse.
        record.keptTriangles = vertexTriangles[k];
        for (int t : vertexTriangles[r]) {
            CollapseTriangle& tri = triangles[t];
            if (!containsSorted(vertexTriangles[k], t)) {
                for (int c = 0; c < 3; ++c)
                    if (tri.vertices[c] == r) {
                        tri.vertices[c] = k;
                        break;
                    }
                insertSorted(vertexTriangles[k], t);
                record.changedTriangles.push_back(t);
            } else {
                for (int c = 0; c < 3; ++c)
                    if (tri.vertices[c] != r) eraseSorted(vertexTriangles[tri.vertices[c]], t);
                tri.alive = 0;
                --live;
                record.removedTriangles.push_back(t);
                eraseSorted(record.keptTriangles, t);
            }
        }
        vertexTriangles[r].clear();
        // Queue entries for edges at r and k are withdrawn while the old neighbour sets are still
        // intact.
        for (int n : neighbours[r]) queue.withdraw(r, n);
        for (int n : neighbours[k]) queue.withdraw(k, n);

        CollapseVertex& kv = vertices[k];
        const CollapseVertex& rv = vertices[r];
        kv.position = x;
        // k inherits r's planes and flags, so later costs and locking see the merged vertex.
        kv.quadric = addQuadrics(kv.quadric, rv.quadric);
        kv.onBoundary = kv.onBoundary | rv.onBoundary;
        kv.locked = kv.locked | rv.locked;

        // r's neighbours become k's neighbours; the r–k link itself is dropped.
        for (int n : neighbours[r]) {
            eraseSorted(neighbours[n], r);
            if (n != k) {
                insertSorted(neighbours[n], k);
                insertSorted(neighbours[k], n);
            }
        }
        neighbours[r].clear();
        stale.clear();
        // Neighbours that share no triangle with k after the collapse lost their edge along with
        // the removed triangles. They are unlinked so that no phantom edge is queued.
        for (int n : neighbours[k]) {
            bool corner = false;
            for (int t : vertexTriangles[k]) {
                const int* v = triangles[t].vertices;
                if (v[0] == n || v[1] == n || v[2] == n) {
                    corner = true;
                    break;
                }
            }
            if (!corner) stale.push_back(n);
        }
        for (int n : stale) {
            eraseSorted(neighbours[k], n);
            eraseSorted(neighbours[n], k);
        }
        history.push_back(std::move(record));
        // Every edge at k is re-queued with the merged quadric and the new position.
        for (int n : neighbours[k]) evaluateCollapse(k, n);
    }
};

}  // namespace

bool flattenChartProgressively(uvcore::VertexUvMap& uv, const std::vector<uvcore::PointRecord>& points,
                               const std::vector<uvcore::TriangleRecord>& triangles,
                               const uvcore::VertexAdjacency& adjacency, const BowTieList& bowTies,
                               const std::set<int>& outerVertices, int fillHole, int makeFast,
                               double normScale, double approximation, double boundaryPreservationWeight,
                               int relaxationIteration) {
    // Vertices, flat by vertex index.
    int largest = adjacency.empty() ? -1 : adjacency.rbegin()->first;
    for (const auto& t : triangles) largest = std::max({largest, t.vertices[0], t.vertices[1], t.vertices[2]});
    const size_t vertexSlots = size_t(largest + 1);
    std::vector<CollapseVertex> vertices(vertexSlots);
    for (const auto& entry : adjacency) {
        vertices[entry.first].position = points[entry.first].position;
        vertices[entry.first].present = 1;
    }

    // Triangles, incidence, plane quadrics; the edge list sorted by key stands for the edge map.
    const int n = int(triangles.size());
    std::vector<CollapseTriangle> collapseTriangles(triangles.size());
    IndexSets vertexTriangles(vertexSlots);
    CollapseHistory history;
    // The simplifier takes references to vertices, collapseTriangles, vertexTriangles and history,
    // and owns fresh neighbour sets.
    Simplifier simplifier{vertices, collapseTriangles, vertexTriangles, IndexSets(vertexSlots), {}, history, 0.0, {}};
    std::vector<std::pair<int64_t, int>> edgeList;
    edgeList.reserve(triangles.size() * 3);
    double smallestArea = std::numeric_limits<double>::max(), totalArea = 0.0;
    for (int t = 0; t < n; ++t) {
        CollapseTriangle& ct = collapseTriangles[t];
        const int* v = triangles[t].vertices;
        ct.sourcePolygon = triangles[t].sourcePolygon;
        for (int c = 0; c < 3; ++c) {
            ct.vertices[c] = v[c];
            if (!vertices[v[c]].present) {
                vertices[v[c]].position = points[v[c]].position;
                vertices[v[c]].present = 1;
            }
        }
        const Vector3& p0 = points[v[0]].position;
        const Vector3& p1 = points[v[1]].position;
        const Vector3& p2 = points[v[2]].position;
        const Vector3 cr = mathlib::cross(p1 - p0, p2 - p0);
        ct.normal = mathlib::normalize(cr);
        for (int c = 0; c < 3; ++c) {
            vertexTriangles[v[c]].push_back(t);  // t ascending: stays sorted
            insertSorted(simplifier.neighbours[v[c]], v[(c + 1) % 3]);
            insertSorted(simplifier.neighbours[v[(c + 1) % 3]], v[c]);
            // Each corner edge is recorded with its triangle; sorting later groups equal keys.
            edgeList.emplace_back(packedKey(v[c], v[(c + 1) % 3]), t);
        }
        const double area = 0.5 * mathlib::length(cr);
        smallestArea = std::min(smallestArea, area);
        totalArea += area;
        // Each corner gains the triangle's plane, so a vertex's planeCount equals its number of
        // incident triangles.
        const PlaneQuadric plane = makePlaneQuadric(ct.normal, p0);
        for (int c = 0; c < 3; ++c) vertices[v[c]].quadric = addQuadrics(vertices[v[c]].quadric, plane);
    }
    std::sort(edgeList.begin(), edgeList.end());
    // Removes duplicates that would arise if a triangle named one vertex twice.
    for (auto& set : vertexTriangles) {
        std::sort(set.begin(), set.end());
        set.erase(std::unique(set.begin(), set.end()), set.end());
    }

    // Degeneracy floor.
    simplifier.tau = std::min(smallestArea / 128.0, 1e-7);

    // Boundary planes, weighted; bow-ties locked.
    auto runEnd = [&](size_t i) {
        size_t j = i;
        while (j < edgeList.size() && edgeList[j].first == edgeList[i].first) ++j;
        return j;
    };
    // A key that occurs once marks a boundary edge. Its plane contains the edge and the triangle
    // normal, standing perpendicular to the triangle, and is scaled by boundaryPreservationWeight.
    // Both ends are marked onBoundary.
    for (size_t i = 0; i < edgeList.size();) {
        const size_t j = runEnd(i);
        if (j - i == 1) {
            // The high 32 bits are the edge's first vertex and the low 32 bits its second.
            const uvcore::EdgeKey key(int32_t(edgeList[i].first >> 32), int32_t(edgeList[i].first & 0xffffffff));
            const Vector3 e = points[key.second].position - points[key.first].position;
            Vector3 m = mathlib::cross(e, collapseTriangles[edgeList[i].second].normal);
            m.normalize();
            PlaneQuadric q = makePlaneQuadric(m, points[key.first].position);
            q.planeCount = 0;
            for (auto& row : q.matrix)
                for (double& value : row) value *= boundaryPreservationWeight;
            for (double& value : q.vector) value *= boundaryPreservationWeight;
            q.constant *= boundaryPreservationWeight;
            for (int end : {key.first, key.second}) {
                vertices[end].quadric = addQuadrics(vertices[end].quadric, q);
                vertices[end].onBoundary = 1;
            }
        }
        i = j;
    }
    for (const VertexFans& record : bowTies) vertices[record.vertex].locked = 1;

    // Initial candidates, in edge key order.
    for (size_t i = 0; i < edgeList.size(); i = runEnd(i))
        simplifier.evaluateCollapse(int32_t(edgeList[i].first >> 32), int32_t(edgeList[i].first & 0xffffffff));
    // Swapping with an empty vector releases the edge list's memory.
    std::vector<std::pair<int64_t, int>>().swap(edgeList);

    // The collapse loop.
    const int floor = std::max(10, n / 10);
    int live = n;
    std::vector<int> changed, all;
    std::vector<int64_t> keys;
    while (simplifier.queue.settle()) {
        const CollapseQueue::Entry top = simplifier.queue.heap.top();
        // Stops once the scaled error exceeds a tenth of the approximation. For example, with
        // normScale 1 and approximation 0.01 it stops when the cost exceeds 1e-6. It also stops at
        // the floor, and at an infinite (NaN-derived) cost.
        if (std::sqrt(normScale * top.cost) > approximation / 10.0 || live <= floor) break;
        simplifier.queue.heap.pop();
        // A refused edge stays out of the queue until a later collapse at one of its ends
        // evaluates it again.
        if (!simplifier.acceptable(top.removed, top.kept, top.target, changed, all, keys)) {
            simplifier.queue.withdraw(top.removed, top.kept);
            continue;
        }
        simplifier.collapse(top.removed, top.kept, top.target, live);
    }
    std::printf("reduced n_tri %d\n", live);

    // The coarse chart.
    std::vector<uvcore::TriangleRecord> coarse;
    coarse.reserve(size_t(live));
    for (const CollapseTriangle& ct : collapseTriangles) {
        if (!ct.alive) continue;
        uvcore::TriangleRecord t;
        for (int c = 0; c < 3; ++c) t.vertices[c] = ct.vertices[c];
        coarse.push_back(t);
    }
    uvcore::VertexTriangleMap coarseVertices;
    uvcore::EdgeTriangleMap coarseEdges;
    uvcore::buildTriangleIncidence(coarseVertices, coarseEdges, coarse);
    uvcore::VertexAdjacency coarseAdjacency;
    uvcore::buildAdjacencyFromEdgeMap(coarseAdjacency, coarseEdges);
    // Sized by slot, so coarse vertex indices stay valid. Present slots take their current
    // positions, which are moved ones for kept vertices.
    std::vector<uvcore::PointRecord> coarsePoints(vertexSlots);
    for (size_t v = 0; v < vertexSlots; ++v) {
        if (!vertices[v].present) continue;
        coarsePoints[v].hostId = points[v].hostId;
        coarsePoints[v].position = vertices[v].position;
    }

    // Flatten and relax the coarse chart.
    if (!flattenChart(uv, coarse, coarseVertices, coarseEdges, coarse, coarseAdjacency, coarseEdges, coarsePoints,
                      outerVertices, fillHole, makeFast, 0.0, 0.0, 0.0, relaxationIteration))
        return false;
    if (relaxationIteration > 0)
        uvcore::relaxChart(nullptr, uv, coarsePoints, coarse, relaxationIteration, std::set<int>());

    // Refine and rescale.
    std::printf("vertex split\n");
    // Uses collapseTriangles and vertexTriangles in their collapsed state, together with the
    // history, to reinsert the removed vertices.
    refineBySplits(uv, coarsePoints, collapseTriangles, vertexTriangles, history);
    // Scales the layout so that its area, measured over the original triangles, corresponds to
    // their 3D total.
    uvcore::rescaleUvToArea(uv, triangles, totalArea);
    return true;
}

}  // namespace atlas
