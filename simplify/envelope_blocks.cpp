#include "simplify/envelope_blocks.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

namespace simplify {

using mathlib::Vector3;

double squaredDistanceToTriangle(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c) {
    // The nearest point by the regions of the triangle's corners, edges and face.
    const Vector3 ab = b - a, ac = c - a, ap = p - a;
    const double d1 = mathlib::dot(ab, ap), d2 = mathlib::dot(ac, ap);
    if (d1 <= 0.0 && d2 <= 0.0) return mathlib::lengthSquared(ap);
    const Vector3 bp = p - b;
    const double d3 = mathlib::dot(ab, bp), d4 = mathlib::dot(ac, bp);
    if (d3 >= 0.0 && d4 <= d3) return mathlib::lengthSquared(bp);
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0 && d1 >= 0.0 && d3 <= 0.0) {
        const double v = d1 / (d1 - d3);
        return mathlib::lengthSquared(ap - ab * v);
    }
    const Vector3 cp = p - c;
    const double d5 = mathlib::dot(ab, cp), d6 = mathlib::dot(ac, cp);
    if (d6 >= 0.0 && d5 <= d6) return mathlib::lengthSquared(cp);
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0 && d2 >= 0.0 && d6 <= 0.0) {
        const double w = d2 / (d2 - d6);
        return mathlib::lengthSquared(ap - ac * w);
    }
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0.0 && (d4 - d3) >= 0.0 && (d5 - d6) >= 0.0) {
        const double w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        return mathlib::lengthSquared(bp - (c - b) * w);
    }
    const double denominator = 1.0 / (va + vb + vc);
    const double v = vb * denominator, w = vc * denominator;
    return mathlib::lengthSquared(ap - ab * v - ac * w);
}

void KeyedRuns::fill(std::vector<std::pair<uint64_t, int32_t>>& entries) {
    std::sort(entries.begin(), entries.end());
    keys.clear();
    starts.clear();
    members.resize(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        members[i] = entries[i].second;
        if (i == 0 || entries[i].first != entries[i - 1].first) {
            keys.push_back(entries[i].first);
            starts.push_back(uint32_t(i));
        }
    }
    starts.push_back(uint32_t(entries.size()));
}

const int32_t* KeyedRuns::find(uint64_t key, size_t& count) const {
    count = 0;
    const auto at = std::lower_bound(keys.begin(), keys.end(), key);
    if (at == keys.end() || *at != key) return nullptr;
    const size_t k = size_t(at - keys.begin());
    count = starts[k + 1] - starts[k];
    return members.data() + starts[k];
}

SurfaceBlocks::SurfaceBlocks(std::vector<Element> elements, const mathlib::Vector3& origin, double h, double outer,
                             double inner, FullCubes* cubes, FullTiles* tiles)
    : elements_(std::move(elements)),
      origin_(origin),
      h_(h),
      outer_(outer),
      inner_(inner),
      d_(std::max(outer, inner)),
      cubes_(cubes),
      tiles_(tiles) {}

uint64_t SurfaceBlocks::groupEntries(const std::vector<GridPointBox>& boxes, uint32_t shift) {
    const uint32_t toGroup = shift + kGroupShift;
    uint64_t entries = 0;
    for (const GridPointBox& box : boxes) {
        if (!box.holdsCell()) continue;
        uint64_t groups = 1;
        for (int c = 0; c < 3; ++c)
            groups *= (uint64_t(box.last[c] - 1) >> toGroup) - (uint64_t(box.first[c]) >> toGroup) + 1;
        entries += groups;
    }
    return entries;
}

