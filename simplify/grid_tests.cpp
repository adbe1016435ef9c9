#include "simplify/grid_tests.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>

namespace simplify {

using mathlib::Vector3;

namespace {

int64_t voxelCount(const PermissionGrid& grid, int axis) {
    return axis == 0 ? int64_t(grid.nx) : (axis == 1 ? int64_t(grid.ny) : int64_t(grid.nz));
}

// The voxel at coordinates c (x first); false outside the grid.
bool isVoxelPermitted(const PermissionGrid& grid, const int64_t c[3]) { return grid.isPermitted(c[2], c[1], c[0]); }

// The voxel holding point p; false outside the grid (also for NaN or far-off coordinates).
bool isPointPermitted(double h, const PermissionGrid& grid, const Vector3& origin, const Vector3& p) {
    int64_t c[3];
    for (int axis = 0; axis < 3; ++axis) {
        const double index = std::floor((p[axis] - origin[axis]) / h);
        if (!(index >= 0.0 && index < double(voxelCount(grid, axis)))) return false;
        c[axis] = int64_t(index);
    }
    return isVoxelPermitted(grid, c);
}

// The least and largest height N = at0 + atS s + atT t of a plane over the rectangle [s0, s1] x [t0, t1].
void planeRange(double at0, double atS, double atT, double s0, double s1, double t0, double t1, double& low,
                double& high) {
    low = at0 + std::min(s0 * atS, s1 * atS) + std::min(t0 * atT, t1 * atT);
    high = at0 + std::max(s0 * atS, s1 * atS) + std::max(t0 * atT, t1 * atT);
}

// A triangle clipped axis by axis to closed slabs. Each of the four sides clipped away at most
// doubles the corners (a convex polygon gains one), so 48 always suffice. Plain arrays, left
// uninitialised: a test clips once per column.
struct ClippedPolygon {
    static constexpr int kCapacity = 48;
    double corners[kCapacity][3];
    int count = 0;

    void setTriangle(const Vector3& a, const Vector3& b, const Vector3& c) {
        a.toDoubles(corners[0]);
        b.toDoubles(corners[1]);
        c.toDoubles(corners[2]);
        count = 3;
    }

    void copyFrom(const ClippedPolygon& other) {
        count = other.count;
        std::copy(&other.corners[0][0], &other.corners[0][0] + 3 * other.count, &corners[0][0]);
    }

    // Keeps the part with lo <= coordinate <= hi along the axis.
    void clip(int axis, double lo, double hi) {
        clipSide(axis, lo, 1.0);
        clipSide(axis, hi, -1.0);
    }

    // The extent along `axis` of `from` clipped to [lo, hi] along clipAxis (kept here); false when
    // nothing is left.
    bool clippedRange(const ClippedPolygon& from, int clipAxis, double lo, double hi, int axis, double& low,
                      double& high) {
        copyFrom(from);
        clip(clipAxis, lo, hi);
        return range(axis, low, high);
    }

    // The polygon's extent along an axis; false when it is empty.
    bool range(int axis, double& lo, double& hi) const {
        if (count == 0) return false;
        lo = hi = corners[0][axis];
        for (int k = 1; k < count; ++k) lo = std::min(lo, corners[k][axis]), hi = std::max(hi, corners[k][axis]);
        return true;
    }

