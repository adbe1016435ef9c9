// UV relaxation driver and stages; see relax.h.
#include "uvcore/flatten/relax.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <utility>

#include "mathlib/geometry.h"
#include "mathlib/matrix2.h"
#include "mathlib/matrix3.h"
#include "mathlib/random.h"
#include "uvcore/flatten/border_loops.h"
#include "uvcore/flatten/foldover_repair.h"
#include "uvcore/flatten/relax_functions.h"
#include "uvcore/mesh/triangle_list.h"

namespace uvcore {

using mathlib::Vector2;
using mathlib::Vector3;

namespace {

// What the gradient passes read of one triangle around one of its vertices: the other two
// corners in turn and the 3D reference data as seen from that vertex. Kept per vertex in the
// order of its triangles, so that building a ring reads one run of memory instead of a triangle
// record from anywhere in the chart (the passes visit the vertices in a shuffled order).
struct RingCorner {
    int next = 0, prev = 0;  // the corners after and before the vertex
    bool barrierOnly = false;  // no reference shape: only its turn counts
    double doubleArea = 0.0;
    double inverseDoubleArea = 0.0;  // 1 / doubleArea, formed once instead of at every ring build
    double cotNext = 0.0, cotPrev = 0.0, cotSelf = 0.0;  // cotangents at next, prev and the vertex
};

// The chart's incidence over local indices in flat arrays: per vertex its triangles (ascending
// triangle index) and its neighbours (ascending), the orders the ordered maps would give.
struct RelaxMesh {
    int vertexCount = 0;
    std::vector<RelaxTriangle> triangles;
    std::vector<int> triangleStart, triangleIndex;    // vertex -> triangles
    std::vector<RingCorner> ringCorners;              // beside triangleIndex
    std::vector<int> neighbourStart, neighbourIndex;  // vertex -> neighbours
    std::vector<int> usedVertices;                    // vertices with triangles, ascending
    std::vector<unsigned char> fixed;                 // per vertex, as the stages see it
    double area3d = 0.0;
};

void buildRelaxMesh(RelaxMesh& mesh, const std::vector<Vector3>& positions,
                    const std::vector<int>& triangleIndices, int triangleCount) {
    const int n = static_cast<int>(positions.size());
    mesh.vertexCount = n;
    mesh.triangles.resize(triangleCount);
    // A corner repeating an earlier corner's vertex adds nothing: a vertex's triangle set holds
    // each triangle once.
    auto repeats = [&](const int* v, int c) { return (c > 0 && v[c] == v[0]) || (c == 2 && v[2] == v[1]); };
    mesh.triangleStart.assign(n + 1, 0);
    for (int t = 0; t < triangleCount; ++t) {
        const int* v = &triangleIndices[3 * t];
        mesh.triangles[t] = makeRelaxTriangle(v[0], v[1], v[2], positions[v[0]], positions[v[1]], positions[v[2]]);
        mesh.area3d += mesh.triangles[t].area;
        for (int c = 0; c < 3; ++c)
            if (!repeats(v, c)) ++mesh.triangleStart[v[c] + 1];
    }
    for (int i = 0; i < n; ++i) mesh.triangleStart[i + 1] += mesh.triangleStart[i];
    mesh.triangleIndex.resize(mesh.triangleStart[n]);
    std::vector<int> fill(mesh.triangleStart.begin(), mesh.triangleStart.end() - 1);
    for (int t = 0; t < triangleCount; ++t) {
        const int* v = &triangleIndices[3 * t];
        for (int c = 0; c < 3; ++c)
            if (!repeats(v, c)) mesh.triangleIndex[fill[v[c]]++] = t;  // ascending t
    }
    mesh.ringCorners.resize(mesh.triangleStart[n]);
    for (int v = 0; v < n; ++v) {
        for (int k = mesh.triangleStart[v]; k < mesh.triangleStart[v + 1]; ++k) {
            const RelaxTriangle& t = mesh.triangles[mesh.triangleIndex[k]];
            const int c = t.vertices[1] == v ? 1 : (t.vertices[2] == v ? 2 : 0);
            const int c1 = (c + 1) % 3, c2 = (c + 2) % 3;
            RingCorner& corner = mesh.ringCorners[k];
            corner.next = t.vertices[c1];
            corner.prev = t.vertices[c2];
            corner.barrierOnly = !hasReferenceShape(t);
            corner.doubleArea = t.doubleArea;
            corner.inverseDoubleArea = 1.0 / t.doubleArea;
            corner.cotNext = t.cotangents[c1];
            corner.cotPrev = t.cotangents[c2];
            corner.cotSelf = t.cotangents[c];
        }
    }
    // Neighbours: the other corners of every triangle, sorted and unique per vertex.
    mesh.neighbourStart.assign(n + 1, 0);
    std::vector<int> scratch;
    for (int v = 0; v < n; ++v) {
        scratch.clear();
        for (int k = mesh.triangleStart[v]; k < mesh.triangleStart[v + 1]; ++k) {
            const int* tv = &triangleIndices[3 * mesh.triangleIndex[k]];
            for (int c = 0; c < 3; ++c)
                if (tv[c] != v) scratch.push_back(tv[c]);
        }
        std::sort(scratch.begin(), scratch.end());
        scratch.erase(std::unique(scratch.begin(), scratch.end()), scratch.end());
        mesh.neighbourIndex.insert(mesh.neighbourIndex.end(), scratch.begin(), scratch.end());
        mesh.neighbourStart[v + 1] = static_cast<int>(mesh.neighbourIndex.size());
        if (mesh.triangleStart[v + 1] > mesh.triangleStart[v]) mesh.usedVertices.push_back(v);
    }
}

double chartEnergy(const RelaxMesh& mesh, const std::vector<Vector2>& uv, double penalty) {
    double sum = 0.0;
    for (const RelaxTriangle& t : mesh.triangles)
        sum += penalisedTriangleEnergy(t, uv[t.vertices[0]], uv[t.vertices[1]], uv[t.vertices[2]], penalty);
    return sum / mesh.area3d;
}

bool anyCollapsed(const RelaxMesh& mesh, const std::vector<Vector2>& uv) {
    for (const RelaxTriangle& t : mesh.triangles) {
        if (!hasReferenceShape(t)) continue;  // no reference shape to recover
        const double s = doubleSignedArea(uv[t.vertices[0]], uv[t.vertices[1]], uv[t.vertices[2]]);
        if (s / t.doubleArea < 0.01) return true;
    }
    return false;
}

// Adds one step to the progress record; true when the user asked to stop.
bool reportStep(ProgressContext* progress) {
    if (!progress) return false;
    return progress->step(1) != 0;
}

// The smallest of squared distances, kept as the square root of the least one: the square root
// rounds correctly, so it never reverses an order, and the root of the smallest square is the
// smallest of the roots to the bit, for one root instead of one per distance. Starts at infinity
// and gives DBL_MAX when nothing finite came (a NaN never replaces a value, as with the roots).
struct ShortestDistance {
    double squared = HUGE_VAL;
    void take(const Vector2& d) { squared = std::min(squared, mathlib::lengthSquared(d)); }
    // The nearer of two, taken as std::min(|a|, |b|) would be (a NaN first discards the second).
    void takeNearer(const Vector2& a, const Vector2& b) {
        squared = std::min(squared, std::min(mathlib::lengthSquared(a), mathlib::lengthSquared(b)));
    }
    double value() const { return squared < HUGE_VAL ? std::sqrt(squared) : DBL_MAX; }
};

// Fills the ring of vertex v; returns the shortest distance from v to a ring point.
double buildVertexRing(std::vector<RingTerm>& ring, const RelaxMesh& mesh, const std::vector<Vector2>& uv, int v) {
    const int begin = mesh.triangleStart[v], end = mesh.triangleStart[v + 1];
    ring.resize(end - begin);
    ShortestDistance shortest;
    const Vector2& x = uv[v];
    int used = 0;
    for (int k = begin; k < end; ++k) {
        const RingCorner& t = mesh.ringCorners[k];
        const Vector2& q1 = uv[t.next];
        const Vector2& q2 = uv[t.prev];
        shortest.takeNearer(x - q2, x - q1);
        RingTerm& term = ring[used];
        term.barrierOnly = t.barrierOnly;
        // A triangle without 3D area carries no energy and only keeps its orientation; one that is
        // already flipped in UV cannot be kept so, and would freeze the vertex: it is left out.
        if (term.barrierOnly && mathlib::cross(q1 - x, q2 - x) <= 0.0) continue;
        term.next = q1;
        term.prev = q2;
        term.edge = q2 - q1;
        term.doubleArea = t.doubleArea;
        term.inverseDoubleArea = t.inverseDoubleArea;
        term.cotNext = term.barrierOnly ? 0.0 : t.cotNext;
        term.cotPrev = term.barrierOnly ? 0.0 : t.cotPrev;
        term.fixedPart = term.barrierOnly ? 0.0 : t.cotSelf * mathlib::lengthSquared(term.edge);
        ++used;
    }
    ring.resize(used);
    return shortest.value();
}

// The gradient passes visit the vertices in a shuffled order, so on a large chart nearly every
// ring read misses the cache. Reads for the vertices a few places ahead are started in stages
// (their ranges, then their ring corners and neighbour numbers, then the neighbours' UVs), each
// stage reading only what an earlier stage fetched. Nothing is written: the results stay the same to the bit.
void prefetchAhead(const RelaxMesh& mesh, const std::vector<Vector2>& uv, const std::vector<int>& order, int i) {
    constexpr int kRange = 12, kNumbers = 6, kTriangles = 3;
    const int count = static_cast<int>(order.size());
    if (i + kRange < count) {
        const int v = order[i + kRange];
        __builtin_prefetch(&mesh.triangleStart[v]);
        __builtin_prefetch(&mesh.neighbourStart[v]);
        __builtin_prefetch(&uv[v]);
    }
    if (i + kNumbers < count) {
        const int v = order[i + kNumbers];
        const auto first = reinterpret_cast<std::uintptr_t>(mesh.ringCorners.data() + mesh.triangleStart[v]);
        const auto last = reinterpret_cast<std::uintptr_t>(mesh.ringCorners.data() + mesh.triangleStart[v + 1]);
        for (std::uintptr_t line = first & ~std::uintptr_t{63}; line < last; line += 64)
            __builtin_prefetch(reinterpret_cast<const void*>(line));
        __builtin_prefetch(mesh.neighbourIndex.data() + mesh.neighbourStart[v]);
    }
    if (i + kTriangles < count) {
        const int v = order[i + kTriangles];
        for (int k = mesh.neighbourStart[v]; k < mesh.neighbourStart[v + 1]; ++k)
            __builtin_prefetch(&uv[mesh.neighbourIndex[k]]);
    }
}

// One phase-1 sweep: every vertex searched along a random line from the same state, then one
// common fraction of all displacements. Returns the energy of the candidate.
double runSweep(const RelaxMesh& mesh, const std::vector<Vector2>& uv, std::vector<Vector2>& candidate,
                std::vector<Vector2>& displacement, double energy, double penalty, double step) {
    std::vector<MovingTriangle> ring;
    for (int v : mesh.usedVertices) {
        if (mesh.fixed[v]) {
            displacement[v] = Vector2(0.0, 0.0);
            continue;
        }
        const double theta = mathlib::degreesToRadians(mathlib::random01() * 360.0);
        const Vector2 direction(std::cos(theta), std::sin(theta));
        ShortestDistance nearest;
        for (int k = mesh.neighbourStart[v]; k < mesh.neighbourStart[v + 1]; ++k)
            nearest.take(uv[v] - uv[mesh.neighbourIndex[k]]);
        const double shortest = nearest.value();
        const int begin = mesh.triangleStart[v];
        Func2 f(ring, uv, mesh.triangles, v, mesh.triangleIndex.data() + begin, mesh.triangleStart[v + 1] - begin,
                penalty, uv[v], direction);
        const Bracket bracket = bracketMinimum(f, 0.0, 0.25 * shortest);
        const double t = goldenSectionSearch(f, bracket, step);
        displacement[v] = direction * t;
    }
    double hi = 0.5, delta = 0.1, best = energy;
    double tau = std::min(energy, 0.02);
    if (!(tau > 0.001)) tau = 0.001;
    const int n = mesh.vertexCount;
    while (delta > tau) {
        const double t = hi - delta;
        if (t <= 0.0) {
            delta = hi / 2.0;
            continue;
        }
        for (int i = 0; i < n; ++i) candidate[i] = uv[i] + displacement[i] * t;
        const double e = chartEnergy(mesh, candidate, penalty);
        if (e <= best) {
            hi = t;
            best = e;
        } else {
            delta /= 2.0;
        }
    }
    for (int i = 0; i < n; ++i) candidate[i] = uv[i] + displacement[i] * hi;
    return best;
}

// One stage; false when cancelled.
bool relaxStage(ProgressContext* progress, int& counter, std::vector<Vector2>& uv,
                std::vector<Vector2>& candidate, std::vector<Vector2>& displacement,
                const RelaxMesh& mesh, double penalty, double step, int limit, int mode) {
    // Phase 1: random-direction sweeps while triangles are collapsed.
    if (anyCollapsed(mesh, uv) && counter < limit) {
        double energy = chartEnergy(mesh, uv, penalty);
        int kept = 0, idle = 0;
        for (;;) {
            if (reportStep(progress)) return false;
            const double next = runSweep(mesh, uv, candidate, displacement, energy, penalty, step);
            if (next < energy) {
                uv.swap(candidate);
                if (++kept > 20) {
                    if (!anyCollapsed(mesh, uv)) break;
                    kept = 0;
                }
            }
            if (next <= 0.0) return true;
            if (next < energy) {
                idle = 0;
            } else if (++idle > 20) {
                return true;
            }
            energy = next;
            if (++counter >= limit) break;
        }
    }

    // Phase 2: per-vertex gradient line searches in a shuffled order.
    std::vector<int> order;
    for (int v : mesh.usedVertices)
        if (!mesh.fixed[v]) order.push_back(v);
    for (int i = 1; i < static_cast<int>(order.size()); ++i) {
        const int r = mathlib::randomInt(32768);  // one raw 15-bit draw
        std::swap(order[i], order[r % (i + 1)]);
    }
    std::vector<RingTerm> ring;
    Func_t<1> f1(ring);
    Func_t<2> f2(ring);
    Func_t<3> f3(ring);
    Func_t<4> f4(ring);
    Func_t<5> f5(ring);
    Func_t<6> f6(ring);
    Func_t<7> f7(ring);
    Func_t<8> f8(ring);
    Func_2* functions[8] = {&f1, &f2, &f3, &f4, &f5, &f6, &f7, &f8};
    Func_2& f = *functions[(mode >= 2 && mode <= 8) ? mode - 1 : 0];
    if (counter >= limit) return true;
    const double stepSquared = step * step;
    const int orderCount = static_cast<int>(order.size());
    // A vertex's search depends only on its own UV and those of its ring: one that stayed where it
    // was, with no neighbour moved since, would search the same ring again and stay again. It is
    // passed over until a neighbour moves, so a pass costs in proportion to the vertices still
    // moving, and every pass gives the same UVs to the bit.
    std::vector<unsigned char> settled(mesh.vertexCount, 0);
    for (;;) {
        if (reportStep(progress)) return false;
        bool moved = false;
        for (int i = 0; i < orderCount; ++i) {
            const int v = order[i];
            if (settled[v]) continue;
            prefetchAhead(mesh, uv, order, i);
            settled[v] = 1;
            const double shortest = buildVertexRing(ring, mesh, uv, v);
            Vector2 gradient;
            f.valueAndGradient(&gradient, uv[v]);
            const double g2 = mathlib::lengthSquared(gradient);
            // A non-finite gradient (from near-degenerate reference data) gives no direction.
            if (!std::isfinite(g2) || g2 < stepSquared) continue;
            const Vector2 direction = mathlib::normalize(-gradient);
            f.origin = uv[v];
            f.direction = direction;
            const Bracket bracket = bracketMinimum(f, 0.0, 0.25 * shortest);
            const double t = brentWithDerivatives(f, bracket, step);
            if (t != 0.0 && std::isfinite(t)) {
                uv[v] += direction * t;
                moved = true;
                settled[v] = 0;
                for (int k = mesh.neighbourStart[v]; k < mesh.neighbourStart[v + 1]; ++k)
                    settled[mesh.neighbourIndex[k]] = 0;
            }
        }
        if (!moved) return true;
        if (++counter >= limit) return true;
    }
}

// Maps all UVs by the affine map that takes the new positions of the two fixed vertices (and a
// third point beside them) onto their old ones.
void refitTwoFixed(std::vector<Vector2>& uv, const std::vector<Vector2>& old, int a, int b) {
    const Vector2 newC = uv[a] + mathlib::perpendicular(uv[b] - uv[a]);
    const Vector2 oldC = old[a] + mathlib::perpendicular(old[b] - old[a]);
    mathlib::Matrix3 from(uv[a].x, uv[a].y, 1.0, uv[b].x, uv[b].y, 1.0, newC.x, newC.y, 1.0);
    mathlib::Matrix3 to(old[a].x, old[a].y, 1.0, old[b].x, old[b].y, 1.0, oldC.x, oldC.y, 1.0);
    const mathlib::Matrix3 map = from.inverted() * to;
    for (Vector2& p : uv) p = mathlib::dehomogenize(Vector3(p, 1.0) * map);
}

void refitOneFixed(std::vector<Vector2>& uv, const std::vector<Vector2>& old, int fixedVertex) {
    Vector2 numerator(0.0, 0.0);
    double denominator = 0.0;
    for (size_t i = 0; i < uv.size(); ++i) {
        if (static_cast<int>(i) == fixedVertex) continue;
        const Vector2& n = uv[i];
        const Vector2& o = old[i];
        numerator += Vector2(n.x * o.x + n.y * o.y, n.x * o.y - n.y * o.x);  // conj(n) * o
        denominator += mathlib::lengthSquared(n);
    }
    const Vector2 z = denominator != 0.0 ? numerator / denominator : Vector2(1.0, 0.0);
    mathlib::Matrix2 rotation;
    rotation.setRotation(std::atan2(z.y, z.x));
    const Vector2 newF = uv[fixedVertex], oldF = old[fixedVertex];
    for (Vector2& p : uv) p = (p - newF) * rotation + oldF;
}

}  // namespace

bool relaxUvLayout(ProgressContext* progress, std::vector<Vector2>& uvs,
                   const std::vector<Vector3>& positions, const std::vector<int>& triangleIndices,
                   int triangleCount, int iterationLimit, int mode, const std::set<int>& fixedLocal) {
    RelaxMesh mesh;
    buildRelaxMesh(mesh, positions, triangleIndices, triangleCount);
    const double area3d = mesh.area3d;
    // A chart without 3D area has nothing to relax towards (and scaling by 0 would collapse it).
    if (!(area3d > 0.0) || !std::isfinite(area3d)) return true;
    double areaUv = 0.0;
    for (const RelaxTriangle& t : mesh.triangles)
        areaUv += 0.5 * doubleSignedArea(uvs[t.vertices[0]], uvs[t.vertices[1]], uvs[t.vertices[2]]);

    const bool refit = fixedLocal.size() == 1 || fixedLocal.size() == 2;
    std::vector<Vector2> oldUv;
    if (refit) oldUv = uvs;
    mesh.fixed.assign(mesh.vertexCount, 0);
    if (!refit)
        for (int v : fixedLocal)
            if (v >= 0 && v < mesh.vertexCount) mesh.fixed[v] = 1;

    double f = 1.0;
    if (areaUv != 0.0) {
        f = std::sqrt(area3d / std::fabs(areaUv));
        for (Vector2& p : uvs) p *= f;
    }
    if (areaUv < 0.0)
        for (Vector2& p : uvs) p.y = -p.y;

    const int stages = mode < 2 ? 6 : 1;
    const double penalty = 100.0 * triangleCount;
    double step = std::pow(2.0, stages - 1) * std::sqrt(area3d) / 1000.0;

    std::vector<Vector2> candidate(uvs.size()), displacement(uvs.size());
    int counter = 0;
    bool result = true;
    for (int s = 0; s < stages; ++s) {
        if (counter >= iterationLimit) break;
        if (!relaxStage(progress, counter, uvs, candidate, displacement, mesh, penalty, step,
                        iterationLimit, mode)) {
            result = false;
            break;
        }
        step /= 2.0;
    }

    if (areaUv < 0.0)
        for (Vector2& p : uvs) p.y = -p.y;
    if (!fixedLocal.empty()) {
        if (f != 0.0)
            for (Vector2& p : uvs) p /= f;
        if (fixedLocal.size() == 2) {
            refitTwoFixed(uvs, oldUv, *fixedLocal.begin(), *fixedLocal.rbegin());
        } else if (fixedLocal.size() == 1) {
            refitOneFixed(uvs, oldUv, *fixedLocal.begin());
        }
    }
    return result;
}

bool relaxChart(ProgressContext* progress, VertexUvMap& uv, const std::vector<PointRecord>& points,
                const std::vector<TriangleRecord>& triangles, int iterationLimit,
                const std::set<int>& fixedVertices) {
    // Key order of the map gives the local numbering; a sorted array of keys keeps that order
    // and is searched by bisection.
    std::vector<int> keys;
    keys.reserve(uv.size());
    std::vector<Vector2> uvs;
    uvs.reserve(uv.size());
    std::vector<Vector3> positions;
    positions.reserve(uv.size());
    for (const auto& [vertex, value] : uv) {
        keys.push_back(vertex);
        uvs.push_back(value);
        positions.push_back(points[vertex].position);
    }
    auto local = [&](int vertex) {
        return static_cast<int>(std::lower_bound(keys.begin(), keys.end(), vertex) - keys.begin());
    };
    std::vector<int> triangleIndices;
    triangleIndices.reserve(triangles.size() * 3);
    for (const TriangleRecord& t : triangles)
        for (int c = 0; c < 3; ++c) triangleIndices.push_back(local(t.vertices[c]));
    std::set<int> fixedLocal;
    for (int v : fixedVertices) {
        const int l = local(v);
        if (l < static_cast<int>(keys.size()) && keys[l] == v) fixedLocal.insert(l);
    }
    const int triangleCount = static_cast<int>(triangles.size());
    const int flippedBefore = countFlippedTriangles(uv, triangles);
    const bool crossedBefore = layoutBorderCrossesItself(uv, triangles);
    const int counterClockwiseBefore = countCounterClockwiseBorderLoops(uv, triangles);
    std::vector<Vector2> incoming = uvs;
    const bool result = relaxUvLayout(progress, uvs, positions, triangleIndices, triangleCount, iterationLimit, 1,
                                      fixedLocal);
    int i = 0;
    for (auto& entry : uv) entry.second = uvs[i++];

    // The random sweeps may carry a collapsed triangle through to the flipped side, where the
    // gradient passes can never bring it back (in a chart whose UV scale varies by orders of
    // magnitude this happens at the stages' coarse steps). The relaxation must not leave more flipped
    // triangles than it got: the region is repaired, or else the incoming layout is kept, scaled
    // as the relaxation scales it.
    // Nor may it fold the border over the layout (the steps keep each triangle's turn, not the
    // border's distance to the rest of the chart): a crossing border it made keeps the incoming
    // layout too, and so does a hole it turned inside out (a step can carry a small hole's
    // corners past each other whole, and the ring around the hole then wraps over itself
    // with no triangle turning and no border edge crossing another).
    bool keepIncoming = false;
    if (countFlippedTriangles(uv, triangles) > flippedBefore) {
        repairFoldOvers(uv, points, triangles);
        keepIncoming = countFlippedTriangles(uv, triangles) > flippedBefore;
    }
    if (!keepIncoming && !crossedBefore) keepIncoming = layoutBorderCrossesItself(uv, triangles);
    if (!keepIncoming && !crossedBefore && flippedBefore == 0)
        keepIncoming = countCounterClockwiseBorderLoops(uv, triangles) > std::max(counterClockwiseBefore, 1);
    if (keepIncoming) {
        relaxUvLayout(nullptr, incoming, positions, triangleIndices, triangleCount, 0, 1, fixedLocal);
        i = 0;
        for (auto& entry : uv) entry.second = incoming[i++];
    }
    return result;
}

}  // namespace uvcore