void SurfaceBlocks::index(const PermissionGrid& grid) {
    shift_ = grid.shift;
    groupsX_ = ((uint64_t(grid.nbx) - 1) >> kGroupShift) + 1;
    groupsY_ = ((uint64_t(grid.nby) - 1) >> kGroupShift) + 1;
    // Each element in every group of blocks that its cells reach, sorted by group.
    std::vector<std::pair<uint64_t, int32_t>> entries;
    const uint32_t toGroup = shift_ + kGroupShift;
    for (size_t e = 0; e < elements_.size(); ++e) {
        const GridPointBox& box = elements_[e].box;
        uint64_t lo[3], hi[3];
        for (int c = 0; c < 3; ++c) {
            lo[c] = uint64_t(box.first[c]) >> toGroup;
            hi[c] = uint64_t(box.last[c] - 1) >> toGroup;  // the last cell
        }
        for (uint64_t gz = lo[2]; gz <= hi[2]; ++gz)
            for (uint64_t gy = lo[1]; gy <= hi[1]; ++gy)
                for (uint64_t gx = lo[0]; gx <= hi[0]; ++gx) entries.emplace_back(groupKey(gx, gy, gz), int32_t(e));
    }
    groups_.fill(entries);
    block_.assign(grid.blockBytes, 0);
    indexed_ = true;
}

void SurfaceBlocks::indexQueries(const PermissionGrid& grid) {
    nx_ = grid.nx, ny_ = grid.ny, nz_ = grid.nz;
    // Query cells about as large as the elements' boxes: a point meets a few elements.
    std::vector<int32_t> sizes;
    for (const Element& e : elements_) {
        const int32_t size = std::max({e.box.count[0], e.box.count[1], e.box.count[2]});
        sizes.push_back(size);
    }
    int32_t typical = 1;
    if (!sizes.empty()) {
        std::nth_element(sizes.begin(), sizes.begin() + sizes.size() / 2, sizes.end());
        typical = sizes[sizes.size() / 2];
    }
    std::vector<double> areas;
    for (const Element& e : elements_) areas.push_back(mathlib::length(mathlib::cross(e.p1 - e.p0, e.p2 - e.p0)));
    if (!areas.empty()) {
        std::nth_element(areas.begin(), areas.begin() + areas.size() / 2, areas.end());
        typicalArea_ = areas[areas.size() / 2];
    }
    queryShift_ = 0;
    while (queryShift_ < 30 && (int64_t(1) << queryShift_) < typical) ++queryShift_;
    queryX_ = (uint64_t(nx_) >> queryShift_) + 1;
    queryY_ = (uint64_t(ny_) >> queryShift_) + 1;
    queryZ_ = (uint64_t(nz_) >> queryShift_) + 1;
    std::vector<std::pair<uint64_t, int32_t>> entries;
    normals_.resize(elements_.size());
    for (size_t i = 0; i < elements_.size(); ++i) {
        const Element& e = elements_[i];
        normals_[i] = mathlib::normalize(mathlib::cross(e.p1 - e.p0, e.p2 - e.p0));
        const Vector3 centre = (e.p0 + e.p1 + e.p2) / 3.0;
        balls_.push_back({centre, std::sqrt(std::max({mathlib::lengthSquared(e.p0 - centre),
                                                      mathlib::lengthSquared(e.p1 - centre),
                                                      mathlib::lengthSquared(e.p2 - centre)})) *
                                      (1.0 + 1e-9)});
        uint64_t lo[3], hi[3];
        for (int c = 0; c < 3; ++c) {
            lo[c] = uint64_t(e.box.first[c]) >> queryShift_;
            hi[c] = uint64_t(e.box.last[c]) >> queryShift_;
        }
        for (uint64_t z = lo[2]; z <= hi[2]; ++z)
            for (uint64_t y = lo[1]; y <= hi[1]; ++y)
                for (uint64_t x = lo[0]; x <= hi[0]; ++x) entries.emplace_back(x + queryX_ * (y + queryY_ * z), int32_t(i));
    }
    queries_.fill(entries);

    // The largest magnitude of the grid's coordinates: the elements' margins for rounding.
    double magnitude = 0.0;
    const uint32_t counts[3] = {nx_, ny_, nz_};
    for (int c = 0; c < 3; ++c)
        magnitude = std::max({magnitude, std::fabs(origin_[c]), std::fabs(origin_[c] + double(counts[c]) * h_)});
    // The voxels a test reads come within a millionth of a voxel of the triangle; every point of
    // such a voxel lies within its diagonal of the triangle.
    const double voxelReach = std::sqrt(3.0) * (h_ + 2e-6 * h_);
    slab_ = outer_ != inner_;
    reaches_.resize(elements_.size());
    for (size_t i = 0; i < elements_.size(); ++i) {
        const Element& e = elements_[i];
        const double margin = elementMargin(e.box, origin_, h_, magnitude, e.p0, e.p1, e.p2, outer_, inner_);
        Reaches& r = reaches_[i];
        r.reach = d_ + margin;
        r.safe = d_ - voxelReach - margin;
        r.slabOuter = outer_ - voxelReach - margin;
        r.slabInner = inner_ - voxelReach - margin;
    }
}