 private:
    // Keeps the corners with sign * (coordinate - bound) >= 0 and the crossings between.
    void clipSide(int axis, double bound, double sign) {
        double kept[kCapacity][3];
        int keptCount = 0;
        for (int k = 0; k < count; ++k) {
            const double* p = corners[k];
            const double* q = corners[k + 1 == count ? 0 : k + 1];
            const double dp = sign * (p[axis] - bound), dq = sign * (q[axis] - bound);
            if (dp >= 0.0) {
                std::copy(p, p + 3, kept[keptCount++]);
            }
            if ((dp >= 0.0) != (dq >= 0.0)) {
                const double t = dp / (dp - dq);
                double* crossing = kept[keptCount++];
                for (int c = 0; c < 3; ++c) crossing[c] = p[c] + (q[c] - p[c]) * t;
                crossing[axis] = bound;
            }
        }
        std::copy(&kept[0][0], &kept[0][0] + 3 * keptCount, &corners[0][0]);
        count = keptCount;
    }
};

}  // namespace

bool isSegmentPermitted(double h, const PermissionGrid& grid, const Vector3& origin, const Vector3& a_,
                        const Vector3& b_) {
    Vector3 a = a_, b = b_;
    Vector3 d = b - a;
    const double segmentLength = mathlib::length(d);
    if (std::isnan(segmentLength)) return false;
    if (segmentLength < 1e-6) return isPointPermitted(h, grid, origin, a);
    int m = 0;
    if (std::fabs(d.x) < std::fabs(d.y)) m = 1;
    if (std::fabs(d[m]) < std::fabs(d.z)) m = 2;
    const int p = (m + 1) % 3, q = (m + 2) % 3;
    if (b[m] < a[m]) {
        std::swap(a, b);
        d = -d;
    }
    const double startM = std::floor((a[m] - origin[m]) / h);
    const double startP = std::floor((a[p] - origin[p]) / h);
    const double startQ = std::floor((a[q] - origin[q]) / h);
    const double endM = std::ceil((b[m] - origin[m]) / h);
    const int64_t countM = voxelCount(grid, m), countP = voxelCount(grid, p), countQ = voxelCount(grid, q);
    if (!(startM >= 0.0 && endM <= double(countM) && startP >= 0.0 && startP < double(countP) && startQ >= 0.0 &&
          startQ < double(countQ)))
        return false;
    const int64_t first = int64_t(startM), end = int64_t(endM);

    // Progress of the walk through the current voxel along p and q, towards the boundary it heads for.
    const double fm = std::fmod(a[m] - origin[m], h) / h;
    const double fp = std::fmod(a[p] - origin[p], h) / h;
    const double fq = std::fmod(a[q] - origin[q], h) / h;
    const double slopeP = std::fabs(d[p] / d[m]), slopeQ = std::fabs(d[q] / d[m]);
    const int signP = d[p] > 0.0 ? 1 : (d[p] < 0.0 ? -1 : 0);
    const int signQ = d[q] > 0.0 ? 1 : (d[q] < 0.0 ? -1 : 0);
    double gp = signP < 0 ? 1.0 - fp : fp;
    double gq = signQ < 0 ? 1.0 - fq : fq;
    const double lastLength = (b[m] - (origin[m] + double(end - 1) * h)) / h;

    int64_t v = int64_t(startP), w = int64_t(startQ);
    for (int64_t u = first; u < end; ++u) {
        if (!grid.isPermittedRotated(m, u, v, w)) return false;
        const double t0 = u == first ? fm : 0.0;
        const double t1 = u == end - 1 ? lastLength : 1.0;
        const double dp = (t1 - t0) * slopeP, dq = (t1 - t0) * slopeQ;
        const double gpBefore = gp, gqBefore = gq;
        int64_t v2 = v, w2 = w;
        gp += dp;
        if (gp >= 1.0) {
            v2 = v + signP;
            gp -= 1.0;
        }
        gq += dq;
        if (gq >= 1.0) {
            w2 = w + signQ;
            gq -= 1.0;
        }
        if (v2 < 0 || v2 >= countP || w2 < 0 || w2 >= countQ) return false;
        if (v2 != v && w2 != w) {
            // Both boundaries are crossed in this column: the voxel entered between them too.
            const bool qFirst = (1.0 - gqBefore) / dq <= (1.0 - gpBefore) / dp;
            if (qFirst ? !grid.isPermittedRotated(m, u, v, w2) : !grid.isPermittedRotated(m, u, v2, w)) return false;
        }
        if ((v2 != v || w2 != w) && !grid.isPermittedRotated(m, u, v2, w2)) return false;
        v = v2;
        w = w2;
    }
    return true;
}

bool isTrianglePermitted(double h, const PermissionGrid& grid, const Vector3& origin, const Vector3 corners[3]) {
    const Vector3& A = corners[0];
    const Vector3& B = corners[1];
    const Vector3& C = corners[2];
    if (!isSegmentPermitted(h, grid, origin, A, B) || !isSegmentPermitted(h, grid, origin, B, C) ||
        !isSegmentPermitted(h, grid, origin, C, A))
        return false;
    // The edges lie in the grid; now every voxel that the triangle's surface passes. Columns run
    // along the axis N nearest to the normal; slabs across the axis S, cells within a slab along T.
    const Vector3 n = mathlib::cross(B - A, C - A);
    int N = 2;
    if (std::fabs(n.y) > std::fabs(n.z)) N = 1;
    if (std::fabs(n.x) > std::fabs(n[N])) N = 0;
    const int S = (N + 2) % 3, T = (N + 1) % 3;
    // Cells that the triangle covers across the whole slab take the height range of its plane over
    // the cell; the cells at its rim (and all of a triangle too thin for a plane) are clipped.
    const double longest =
        std::max({mathlib::lengthSquared(B - A), mathlib::lengthSquared(C - B), mathlib::lengthSquared(A - C)});
    const bool hasPlane = mathlib::length(n) >= 1e-6 * longest;
    const double heightAtS = hasPlane ? -n[S] / n[N] : 0.0, heightAtT = hasPlane ? -n[T] / n[N] : 0.0;
    const double heightAt0 = hasPlane ? mathlib::dot(n, A) / n[N] : 0.0;  // N = heightAt0 + S heightAtS + T heightAtT
    auto voxelRange = [&](double low, double high, int axis, int64_t& first, int64_t& last) {
        first = int64_t(std::floor((low - origin[axis]) / h));
        last = std::max(first, int64_t(std::ceil((high - origin[axis]) / h)) - 1);
    };

    const double lowS = std::min({A[S], B[S], C[S]}), highS = std::max({A[S], B[S], C[S]});
    int64_t iFirst, iLast;
    voxelRange(lowS, highS, S, iFirst, iLast);
    ClippedPolygon slab, cell, section;
    // The triangle's extent along T where it crosses the plane S = s; false when it does not.
    auto sectionAt = [&](double s, double& lo, double& hi) {
        section.setTriangle(A, B, C);
        section.clip(S, s, s);
        return section.range(T, lo, hi);
    };
    double sectionLo[2] = {0.0, 0.0}, sectionHi[2] = {0.0, 0.0};
    bool sectionFound[2];
    sectionFound[1] = hasPlane && sectionAt(origin[S] + double(iFirst) * h, sectionLo[1], sectionHi[1]);
    int64_t voxel[3];
    for (int64_t i = iFirst; i <= iLast; ++i) {
        const double s0 = origin[S] + double(i) * h, s1 = s0 + h;
        sectionFound[0] = sectionFound[1], sectionLo[0] = sectionLo[1], sectionHi[0] = sectionHi[1];
        sectionFound[1] = hasPlane && sectionAt(s1, sectionLo[1], sectionHi[1]);
        slab.setTriangle(A, B, C);
        slab.clip(S, s0, s1);
        double lowT, highT;
        if (!slab.range(T, lowT, highT)) continue;
        int64_t jFirst, jLast;
        voxelRange(lowT, highT, T, jFirst, jLast);
        // Cells [t, t + h] inside both sections lie inside the triangle across the slab.
        int64_t coveredFirst = 1, coveredEnd = 0;
        if (sectionFound[0] && sectionFound[1]) {
            coveredFirst = int64_t(std::ceil((std::max(sectionLo[0], sectionLo[1]) - origin[T]) / h));
            coveredEnd = int64_t(std::floor((std::min(sectionHi[0], sectionHi[1]) - origin[T]) / h));
        }
        voxel[S] = i;
        for (int64_t j = jFirst; j <= jLast; ++j) {
            const double t0 = origin[T] + double(j) * h, t1 = t0 + h;
            double lowN, highN;
            if (j >= coveredFirst && j < coveredEnd) {
                planeRange(heightAt0, heightAtS, heightAtT, s0, s1, t0, t1, lowN, highN);
            } else if (!cell.clippedRange(slab, T, t0, t1, N, lowN, highN)) {
                continue;
            }
            int64_t kFirst, kLast;
            voxelRange(lowN, highN, N, kFirst, kLast);
            voxel[T] = j;
            for (int64_t k = kFirst; k <= kLast; ++k) {
                voxel[N] = k;
                if (!isVoxelPermitted(grid, voxel)) return false;
            }
        }
    }
    return true;
}

namespace {

// Whether a triangle and axis-aligned cubes overlap, by separating axes: the three box axes, the
// triangle's normal and the nine crosses of its edges with the box axes. The triangle's
// projections on the axes are kept, so a cube costs ten dot products.
class TriangleCubeOverlap {
 public:
    TriangleCubeOverlap(const Vector3& A, const Vector3& B, const Vector3& C) {
        const Vector3 p[3] = {A, B, C};
        for (int c = 0; c < 3; ++c) {
            low_[c] = std::min({A[c], B[c], C[c]});
            high_[c] = std::max({A[c], B[c], C[c]});
        }
        const Vector3 edges[3] = {B - A, C - B, A - C};
        axes_[0] = mathlib::cross(edges[0], edges[1]);
        int k = 1;
        for (const Vector3& e : edges)
            for (int c = 0; c < 3; ++c) {
                Vector3 unit(0.0);
                unit[c] = 1.0;
                axes_[k++] = mathlib::cross(e, unit);
            }
        for (k = 0; k < kAxes; ++k) {
            const Vector3& a = axes_[k];
            const double q0 = mathlib::dot(a, p[0]), q1 = mathlib::dot(a, p[1]), q2 = mathlib::dot(a, p[2]);
            min_[k] = std::min({q0, q1, q2});
            max_[k] = std::max({q0, q1, q2});
            spread_[k] = std::fabs(a.x) + std::fabs(a.y) + std::fabs(a.z);
        }
    }

