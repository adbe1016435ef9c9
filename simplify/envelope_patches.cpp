// Flat patches of the surface grid's elements, and the test of a triangle against one.
//
// Why a triangle that passes withinPatch passes the grid. Work in the patch's map (the plane of the
// two axes other than the normal's largest). Let P be a convex piece of the tested triangle's map
// such that every border edge s of the patch whose box comes within `reach` of P's box has all of
// P within `lean` of its left side (the patch's side). No point z of P lies at a distance t from the
// patch with lean / sin(a / 2) < t <= reach, a being the least corner angle of the patch's
// triangles: z's nearest patch point w lies on a border edge through w within reach of P, and z
// lies beyond that edge's line by t (w inside the edge) or by at least t sin(a / 2) (w a corner,
// where the patch's sector holds a whole triangle corner). P being connected, its points all lie
// within lean / sin(a / 2) <= reach of the patch as soon as one lies within reach. A piece within
// reach of a corner of the patch lies within reach of it too. The pieces cover the triangle and
// hold together, and the one holding its centre, which lies in the patch, starts the chain, so the
// whole map lies within `reach` of the patch. A point p of the triangle over the map point q, whose
// nearest patch point in the map is the map of w on triangle e, then lies within
// reach + |p.axis - plane(q)| + slope reach + spread of e: its height over the plane (largest at a
// corner of the tested triangle), the plane's rise over the gap, and e's own corners' distance from
// the plane. At most the least safe distance of the patch's triangles, every voxel the grid's test
// reads near p has its corners in e's envelope.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "mathlib/union_find.h"
#include "simplify/envelope_blocks.h"