const int32_t* SurfaceBlocks::queryCell(const Vector3& p, size_t& count) const {
    count = 0;
    uint64_t cell[3];
    const uint32_t counts[3] = {nx_, ny_, nz_};
    for (int c = 0; c < 3; ++c) {
        const double at = std::floor((p[c] - origin_[c]) / h_);
        if (!(at >= 0.0 && at <= double(counts[c]))) return nullptr;
        cell[c] = uint64_t(at) >> queryShift_;
    }
    return queries_.find(cell[0] + queryX_ * (cell[1] + queryY_ * cell[2]), count);
}

// Flattened: the distance to the triangle inlined, on the path of every point the settle tests.
[[gnu::flatten]] bool SurfaceBlocks::beyondReach(const Vector3& p) const {
    // An element's box holds every point within reach of it, and the box lies in the point's cell.
    size_t count = 0;
    const int32_t* members = queryCell(p, count);
    for (size_t i = 0; i < count; ++i) {
        const Element& e = elements_[size_t(members[i])];
        const Bounds& ball = balls_[size_t(members[i])];
        const double reach = reaches_[size_t(members[i])].reach;
        const double outside = ball.radius + reach;
        if (mathlib::lengthSquared(p - ball.centre) > outside * outside * (1.0 + 1e-9)) continue;
        // Beyond reach of the element's plane is beyond reach of the element. The millionth of room
        // is far above the rounding of either distance: elements are well shaped (thin ones become
        // border segments) and the reach is never below a thousandth of the element's size, so the
        // answer is the one the triangle distance gives.
        const double above = mathlib::dot(normals_[size_t(members[i])], p - e.p0);
        if (above * above > reach * reach * (1.0 + 1e-6)) continue;
        if (!(squaredDistanceToTriangle(p, e.p0, e.p1, e.p2) >= reach * reach)) return false;
    }
    return true;
}

// Flattened: the distances to the triangle inlined, as they are on the hot path of every piece.
[[gnu::flatten]] bool SurfaceBlocks::withinElement(const Vector3 q[3], size_t index) const {
    const Element& e = elements_[index];
    // Outside the ball about the element's corners grown by the safe distance: far from it.
    const Reaches& r = reaches_[index];
    if (!(r.safe > 0.0)) return false;
    const Bounds& ball = balls_[index];
    const double outside = ball.radius + r.safe;
    if (mathlib::lengthSquared(q[0] - ball.centre) > outside * outside) return false;
    const double safe2 = r.safe * r.safe;
    // A point is at least as far from the triangle as from its plane: most pieces that fail lie
    // off the element's plane (a neighbour's piece), and three plane distances, with the slabs,
    // rule them out before the dearer distances to the triangle. The millionth of room is far
    // above the rounding of either distance unless the safe distance is tiny beside the element;
    // a piece ruled out there by rounding is only left to the grid, which answers the same.
    const Vector3& n = normals_[index];
    for (int k = 0; k < 3; ++k) {
        const double above = mathlib::dot(n, q[k] - e.p0);
        if (above * above > safe2 * (1.0 + 1e-6)) return false;
        if (slab_ && !(above <= r.slabOuter && -above <= r.slabInner)) return false;
    }
    for (int k = 0; k < 3; ++k)
        if (!(squaredDistanceToTriangle(q[k], e.p0, e.p1, e.p2) <= safe2)) return false;
    return true;
}

