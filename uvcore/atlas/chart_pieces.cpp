// Pieces of a chart left by erasing its zero-area triangles, and the joining of their layouts.
#include "uvcore/atlas/chart_pieces.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <deque>
#include <numeric>
#include <unordered_map>

#include "mathlib/geometry.h"
#include "mathlib/union_find.h"
#include "uvcore/mesh/triangle_list.h"

namespace atlas {

using uvcore::TriangleRecord;
using uvcore::VertexUvMap;
using Complex = std::complex<double>;

namespace {

// Splits a chart's triangles into pieces that share no vertex, and joins the pieces' separate
// layouts back into one UV map. UVs are handled as complex numbers, so a turn is a multiplication
// by a unit factor alpha and a shift is an added beta. Each piece's layout is first scaled to its
// 3D area. Pieces are then placed breadth first from the largest: each one is fitted rigidly so
// that the collinear relations of the erased triangles hold, or set beside the already placed box
// when no fit exists. The `placed` flags, the box of placed UVs and the output map are shared by
// the placing steps.
Complex toComplex(const mathlib::Vector2& p) { return Complex(p.x, p.y); }
mathlib::Vector2 toVector(const Complex& z) { return mathlib::Vector2(z.real(), z.imag()); }

// Scales the layout about the origin so that its UV area equals the 3D area of its triangles.
void scaleToSurfaceArea(VertexUvMap& uv, const std::vector<TriangleRecord>& triangles,
                        const std::vector<uvcore::PointRecord>& points) {
    // Dividing these gives the factor: with area3d 4 and areaUv 1, f is 2, and scaling every UV by
    // 2 multiplies the UV area by 4.
    double area3d = 0.0, areaUv = 0.0;
    for (const TriangleRecord& t : triangles) {
        area3d += mathlib::triangleArea(nullptr, points[t.vertices[0]].position, points[t.vertices[1]].position,
                                        points[t.vertices[2]].position);
        areaUv += std::fabs(uvcore::computeTriangleUvArea(uv, t));
    }
    const double f = std::sqrt(area3d / areaUv);
    // A zero UV area makes f infinite and a NaN area makes it NaN; in either case the layout is
    // left unscaled.
    if (!(f > 0.0) || !std::isfinite(f)) return;
    for (auto& entry : uv) entry.second *= f;
}

// One erased triangle as a collinear relation F(v) = (1 - s) F(a) + s F(b) between the final
// UVs F of its corners, v being the corner opposite the longest edge (the one in the middle).
struct Relation {
    int v, a, b;
    double s;
};

Relation relationOf(const TriangleRecord& t, const std::vector<uvcore::PointRecord>& points) {
    // For a collinear triangle, the corner opposite the longest edge lies between the other two;
    // the edge opposite corner c joins corners c+1 and c+2.
    int middle = 0;
    double longest = -1.0;
    for (int c = 0; c < 3; ++c) {
        const double d = mathlib::lengthSquared(points[t.vertices[(c + 2) % 3]].position -
                                                points[t.vertices[(c + 1) % 3]].position);
        if (d > longest) {
            longest = d;
            middle = c;
        }
    }
    Relation r{t.vertices[middle], t.vertices[(middle + 1) % 3], t.vertices[(middle + 2) % 3], 0.5};
    const mathlib::Vector3 ab = points[r.b].position - points[r.a].position;
    const double len2 = mathlib::lengthSquared(ab);
    // s is v's projection onto the line a to b: with a at 0, b at 4 and v at 1 along the line, s
    // is 0.25.
    if (len2 > 0.0) r.s = mathlib::dot(points[r.v].position - points[r.a].position, ab) / len2;
    // When a and b coincide, len2 is 0 and s stays 0.5; a non-finite quotient also falls back to
    // 0.5.
    if (!std::isfinite(r.s)) r.s = 0.5;
    return r;
}

// The turn and shift (alpha with |alpha| = 1, beta) that best meet the equations
// alpha x_k + beta w_k = y_k in the least-squares sense. False when they do not fix a shift.
bool fitRigid(const std::vector<Complex>& x, const std::vector<double>& w, const std::vector<Complex>& y,
              Complex& alpha, Complex& beta) {
    // These sums are the normal equations of min sum |alpha x_k + beta w_k - y_k|^2. Their
    // determinant xx*ww - |xw|^2 is never negative, by Cauchy-Schwarz.
    double xx = 0.0, ww = 0.0;
    Complex xw = 0.0, xy = 0.0, wy = 0.0;
    for (size_t k = 0; k < x.size(); ++k) {
        xx += std::norm(x[k]);
        xw += std::conj(x[k]) * w[k];
        ww += w[k] * w[k];
        xy += std::conj(x[k]) * y[k];
        wy += w[k] * y[k];
    }
    // When every w_k is zero (or the list is empty), no equation depends on beta.
    if (!(ww > 0.0)) return false;
    alpha = 1.0;
    const double det = xx * ww - std::norm(xw);
    // The threshold is relative to xx*ww. When the system is near-singular or the free factor is
    // zero, alpha stays 1 and the piece is not turned.
    if (det > 1e-12 * xx * ww) {
        const Complex free = (xy * ww - xw * wy) / det;  // the best similarity's factor
        if (std::abs(free) > 0.0 && std::isfinite(std::abs(free))) alpha = free / std::abs(free);
    }
    Complex sum = 0.0;
    // With alpha fixed to unit length, the best beta is sum w_k (y_k - alpha x_k) / sum w_k^2.
    for (size_t k = 0; k < x.size(); ++k) sum += w[k] * (y[k] - alpha * x[k]);
    beta = sum / ww;
    return std::isfinite(beta.real()) && std::isfinite(beta.imag());
}

}  // namespace

std::vector<std::vector<TriangleRecord>> splitIntoPieces(const std::vector<TriangleRecord>& triangles) {
    std::vector<int> vertices;
    vertices.reserve(triangles.size() * 3);
    // Vertex ids are compacted to their rank among the distinct sorted ids, so the union-find
    // array needs only one slot per used vertex.
    for (const TriangleRecord& t : triangles) vertices.insert(vertices.end(), t.vertices, t.vertices + 3);
    std::sort(vertices.begin(), vertices.end());
    vertices.erase(std::unique(vertices.begin(), vertices.end()), vertices.end());
    auto compact = [&](int v) { return int(std::lower_bound(vertices.begin(), vertices.end(), v) - vertices.begin()); };

    std::vector<int> parent(vertices.size());
    std::iota(parent.begin(), parent.end(), 0);
    // Each triangle's corners are united under the root of its first corner.
    for (const TriangleRecord& t : triangles) {
        const int r0 = mathlib::findRoot(parent, compact(t.vertices[0]));
        for (int c = 1; c < 3; ++c) {
            const int r = mathlib::findRoot(parent, compact(t.vertices[c]));
            if (r != r0) parent[size_t(r)] = r0;
        }
    }
    std::vector<std::vector<TriangleRecord>> pieces;
    std::unordered_map<int, size_t> pieceOfRoot;
    for (const TriangleRecord& t : triangles) {
        const int root = mathlib::findRoot(parent, compact(t.vertices[0]));
        // try_emplace keeps the first index it sees for a root, so pieces are numbered in the
        // order of their first triangle.
        const auto inserted = pieceOfRoot.try_emplace(root, pieces.size());
        if (inserted.second) pieces.emplace_back();
        pieces[inserted.first->second].push_back(t);
    }
    return pieces;
}

void joinPieceLayouts(VertexUvMap& uv, std::vector<VertexUvMap>& pieceUvs,
                      const std::vector<std::vector<TriangleRecord>>& pieces,
                      const std::vector<TriangleRecord>& erased, const std::vector<uvcore::PointRecord>& points) {
    const size_t count = pieces.size();
    if (count == 0) return;
    std::unordered_map<int, int> pieceOf;
    std::vector<double> area3d(count, 0.0);
    for (size_t p = 0; p < count; ++p) {
        scaleToSurfaceArea(pieceUvs[p], pieces[p], points);
        for (const TriangleRecord& t : pieces[p]) {
            // The pieces share no vertex, so each vertex maps to exactly one piece.
            for (int v : t.vertices) pieceOf[v] = int(p);
            area3d[p] += mathlib::triangleArea(nullptr, points[t.vertices[0]].position,
                                               points[t.vertices[1]].position, points[t.vertices[2]].position);
        }
    }
    auto pieceOfVertex = [&](int v) {
        const auto it = pieceOf.find(v);
        return it == pieceOf.end() ? -1 : it->second;
    };

    // The relations of the erased triangles that touch each piece.
    std::vector<Relation> relations;
    std::vector<std::vector<int>> relationsOf(count);
    for (const TriangleRecord& t : erased) {
        const Relation r = relationOf(t, points);
        const int pieces3[3] = {pieceOfVertex(r.v), pieceOfVertex(r.a), pieceOfVertex(r.b)};
        for (int c = 0; c < 3; ++c) {
            const int p = pieces3[c];
            // A relation is listed once per distinct piece among its corners. For corner pieces
            // {2, 2, 5}, it is listed once under 2 and once under 5.
            if (p < 0 || (c > 0 && p == pieces3[0]) || (c == 2 && p == pieces3[1])) continue;
            relationsOf[size_t(p)].push_back(int(relations.size()));
        }
        relations.push_back(r);
    }

    std::vector<char> placed(count, 0);
    double low[2] = {0.0, 0.0}, high[2] = {0.0, 0.0};  // box of what is placed
    bool anyPlaced = false;
    // Writes F = alpha q + beta for each of the piece's vertices and grows the box. The first
    // vertex ever placed sets the box rather than widening it from {0, 0}.
    auto place = [&](size_t p, Complex alpha, Complex beta) {
        for (const auto& [vertex, q] : pieceUvs[p]) {
            const mathlib::Vector2 f = toVector(alpha * toComplex(q) + beta);
            uv[vertex] = f;
            const double c[2] = {f.x, f.y};
            for (int k = 0; k < 2; ++k) {
                low[k] = anyPlaced ? std::min(low[k], c[k]) : c[k];
                high[k] = anyPlaced ? std::max(high[k], c[k]) : c[k];
            }
            anyPlaced = true;
        }
        placed[p] = 1;
    };
    // Beside what is placed, with a gap of a tenth of the larger height.
    auto placeBeside = [&](size_t p) {
        // An empty piece has no box, so it is only marked placed.
        if (pieceUvs[p].empty()) {
            placed[p] = 1;
            return;
        }
        double pLow[2] = {HUGE_VAL, HUGE_VAL}, pHigh[2] = {-HUGE_VAL, -HUGE_VAL};
        for (const auto& entry : pieceUvs[p]) {
            pLow[0] = std::min(pLow[0], entry.second.x);
            pLow[1] = std::min(pLow[1], entry.second.y);
            pHigh[0] = std::max(pHigh[0], entry.second.x);
            pHigh[1] = std::max(pHigh[1], entry.second.y);
        }
        if (!anyPlaced) {
            place(p, 1.0, 0.0);
            return;
        }
        const double gap = 0.1 * std::max(high[1] - low[1], pHigh[1] - pLow[1]);
        // The piece's left edge goes a gap to the right of the placed box and their bottoms align.
        // For a box x<=3, y in 0..2 and a piece x in 1..2, y in -1..0: gap 0.2, beta (2.2, 1).
        place(p, 1.0, Complex(high[0] + gap - pLow[0], low[1] - pLow[1]));
    };

    // Breadth first from the largest piece; each piece is fitted to all pieces placed before it.
    std::vector<Complex> x, y;
    std::vector<double> w;
    std::deque<size_t> queue;
    // On equal areas, max_element returns the first piece, so ties go to the lowest index.
    size_t next = size_t(std::max_element(area3d.begin(), area3d.end()) - area3d.begin());
    for (;;) {
        if (queue.empty()) {
            if (placed[next]) {
                // When the queue empties, the next unplaced piece starts a new group beside the
                // rest. The loop ends when none is left.
                next = size_t(std::find(placed.begin(), placed.end(), 0) - placed.begin());
                if (next == count) break;
            }
            placeBeside(next);
            queue.push_back(next);
        }
        const size_t from = queue.front();
        queue.pop_front();
        for (int index : relationsOf[from]) {
            const Relation& r = relations[size_t(index)];
            for (int v : {r.v, r.a, r.b}) {
                const int p = pieceOfVertex(v);
                if (p < 0 || placed[size_t(p)]) continue;
                // Fit piece p to every placed piece its relations reach.
                x.clear();
                y.clear();
                w.clear();
                for (int k : relationsOf[size_t(p)]) {
                    const Relation& e = relations[size_t(k)];
                    const int corners[3] = {e.v, e.a, e.b};
                    // The relation F(v) - (1-s)F(a) - sF(b) = 0 has weights that sum to zero.
                    // Corners in p contribute weight*(alpha q + beta), so their q goes to x and
                    // their weight to w; placed corners move to y with the sign flipped. With v in
                    // p, a and b placed, and s 0.25: x = q_v, w = 1, y = 0.75F(a) + 0.25F(b).
                    const double weights[3] = {1.0, -(1.0 - e.s), -e.s};
                    Complex xk = 0.0, yk = 0.0;
                    double wk = 0.0;
                    bool usable = true, touchesPlaced = false;
                    for (int c = 0; c < 3; ++c) {
                        const int q = pieceOfVertex(corners[c]);
                        if (q == p) {
                            xk += weights[c] * toComplex(pieceUvs[size_t(p)].at(corners[c]));
                            wk += weights[c];
                        } else if (q >= 0 && placed[size_t(q)]) {
                            yk -= weights[c] * toComplex(uv.at(corners[c]));
                            touchesPlaced = true;
                        } else {
                            // A corner in another unplaced piece, or in no piece, has no UV yet,
                            // so the relation cannot be used.
                            usable = false;
                        }
                    }
                    // A relation whose corners are all in p has nothing to fit against, so it is
                    // skipped.
                    if (!usable || !touchesPlaced) continue;
                    x.push_back(xk);
                    w.push_back(wk);
                    y.push_back(yk);
                }
                Complex alpha, beta;
                // When there are no usable relations, or all their w_k are zero, the fit fails and
                // p is set beside the placed pieces instead.
                if (fitRigid(x, w, y, alpha, beta)) {
                    place(size_t(p), alpha, beta);
                } else {
                    placeBeside(size_t(p));
                }
                // place or placeBeside has marked p placed, so each piece enters the queue exactly
                // once.
                queue.push_back(size_t(p));
            }
        }
    }
}

}  // namespace atlas