namespace simplify {

using mathlib::Vector3;

double PatchEdge::leftOf(double x, double y) const {
    const double a = dx * (y - ay), b = dy * (x - ax);
    return ((a - b) - 8.0 * DBL_EPSILON * (std::fabs(a) + std::fabs(b))) * inverseLength;
}

namespace {

bool lexicographicLess(const Vector3& a, const Vector3& b) {
    if (a.x != b.x) return a.x < b.x;
    if (a.y != b.y) return a.y < b.y;
    return a.z < b.z;
}

// Whether the piece and the edge lie more than `gap` apart along one of the axes that may part
// them: across and along the edge, and across each side of the piece.
bool fartherThan(const PatchEdge& edge, const SurfaceBlocks::MapPiece& piece, double gap) {
    const double length = std::sqrt(edge.dx * edge.dx + edge.dy * edge.dy);
    double leastAcross = DBL_MAX, leastAlong = DBL_MAX, mostAlong = -DBL_MAX;
    for (int k = 0; k < 3; ++k) {
        const double x = piece.x[k] - edge.ax, y = piece.y[k] - edge.ay;
        leastAcross = std::min(leastAcross, (edge.dy * x - edge.dx * y) / length);  // right of the line
        const double along = (edge.dx * x + edge.dy * y) / length;
        leastAlong = std::min(leastAlong, along);
        mostAlong = std::max(mostAlong, along);
    }
    if (leastAcross > gap || mostAlong < -gap || leastAlong > length + gap) return true;
    const double ends[2][2] = {{edge.ax, edge.ay}, {edge.ax + edge.dx, edge.ay + edge.dy}};
    for (int k = 0; k < 3; ++k) {
        const int i = (k + 1) % 3, j = (k + 2) % 3;
        const double sx = piece.x[i] - piece.x[k], sy = piece.y[i] - piece.y[k];
        const double side = std::sqrt(sx * sx + sy * sy);
        if (!(side > 0.0)) continue;
        // Distances beyond the side, away from the piece's third corner.
        const double toward = (sx * (piece.y[j] - piece.y[k]) - sy * (piece.x[j] - piece.x[k])) >= 0.0 ? -1.0 : 1.0;
        double least = DBL_MAX;
        for (const auto& e : ends) least = std::min(least, toward * (sx * (e[1] - piece.y[k]) - sy * (e[0] - piece.x[k])) / side);
        if (least > gap) return true;
    }
    return false;
}

}  // namespace

void SurfaceBlocks::indexPatches() {
    const size_t count = elements_.size();
    patchOf_.assign(count, -1);
    patches_.clear();
    patchEdges_.clear();
    auto corner = [this](uint32_t use, int step) -> const Vector3& {
        const Element& e = elements_[use / 3];
        const int k = int(use % 3 + uint32_t(step)) % 3;
        return k == 0 ? e.p0 : (k == 1 ? e.p1 : e.p2);
    };
    // Each element's edges, k to k + 1, sorted by their ends (lower end first): shared edges in runs.
    auto ends = [&](uint32_t use, Vector3& lo, Vector3& hi) {
        const Vector3& a = corner(use, 0);
        const Vector3& b = corner(use, 1);
        const bool forward = lexicographicLess(a, b);
        lo = forward ? a : b;
        hi = forward ? b : a;
        return forward;
    };
    std::vector<uint32_t> uses(3 * count);
    for (uint32_t i = 0; i < uses.size(); ++i) uses[i] = i;
    std::sort(uses.begin(), uses.end(), [&](uint32_t x, uint32_t y) {
        Vector3 xl, xh, yl, yh;
        ends(x, xl, xh);
        ends(y, yl, yh);
        if (xl != yl) return lexicographicLess(xl, yl);
        if (xh != yh) return lexicographicLess(xh, yh);
        return x < y;
    });
    auto sameEdge = [&](uint32_t x, uint32_t y) {
        Vector3 xl, xh, yl, yh;
        ends(x, xl, xh);
        ends(y, yl, yh);
        return xl == yl && xh == yh;
    };

    // Two elements that meet along an edge, run it in opposite directions and lie in one plane
    // join. The plane test only keeps unrelated planes apart: the patch's spread, measured below,
    // bounds what its corners stray from its plane.
    std::vector<int32_t> parent(count);
    for (size_t e = 0; e < count; ++e) parent[e] = int32_t(e);
    double magnitude = 0.0;
    for (const Element& e : elements_)
        for (const Vector3& p : {e.p0, e.p1, e.p2}) magnitude = std::max({magnitude, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
    const double planeTolerance = 1e-12 * magnitude;
    for (size_t first = 0; first < uses.size();) {
        size_t last = first + 1;
        while (last < uses.size() && sameEdge(uses[first], uses[last])) ++last;
        if (last - first == 2) {
            const uint32_t a = uses[first], b = uses[first + 1];
            Vector3 lo, hi;
            const size_t ea = a / 3, eb = b / 3;
            if (ends(a, lo, hi) != ends(b, lo, hi) && ea != eb &&
                mathlib::dot(normals_[ea], normals_[eb]) >= 1.0 - 1e-12 &&
                std::fabs(mathlib::dot(normals_[ea], corner(b, 2) - corner(a, 0))) <= planeTolerance &&
                std::fabs(mathlib::dot(normals_[eb], corner(a, 2) - corner(b, 0))) <= planeTolerance) {
                const int32_t ra = mathlib::findRoot(parent, int32_t(ea)), rb = mathlib::findRoot(parent, int32_t(eb));
                if (ra != rb) parent[size_t(std::max(ra, rb))] = std::min(ra, rb);
            }
        }
        first = last;
    }

    // A patch per root of two or more elements: its plane from its first element (the root).
    std::vector<uint32_t> members(count, 0);
    for (size_t e = 0; e < count; ++e) ++members[size_t(mathlib::findRoot(parent, int32_t(e)))];
    std::vector<double> leastAngle;
    for (size_t e = 0; e < count; ++e) {
        const int32_t root = mathlib::findRoot(parent, int32_t(e));
        if (members[size_t(root)] < 2) continue;
        if (size_t(root) == e) {
            patchOf_[e] = int32_t(patches_.size());
            FlatPatch patch;
            const Vector3& n = normals_[e];
            patch.axis = std::fabs(n.x) >= std::fabs(n.y) ? (std::fabs(n.x) >= std::fabs(n.z) ? 0 : 2)
                                                          : (std::fabs(n.y) >= std::fabs(n.z) ? 1 : 2);
            patch.orientation = n[patch.axis] > 0.0 ? 1.0 : -1.0;
            patch.n = n;
            patch.c = mathlib::dot(n, elements_[e].p0);
            const double across = std::hypot(n[(patch.axis + 1) % 3], n[(patch.axis + 2) % 3]);
            patch.slope = across / std::fabs(n[patch.axis]);
            patch.limit = DBL_MAX;
            patches_.push_back(patch);
            leastAngle.push_back(M_PI);
        } else {
            patchOf_[e] = patchOf_[size_t(root)];
        }
        FlatPatch& patch = patches_[size_t(patchOf_[e])];
        const Reaches& r = reaches_[e];
        patch.limit = std::min(patch.limit, slab_ ? std::min({r.safe, r.slabOuter, r.slabInner}) : r.safe);
        const int u = (patch.axis + 1) % 3, v = (patch.axis + 2) % 3;
        const Vector3 p[3] = {elements_[e].p0, elements_[e].p1, elements_[e].p2};
        for (int k = 0; k < 3; ++k) {
            patch.spread = std::max(patch.spread, std::fabs(p[k][patch.axis] - patch.heightAt(p[k][u], p[k][v])));
            const Vector3& q = p[(k + 1) % 3];
            const Vector3& s = p[(k + 2) % 3];
            const double e1u = q[u] - p[k][u], e1v = q[v] - p[k][v], e2u = s[u] - p[k][u], e2v = s[v] - p[k][v];
            const double turn = e1u * e2v - e1v * e2u;
            double& least = leastAngle[size_t(patchOf_[e])];
            // A triangle mirrored or flat in the map leaves the patch unused (no lean).
            least = turn * patch.orientation > 0.0 ? std::min(least, std::atan2(std::fabs(turn), e1u * e2u + e1v * e2v)) : 0.0;
        }
    }
    // A patch is used only when a piece may come some way off its border and still pass.
    std::vector<bool> usable(patches_.size());
    for (size_t i = 0; i < patches_.size(); ++i) {
        FlatPatch& patch = patches_[i];
        patch.spread *= 1.0 + 1e-9;
        patch.reach = patch.limit / 8.0;
        patch.lean = 0.5 * patch.reach * std::sin(0.5 * leastAngle[i]) * (1.0 - 1e-9);
        const double lower = patch.spread + patch.reach * (1.0 + patch.slope) + 1e-9 * magnitude;
        usable[i] = patch.limit > 0.0 && patch.lean > 0.0 && lower < 0.5 * patch.limit;
    }

    // Border edges: an edge whose uses within a patch do not run both ways has the patch on one
    // side only, on the left of its uses' direction in the map (turned where the map mirrors).
    std::vector<std::pair<int32_t, PatchEdge>> borders;
    std::vector<std::pair<int32_t, int>> tally;  // patch, directions seen (1 forward, 2 backward)
    for (size_t first = 0; first < uses.size();) {
        size_t last = first + 1;
        while (last < uses.size() && sameEdge(uses[first], uses[last])) ++last;
        tally.clear();
        for (size_t i = first; i < last; ++i) {
            const int32_t patch = patchOf_[uses[i] / 3];
            if (patch < 0) continue;
            Vector3 lo, hi;
            const int direction = ends(uses[i], lo, hi) ? 1 : 2;
            auto seen = std::find_if(tally.begin(), tally.end(), [&](const auto& t) { return t.first == patch; });
            if (seen == tally.end()) tally.emplace_back(patch, direction);
            else seen->second |= direction;
        }
        for (const auto& [patch, directions] : tally) {
            if (directions == 3) continue;
            const FlatPatch& p = patches_[size_t(patch)];
            Vector3 lo, hi;
            ends(uses[first], lo, hi);
            // Forward runs lo to hi; the patch's triangles lie left of it when the map keeps turns.
            const bool forwardLeft = (directions == 1) == (p.orientation > 0.0);
            const Vector3& a = forwardLeft ? lo : hi;
            const Vector3& b = forwardLeft ? hi : lo;
            const int u = (p.axis + 1) % 3, v = (p.axis + 2) % 3;
            PatchEdge edge;
            edge.ax = a[u], edge.ay = a[v];
            edge.dx = b[u] - a[u], edge.dy = b[v] - a[v];
            const double length = std::hypot(edge.dx, edge.dy);
            if (!(length > 0.0)) {
                usable[size_t(patch)] = false;  // an edge seen end on: no side to tell
                continue;
            }
            edge.inverseLength = (1.0 / length) * (1.0 - 4.0 * DBL_EPSILON);
            edge.lo[0] = std::min(a[u], b[u]), edge.hi[0] = std::max(a[u], b[u]);
            edge.lo[1] = std::min(a[v], b[v]), edge.hi[1] = std::max(a[v], b[v]);
            borders.emplace_back(patch, edge);
        }
        first = last;
    }
    std::stable_sort(borders.begin(), borders.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    // Keep the usable patches only, renumbered.
    std::vector<int32_t> renumber(patches_.size(), -1);
    std::vector<FlatPatch> kept;
    for (size_t i = 0; i < patches_.size(); ++i)
        if (usable[i]) {
            renumber[i] = int32_t(kept.size());
            kept.push_back(patches_[i]);
        }
    for (int32_t& p : patchOf_)
        if (p >= 0) p = renumber[size_t(p)];
    for (const auto& [patch, edge] : borders) {
        const int32_t to = renumber[size_t(patch)];
        if (to < 0) continue;
        FlatPatch& p = kept[size_t(to)];
        if (p.edgeCount == 0) p.firstEdge = uint32_t(patchEdges_.size());
        ++p.edgeCount;
        patchEdges_.push_back(edge);
    }
    patches_.swap(kept);
    if (patches_.empty()) std::vector<int32_t>().swap(patchOf_);
    indexPatchEdges();
}

void SurfaceBlocks::indexPatchEdges() {
    cellStarts_.clear();
    cellEdges_.clear();
    std::vector<std::pair<uint32_t, uint32_t>> entries;  // cell, edge
    for (FlatPatch& patch : patches_) {
        const PatchEdge* edges = patchEdges_.data() + patch.firstEdge;
        double lo[2] = {DBL_MAX, DBL_MAX}, hi[2] = {-DBL_MAX, -DBL_MAX};
        for (uint32_t i = 0; i < patch.edgeCount; ++i)
            for (int c = 0; c < 2; ++c) lo[c] = std::min(lo[c], edges[i].lo[c]), hi[c] = std::max(hi[c], edges[i].hi[c]);
        // About one cell per edge, at most 256 a side.
        const double side = std::max(hi[0] - lo[0], hi[1] - lo[1]);
        const double cellSide = std::max(side / 256.0, std::sqrt((hi[0] - lo[0]) * (hi[1] - lo[1]) / std::max(1u, patch.edgeCount)));
        patch.firstCell = uint32_t(cellStarts_.size());
        if (patch.edgeCount == 0 || !(cellSide > 0.0)) {
            patch.cells[0] = patch.cells[1] = 0;
            continue;
        }
        patch.inverseCell = 1.0 / cellSide;
        for (int c = 0; c < 2; ++c) {
            patch.corner[c] = lo[c];
            patch.cells[c] = std::min<uint32_t>(256, uint32_t((hi[c] - lo[c]) * patch.inverseCell) + 1);
        }
        entries.clear();
        for (uint32_t i = 0; i < patch.edgeCount; ++i) {
            uint32_t first[2], last[2];
            patchCells(patch, edges[i].lo, edges[i].hi, first, last);
            for (uint32_t y = first[1]; y <= last[1]; ++y)
                for (uint32_t x = first[0]; x <= last[0]; ++x) entries.emplace_back(y * patch.cells[0] + x, i);
        }
        std::sort(entries.begin(), entries.end());
        const uint32_t cellCount = patch.cells[0] * patch.cells[1];
        size_t at = 0;
        for (uint32_t cell = 0; cell < cellCount; ++cell) {
            cellStarts_.push_back(uint32_t(cellEdges_.size()));
            for (; at < entries.size() && entries[at].first == cell; ++at) cellEdges_.push_back(entries[at].second);
        }
    }
    cellStarts_.push_back(uint32_t(cellEdges_.size()));
}

void SurfaceBlocks::patchCells(const FlatPatch& patch, const double lo[2], const double hi[2], uint32_t first[2],
                               uint32_t last[2]) {
    for (int c = 0; c < 2; ++c) {
        const double a = std::floor((lo[c] - patch.corner[c]) * patch.inverseCell);
        const double b = std::floor((hi[c] - patch.corner[c]) * patch.inverseCell);
        const double top = double(patch.cells[c] - 1);
        first[c] = uint32_t(std::min(std::max(a, 0.0), top));
        last[c] = uint32_t(std::min(std::max(b, 0.0), top));
    }
}

bool SurfaceBlocks::settleOnPatch(const Vector3 corners[3]) {
    if (patches_.empty() || !indexed_) return false;
    for (int k = 0; k < 3; ++k) {
        if (!std::isfinite(corners[k].x) || !std::isfinite(corners[k].y) || !std::isfinite(corners[k].z)) return false;
        const uint32_t counts[3] = {nx_, ny_, nz_};
        for (int c = 0; c < 3; ++c) {
            const double at = (corners[k][c] - origin_[c]) / h_;
            if (!(at >= 0.0 && at <= double(counts[c]))) return false;
        }
    }
    // The patch whose triangle holds the centre in the map.
    const Vector3 centre = (corners[0] + corners[1] + corners[2]) / 3.0;
    size_t count = 0;
    const int32_t* members = queryCell(centre, count);
    for (size_t i = 0; i < count; ++i) {
        const int32_t p = patchOf_[size_t(members[i])];
        if (p < 0) continue;
        const FlatPatch& patch = patches_[size_t(p)];
        const Element& e = elements_[size_t(members[i])];
        const int u = (patch.axis + 1) % 3, v = (patch.axis + 2) % 3;
        const Vector3 q[3] = {e.p0, e.p1, e.p2};
        const double cu = centre[u], cv = centre[v], lean = patch.lean;
        if (cu < std::min({q[0][u], q[1][u], q[2][u]}) - lean || cu > std::max({q[0][u], q[1][u], q[2][u]}) + lean ||
            cv < std::min({q[0][v], q[1][v], q[2][v]}) - lean || cv > std::max({q[0][v], q[1][v], q[2][v]}) + lean)
            continue;
        bool inside = true;
        for (int k = 0; k < 3 && inside; ++k) {
            // The triangle's sides, run with the triangle on their left in the map.
            const Vector3& a = patch.orientation > 0.0 ? q[k] : q[(k + 1) % 3];
            const Vector3& b = patch.orientation > 0.0 ? q[(k + 1) % 3] : q[k];
            PatchEdge side;
            side.ax = a[u], side.ay = a[v], side.dx = b[u] - a[u], side.dy = b[v] - a[v];
            const double length = std::sqrt(side.dx * side.dx + side.dy * side.dy);
            side.inverseLength = 1.0 / length;
            inside = length > 0.0 && side.leftOf(cu, cv) >= -lean;
        }
        if (inside) return withinPatch(patch, corners);
    }
    return false;
}

bool SurfaceBlocks::withinPatch(const FlatPatch& patch, const Vector3 corners[3]) {
    const int u = (patch.axis + 1) % 3, v = (patch.axis + 2) % 3;
    double height = 0.0, magnitude = 0.0;
    for (int k = 0; k < 3; ++k) {
        const Vector3& p = corners[k];
        height = std::max(height, std::fabs(p[patch.axis] - patch.heightAt(p[u], p[v])));
        magnitude = std::max({magnitude, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z), std::fabs(patch.c)});
    }
    if (!(height + patch.spread + patch.reach * (1.0 + patch.slope) + 1e-9 * magnitude <= patch.limit)) return false;

    const PatchEdge* edges = patchEdges_.data() + patch.firstEdge;
    const double reach = patch.reach, reach2 = reach * reach * (1.0 - 1e-9);
    const double apart = reach * (1.0 + 1e-6) + 1e-12 * magnitude;  // farther than reach, with rounding
    mapPieces_.clear();
    mapPieces_.push_back({{corners[0][u], corners[1][u], corners[2][u]}, {corners[0][v], corners[1][v], corners[2][v]}, 0});
    int budget = kPatchPieces;
    while (!mapPieces_.empty()) {
        const MapPiece piece = mapPieces_.back();
        mapPieces_.pop_back();
        const double lo[2] = {std::min({piece.x[0], piece.x[1], piece.x[2]}) - reach,
                              std::min({piece.y[0], piece.y[1], piece.y[2]}) - reach};
        const double hi[2] = {std::max({piece.x[0], piece.x[1], piece.x[2]}) + reach,
                              std::max({piece.y[0], piece.y[1], piece.y[2]}) + reach};
        // The edges of the cells the piece's box meets (cells at the rim hold every edge beyond
        // them), or all of them when that is fewer.
        uint32_t first[2] = {0, 0}, last[2] = {0, 0};
        const uint32_t* list = nullptr;
        size_t listCount = patch.edgeCount;
        if (patch.cells[0] > 0) {
            patchCells(patch, lo, hi, first, last);
            const uint32_t* starts = cellStarts_.data() + patch.firstCell;
            size_t inCells = 0;
            for (uint32_t y = first[1]; y <= last[1]; ++y)
                inCells += starts[y * patch.cells[0] + last[0] + 1] - starts[y * patch.cells[0] + first[0]];
            if (inCells < patch.edgeCount) {
                list = cellEdges_.data();
                listCount = inCells;
            }
        }
        bool holds = true;
        uint32_t row = first[1];
        size_t at = 0, rowEnd = 0;
        if (list != nullptr) {
            const uint32_t* starts = cellStarts_.data() + patch.firstCell;
            at = starts[row * patch.cells[0] + first[0]];
            rowEnd = starts[row * patch.cells[0] + last[0] + 1];
        }
        for (size_t n = 0; n < listCount && holds; ++n) {
            uint32_t index = uint32_t(n);
            if (list != nullptr) {
                while (at == rowEnd) {
                    const uint32_t* starts = cellStarts_.data() + patch.firstCell;
                    ++row;
                    at = starts[row * patch.cells[0] + first[0]];
                    rowEnd = starts[row * patch.cells[0] + last[0] + 1];
                }
                index = list[at++];
            }
            const PatchEdge& edge = edges[index];
            if (edge.hi[0] < lo[0] || edge.lo[0] > hi[0] || edge.hi[1] < lo[1] || edge.lo[1] > hi[1]) continue;
            for (int k = 0; k < 3 && holds; ++k) holds = edge.leftOf(piece.x[k], piece.y[k]) >= -patch.lean;
            if (holds || fartherThan(edge, piece, apart)) {
                holds = true;
                continue;
            }
            // Beyond this edge's line, but maybe within reach of one of its ends, a patch corner.
            for (int end = 0; end < 2 && !holds; ++end) {
                const double ex = edge.ax + (end ? edge.dx : 0.0), ey = edge.ay + (end ? edge.dy : 0.0);
                holds = true;
                for (int k = 0; k < 3 && holds; ++k) {
                    const double gx = piece.x[k] - ex, gy = piece.y[k] - ey;
                    holds = gx * gx + gy * gy <= reach2;
                }
            }
            if (holds) break;  // the whole piece lies within reach of that corner
        }
        if (holds) continue;
        if (piece.depth >= kPatchDepth || (budget -= 4) < 0) return false;
        const double mx[3] = {(piece.x[0] + piece.x[1]) * 0.5, (piece.x[1] + piece.x[2]) * 0.5, (piece.x[2] + piece.x[0]) * 0.5};
        const double my[3] = {(piece.y[0] + piece.y[1]) * 0.5, (piece.y[1] + piece.y[2]) * 0.5, (piece.y[2] + piece.y[0]) * 0.5};
        const int depth = piece.depth + 1;
        mapPieces_.push_back({{piece.x[0], mx[0], mx[2]}, {piece.y[0], my[0], my[2]}, depth});
        mapPieces_.push_back({{mx[0], piece.x[1], mx[1]}, {my[0], piece.y[1], my[1]}, depth});
        mapPieces_.push_back({{mx[2], mx[1], piece.x[2]}, {my[2], my[1], piece.y[2]}, depth});
        mapPieces_.push_back({{mx[0], mx[1], mx[2]}, {my[0], my[1], my[2]}, depth});
    }
    return true;
}

}  // namespace simplify