bool SurfaceBlocks::withinOne(const Vector3 q[3], int32_t& hint) const {
    // The element that held the piece's parent, or a neighbour of it, most often holds the piece.
    if (hint >= 0 && withinElement(q, size_t(hint))) return true;
    const Vector3 centre = (q[0] + q[1] + q[2]) / 3.0;
    size_t count = 0;
    const int32_t* members = queryCell(centre, count);
    for (size_t i = 0; i < count; ++i) {
        if (members[i] == hint || !withinElement(q, size_t(members[i]))) continue;
        hint = members[i];
        return true;
    }
    return false;
}

// Sutherland-Hodgman; a polygon over its corner room only leaves the piece to the grid.
bool SurfaceBlocks::clipPolygon(const Polygon& in, const Vector3& n, double c, Polygon& out) {
    out.count = 0;
    for (int i = 0; i < in.count; ++i) {
        const Vector3& a = in.at[i];
        const Vector3& b = in.at[(i + 1) % in.count];
        const double fa = mathlib::dot(n, a) - c, fb = mathlib::dot(n, b) - c;
        if (fa <= 0.0) {
            if (out.count == SurfaceBlocks::Polygon::kMost) return false;
            out.at[out.count++] = a;
        }
        if ((fa <= 0.0) != (fb <= 0.0)) {
            if (out.count == SurfaceBlocks::Polygon::kMost) return false;
            out.at[out.count++] = a + (b - a) * (fa / (fa - fb));
        }
    }
    return true;
}

bool elementRegion(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& n, double safe, bool slab,
                   double slabOuter, double slabInner, double slack, HalfSpace planes[8]) {
    // Points between the planes at heights `up` and -`down` whose distance beside the element in
    // its plane is at most `across` lie within sqrt(0.7^2 + 0.7^2) safe < safe of it.
    double up = 0.7 * safe, down = up;
    if (slab) {
        up = std::min(up, slabOuter);
        down = std::min(down, slabInner);
    }
    const Vector3 corners[3] = {p0, p1, p2};
    Vector3 out[3];  // outward normals of the edges k, k + 1 in the plane
    for (int k = 0; k < 3; ++k) out[k] = mathlib::normalize(mathlib::cross(corners[(k + 1) % 3] - corners[k], n));
    // The grown triangle is cut square to each corner's bisector at `beside`; its farthest points
    // then lie beside / cos(turn / 4) from the triangle, turn being the angle between the outward
    // normals at the corner (below 180 degrees).
    Vector3 bisector[3];
    double stretch = 1.0;
    for (int k = 0; k < 3; ++k) {
        const Vector3& a = out[(k + 2) % 3];
        const Vector3& b = out[k];
        bisector[k] = mathlib::normalize(a + b);
        const double cosHalf = std::sqrt(std::max(0.0, 0.5 * (1.0 + mathlib::dot(a, b))));
        stretch = std::max(stretch, 1.0 / std::sqrt(0.5 * (1.0 + cosHalf)));
    }
    const double beside = 0.7 * safe / stretch;
    planes[0] = {n, mathlib::dot(n, p0) + up - slack};
    planes[1] = {-n, -mathlib::dot(n, p0) + down - slack};
    for (int k = 0; k < 3; ++k) {
        planes[2 + k] = {out[k], mathlib::dot(out[k], corners[k]) + beside - slack};
        planes[5 + k] = {bisector[k], mathlib::dot(bisector[k], corners[k]) + beside - slack};
    }
    return safe > 0.0 && up + down > 0.0;
}

const SurfaceBlocks::Polytope& SurfaceBlocks::polytopeOf(size_t element) {
    if (polytopeSlot_.size() != elements_.size()) polytopeSlot_.assign(elements_.size(), -1);
    if (polytopeSlot_[element] >= 0) return polytopes_[size_t(polytopeSlot_[element])];
    if (polytopes_.size() == kMostPolytopes) {
        for (const Polytope& kept : polytopes_) polytopeSlot_[size_t(kept.element)] = -1;
        polytopes_.clear();
    }
    polytopeSlot_[element] = int32_t(polytopes_.size());
    polytopes_.emplace_back();
    Polytope& polytope = polytopes_.back();
    polytope.element = int32_t(element);
    const Element& e = elements_[element];
    const Reaches& r = reaches_[element];
    // Room for the rounding of the clipping, taken off each plane.
    double magnitude = d_;
    for (const Vector3& p : {e.p0, e.p1, e.p2}) magnitude += std::fabs(p.x) + std::fabs(p.y) + std::fabs(p.z);
    polytope.usable = elementRegion(e.p0, e.p1, e.p2, normals_[element], r.safe, slab_, r.slabOuter, r.slabInner,
                                    1e-9 * magnitude, polytope.planes);
    return polytope;
}