    // Whether the cube of half size r about `centre` meets the triangle.
    bool overlaps(const double centre[3], double r) const {
        for (int c = 0; c < 3; ++c)
            if (low_[c] > centre[c] + r || high_[c] < centre[c] - r) return false;
        for (int k = 0; k < kAxes; ++k) {
            const Vector3& a = axes_[k];
            const double q = a.x * centre[0] + a.y * centre[1] + a.z * centre[2];
            const double reach = r * spread_[k];
            if (min_[k] - q > reach || q - max_[k] > reach) return false;
        }
        return true;
    }

 private:
    static constexpr int kAxes = 10;
    double low_[3], high_[3];
    Vector3 axes_[kAxes];
    double min_[kAxes], max_[kAxes], spread_[kAxes];
};

// The axis nearest to the normal n (ties to the later axis).
int normalAxis(const Vector3& n) {
    int N = 2;
    if (std::fabs(n.y) > std::fabs(n.z)) N = 1;
    if (std::fabs(n.x) > std::fabs(n[N])) N = 0;
    return N;
}

// Calls visit(x, y, z, sure) for every cell of size H (HN along the axis N) (cell (x, y, z) covers origin + [x H, (x+1) H)
// and so on) that the triangle may come within eps of, slab by slab across the axis S, cells along
// T, and the cells along N (the axis nearest the normal) between the least and largest height of
// the triangle's plane over each. `sure`: the triangle covers the cell's column, so it does come
// within eps of the cell; at its rim the caller tests the overlap. Stops, returning false, when
// visit does.
template <typename Visit>
bool forEachTouchedCell(const Vector3& A, const Vector3& B, const Vector3& C, const Vector3& origin, double H,
                        double HN, double eps, Visit visit) {
    const Vector3 n = mathlib::cross(B - A, C - A);
    const int N = normalAxis(n);
    const int S = (N + 2) % 3, T = (N + 1) % 3;
    const double longest =
        std::max({mathlib::lengthSquared(B - A), mathlib::lengthSquared(C - B), mathlib::lengthSquared(A - C)});
    // Three coinciding corners have no plane either: they are clipped like any thin triangle.
    const bool hasPlane = longest > 0.0 && mathlib::length(n) >= 1e-6 * longest;
    const double heightAtS = hasPlane ? -n[S] / n[N] : 0.0, heightAtT = hasPlane ? -n[T] / n[N] : 0.0;
    const double heightAt0 = hasPlane ? mathlib::dot(n, A) / n[N] : 0.0;
    auto cellRange = [&](double low, double high, int axis, int64_t& first, int64_t& last) {
        const double size = axis == N ? HN : H;
        first = int64_t(std::floor((low - eps - origin[axis]) / size));
        last = int64_t(std::floor((high + eps - origin[axis]) / size));
    };
    int64_t iFirst, iLast;
    cellRange(std::min({A[S], B[S], C[S]}), std::max({A[S], B[S], C[S]}), S, iFirst, iLast);
    ClippedPolygon slab, cell, section;
    auto sectionAt = [&](double s, double& lo, double& hi) {
        section.setTriangle(A, B, C);
        section.clip(S, s, s);
        return section.range(T, lo, hi);
    };
    int64_t at[3];
    for (int64_t i = iFirst; i <= iLast; ++i) {
        const double s0 = origin[S] + double(i) * H - eps, s1 = origin[S] + double(i + 1) * H + eps;
        slab.setTriangle(A, B, C);
        slab.clip(S, s0, s1);
        double lowT, highT;
        if (!slab.range(T, lowT, highT)) continue;
        int64_t jFirst, jLast;
        cellRange(lowT, highT, T, jFirst, jLast);
        // Cells whose widened rectangle lies inside both widened sections lie inside the triangle.
        int64_t coveredFirst = 1, coveredEnd = 0;
        double lo0, hi0, lo1, hi1;
        if (hasPlane && sectionAt(s0, lo0, hi0) && sectionAt(s1, lo1, hi1)) {
            coveredFirst = int64_t(std::ceil((std::max(lo0, lo1) + eps - origin[T]) / H));
            coveredEnd = int64_t(std::floor((std::min(hi0, hi1) - eps - origin[T]) / H));
        }
        at[S] = i;
        for (int64_t j = jFirst; j <= jLast; ++j) {
            const double t0 = origin[T] + double(j) * H - eps, t1 = origin[T] + double(j + 1) * H + eps;
            double lowN, highN;
            const bool covered = j >= coveredFirst && j < coveredEnd;
            if (hasPlane) {
                // The plane over the column's widened rectangle: exactly the triangle's heights
                // where it covers the rectangle, more than them at its rim.
                planeRange(heightAt0, heightAtS, heightAtT, s0, s1, t0, t1, lowN, highN);
            } else if (!cell.clippedRange(slab, T, t0, t1, N, lowN, highN)) {
                continue;
            }
            int64_t kFirst, kLast;
            cellRange(lowN, highN, N, kFirst, kLast);
            at[T] = j;
            for (int64_t k = kFirst; k <= kLast; ++k) {
                at[N] = k;
                if (!visit(at[0], at[1], at[2], covered)) return false;
            }
        }
    }
    return true;
}

// The voxels of cube (x, y, z) of the given level that the triangle meets must all be permitted;
// the cube itself is known to meet it and not to be full.
// Whether the eight voxels from (x, y, z) (all even) to (x + 1, y + 1, z + 1) are all permitted.
// They lie in one block (a block is at least two voxels a side), and each pair along x in one byte.
bool isPairCubeFull(const PermissionGrid& grid, int64_t x, int64_t y, int64_t z) {
    if (x < 0 || y < 0 || z < 0 || x + 1 >= int64_t(grid.nx) || y + 1 >= int64_t(grid.ny) || z + 1 >= int64_t(grid.nz))
        return false;
    const uint32_t ux = uint32_t(x), uy = uint32_t(y), uz = uint32_t(z);
    const uint32_t entry = grid.blockEntry(ux >> grid.shift, uy >> grid.shift, uz >> grid.shift);
    if (entry == 0) return false;
    const uint8_t* block = grid.bits.data() + (entry - 1);
    for (uint32_t dz = 0; dz < 2; ++dz)
        for (uint32_t dy = 0; dy < 2; ++dy) {
            const uint32_t bit = (((uz + dz) & grid.mask) << grid.doubleShift) + (((uy + dy) & grid.mask) << grid.shift) +
                                 (ux & grid.mask);
            if (((block[bit >> 3] >> (bit & 7)) & 3u) != 3u) return false;
        }
    return true;
}

bool isCubePermitted(const PermissionGrid& grid, const TriangleCubeOverlap& overlap, const Vector3& origin, double h,
                     double eps, uint32_t level, int64_t x, int64_t y, int64_t z) {
    if (level == 0) return grid.isPermitted(z, y, x);
    // A cube of two voxels a side whose eight voxels are all permitted passes whatever part of it
    // the triangle meets: four byte reads instead of eight overlap tests.
    if (level == 1 && isPairCubeFull(grid, 2 * x, 2 * y, 2 * z)) return true;
    const uint32_t childLevel = level - 1;
    const double size = std::ldexp(h, int(childLevel));
    for (int child = 0; child < 8; ++child) {
        const int64_t cx = 2 * x + (child & 1), cy = 2 * y + ((child >> 1) & 1), cz = 2 * z + (child >> 2);
        const double centre[3] = {origin.x + (double(cx) + 0.5) * size, origin.y + (double(cy) + 0.5) * size,
                                  origin.z + (double(cz) + 0.5) * size};
        if (!overlap.overlaps(centre, 0.5 * size + eps)) continue;
        if (!isCubePermitted(grid, overlap, origin, h, eps, childLevel, cx, cy, cz)) return false;
    }
    return true;
}

}  // namespace

bool FullCubes::start(const PermissionGrid& grid, uint32_t cubeLevel) {
    level = 0;
    bits.clear();
    if (cubeLevel == 0 || cubeLevel > grid.shift || grid.blockBytes == 0) return false;
    cubeShift = grid.shift - cubeLevel;
    bytesPerBlock = std::max<uint32_t>(1u, uint32_t((uint64_t(1) << (3 * cubeShift)) / 8));
    blockByteShift = uint32_t(__builtin_ctz(grid.blockBytes));
    bytesPerBlockShift = uint32_t(__builtin_ctz(bytesPerBlock));
    level = cubeLevel;
    return true;
}

bool FullCubes::build(const PermissionGrid& grid, uint32_t cubeLevel) {
    if (!start(grid, cubeLevel)) return false;
    // Block by block in storage order: the table of a fine grid is large and mostly empty.
    const uint64_t blocks = grid.bits.size() / grid.blockBytes;
    bits.reserve(size_t(blocks * bytesPerBlock));
    for (size_t stored = 0; stored < blocks; ++stored) addBlock(grid, stored);
    return true;
}

namespace {

// The full cubes of one block of side 2^Shift (3 to 6) in cubes of side 2^level (below 6): rows of
// whole bytes that fit a word, the rows of a layer of cubes ANDed together hold, for each cube of
// the layer, all its bits set exactly when the cube is full. A row is read once instead of once per
// cube.
template <uint32_t Shift>
void fullCubesOfRows(const uint8_t* block, uint32_t level, uint32_t cubeShift, uint8_t* out) {
    constexpr uint32_t rowBytes = (1u << Shift) / 8;
    const uint32_t side = 1u << level, cubes = 1u << cubeShift;
    auto row = [&](uint32_t z, uint32_t y) {
        const uint8_t* at = block + (((z << (2 * Shift)) + (y << Shift)) >> 3);
        uint64_t value = 0;
        for (uint32_t b = 0; b < rowBytes; ++b) value |= uint64_t(at[b]) << (8 * b);
        return value;
    };
    const uint64_t cubeMask = (uint64_t(1) << side) - 1;
    for (uint32_t cz = 0; cz < cubes; ++cz)
        for (uint32_t cy = 0; cy < cubes; ++cy) {
            uint64_t all = ~uint64_t(0);
            for (uint32_t z = cz * side; all != 0 && z < (cz + 1) * side; ++z)
                for (uint32_t y = cy * side; y < (cy + 1) * side; ++y) all &= row(z, y);
            if (all == 0) continue;
            for (uint32_t cx = 0; cx < cubes; ++cx) {
                if (((all >> (cx * side)) & cubeMask) != cubeMask) continue;
                const uint32_t index = (cz << (2 * cubeShift)) + (cy << cubeShift) + cx;
                out[index >> 3] |= uint8_t(1u << (index & 7));
            }
        }
}

}  // namespace

void FullCubes::addBlock(const PermissionGrid& grid, size_t stored) {
    bits.resize(size_t((stored + 1) * bytesPerBlock));
    std::fill(bits.begin() + std::ptrdiff_t(stored * bytesPerBlock), bits.end(), uint8_t(0));
    const uint8_t* block = grid.bits.data() + stored * grid.blockBytes;
    uint8_t* out = bits.data() + stored * bytesPerBlock;
    if (grid.shift >= 3 && grid.shift <= 6 && level < 6) {
        // The block's shift fixed at compile time: a row is then one load.
        switch (grid.shift) {
            case 3: fullCubesOfRows<3>(block, level, cubeShift, out); break;
            case 4: fullCubesOfRows<4>(block, level, cubeShift, out); break;
            case 5: fullCubesOfRows<5>(block, level, cubeShift, out); break;
            default: fullCubesOfRows<6>(block, level, cubeShift, out); break;
        }
        return;
    }
    // Other shifts and levels: cube by cube, row by row.
    const uint32_t side = 1u << level, cubes = 1u << cubeShift;
    for (uint32_t cz = 0; cz < cubes; ++cz)
        for (uint32_t cy = 0; cy < cubes; ++cy)
            for (uint32_t cx = 0; cx < cubes; ++cx) {
                bool full = true;
                for (uint32_t z = cz * side; full && z < (cz + 1) * side; ++z)
                    for (uint32_t y = cy * side; full && y < (cy + 1) * side; ++y) {
                        // A row of the cube: side bits from an aligned bit, within one byte
                        // for sides up to 8, whole bytes beyond.
                        const uint32_t bit = (z << grid.doubleShift) + (y << grid.shift) + cx * side;
                        if (side < 8) {
                            const uint32_t mask = (1u << side) - 1u;
                            full = ((block[bit >> 3] >> (bit & 7)) & mask) == mask;
                        } else {
                            for (uint32_t b = 0; full && b < side / 8; ++b) full = block[(bit >> 3) + b] == 0xFF;
                        }
                    }
                if (full) {
                    const uint32_t index = (cz << (2 * cubeShift)) + (cy << cubeShift) + cx;
                    out[index >> 3] |= uint8_t(1u << (index & 7));
                }
            }
}

bool FullCubes::isFull(const PermissionGrid& grid, int64_t z, int64_t y, int64_t x) const {
    if (x < 0 || y < 0 || z < 0) return false;
    const uint32_t blockShift = cubeShift;
    const int64_t bx = x >> blockShift, by = y >> blockShift, bz = z >> blockShift;
    if (bx >= int64_t(grid.nbx) || by >= int64_t(grid.nby) || bz >= int64_t(grid.nbz)) return false;
    const uint32_t entry =
        grid.blockEntry(uint32_t(bx), uint32_t(by), uint32_t(bz));
    if (entry == 0) return false;
    const uint32_t mask = (1u << cubeShift) - 1u;
    const uint32_t index = ((uint32_t(z) & mask) << (2 * cubeShift)) + ((uint32_t(y) & mask) << cubeShift) +
                           (uint32_t(x) & mask);
    return (bits[(size_t((entry - 1) >> blockByteShift) << bytesPerBlockShift) + (index >> 3)] >> (index & 7)) & 1u;
}

void TriangleAnswers::resize(size_t slots) {
    size_t size = 0;
    if (slots > 0) {
        size = 1;
        while (size < slots) size *= 2;
    }
    slots_.assign(size, Slot());
}

namespace {

// The bits of the nine corner coordinates, a first.
void cornerBits(const Vector3& a, const Vector3& b, const Vector3& c, uint64_t words[9]) {
    const double coordinates[9] = {a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z};
    std::memcpy(words, coordinates, sizeof coordinates);
}

// One product per coordinate, independent of each other (a different odd factor for each place, so
// the same points in another order hash elsewhere), then one mix that brings the high bits, which
// hold every bit of the coordinates, down to the slot bits.
uint64_t hashOf(const uint64_t words[9]) {
    static constexpr uint64_t factors[9] = {0x9E3779B97F4A7C15ull, 0xBF58476D1CE4E5B9ull, 0x94D049BB133111EBull,
                                            0xD6E8FEB86659FD93ull, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull,
                                            0x27D4EB2F165667C5ull, 0xFF51AFD7ED558CCDull, 0xC4CEB9FE1A85EC53ull};
    uint64_t hash = 0;
    for (int k = 0; k < 9; ++k) hash += words[k] * factors[k];
    hash ^= hash >> 29;
    hash *= 0xBF58476D1CE4E5B9ull;
    hash ^= hash >> 32;
    return hash;
}

}  // namespace

int TriangleAnswers::find(const Vector3& a, const Vector3& b, const Vector3& c) const {
    if (slots_.empty()) return -1;
    uint64_t words[9];
    cornerBits(a, b, c, words);
    const Slot& slot = slots_[size_t(hashOf(words)) & (slots_.size() - 1)];
    uint64_t differ = 0;
    for (int k = 0; k < 9; ++k) differ |= slot.corners[k] ^ words[k];
    return differ == 0 ? slot.answer : -1;  // an empty slot's answer is -1
}

void TriangleAnswers::store(const Vector3& a, const Vector3& b, const Vector3& c, bool permitted) {
    if (slots_.empty()) return;
    uint64_t words[9];
    cornerBits(a, b, c, words);
    Slot& slot = slots_[size_t(hashOf(words)) & (slots_.size() - 1)];
    std::memcpy(slot.corners, words, sizeof words);
    slot.answer = permitted ? 1 : 0;
}

bool FullTiles::start(const PermissionGrid& grid, const FullCubes& cubes) {
    level = 0;
    for (auto& b : bits) b.clear();
    if (cubes.level == 0 || cubes.level + 2 > grid.shift) return false;
    cubeLevel = cubes.level;
    const uint32_t tileLevel = cubes.level + 2;
    layerShift = cubes.cubeShift;
    tileShift = grid.shift - tileLevel;
    const uint64_t bitsPerBlock = uint64_t(1) << (layerShift + 2 * tileShift);
    bytesPerBlockShift = bitsPerBlock <= 8 ? 0 : uint32_t(__builtin_ctzll(bitsPerBlock / 8));
    level = tileLevel;
    return true;
}

bool FullTiles::build(const PermissionGrid& grid, const FullCubes& cubes) {
    if (!start(grid, cubes)) return false;
    const uint64_t blocks = grid.bits.size() / grid.blockBytes;
    for (auto& b : bits) b.reserve(size_t(blocks << bytesPerBlockShift));
    for (size_t block = 0; block < blocks; ++block) addBlock(cubes, block);
    return true;
}

void FullTiles::addBlock(const FullCubes& cubes, size_t block) {
    for (auto& b : bits) {
        b.resize(size_t((block + 1) << bytesPerBlockShift));
        std::fill(b.begin() + std::ptrdiff_t(block << bytesPerBlockShift), b.end(), uint8_t(0));
    }
    const uint32_t cubeSide = 1u << cubes.cubeShift, perTile = 4;
    {
        const uint8_t* cubeBits = cubes.bits.data() + (block << cubes.bytesPerBlockShift);
        auto cubeFull = [&](uint32_t x, uint32_t y, uint32_t z) {
            const uint32_t index = (z << (2 * cubes.cubeShift)) + (y << cubes.cubeShift) + x;
            return (cubeBits[index >> 3] >> (index & 7)) & 1u;
        };
        for (int axis = 0; axis < 3; ++axis) {
            uint8_t* out = bits[axis].data() + (block << bytesPerBlockShift);
            for (uint32_t layer = 0; layer < cubeSide; ++layer)
                for (uint32_t p = 0; p < (1u << tileShift); ++p)
                    for (uint32_t q = 0; q < (1u << tileShift); ++q) {
                        bool full = true;
                        for (uint32_t a = 0; full && a < perTile; ++a)
                            for (uint32_t b = 0; full && b < perTile; ++b) {
                                uint32_t c[3];
                                c[axis] = layer;
                                c[(axis + 1) % 3] = p * perTile + a;
                                c[(axis + 2) % 3] = q * perTile + b;
                                full = cubeFull(c[0], c[1], c[2]);
                            }
                        if (full) {
                            const uint32_t index = (layer << (2 * tileShift)) + (p << tileShift) + q;
                            out[index >> 3] |= uint8_t(1u << (index & 7));
                        }
                    }
        }
    }
}

bool FullTiles::isFull(const PermissionGrid& grid, int axis, int64_t layer, int64_t p, int64_t q) const {
    if (layer < 0 || p < 0 || q < 0) return false;
    // Blocks along the axis hold 2^layerShift layers, across it 2^tileShift tiles.
    int64_t b[3];
    b[axis] = layer >> layerShift;
    b[(axis + 1) % 3] = p >> tileShift;
    b[(axis + 2) % 3] = q >> tileShift;
    if (b[0] >= int64_t(grid.nbx) || b[1] >= int64_t(grid.nby) || b[2] >= int64_t(grid.nbz)) return false;
    const uint32_t entry =
        grid.blockEntry(uint32_t(b[0]), uint32_t(b[1]), uint32_t(b[2]));
    if (entry == 0) return false;
    const uint32_t layerMask = (1u << layerShift) - 1u, tileMask = (1u << tileShift) - 1u;
    const uint32_t index = ((uint32_t(layer) & layerMask) << (2 * tileShift)) + ((uint32_t(p) & tileMask) << tileShift) +
                           (uint32_t(q) & tileMask);
    const size_t block = size_t((entry - 1) >> __builtin_ctz(grid.blockBytes));
    return (bits[axis][(block << bytesPerBlockShift) + (index >> 3)] >> (index & 7)) & 1u;
}

uint32_t fullCubeLevelFor(double thickness, uint32_t gridShift) {
    uint32_t level = 0;
    while (level < 3 && level < gridShift && std::ldexp(2.0, int(level + 1)) <= thickness) ++level;
    return level;
}

bool isTrianglePermittedCoarse(double h, const PermissionGrid& grid, const FullCubes& full, const Vector3& origin,
                               const Vector3 corners[3], const FullTiles* tiles) {
    if (full.level == 0) return isTrianglePermitted(h, grid, origin, corners);
    const Vector3& A = corners[0];
    const Vector3& B = corners[1];
    const Vector3& C = corners[2];
    for (const Vector3& p : {A, B, C})
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
    const double eps = 1e-6 * h;
    const TriangleCubeOverlap overlap(A, B, C);
    const double size = std::ldexp(h, int(full.level));
    if (tiles != nullptr && tiles->level > 0 && tiles->cubeLevel == full.level) {
        // A plane that rises by less than two voxels across a tile goes tile by tile.
        const Vector3 n = mathlib::cross(B - A, C - A);
        const int N = normalAxis(n), P = (N + 1) % 3, Q = (N + 2) % 3;
        const double tile = std::ldexp(h, int(tiles->level));
        if ((std::fabs(n[P]) + std::fabs(n[Q])) * tile <= 2.0 * h * std::fabs(n[N])) {
            const int64_t cubesPerTile = int64_t(1) << (tiles->level - full.level);
            return forEachTouchedCell(A, B, C, origin, tile, size, eps, [&](int64_t x, int64_t y, int64_t z, bool) {
                const int64_t at[3] = {x, y, z};
                if (tiles->isFull(grid, N, at[N], at[P], at[Q])) return true;
                int64_t cube[3];
                cube[N] = at[N];
                for (int64_t a = 0; a < cubesPerTile; ++a)
                    for (int64_t b = 0; b < cubesPerTile; ++b) {
                        cube[P] = at[P] * cubesPerTile + a;
                        cube[Q] = at[Q] * cubesPerTile + b;
                        const double centre[3] = {origin.x + (double(cube[0]) + 0.5) * size,
                                                  origin.y + (double(cube[1]) + 0.5) * size,
                                                  origin.z + (double(cube[2]) + 0.5) * size};
                        if (!overlap.overlaps(centre, 0.5 * size + eps) || full.isFull(grid, cube[2], cube[1], cube[0]))
                            continue;
                        if (!isCubePermitted(grid, overlap, origin, h, eps, full.level, cube[0], cube[1], cube[2]))
                            return false;
                    }
                return true;
            });
        }
    }
    return forEachTouchedCell(A, B, C, origin, size, size, eps, [&](int64_t x, int64_t y, int64_t z, bool sure) {
        // A cube the triangle misses passes before its block is read: a grid built where it is
        // read then builds no block for it.
        if (!sure) {
            const double centre[3] = {origin.x + (double(x) + 0.5) * size, origin.y + (double(y) + 0.5) * size,
                                      origin.z + (double(z) + 0.5) * size};
            if (!overlap.overlaps(centre, 0.5 * size + eps)) return true;
        }
        if (full.isFull(grid, z, y, x)) return true;
        return isCubePermitted(grid, overlap, origin, h, eps, full.level, x, y, z);
    });
}

}  // namespace simplify
