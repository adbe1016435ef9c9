#include "simplify/envelope_builder.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>
#include <stdexcept>

#include "host/report.h"
#include "simplify/envelope_blocks.h"
#include "simplify/envelope_marking.h"
#include "simplify/grid_tests.h"

namespace simplify {

using mathlib::Vector3;

namespace {

// The progress monitor of the builder, finished and destroyed on every way out.
class EnvelopeMonitor {
 public:
    explicit EnvelopeMonitor(const MonitorService* monitors) : monitors_(monitors) {}
    ~EnvelopeMonitor() {
        if (monitor_ == nullptr) return;
        monitor_->done(monitor_->data);
        monitors_->destroy(monitor_);
    }
    EnvelopeMonitor(const EnvelopeMonitor&) = delete;
    EnvelopeMonitor& operator=(const EnvelopeMonitor&) = delete;

    void start(uint64_t total) {
        if (monitors_ == nullptr || monitors_->create == nullptr) return;
        monitor_ = monitors_->create("initializing envelope", "");
        if (monitor_ != nullptr) monitor_->init(monitor_->data, uint32_t(std::min<uint64_t>(total, UINT32_MAX)));
    }
    // True when the user asks to stop.
    bool step() { return monitor_ != nullptr && monitor_->step(monitor_->data, 1) != 0; }

 private:
    const MonitorService* monitors_;
    ProgressMonitor* monitor_ = nullptr;
};

// Where each vertex reaches: a cube of half size d, or weight * d, around its position.
struct Reach {
    const std::vector<SimplifyVertex>& vertices;
    const float* weights;  // one per vertex, or null
    double d;

    double of(int32_t v) const { return weights ? double(weights[v]) * d : d; }
    Vector3 lower(int32_t v) const { return vertices[size_t(v)].position - Vector3(of(v)); }
    Vector3 upper(int32_t v) const { return vertices[size_t(v)].position + Vector3(of(v)); }