bool SurfaceBlocks::withinUnion(const Vector3 q[3]) {
    static constexpr size_t kMostElements = 48, kMostFragments = 64;
    static constexpr int kMostWork = 4096;  // fragment-plane tests before the piece is split instead
    // While the union fails again and again (pieces far from the surface, or too large), it is
    // tried only now and then: splitting the piece costs less. The answers do not depend on it.
    if (unionMisses_ >= 8 && (++unionSkips_ & 15) != 0) return false;
    if (settleWork_ <= 0) return false;
    int work = std::min(kMostWork, settleWork_);
    const bool covered = coveredByUnion(q, kMostElements, kMostFragments, work);
    settleWork_ -= std::min(kMostWork, settleWork_) - std::max(work, 0);
    if (!covered) {
        unionMisses_ = std::min(unionMisses_ + 1, 8);
        return false;
    }
    unionMisses_ = 0;
    return true;
}

bool SurfaceBlocks::coveredByUnion(const Vector3 q[3], size_t mostElements, size_t mostFragments, int& mostWork) {
    const Vector3 centre = (q[0] + q[1] + q[2]) / 3.0;
    const double radius = std::sqrt(std::max({mathlib::lengthSquared(q[0] - centre), mathlib::lengthSquared(q[1] - centre),
                                              mathlib::lengthSquared(q[2] - centre)}));
    // The elements of the query cells that the piece's box meets, nearest first.
    uint64_t lo[3], hi[3];
    const uint32_t counts[3] = {nx_, ny_, nz_};
    for (int c = 0; c < 3; ++c) {
        const double a = std::floor((std::min({q[0][c], q[1][c], q[2][c]}) - origin_[c]) / h_);
        const double b = std::floor((std::max({q[0][c], q[1][c], q[2][c]}) - origin_[c]) / h_);
        if (!(a >= 0.0 && b <= double(counts[c]))) return false;
        lo[c] = uint64_t(a) >> queryShift_;
        hi[c] = uint64_t(b) >> queryShift_;
        if (hi[c] - lo[c] > 2) return false;
    }
    if (seen_.size() != elements_.size()) seen_.assign(elements_.size(), 0);
    if (++unionTest_ == 0) {
        std::fill(seen_.begin(), seen_.end(), 0u);
        unionTest_ = 1;
    }
    near_.clear();
    for (uint64_t z = lo[2]; z <= hi[2]; ++z)
        for (uint64_t y = lo[1]; y <= hi[1]; ++y)
            for (uint64_t x = lo[0]; x <= hi[0]; ++x) {
                size_t count = 0;
                const int32_t* members = queries_.find(x + queryX_ * (y + queryY_ * z), count);
                for (size_t i = 0; i < count; ++i) {
                    const size_t e = size_t(members[i]);
                    if (seen_[e] == unionTest_) continue;
                    seen_[e] = unionTest_;
                    const Reaches& r = reaches_[e];
                    if (!(r.safe > 0.0)) continue;
                    const double distance2 = mathlib::lengthSquared(balls_[e].centre - centre);
                    const double meets = balls_[e].radius + r.safe + radius;
                    if (distance2 > meets * meets) continue;
                    if (near_.size() == mostElements) return false;
                    near_.push_back({distance2, int32_t(e)});
                }
            }
    if (near_.size() < 2) return false;  // one element alone was tried already
    std::sort(near_.begin(), near_.end());

    fragments_.resize(1);
    fragments_[0].count = 3;
    for (int k = 0; k < 3; ++k) fragments_[0].at[k] = q[k];
    Polygon outside, inside, rest;
    for (const Near& candidate : near_) {
        const Polytope& polytope = polytopeOf(size_t(candidate.element));
        if (!polytope.usable) continue;
        const Plane* planes = polytope.planes;
        nextFragments_.clear();
        for (const Polygon& fragment : fragments_) {
            if ((mostWork -= 8) < 0) return false;
            // A fragment wholly beyond one plane stays whole; one inside them all goes.
            bool beyond = false, within = true;
            bool crosses[8];
            for (int j = 0; j < 8 && !beyond; ++j) {
                const Plane& plane = planes[j];
                int in = 0;
                for (int i = 0; i < fragment.count; ++i) in += mathlib::dot(plane.n, fragment.at[i]) <= plane.c;
                beyond = in == 0;
                crosses[j] = in < fragment.count;
                within = within && !crosses[j];
            }
            if (beyond) {
                if (nextFragments_.size() == mostFragments) return false;
                nextFragments_.push_back(fragment);
                continue;
            }
            if (within) continue;
            // The fragment less the polytope: for each plane, the part beyond it that is inside
            // the planes before it.
            inside = fragment;
            for (int j = 0; j < 8; ++j) {
                if (!crosses[j]) continue;  // wholly inside this plane: nothing beyond it
                const Plane& plane = planes[j];
                if (!clipPolygon(inside, -plane.n, -plane.c, outside)) return false;
                if (outside.count > 0) {
                    if (nextFragments_.size() == mostFragments) return false;
                    nextFragments_.push_back(outside);
                }
                if (!clipPolygon(inside, plane.n, plane.c, rest)) return false;
                inside = rest;
                if (inside.count == 0) break;
            }
        }
        fragments_.swap(nextFragments_);
        if (fragments_.empty()) return true;
    }
    return false;
}

