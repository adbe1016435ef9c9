#include "simplify/grid_tests.h"

#include <algorithm>
#include <cmath>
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
                const double base = heightAt0 + std::min(s0 * heightAtS, s1 * heightAtS);
                const double top = heightAt0 + std::max(s0 * heightAtS, s1 * heightAtS);
                lowN = base + std::min(t0 * heightAtT, t1 * heightAtT);
                highN = top + std::max(t0 * heightAtT, t1 * heightAtT);
            } else {
                cell.copyFrom(slab);
                cell.clip(T, t0, t1);
                if (!cell.range(N, lowN, highN)) continue;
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

// Calls visit(x, y, z) for every cell of size H (cell (x, y, z) covers origin + [x H, (x+1) H) and
// so on) that the triangle comes within eps of, slab by slab across the axis S, cells along T, and
// the cells along N (the axis nearest the normal) between the triangle's least and largest height
// over each. Stops, returning false, when visit does.
template <typename Visit>
bool forEachTouchedCell(const Vector3& A, const Vector3& B, const Vector3& C, const Vector3& origin, double H,
                        double eps, Visit visit) {
    const Vector3 n = mathlib::cross(B - A, C - A);
    int N = 2;
    if (std::fabs(n.y) > std::fabs(n.z)) N = 1;
    if (std::fabs(n.x) > std::fabs(n[N])) N = 0;
    const int S = (N + 2) % 3, T = (N + 1) % 3;
    const double longest =
        std::max({mathlib::lengthSquared(B - A), mathlib::lengthSquared(C - B), mathlib::lengthSquared(A - C)});
    const bool hasPlane = mathlib::length(n) >= 1e-6 * longest;
    const double heightAtS = hasPlane ? -n[S] / n[N] : 0.0, heightAtT = hasPlane ? -n[T] / n[N] : 0.0;
    const double heightAt0 = hasPlane ? mathlib::dot(n, A) / n[N] : 0.0;
    auto cellRange = [&](double low, double high, int axis, int64_t& first, int64_t& last) {
        first = int64_t(std::floor((low - eps - origin[axis]) / H));
        last = int64_t(std::floor((high + eps - origin[axis]) / H));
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
            if (j >= coveredFirst && j < coveredEnd) {
                lowN = heightAt0 + std::min(s0 * heightAtS, s1 * heightAtS) + std::min(t0 * heightAtT, t1 * heightAtT);
                highN = heightAt0 + std::max(s0 * heightAtS, s1 * heightAtS) + std::max(t0 * heightAtT, t1 * heightAtT);
            } else {
                cell.copyFrom(slab);
                cell.clip(T, t0, t1);
                if (!cell.range(N, lowN, highN)) continue;
            }
            int64_t kFirst, kLast;
            cellRange(lowN, highN, N, kFirst, kLast);
            at[T] = j;
            for (int64_t k = kFirst; k <= kLast; ++k) {
                at[N] = k;
                if (!visit(at[0], at[1], at[2])) return false;
            }
        }
    }
    return true;
}

// The voxels of cube (x, y, z) of the given level that the triangle meets must all be permitted;
// the cube itself is known to meet it and not to be full.
bool isCubePermitted(const PermissionGrid& grid, const TriangleCubeOverlap& overlap, const Vector3& origin, double h,
                     double eps, uint32_t level, int64_t x, int64_t y, int64_t z) {
    if (level == 0) return grid.isPermitted(z, y, x);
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

bool FullCubes::build(const PermissionGrid& grid, uint32_t cubeLevel) {
    level = 0;
    bits.clear();
    if (cubeLevel == 0 || cubeLevel > grid.shift || grid.blockBytes == 0) return false;
    cubeShift = grid.shift - cubeLevel;
    bytesPerBlock = std::max<uint32_t>(1u, uint32_t((uint64_t(1) << (3 * cubeShift)) / 8));
    const uint64_t blocks = grid.bits.size() / grid.blockBytes;
    bits.assign(size_t(blocks * bytesPerBlock), 0);
    const uint32_t side = 1u << cubeLevel, cubes = 1u << cubeShift;
    for (size_t entry = 0; entry < grid.blockTable.size(); ++entry) {
        if (grid.blockTable[entry] == 0) continue;
        const uint8_t* block = grid.bits.data() + (grid.blockTable[entry] - 1);
        uint8_t* out = bits.data() + size_t((grid.blockTable[entry] - 1) / grid.blockBytes) * bytesPerBlock;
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
    level = cubeLevel;
    return true;
}

bool FullCubes::isFull(const PermissionGrid& grid, int64_t z, int64_t y, int64_t x) const {
    if (x < 0 || y < 0 || z < 0) return false;
    const uint32_t blockShift = cubeShift;
    const int64_t bx = x >> blockShift, by = y >> blockShift, bz = z >> blockShift;
    if (bx >= int64_t(grid.nbx) || by >= int64_t(grid.nby) || bz >= int64_t(grid.nbz)) return false;
    const uint32_t entry =
        grid.blockTable[size_t(bx) + size_t(grid.nbx) * size_t(by) + size_t(grid.blockPlaneStride) * size_t(bz)];
    if (entry == 0) return false;
    const uint32_t mask = (1u << cubeShift) - 1u;
    const uint32_t index = ((uint32_t(z) & mask) << (2 * cubeShift)) + ((uint32_t(y) & mask) << cubeShift) +
                           (uint32_t(x) & mask);
    return (bits[size_t((entry - 1) / grid.blockBytes) * bytesPerBlock + (index >> 3)] >> (index & 7)) & 1u;
}

uint32_t fullCubeLevelFor(double thickness, uint32_t gridShift) {
    uint32_t level = 0;
    while (level < 3 && level < gridShift && std::ldexp(2.0, int(level + 1)) <= thickness) ++level;
    return level;
}

bool isTrianglePermittedCoarse(double h, const PermissionGrid& grid, const FullCubes& full, const Vector3& origin,
                               const Vector3 corners[3]) {
    if (full.level == 0) return isTrianglePermitted(h, grid, origin, corners);
    const Vector3& A = corners[0];
    const Vector3& B = corners[1];
    const Vector3& C = corners[2];
    for (const Vector3& p : {A, B, C})
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
    const double eps = 1e-6 * h;
    const TriangleCubeOverlap overlap(A, B, C);
    return forEachTouchedCell(A, B, C, origin, std::ldexp(h, int(full.level)), eps,
                              [&](int64_t x, int64_t y, int64_t z) {
                                  return full.isFull(grid, z, y, x) ||
                                         isCubePermitted(grid, overlap, origin, h, eps, full.level, x, y, z);
                              });
}

}  // namespace simplify