    // Grows the box [lo, hi] by the reach boxes of the vertices.
    void grow(Vector3& lo, Vector3& hi, const int32_t* v, int count) const {
        for (int k = 0; k < count; ++k) {
            const Vector3 l = lower(v[k]), u = upper(v[k]);
            for (int c = 0; c < 3; ++c) lo[c] = std::min(lo[c], l[c]), hi[c] = std::max(hi[c], u[c]);
        }
    }
};

const Vector3 kEmptyLower(DBL_MAX), kEmptyUpper(-DBL_MAX);

// Surface grids of more voxels than this are built where the loop reads them (by default).
constexpr double kOnDemandAbove = 1e10;
// So are those whose input triangles' boxes hold more voxels than this on average (2^16, a box
// about 40 voxels a side): filled whole, each large triangle marks far more voxels than the loop's
// tests read. Scanned and CAD-like meshes at 0.5 % of their size average 3,400 to 24,000, where
// the whole grid costs less than block by block.
constexpr double kOnDemandBoxesAbove = 65536.0;

// The entries of the index by group of blocks that boxes far larger than a block may take (16 MB
// while it is sorted), beside 8 per triangle.
constexpr uint64_t kMostGroupEntries = uint64_t(1) << 20;

// A grid's placement: origin, voxel size and voxel counts (x first).
struct GridFrame {
    Vector3 origin;
    double h = 0.0;
    uint32_t counts[3] = {1, 1, 1};
};

// The grid points of the frame inside [lower, upper], clipped to the grid (its points run from 0 to
// the voxel count); empty (count 0) when nothing is left or a bound is NaN.
GridPointBox boxInFrame(const Vector3& lower, const Vector3& upper, const GridFrame& frame) {
    GridPointBox box;
    for (int c = 0; c < 3; ++c) {
        const double first = std::max(0.0, std::ceil((lower[c] - frame.origin[c]) / frame.h));
        const double last = std::min(double(frame.counts[c]), std::floor((upper[c] - frame.origin[c]) / frame.h));
        if (!(first <= last)) return GridPointBox{};
        box.first[c] = int32_t(first);
        box.last[c] = int32_t(last);
        box.count[c] = box.last[c] - box.first[c] + 1;
    }
    return box;
}

// The box of grid points that a triangle or segment marks must fit one bit grid within the limit.
bool fitsBitGrid(const GridPointBox& box, uint64_t byteLimit) {
    if (box.count[0] <= 0) return true;
    const uint64_t points = uint64_t(box.count[0]) * uint64_t(box.count[1]) * uint64_t(box.count[2]);
    return points <= 0xFFFFFFFFull && (points + 7) / 8 <= byteLimit;
}

// Bytes of the block table of a grid of `counts` voxels (x first) at block shift s.
uint64_t tableBytesAt(const uint32_t counts[3], uint32_t s) {
    uint64_t blocks = 1;
    for (int c = 0; c < 3; ++c) blocks *= (uint64_t(counts[c]) + (uint64_t(1) << s) - 1) >> s;
    return 4 * blocks;
}

// Sizes a grid over the frame for the boxes it will be filled from, within the remaining budget;
// the grid's storage may then take what the budget still allows.
bool sizeGrid(PermissionGrid& grid, const GridFrame& frame, const std::vector<GridPointBox>& boxes, uint32_t startShift,
              uint64_t& budget) {
    uint64_t occupied = 0, bytes = 0;
    int shift = chooseBlockShift(occupied, boxes, frame.counts, startShift, budget, &bytes);
    const bool estimated = shift >= 0;
    if (!estimated) {
        // The boxes of large tilted triangles occupy far more blocks than their thin envelopes
        // fill: the estimate may pass the budget where the grid itself does not, and counting
        // their blocks costs as much as it allows. Take the finest shift whose table takes at most
        // a quarter of the budget and let the storage stop where the budget does.
        for (uint32_t s = std::max<uint32_t>(startShift, 1); s < 32 && shift < 0; ++s)
            if (4 * tableBytesAt(frame.counts, s) <= budget) shift = int(s);
        if (shift < 0) return false;
        occupied = UINT64_MAX;
    }
    // Storage for every block the boxes occupy, within the budget: no element sets a cell outside
    // its box, so the storage never has to move (a move holds the old and the new storage at
    // once), and what is reserved but never written takes address space, not memory.
    const uint64_t blockBytes = (uint64_t(1) << (3 * uint32_t(shift))) / 8;
    const uint64_t tableBytes = tableBytesAt(frame.counts, uint32_t(shift));
    if (tableBytes > budget) return false;
    // Without an estimate the grid may take half of what is left, the other grid the rest.
    const uint64_t storageBytes =
        std::min<uint64_t>(estimated ? budget - tableBytes : (budget - tableBytes) / 2, 0xFFFFFFFFull);
    const uint64_t reserve = std::min(occupied, storageBytes / blockBytes);
    if (!grid.init(frame.counts[2], frame.counts[1], frame.counts[0], uint32_t(shift), reserve)) return false;
    grid.storageLimit = storageBytes;
    budget -= estimated ? bytes : tableBytes + storageBytes;
    return true;
}

// One entry of the border pass: a border edge or the segment standing in for a degenerate
// triangle, by vertex indices (lower first), with its box in the border grid.
struct BorderSegment {
    int32_t a, b;
    GridPointBox box;
};

// One use of an edge by a triangle: the edge's vertices (lower first), the triangle, and the
// triangle's corners at the edge's ends.
struct EdgeUse {
    int32_t lo, hi;
    int32_t triangle;
    uint8_t cornerLo, cornerHi;
};

// Whether the uses of one edge [first, last) make it a border edge: a mesh boundary, a change of
// surface, a fold, or a UV seam.
bool isBorderEdge(const std::vector<EdgeUse>& uses, size_t first, size_t last,
                  const std::vector<SimplifyTriangle>& triangles, const std::vector<Vector3>& normals,
                  int32_t uvChannelCount, int32_t firstUvChannel) {
    int32_t distinct = 0, t0 = -1, t1 = -1;
    for (size_t u = first; u < last; ++u) {
        if (u > first && uses[u].triangle == uses[u - 1].triangle) continue;
        if (distinct == 0) t0 = uses[u].triangle;
        else if (distinct == 1) t1 = uses[u].triangle;
        ++distinct;
    }
    if (distinct == 1) return true;
    const SimplifyTriangle& a = triangles[size_t(t0)];
    const SimplifyTriangle& b = triangles[size_t(t1)];
    if (a.surface != b.surface) return true;
    if (distinct == 2 && mathlib::dot(normals[size_t(t0)], normals[size_t(t1)]) < -0.99) return true;
    for (int32_t c = 0; c < uvChannelCount; ++c) {
        const int32_t channel = firstUvChannel + c;
        bool havePair = false;
        int32_t pairLo = 0, pairHi = 0;
        for (size_t u = first; u < last; ++u) {
            const SimplifyTriangle& t = triangles[size_t(uses[u].triangle)];
            if (t.cornerValues.size() < size_t(3 * (channel + 1))) continue;
            const int32_t va = t.cornerValue(channel, uses[u].cornerLo), vb = t.cornerValue(channel, uses[u].cornerHi);
            const int32_t lo = std::min(va, vb), hi = std::max(va, vb);
            if (!havePair) {
                havePair = true;
                pairLo = lo;
                pairHi = hi;
            } else if (lo != pairLo || hi != pairHi) {
                return true;
            }
        }
    }
    return false;
}

// The border edges in edge order (lower vertex, then higher); marks their end vertices and grows
// the border box by their reach.
void findBorderEdges(std::vector<BorderSegment>& border, Vector3& lo, Vector3& hi,
                     std::vector<SimplifyVertex>& vertices, const std::vector<SimplifyTriangle>& triangles,
                     const std::vector<Vector3>& normals, int32_t uvChannelCount, int32_t firstUvChannel,
                     const Reach& reach) {
    std::vector<EdgeUse> uses;
    uses.reserve(triangles.size() * 3);
    for (size_t t = 0; t < triangles.size(); ++t) {
        const int32_t* corners = triangles[t].corners;
        for (uint8_t k = 0; k < 3; ++k) {
            const uint8_t k2 = uint8_t((k + 1) % 3);
            const bool forward = corners[k] <= corners[k2];
            uses.push_back({std::min(corners[k], corners[k2]), std::max(corners[k], corners[k2]), int32_t(t),
                            forward ? k : k2, forward ? k2 : k});
        }
    }
    std::sort(uses.begin(), uses.end(), [](const EdgeUse& x, const EdgeUse& y) {
        if (x.lo != y.lo) return x.lo < y.lo;
        if (x.hi != y.hi) return x.hi < y.hi;
        return x.triangle < y.triangle;
    });
    for (size_t first = 0; first < uses.size();) {
        size_t last = first + 1;
        while (last < uses.size() && uses[last].lo == uses[first].lo && uses[last].hi == uses[first].hi) ++last;
        if (isBorderEdge(uses, first, last, triangles, normals, uvChannelCount, firstUvChannel)) {
            const int32_t ends[2] = {uses[first].lo, uses[first].hi};
            border.push_back({ends[0], ends[1], GridPointBox{}});
            vertices[size_t(ends[0])].envelopeFeature = 1;
            vertices[size_t(ends[1])].envelopeFeature = 1;
            reach.grow(lo, hi, ends, 2);
        }
        first = last;
    }
}

// Sizes the bit grid of one element to its box, all clear; false when memory runs out.
// Sizes the points to the box; they are clear (each user clears what it set, row by row).
bool clearPoints(DenseBitGrid& points, const GridPointBox& box) {
    return points.init(uint32_t(box.count[2]), uint32_t(box.count[1]), uint32_t(box.count[0]));
}

}  // namespace

EnvelopeGrids::EnvelopeGrids() = default;
EnvelopeGrids::~EnvelopeGrids() = default;

uint64_t EnvelopeGrids::blocksBuilt() const {
    return counts.builtBlocks + (surfaceBlocks ? surfaceBlocks->builtBlocks() : 0);
}

bool EnvelopeGrids::isTrianglePermitted(const Vector3& a, const Vector3& b, const Vector3& c) const {
    const Vector3 corners[3] = {a, b, c};
    ++counts.tests;
    const int known = answers.find(a, b, c);
    if (known >= 0) {
        ++counts.answeredAgain;
        return known == 1;
    }
    // A triangle over a flat patch of the input passes without the grid, built or not.
    SurfaceBlocks* patches = surfaceBlocks ? surfaceBlocks.get() : flatPatches.get();
    if (patches != nullptr && patches->settleOnPatch(corners)) {
        ++counts.overPatch;
        answers.store(a, b, c, true);
        return true;
    }
    if (surfaceBlocks && surface.bits.size() > surfaceBlockLimit) {
        // Between two tests nothing points into the blocks: forget them all, to build again.
        auto& self = const_cast<EnvelopeGrids&>(*this);
        counts.builtBlocks += surfaceBlocks->builtBlocks();
        self.surfaceBlocks->forget(self.surface);
    }
    if (surfaceBlocks && !surfaceBlocks->isBuiltAround(surface, corners)) {
        std::vector<SurfaceBlocks::Triangle>& open = openPieces;
        const int settled = surfaceBlocks->settle(corners, open);
        if (settled >= 0) {
            ++counts.settled;
            answers.store(a, b, c, settled == 1);
            return settled == 1;
        }
        // The grid decides the pieces left open; the rest of the triangle passes.
        ++counts.byGrid;
        bool permitted = true;
        for (size_t i = 0; i < open.size() && permitted; ++i)
            permitted = simplify::isTrianglePermittedCoarse(h, surface, surfaceCubes, surfaceOrigin, open[i].q,
                                                            &surfaceTiles);
        answers.store(a, b, c, permitted);
        return permitted;
    }
    ++counts.byGrid;
    const bool permitted = simplify::isTrianglePermittedCoarse(h, surface, surfaceCubes, surfaceOrigin, corners, &surfaceTiles);
    answers.store(a, b, c, permitted);
    return permitted;
}

bool EnvelopeGrids::isSegmentPermitted(const Vector3& a, const Vector3& b) const {
    return simplify::isSegmentPermitted(h, border, borderOrigin, a, b);
}

double envelopeVoxelSize(double outer, double inner, double precision) {
    return (std::fabs(outer) + std::fabs(inner)) * 0.5 / std::sqrt(3.0) / precision;
}

uint32_t envelopeStartShift(double d, double h) {
    const double ratio = std::ceil(d / h);
    const uint32_t c = ratio >= 2147483648.0 ? 0x80000000u : (ratio >= 1.0 ? uint32_t(ratio) : 1u);
    uint32_t highestBit = 0;
    while (highestBit < 31 && (c >> (highestBit + 1)) != 0) ++highestBit;
    return std::max<uint32_t>(3, highestBit);
}

int32_t buildEnvelopeGrids(const MonitorService* monitors, EnvelopeGrids& grids, std::vector<SimplifyVertex>& vertices,
                           const std::vector<SimplifyTriangle>& triangles, const std::vector<Vector3>& normals,
                           const Vector3& boundsMin, const Vector3& boundsMax, double outer, double inner, double precision,
                           int32_t uvChannelCount, int32_t firstUvChannel, const std::vector<float>& envelopeWeights,
                           uint64_t byteLimit, EnvelopeFill fill) {
    if (normals.size() != triangles.size())
        throw std::invalid_argument("buildEnvelopeGrids: one normal per triangle is needed");
    // Distances below 0 count as 0 and a precision below 1 as 1, as the panel keeps them. A finite
    // distance beyond a million times the mesh's size permits no more than that does, and the
    // single-precision point tests would overflow on it.
    const Vector3 extent = boundsMax - boundsMin;
    const double farthest = 1e6 * std::max({extent.x, extent.y, extent.z, 1e-30});
    outer = std::max(outer, 0.0);
    inner = std::max(inner, 0.0);
    if (std::isfinite(outer)) outer = std::min(outer, farthest);
    if (std::isfinite(inner)) inner = std::min(inner, farthest);
    if (!(precision >= 1.0)) precision = 1.0;
    const double h = envelopeVoxelSize(outer, inner, precision);
    grids.h = h;
    host::diagnosticStream() << "envelope voxel size " << h * precision << " / " << precision << " = " << h << "\n";
    if (!(h > 0.0) || !std::isfinite(h) || std::isnan(outer) || std::isnan(inner)) return -1;
    const double d = std::max(outer, inner);
    const bool weighted = !envelopeWeights.empty() && envelopeWeights.size() == vertices.size();
    // Weights below 0, and NaN, reach nothing.
    std::vector<float> weights;
    if (weighted) {
        weights = envelopeWeights;
        for (float& w : weights)
            if (!(w >= 0.0f)) w = 0.0f;
    }
    const Reach reach{vertices, weighted ? weights.data() : nullptr, d};
    const uint32_t startShift = envelopeStartShift(d, h);
    uint64_t budget = byteLimit;

    // The surface grid over every vertex's reach, sized for the triangles' boxes.
    Vector3 lo = boundsMin - Vector3(d), hi = boundsMax + Vector3(d);
    if (weighted) {
        lo = kEmptyLower;
        hi = kEmptyUpper;
        for (int32_t v = 0; v < int32_t(vertices.size()); ++v) reach.grow(lo, hi, &v, 1);
    }
    GridFrame surfaceFrame;
    surfaceFrame.h = h;
    if (!placeVoxelGrid(surfaceFrame.origin, surfaceFrame.counts, h, lo, hi)) return -1;
    grids.surfaceOrigin = surfaceFrame.origin;
    std::vector<GridPointBox> triangleBoxes(triangles.size());
    for (size_t t = 0; t < triangles.size(); ++t) {
        Vector3 tlo = kEmptyLower, thi = kEmptyUpper;
        reach.grow(tlo, thi, triangles[t].corners, 3);
        triangleBoxes[t] = boxInFrame(tlo, thi, surfaceFrame);
    }
    // On demand the blocks come where the tests read them: no estimate of the blocks the boxes
    // occupy, and blocks big enough for the flat tiles.
    const uint32_t cubeLevel = fullCubeLevelFor((outer + inner) / h, 31);
    const uint32_t onDemandShift = std::max(startShift, cubeLevel + 3);
    // A block is marked from the rows and columns of each element's box that it needs, after
    // stepping over those before it: boxes far larger than a block are marked whole, once.
    int64_t largestBox = 0;
    for (const GridPointBox& box : triangleBoxes)
        largestBox = std::max<int64_t>({largestBox, box.count[0], box.count[1], box.count[2]});
    // By default only a fine grid is built on demand: a coarse one is read nearly whole by a run
    // that decimates far, and marking it whole costs less than block by block.
    const double voxels = double(surfaceFrame.counts[0]) * double(surfaceFrame.counts[1]) * double(surfaceFrame.counts[2]);
    double boxVoxels = 0.0;
    for (const GridPointBox& box : triangleBoxes) boxVoxels += double(box.count[0]) * box.count[1] * box.count[2];
    const bool largeBoxes = !triangleBoxes.empty() && boxVoxels > kOnDemandBoxesAbove * double(triangleBoxes.size());
    // Boxes far larger than a block are marked block by block too while the index of elements by
    // group of blocks stays small: a few large triangles (a cube, a plate) at a fine envelope
    // would otherwise fill billions of voxels that few tests read.
    const bool onDemand = (fill == EnvelopeFill::kOnDemand ||
                           (fill == EnvelopeFill::kAuto && (voxels > kOnDemandAbove || largeBoxes))) &&
                          !weighted && cubeLevel > 0 &&
                          (largestBox <= (int64_t(64) << onDemandShift) ||
                           SurfaceBlocks::groupEntries(triangleBoxes, onDemandShift) <=
                               kMostGroupEntries + 8 * uint64_t(triangleBoxes.size()));
    try {
        if (onDemand) {
            const uint32_t shift = onDemandShift;
            const uint64_t tableBytes = tableBytesAt(surfaceFrame.counts, shift);
            if (tableBytes > budget / 2 ||
                !grids.surface.init(surfaceFrame.counts[2], surfaceFrame.counts[1], surfaceFrame.counts[0], shift, 0))
                return -1;
            budget -= tableBytes;
        } else if (!sizeGrid(grids.surface, surfaceFrame, triangleBoxes, startShift, budget)) {
            return -1;
        }
    } catch (const std::bad_alloc&) {
        return -1;
    }

    // The border grid over the border edges' reach.
    std::vector<BorderSegment> border;
    Vector3 blo = kEmptyLower, bhi = kEmptyUpper;
    findBorderEdges(border, blo, bhi, vertices, triangles, normals, uvChannelCount, firstUvChannel, reach);
    const size_t borderEdgeCount = border.size();
    GridFrame borderFrame;
    borderFrame.h = h;
    if (!placeVoxelGrid(borderFrame.origin, borderFrame.counts, h, blo, bhi)) return -1;
    grids.borderOrigin = borderFrame.origin;
    std::vector<GridPointBox> borderBoxes(border.size());
    for (size_t e = 0; e < border.size(); ++e) {
        Vector3 elo = kEmptyLower, ehi = kEmptyUpper;
        const int32_t ends[2] = {border[e].a, border[e].b};
        reach.grow(elo, ehi, ends, 2);
        border[e].box = borderBoxes[e] = boxInFrame(elo, ehi, borderFrame);
        if (weighted && !fitsBitGrid(border[e].box, byteLimit)) return -1;
    }
    try {
        if (!sizeGrid(grids.border, borderFrame, borderBoxes, startShift, budget)) return -1;
    } catch (const std::bad_alloc&) {
        return -1;
    }
    std::vector<GridPointBox>().swap(borderBoxes);

    EnvelopeMonitor monitor(monitors);
    monitor.start(uint64_t(triangles.size()) + borderEdgeCount);
    DenseBitGrid points;
    points.trackRows();  // a segment's envelope is a thin part of its box
    MarkingScratch scratch;
    PermittedCellRows cells;
    auto position = [&vertices](int32_t v) -> const Vector3& { return vertices[size_t(v)].position; };
    std::vector<SurfaceBlocks::Element> elements;
    bool collectPatches = !onDemand && !weighted;

    // Triangle pass: each triangle's envelope into the surface grid; degenerate ones become
    // segments of the border pass.
    for (size_t t = 0; t < triangles.size(); ++t) {
        const int32_t* corners = triangles[t].corners;
        const Vector3& p0 = position(corners[0]);
        const Vector3& p1 = position(corners[1]);
        const Vector3& p2 = position(corners[2]);
        if (isDegenerateTriangle(p0, p1, p2)) {
            int ca = 0, cb = 1;
            substituteSegmentCorners(ca, cb, p0, p1, p2);
            Vector3 tlo = kEmptyLower, thi = kEmptyUpper;
            reach.grow(tlo, thi, corners, 3);
            const GridPointBox box = boxInFrame(tlo, thi, borderFrame);
            if (weighted && !fitsBitGrid(box, byteLimit)) return -1;
            border.push_back({std::min(corners[ca], corners[cb]), std::max(corners[ca], corners[cb]), box});
            continue;
        }
        const GridPointBox& box = triangleBoxes[t];
        if (!box.holdsCell()) continue;
        if (onDemand) {
            elements.push_back({p0, p1, p2, box});
            if (monitor.step()) return 1;
            continue;
        }
        if (collectPatches) {
            // The flat patches only spare tests of the grid: without room for their list, within
            // what the grids left of the limit, every test reads the grid.
            try {
                if ((elements.size() + 1) * sizeof(SurfaceBlocks::Element) > budget) throw std::bad_alloc();
                elements.push_back({p0, p1, p2, box});
            } catch (const std::bad_alloc&) {
                collectPatches = false;
                std::vector<SurfaceBlocks::Element>().swap(elements);
            }
        }
        float cornerWeights[3];
        if (weighted)
            for (int k = 0; k < 3; ++k) cornerWeights[k] = weights[size_t(corners[k])];
        // Row by row straight into cells: a triangle's envelope is a thin part of its box.
        cells.start(grids.surface, box.first);
        markTriangleRows(cells, box, surfaceFrame.origin, h, p0, p1, p2, outer, inner, d,
                         weighted ? cornerWeights : nullptr, scratch);
        if (!cells.succeeded()) return -1;
        if (monitor.step()) return 1;
    }
    std::vector<GridPointBox>().swap(triangleBoxes);

    // Border pass: the border edges, then the substitute segments.
    for (const BorderSegment& segment : border) {
        if (!segment.box.holdsCell()) continue;
        if (!weighted) {
            // Row by row straight into cells, near the segment only: a long border edge's box is
            // mostly far from it.
            cells.start(grids.border, segment.box.first);
            const bool runs = markSegmentRows(cells, segment.box, borderFrame.origin, h, position(segment.a),
                                              position(segment.b), d, scratch);
            if (!cells.succeeded()) return -1;
            if (runs) {
                if (monitor.step()) return 1;
                continue;
            }
            if (!fitsBitGrid(segment.box, byteLimit)) return -1;
        }
        if (!clearPoints(points, segment.box)) return -1;
        const float endWeights[2] = {weighted ? weights[size_t(segment.a)] : 1.0f,
                                     weighted ? weights[size_t(segment.b)] : 1.0f};
        markSegmentPoints(points, segment.box, borderFrame.origin, h, position(segment.a),
                          position(segment.b), d, weighted ? endWeights : nullptr);
        if (!markPermittedCells(grids.border, segment.box.first, segment.box.count, points)) return -1;
        points.clearSetBits();
        if (monitor.step()) return 1;
    }
    try {
        if (onDemand) {
            grids.surfaceCubes.start(grids.surface, cubeLevel);
            grids.surfaceTiles.start(grids.surface, grids.surfaceCubes);
            grids.surfaceBlocks.reset(new SurfaceBlocks(std::move(elements), surfaceFrame.origin, h, outer, inner,
                                                        &grids.surfaceCubes, &grids.surfaceTiles));
            grids.surfaceBlocks->attach(grids.surface);
            // The blocks and their cubes and tiles within what the border grid left.
            grids.surfaceBlockLimit = std::min<uint64_t>(budget / 2, 0xFFFFFFFFull - 2 * grids.surface.blockBytes);
            // Room for the blocks up to the limit, taken from the system only where written: the
            // storage then moves only when one test builds past the limit (a move copies it whole
            // and holds both copies at once).
            grids.surface.reserveStorage(grids.surfaceBlockLimit + grids.surface.blockBytes);
        } else {
            grids.surfaceCubes.build(grids.surface, fullCubeLevelFor((outer + inner) / h, grids.surface.shift));
            grids.surfaceTiles.build(grids.surface, grids.surfaceCubes);
        }
        grids.answers.resize(std::min<size_t>(size_t(1) << 17, 2 * triangles.size()));
    } catch (const std::bad_alloc&) {
        if (onDemand) return -1;           // no grid to answer from
        grids.surfaceCubes = FullCubes();  // the tests go voxel by voxel
        grids.surfaceTiles = FullTiles();
    }
    if (collectPatches) {
        try {
            grids.flatPatches.reset(
                new SurfaceBlocks(std::move(elements), surfaceFrame.origin, h, outer, inner, nullptr, nullptr));
            grids.flatPatches->attachPatches(grids.surface);
            if (grids.flatPatches->patchCount() == 0) grids.flatPatches.reset();
        } catch (const std::bad_alloc&) {
            grids.flatPatches.reset();  // every test reads the grid
        }
    }
    host::diagnosticStream() << "envelope grids " << grids.surface.byteSize() << " + " << grids.border.byteSize()
                             << " bytes\n";
    return 0;
}

}  // namespace simplify