bool SurfaceBlocks::isBuiltAround(const PermissionGrid& grid, const Vector3 corners[3]) const {
    const Vector3 points[4] = {corners[0], corners[1], corners[2], (corners[0] + corners[1] + corners[2]) / 3.0};
    for (const Vector3& p : points) {
        uint32_t b[3];
        const uint32_t counts[3] = {grid.nx, grid.ny, grid.nz};
        bool inside = true;
        for (int c = 0; c < 3 && inside; ++c) {
            const double at = std::floor((p[c] - origin_[c]) / h_);
            inside = at >= 0.0 && at < double(counts[c]);
            if (inside) b[c] = uint32_t(at) >> shift_;
        }
        if (inside && !grid.isBlockBuilt(b[0], b[1], b[2])) return false;
    }
    return true;
}

int SurfaceBlocks::settle(const Vector3 corners[3], std::vector<Triangle>& open) {
    open.clear();
    if (!indexed_ || queries_.keys.empty()) return -1;
    for (int k = 0; k < 3; ++k)
        if (!std::isfinite(corners[k].x) || !std::isfinite(corners[k].y) || !std::isfinite(corners[k].z)) return -1;
    // A point beyond reach: the corners, the middles of the sides and points between.
    static const double kSamples[][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}, {1, 1, 0}, {0, 1, 1},
                                         {1, 0, 1}, {4, 1, 1}, {1, 4, 1}, {1, 1, 4}};
    for (const auto& w : kSamples) {
        const Vector3 p = (corners[0] * w[0] + corners[1] * w[1] + corners[2] * w[2]) / (w[0] + w[1] + w[2]);
        if (beyondReach(p)) return 0;
    }
    // Pieces of the triangle, each within the safe distance of one element or of several together.
    // A triangle over many elements would need more pieces than the grid costs.
    const double area = mathlib::length(mathlib::cross(corners[1] - corners[0], corners[2] - corners[0]));
    if (area > kLargestArea * typicalArea_) {
        open.assign(1, Triangle{{corners[0], corners[1], corners[2]}});
        return -1;
    }
    pieces_.clear();
    pieces_.push_back({{corners[0], corners[1], corners[2]}, 0, -1});
    settleWork_ = kSettleWork;
    // Pieces of a few voxels are left to the grid.
    const double smallest2 = 16.0 * h_ * h_;
    // A triangle over a few elements is proved against their union too, piece by piece, and may
    // take many pieces, even while most are left open (cut short, it leaves blocks to build, which
    // costs far more); a larger one takes few, fewer still while most are left open.
    const bool useUnion = area <= kUnionArea * typicalArea_;
    int budget = useUnion ? kUnionPieceBudget : (openStreak_ > 4 ? kPieceBudget / 16 : kPieceBudget);
    while (!pieces_.empty()) {
        if (--budget < 0) {  // left to the grid whole
            open.assign(1, Triangle{{corners[0], corners[1], corners[2]}});
            openStreak_ = std::min(openStreak_ + 1, 8);
            return -1;
        }
        Piece piece = pieces_.back();
        pieces_.pop_back();
        if (withinOne(piece.q, piece.hint)) continue;
        if (piece.depth > 0 && beyondReach((piece.q[0] + piece.q[1] + piece.q[2]) / 3.0)) return 0;
        if (useUnion && withinUnion(piece.q)) continue;
        const double size2 = std::max({mathlib::lengthSquared(piece.q[1] - piece.q[0]),
                                       mathlib::lengthSquared(piece.q[2] - piece.q[1]),
                                       mathlib::lengthSquared(piece.q[0] - piece.q[2])});
        if (piece.depth >= kPieceDepth || size2 < smallest2) {
            open.push_back({piece.q[0], piece.q[1], piece.q[2]});
            continue;
        }
        const Vector3 m01 = (piece.q[0] + piece.q[1]) * 0.5, m12 = (piece.q[1] + piece.q[2]) * 0.5,
                      m20 = (piece.q[2] + piece.q[0]) * 0.5;
        const int depth = piece.depth + 1;
        pieces_.push_back({{piece.q[0], m01, m20}, depth, piece.hint});
        pieces_.push_back({{m01, piece.q[1], m12}, depth, piece.hint});
        pieces_.push_back({{m20, m12, piece.q[2]}, depth, piece.hint});
        pieces_.push_back({{m01, m12, m20}, depth, piece.hint});
    }
    openStreak_ = open.empty() ? std::max(openStreak_ - 1, -8) : std::min(openStreak_ + 1, 8);
    return open.empty() ? 1 : -1;
}

const int32_t* SurfaceBlocks::groupOf(uint32_t bx, uint32_t by, uint32_t bz, size_t& count) const {
    return groups_.find(groupKey(bx >> kGroupShift, by >> kGroupShift, bz >> kGroupShift), count);
}

bool SurfaceBlocks::isBeyondBlock(size_t element, const int32_t first[3], int32_t side) const {
    // The block's cells have their corners at grid points first .. first + side on each axis.
    Vector3 centre, half;
    for (int c = 0; c < 3; ++c) {
        half[c] = 0.5 * double(side) * h_;
        centre[c] = origin_[c] + (double(first[c]) + 0.5 * double(side)) * h_;
    }
    const Element& e = elements_[element];
    // A point farther than the reach from the element is marked by none of its scans (the reach
    // holds the marking's rounding); a voxel more is spare room, as this test in double rounds by
    // far less.
    const double reach = reaches_[element].reach + h_;
    // A point is at least as far from the triangle as from its plane, and as from each edge's line
    // on its outer side.
    auto beyond = [&](const Vector3& q, const Vector3& p, bool bothSides) {
        const double at = mathlib::dot(q, centre - p);
        const double spread = std::fabs(q.x) * half.x + std::fabs(q.y) * half.y + std::fabs(q.z) * half.z;
        return at + spread < -reach || (bothSides && at - spread > reach);
    };
    const Vector3& n = normals_[element];
    if (beyond(n, e.p0, true)) return true;
    const Vector3* corners[3] = {&e.p0, &e.p1, &e.p2};
    for (int k = 0; k < 3; ++k) {
        const Vector3& a = *corners[k];
        const Vector3 inward = mathlib::normalize(mathlib::cross(n, *corners[(k + 1) % 3] - a));
        if (beyond(inward, a, false)) return true;
    }
    return false;
}

void SurfaceBlocks::buildBlock(PermissionGrid& grid, uint32_t bx, uint32_t by, uint32_t bz) {
    std::fill(block_.begin(), block_.end(), uint8_t(0));
    const int32_t first[3] = {int32_t(bx << shift_), int32_t(by << shift_), int32_t(bz << shift_)};
    const int32_t side = int32_t(1) << shift_;
    size_t count = 0;
    const int32_t* members = groupOf(bx, by, bz, count);
    for (size_t i = 0; i < count; ++i) {
        const Element& element = elements_[size_t(members[i])];
        const GridPointBox& box = element.box;
        // The element's cells run from box.first to box.last - 1 on each axis.
        bool reaches = true;
        for (int c = 0; c < 3 && reaches; ++c) reaches = box.first[c] < first[c] + side && box.last[c] > first[c];
        if (!reaches || isBeyondBlock(size_t(members[i]), first, side)) continue;
        markTriangleCellsInBlock(block_.data(), first, shift_, box, origin_, h_, element.p0, element.p1, element.p2,
                                 outer_, inner_, d_, scratch_);
    }

    ++built_;
    const uint32_t entry = grid.storeBlock(bx, by, bz, block_.data());
    if (entry == 0) return;
    const size_t stored = size_t(entry - 1) / grid.blockBytes;
    if (cubes_ != nullptr && cubes_->level != 0) {
        cubes_->addBlock(grid, stored);
        if (tiles_ != nullptr && tiles_->level != 0) tiles_->addBlock(*cubes_, stored);
    }
}

void SurfaceBlocks::forget(PermissionGrid& grid) {
    grid.forgetBlocks();
    if (cubes_ != nullptr) std::vector<uint8_t>().swap(cubes_->bits);
    if (tiles_ != nullptr)
        for (auto& b : tiles_->bits) std::vector<uint8_t>().swap(b);
    std::vector<int32_t>().swap(polytopeSlot_);
    std::vector<Polytope>().swap(polytopes_);
    built_ = 0;
}

double elementMargin(const GridPointBox& box, const Vector3& origin, double h, double magnitude, const Vector3& p0,
                     const Vector3& p1, const Vector3& p2, double outer, double inner) {
    // The marking runs in single precision on grid point coordinates formed by adding h once per
    // step across a box: a marked point may lie off its grid point by the rounding of up to a
    // box's steps, and its tests round too. A step's rounding is at most 2^-24 of the largest
    // magnitude; a point is a row and a column of steps from its box's first point. Each element
    // keeps twice that, and room for the rounding of the tests, as its margin.
    const double d = std::max(outer, inner);
    const double unit = (magnitude + d) * std::ldexp(1.0, -24);
    const int32_t size = std::max({box.count[0], box.count[1], box.count[2]});
    // The columns' ranges are stepped sums of the planes' crossings, which round by their own
    // magnitude: a steep plane's crossings reach the grid's magnitude plus the box's extents
    // across the scan axis (and the sums' own stray, at most the bound itself).
    const double steps = 2.0 * double(size + 16);
    const ColumnRanges columns = columnRangesOf(box, origin, h, p0, p1, p2, outer, inner);
    const double rangeUnit =
        std::max(magnitude + d, columns.magnitude * (1.0 + steps * std::ldexp(1.0, -24))) * std::ldexp(1.0, -24);
    const double bound = (steps + 64.0) * unit + steps * rangeUnit + 1e-6 * d;
    // The bound grows with the box's side where the points stray far less: it passes the whole
    // envelope on a large box (a cube's face at 0.05 % of its size: 2.5 d) and takes about a
    // tenth of d from the boxes of a couple of hundred points of a fine envelope. Take the
    // points' own stray, and the bound for the columns' ranges only where they are stepped.
    double drift = 0.0;
    for (int c = 0; c < 3; ++c) drift += steppedCoordinateDrift(box, origin, h, c);
    const double ranges = columns.steady ? 0.0 : steps * rangeUnit;
    return std::min(bound, 2.0 * drift + ranges + (2.0 * 16.0 + 64.0) * unit + 1e-6 * d);
}

}  // namespace simplify
