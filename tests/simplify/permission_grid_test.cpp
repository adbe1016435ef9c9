// Permission grid: voxel storage and addressing, limits, grid placement, the block-shift search
// against a brute-force minimum, and the copy of marked grid points into cells.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "simplify/permission_grid.h"

namespace {

using mathlib::Vector3;
using simplify::DenseBitGrid;
using simplify::GridPointBox;
using simplify::PermissionGrid;

GridPointBox makeBox(int x0, int y0, int z0, int x1, int y1, int z1) {
    GridPointBox box;
    const int first[3] = {x0, y0, z0}, last[3] = {x1, y1, z1};
    for (int c = 0; c < 3; ++c) {
        box.first[c] = first[c];
        box.last[c] = last[c];
        box.count[c] = last[c] - first[c] + 1;
    }
    return box;
}

// Every block's table entry, in table order.
std::vector<uint32_t> blockEntries(const PermissionGrid& grid) {
    std::vector<uint32_t> entries;
    for (uint64_t b = 0; b < grid.blockCount(); ++b) entries.push_back(grid.blockEntry(b));
    return entries;
}

TEST(PermissionGrid, AFineGridsTableTakesMemoryOnlyWhereBlocksHaveStorage) {
    // 512^3 blocks: one entry each would take 512 MB. Three voxels in far-apart corners take the
    // chunk table and three chunks of entries.
    PermissionGrid grid;
    ASSERT_TRUE(grid.init(4096, 4096, 4096, 3, 0));
    EXPECT_EQ(grid.blockCount(), 512ull * 512 * 512);
    const uint64_t empty = grid.byteSize();
    EXPECT_LE(empty, 64u * 64 * 64 * 4);
    const int64_t corners[3][3] = {{0, 0, 0}, {4095, 4095, 4095}, {4095, 17, 2048}};
    for (const auto& c : corners) ASSERT_TRUE(grid.setVoxel(c[2], c[1], c[0]));
    EXPECT_EQ(grid.byteSize(), empty + 3 * 512 * 4 + 3 * grid.blockBytes);
    for (const auto& c : corners) {
        EXPECT_TRUE(grid.isPermitted(c[2], c[1], c[0]));
        EXPECT_FALSE(grid.isPermitted(c[2], c[1], c[0] ^ 1));
        EXPECT_EQ(grid.blockEntry(uint32_t(c[0] >> 3), uint32_t(c[1] >> 3), uint32_t(c[2] >> 3)) % grid.blockBytes, 1u);
    }
    EXPECT_EQ(grid.blockEntry(uint32_t(4095 >> 3), uint32_t(4095 >> 3), uint32_t(4080 >> 3)), 0u);  // same chunk
}

TEST(PermissionGrid, VoxelsLiveInTheirBlocksInOrderOfFirstUse) {
    PermissionGrid grid;
    ASSERT_TRUE(grid.init(20, 30, 40, 3, 0));
    EXPECT_EQ(grid.nbx, 5u);
    EXPECT_EQ(grid.nby, 4u);
    EXPECT_EQ(grid.nbz, 3u);
    EXPECT_EQ(grid.blockBytes, 64u);
    EXPECT_EQ(grid.blockCount(), 60u);
    for (int z = 0; z < 20; ++z)
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) ASSERT_FALSE(grid.isPermitted(z, y, x));

    ASSERT_TRUE(grid.setVoxel(17, 9, 33));
    EXPECT_EQ(grid.bits.size(), 64u);
    ASSERT_TRUE(grid.setVoxel(16, 14, 38));  // same block (4, 1, 2)
    EXPECT_EQ(grid.bits.size(), 64u);
    ASSERT_TRUE(grid.setVoxel(0, 0, 0));
    EXPECT_EQ(grid.bits.size(), 128u);
    EXPECT_EQ(grid.blockEntry(uint64_t(4 + 5 * 1 + 20 * 2)), 1u);
    EXPECT_EQ(grid.blockEntry(4, 1, 2), 1u);
    EXPECT_EQ(grid.blockEntry(uint64_t(0)), 65u);
    for (int z = 0; z < 20; ++z)
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                const bool expected = (z == 17 && y == 9 && x == 33) || (z == 16 && y == 14 && x == 38) ||
                                      (x == 0 && y == 0 && z == 0);
                ASSERT_EQ(grid.isPermitted(z, y, x), expected) << x << " " << y << " " << z;
            }
    // Bit of (33, 9, 17) inside its block: (1 << 6) + (1 << 3) + 1.
    EXPECT_EQ(grid.bits[(64 + 8 + 1) >> 3], 1u << ((64 + 8 + 1) & 7));
}

TEST(PermissionGrid, OutsideTheGridNothingIsPermittedOrSet) {
    PermissionGrid grid;
    ASSERT_TRUE(grid.init(5, 6, 7, 1, 4));
    for (int z = 0; z < 5; ++z)
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 7; ++x) ASSERT_TRUE(grid.setVoxel(z, y, x));
    const size_t bytes = grid.bits.size();
    const int64_t outside[][3] = {{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {5, 0, 0},
                                  {0, 6, 0},  {0, 0, 7},  {INT64_MIN, 0, 0}, {0, 0, INT64_MAX}};
    for (const auto& c : outside) {
        EXPECT_FALSE(grid.isPermitted(c[0], c[1], c[2]));
        EXPECT_FALSE(grid.setVoxel(c[0], c[1], c[2]));
    }
    EXPECT_EQ(grid.bits.size(), bytes);
}

TEST(PermissionGrid, RotatedAxesAddressTheSameVoxel) {
    PermissionGrid grid;
    ASSERT_TRUE(grid.init(8, 8, 8, 2, 0));
    ASSERT_TRUE(grid.setVoxel(3, 2, 1));  // x = 1, y = 2, z = 3
    EXPECT_TRUE(grid.isPermittedRotated(0, 1, 2, 3));
    EXPECT_TRUE(grid.isPermittedRotated(1, 2, 3, 1));  // x = w, y = u, z = v
    EXPECT_TRUE(grid.isPermittedRotated(2, 3, 1, 2));  // x = v, y = w, z = u
    EXPECT_TRUE(grid.isPermittedRotated(7, 1, 2, 3));  // any other axis counts as 0
    EXPECT_FALSE(grid.isPermittedRotated(1, 1, 2, 3));
    EXPECT_FALSE(grid.isPermittedRotated(2, 1, 2, 3));
}

TEST(PermissionGrid, InitRefusesWhatItCannotAddressAndKeepsTheGrid) {
    PermissionGrid grid;
    ASSERT_TRUE(grid.init(4, 4, 4, 1, 0));
    ASSERT_TRUE(grid.setVoxel(1, 1, 1));
    struct Case {
        uint32_t nz, ny, nx, shift;
        uint64_t reserve;
        const char* why;
    } cases[] = {
        {0xFFFFFFFFu, 0xFFFFFFFFu, 2, 1, 0, "block count above 2^32 - 1"},
        {4, 4, 4, 12, 0, "block of 2^33 bytes"},
        {4, 4, 4, 10, 33, "reserve of 33 blocks of 2^27 bytes"},
        {4, 4, 4, 0, 0, "shift 0 gives no whole byte"},
        {4, 4, 4, 32, 0, "shift past 31"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(grid.init(c.nz, c.ny, c.nx, c.shift, c.reserve)) << c.why;
        EXPECT_EQ(grid.blockCount(), 8u) << c.why;
        EXPECT_TRUE(grid.isPermitted(1, 1, 1)) << c.why;
    }
    // The largest counts still work while the block count fits.
    PermissionGrid wide;
    EXPECT_TRUE(wide.init(0xFFFFFFFFu, 1, 1, 11, 0));
    EXPECT_EQ(wide.nbz, 1u << 21);
}

TEST(PermissionGrid, StorageStopsAtItsLimitInsteadOfWrappingOffsets) {
    PermissionGrid grid;
    ASSERT_TRUE(grid.init(16, 16, 16, 2, 0));
    grid.storageLimit = 3 * grid.blockBytes;
    EXPECT_TRUE(grid.setVoxel(0, 0, 0));
    EXPECT_TRUE(grid.setVoxel(0, 0, 4));
    EXPECT_TRUE(grid.setVoxel(0, 0, 8));
    EXPECT_TRUE(grid.setVoxel(1, 1, 9));  // a block that has storage already
    EXPECT_FALSE(grid.setVoxel(0, 0, 12));
    EXPECT_FALSE(grid.isPermitted(0, 0, 12));
    EXPECT_EQ(grid.bits.size(), 3u * grid.blockBytes);
}

TEST(DenseBitGrid, SizesAndLimits) {
    DenseBitGrid grid;
    ASSERT_TRUE(grid.init(3, 5, 7));
    EXPECT_EQ(grid.bits.size(), 14u);  // ceil(105 / 8)
    EXPECT_EQ(grid.planeStride, 35u);
    grid.set(6, 4, 2);
    EXPECT_TRUE(grid.test(6 + 7 * 4 + 35 * 2));
    EXPECT_FALSE(grid.init(2, 0x10000u, 0x10000u));  // plane of 2^32
    EXPECT_FALSE(grid.init(0x10000u, 0x100u, 0x100u));  // 2^32 cells
    EXPECT_EQ(grid.nx, 7u);
}

TEST(PlaceVoxelGrid, CentresWholeVoxelsOnTheBox) {
    struct Case {
        Vector3 lo, hi;
        double h;
        uint32_t counts[3];
    } cases[] = {
        {{0, 0, 0}, {1, 2, 3}, 0.3, {4, 7, 10}},
        {{-1, 5, 2}, {1, 5, 2.5}, 0.5, {4, 1, 1}},  // flat along y
        {{1e300, 1e300, 1e300}, {-1e300, -1e300, -1e300}, 0.1, {1, 1, 1}},  // empty
    };
    for (const Case& c : cases) {
        Vector3 origin;
        uint32_t counts[3];
        ASSERT_TRUE(simplify::placeVoxelGrid(origin, counts, c.h, c.lo, c.hi));
        for (int a = 0; a < 3; ++a) {
            EXPECT_EQ(counts[a], c.counts[a]) << a;
            const double centre = (c.lo[a] + c.hi[a]) / 2.0;
            EXPECT_NEAR(origin[a] + counts[a] * c.h / 2.0, centre, 1e-12) << a;
            if (c.lo[a] <= c.hi[a]) {
                EXPECT_LE(origin[a], c.lo[a] + 1e-12);
                EXPECT_GE(origin[a] + counts[a] * c.h, c.hi[a] - 1e-12);
            }
        }
    }
    // The empty box of the largest doubles is centred on 0.
    Vector3 origin;
    uint32_t counts[3];
    const double big = 1.7976931348623157e308;
    ASSERT_TRUE(simplify::placeVoxelGrid(origin, counts, 0.5, Vector3(big), Vector3(-big)));
    EXPECT_EQ(origin, Vector3(-0.25));
}

TEST(PlaceVoxelGrid, RefusesCountsItCannotIndex) {
    const double inf = INFINITY, nan = NAN;
    struct Case {
        double h;
        Vector3 lo, hi;
        const char* why;
    } cases[] = {
        {1e-12, {0, 0, 0}, {1, 1, 1}, "10^12 voxels per axis"},
        {0.0, {0, 0, 0}, {1, 1, 1}, "zero voxel size"},
        {inf, {0, 0, 0}, {1, 1, 1}, "infinite voxel size"},
        {-1.0, {0, 0, 0}, {1, 1, 1}, "negative voxel size"},
        {nan, {0, 0, 0}, {1, 1, 1}, "NaN voxel size"},
        {0.1, {0, nan, 0}, {1, 1, 1}, "NaN bound"},
        {0.1, {-inf, 0, 0}, {1, 1, 1}, "infinite extent"},
    };
    for (const Case& c : cases) {
        Vector3 origin(7.0);
        uint32_t counts[3] = {9, 9, 9};
        EXPECT_FALSE(simplify::placeVoxelGrid(origin, counts, c.h, c.lo, c.hi)) << c.why;
        EXPECT_EQ(origin, Vector3(7.0)) << c.why;
        EXPECT_EQ(counts[0], 9u) << c.why;
    }
}

// Memory of the grid at each shift, by counting the blocks that the boxes' cells occupy.
struct ShiftCost {
    uint64_t bytes;
    uint64_t occupied;
    uint64_t blockCount;
};

bool bruteForceCost(ShiftCost& cost, const std::vector<GridPointBox>& boxes, const uint32_t counts[3], int s) {
    uint64_t nb[3], blockCount = 1;
    for (int c = 0; c < 3; ++c) {
        nb[c] = (uint64_t(counts[c]) + (uint64_t(1) << s) - 1) >> s;
        blockCount *= nb[c];
    }
    if (blockCount > 0xFFFFFFFFull) return false;
    std::set<std::tuple<int64_t, int64_t, int64_t>> occupied;
    for (const GridPointBox& box : boxes)
        for (int64_t z = std::max(0, box.first[2]); z < std::min<int64_t>(box.last[2], counts[2]); ++z)
            for (int64_t y = std::max(0, box.first[1]); y < std::min<int64_t>(box.last[1], counts[1]); ++y)
                for (int64_t x = std::max(0, box.first[0]); x < std::min<int64_t>(box.last[0], counts[0]); ++x)
                    occupied.insert({x >> s, y >> s, z >> s});
    cost.occupied = blockCount == 1 ? 1 : occupied.size();
    cost.blockCount = blockCount;
    cost.bytes = blockCount * 4 + uint64_t(occupied.size()) * ((uint64_t(1) << (3 * s)) / 8);
    return true;
}

TEST(ChooseBlockShift, FindsTheBruteForceMinimum) {
    std::mt19937 random(1234);
    for (int trial = 0; trial < 60; ++trial) {
        const uint32_t counts[3] = {uint32_t(1 + random() % 300), uint32_t(1 + random() % 300),
                                    uint32_t(1 + random() % 120)};
        std::vector<GridPointBox> boxes;
        const int boxCount = int(random() % 40);
        const int size = 1 + int(random() % 30);
        for (int b = 0; b < boxCount; ++b) {
            int lo[3], hi[3];
            for (int c = 0; c < 3; ++c) {
                lo[c] = int(random() % (counts[c] + 4)) - 2;  // a few reach past the grid
                hi[c] = lo[c] + int(random() % size);
            }
            boxes.push_back(makeBox(lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]));
        }
        const uint32_t start = 1 + random() % 3;
        int best = -1;
        ShiftCost bestCost{UINT64_MAX, 0, 0};
        for (int s = int(start); s < 32; ++s) {
            ShiftCost cost;
            if (!bruteForceCost(cost, boxes, counts, s)) continue;
            if (cost.bytes <= bestCost.bytes) {
                best = s;
                bestCost = cost;
            }
            if (cost.blockCount == 1) break;
        }
        uint64_t occupied = 0, bytes = 0;
        const int shift = simplify::chooseBlockShift(occupied, boxes, counts, start, UINT64_MAX, &bytes);
        ASSERT_EQ(shift, best) << "trial " << trial;
        EXPECT_EQ(occupied, bestCost.occupied) << "trial " << trial;
        EXPECT_EQ(bytes, bestCost.bytes) << "trial " << trial;
    }
}

TEST(ChooseBlockShift, EdgeCases) {
    uint64_t occupied = 99;
    const uint32_t counts[3] = {100, 50, 20};
    // No boxes: the table alone counts, down to a single block.
    EXPECT_EQ(simplify::chooseBlockShift(occupied, {}, counts, 3), 7);
    EXPECT_EQ(occupied, 1u);
    // A byte limit below every shift's size leaves no shift.
    const std::vector<GridPointBox> boxes = {makeBox(0, 0, 0, 100, 50, 20)};
    EXPECT_EQ(simplify::chooseBlockShift(occupied, boxes, counts, 3, 1000), -1);
    // Counts of 2^31 per axis: shifts below 21 have more than 2^32 - 1 blocks and are skipped
    // without a table, the others have blocks too large for any limit.
    const uint32_t huge[3] = {0x7FFFFFFEu, 0x7FFFFFFEu, 0x7FFFFFFEu};
    const std::vector<GridPointBox> corner = {makeBox(0, 0, 0, 1, 1, 1)};
    EXPECT_EQ(simplify::chooseBlockShift(occupied, corner, huge, 3, uint64_t(1) << 31), -1);
}

TEST(SetBitRun, SetsExactlyTheRunAndKeepsTheOtherBits) {
    // Runs that start and end inside a byte, on a boundary, or span whole bytes, over bytes that
    // already hold a pattern.
    for (uint64_t first = 0; first < 20; ++first)
        for (uint64_t count = 0; count < 30; ++count) {
            std::vector<uint8_t> bits(8), expected(8);
            for (size_t i = 0; i < bits.size(); ++i) bits[i] = expected[i] = uint8_t(0x24 * (i + 1));
            simplify::setBitRun(bits.data(), first, count);
            for (uint64_t b = first; b < first + count; ++b) expected[b >> 3] |= uint8_t(1u << (b & 7));
            ASSERT_EQ(bits, expected) << first << " " << count;
        }
}

TEST(PermissionGrid, RunsSetWhatSingleVoxelsSet) {
    std::mt19937 random(3);
    for (uint32_t shift = 1; shift <= 4; ++shift) {
        PermissionGrid runs, single;
        ASSERT_TRUE(runs.init(5, 6, 100, shift, 0));
        ASSERT_TRUE(single.init(5, 6, 100, shift, 0));
        for (int r = 0; r < 40; ++r) {
            const int64_t z = int64_t(random() % 7) - 1, y = int64_t(random() % 8) - 1;
            const int64_t x0 = int64_t(random() % 110) - 5, x1 = x0 + int64_t(random() % 40);
            ASSERT_TRUE(runs.setVoxelRun(z, y, x0, x1));
            for (int64_t x = x0; x < x1; ++x) single.setVoxel(z, y, x);
        }
        EXPECT_EQ(blockEntries(runs), blockEntries(single)) << shift;
        EXPECT_EQ(runs.bits, single.bits) << shift;
    }
}

TEST(PermissionGrid, LinesAlongEachAxisSetWhatSingleVoxelsSet) {
    // Lines that start before the grid, end beyond it, cross several blocks, or lie beside the
    // grid altogether; axis 0 goes by rows.
    std::mt19937 random(8);
    for (uint32_t shift = 1; shift <= 3; ++shift)
        for (int axis = 0; axis < 3; ++axis) {
            PermissionGrid lines, single;
            const uint32_t n[3] = {37, 29, 41};
            ASSERT_TRUE(lines.init(n[2], n[1], n[0], shift, 0));
            ASSERT_TRUE(single.init(n[2], n[1], n[0], shift, 0));
            for (int r = 0; r < 60; ++r) {
                int64_t at[3];
                for (int c = 0; c < 3; ++c) at[c] = int64_t(random() % (n[c] + 6)) - 3;
                const int64_t length = int64_t(random() % 30);
                ASSERT_TRUE(lines.setVoxelLine(axis, at[2], at[1], at[0], length));
                for (int64_t k = 0; k < length; ++k) {
                    int64_t p[3] = {at[0], at[1], at[2]};
                    p[axis] += k;
                    single.setVoxel(p[2], p[1], p[0]);
                }
            }
            EXPECT_EQ(blockEntries(lines), blockEntries(single)) << shift << " " << axis;
            EXPECT_EQ(lines.bits, single.bits) << shift << " " << axis;
        }
}

// Every voxel's bit, x fastest: what two grids filled in different block orders must share.
std::vector<bool> permittedVoxels(const PermissionGrid& grid) {
    std::vector<bool> voxels;
    for (int64_t z = 0; z < int64_t(grid.nz); ++z)
        for (int64_t y = 0; y < int64_t(grid.ny); ++y)
            for (int64_t x = 0; x < int64_t(grid.nx); ++x) voxels.push_back(grid.isPermitted(z, y, x));
    return voxels;
}

TEST(PermissionGrid, LayersOfRowsSetWhatSingleVoxelsSetAcrossReinitialisation) {
    // Rectangles of rows along x stacked along y or z, beside or across the grid's sides and the
    // blocks' sides; between two rounds both grids start again from init, and the new round's
    // first rectangle is the old round's last (a block remembered from before must not be
    // written into the new storage).
    std::mt19937 random(14);
    for (uint32_t shift = 1; shift <= 3; ++shift)
        for (int axis = 1; axis <= 2; ++axis) {
            PermissionGrid rows, single;
            const uint32_t n[3] = {45, 13, 19};
            int64_t w = 1, k0 = 2, k1 = 9, x0 = 3, x1 = 40;
            for (int round = 0; round < 2; ++round) {
                ASSERT_TRUE(rows.init(n[2], n[1], n[0], shift, 0));
                ASSERT_TRUE(single.init(n[2], n[1], n[0], shift, 0));
                const int64_t layers = axis == 1 ? n[1] : n[2], across = axis == 1 ? n[2] : n[1];
                for (int r = 0; r < 40; ++r) {
                    if (r > 0) {
                        w = int64_t(random() % (across + 2)) - 1;
                        k0 = int64_t(random() % (layers + 4)) - 2, k1 = k0 + int64_t(random() % 7);
                        x0 = int64_t(random() % (n[0] + 10)) - 5, x1 = x0 + int64_t(random() % 40);
                    }
                    ASSERT_TRUE(rows.setVoxelRows(axis, w, k0, k1, x0, x1));
                    for (int64_t k = k0; k < k1; ++k)
                        for (int64_t x = x0; x < x1; ++x)
                            axis == 1 ? single.setVoxel(w, k, x) : single.setVoxel(k, w, x);  // outside: refused
                }
                EXPECT_EQ(permittedVoxels(rows), permittedVoxels(single)) << shift << " " << axis << " " << round;
                EXPECT_EQ(rows.bits.size(), single.bits.size()) << shift << " " << axis << " " << round;
            }
        }
}

TEST(PermissionGrid, BlocksRememberedForWritesAreForgottenWithTheStorage) {
    // After forgetBlocks the storage is empty again: a block the writes remembered must be found
    // anew, not written at its old place (where another block now lies).
    PermissionGrid grid;
    ASSERT_TRUE(grid.init(8, 8, 8, 2, 8));
    ASSERT_TRUE(grid.setVoxel(0, 0, 0));
    ASSERT_TRUE(grid.setVoxel(4, 0, 0));
    grid.forgetBlocks();
    ASSERT_TRUE(grid.setVoxel(4, 0, 0));
    ASSERT_TRUE(grid.setVoxel(0, 0, 4));
    EXPECT_TRUE(grid.isPermitted(4, 0, 0));
    EXPECT_TRUE(grid.isPermitted(0, 0, 4));
    EXPECT_FALSE(grid.isPermitted(0, 0, 0));
}

TEST(PermissionGrid, VoxelsAlternatingBetweenBlocksLandInTheirOwn) {
    // Writes that go back and forth between three blocks, as columns crossing a block's side do:
    // each voxel in its own block, none in another's.
    PermissionGrid grid;
    ASSERT_TRUE(grid.init(8, 8, 12, 2, 0));
    const int64_t voxels[][3] = {{3, 1, 1}, {4, 1, 1}, {3, 2, 1}, {8, 1, 1}, {4, 2, 1}, {0, 5, 1},
                                 {9, 1, 1}, {3, 5, 6}, {3, 1, 6}, {4, 1, 6}, {1, 1, 1}};
    std::set<std::tuple<int64_t, int64_t, int64_t>> set;
    for (const auto& v : voxels) {
        ASSERT_TRUE(grid.setVoxel(v[2], v[1], v[0]));
        set.insert({v[0], v[1], v[2]});
    }
    for (int64_t z = 0; z < 8; ++z)
        for (int64_t y = 0; y < 8; ++y)
            for (int64_t x = 0; x < 12; ++x)
                EXPECT_EQ(grid.isPermitted(z, y, x), set.count({x, y, z}) == 1) << x << " " << y << " " << z;
    EXPECT_EQ(grid.bits.size(), 7u * grid.blockBytes);
}

TEST(MarkPermittedCells, SetsExactlyTheCellsWithEightMarkedCorners) {
    std::mt19937 random(99);
    // Points marked all over the box, or (with the rows' marked ranges noted) in a stretch of each
    // row, some rows empty, as an element's thin envelope marks them.
    for (int trial = 0; trial < 60; ++trial) {
        const bool tracked = trial >= 30;
        // Rows of a few points, of several 64-bit words, and of more words than kept on the stack.
        const int32_t wide = trial < 20 ? 8 : (trial < 28 ? 150 : 1100);
        const uint32_t gridX = uint32_t(wide) + 13;
        PermissionGrid grid;
        ASSERT_TRUE(grid.init(9, 11, gridX, trial % 2 ? 2 : 3, 4));
        const int32_t counts[3] = {int32_t(1 + random() % wide), int32_t(1 + random() % 8), int32_t(1 + random() % 8)};
        const int32_t first[3] = {int32_t(random() % (gridX + 3)) - 3, int32_t(random() % 14) - 3,
                                  int32_t(random() % 12) - 3};
        DenseBitGrid points;
        if (tracked) points.trackRows();
        ASSERT_TRUE(points.init(uint32_t(counts[2]), uint32_t(counts[1]), uint32_t(counts[0])));
        if (!tracked) {
            for (uint32_t b = 0; b < uint32_t(counts[0] * counts[1] * counts[2]); ++b)
                if (random() % 8 != 0) points.set(b);
        } else {
            for (uint32_t z = 0; z < uint32_t(counts[2]); ++z)
                for (uint32_t y = 0; y < uint32_t(counts[1]); ++y) {
                    if (random() % 5 == 0) continue;
                    const uint32_t x0 = uint32_t(random() % uint32_t(counts[0]));
                    const uint32_t x1 = x0 + uint32_t(random() % (uint32_t(counts[0]) - x0 + 1));
                    for (uint32_t x = x0; x < x1; ++x)
                        if (random() % 8 != 0) points.set(x, y, z);
                }
        }
        ASSERT_TRUE(simplify::markPermittedCells(grid, first, counts, points));
        for (int z = 0; z < 9; ++z)
            for (int y = 0; y < 11; ++y)
                for (int x = 0; x < int(gridX); ++x) {
                    const int cx = x - first[0], cy = y - first[1], cz = z - first[2];
                    bool expected = cx >= 0 && cy >= 0 && cz >= 0 && cx + 1 < counts[0] && cy + 1 < counts[1] &&
                                    cz + 1 < counts[2];
                    for (int corner = 0; expected && corner < 8; ++corner)
                        expected = points.test(uint32_t(cx + (corner & 1)), uint32_t(cy + ((corner >> 1) & 1)),
                                               uint32_t(cz + (corner >> 2)));
                    ASSERT_EQ(grid.isPermitted(z, y, x), expected) << "trial " << trial << " " << x << " " << y
                                                                   << " " << z;
                }
        // Clearing what was set leaves the points as a fresh grid, ready for the next box.
        points.clearSetBits();
        EXPECT_TRUE(std::all_of(points.bits.begin(), points.bits.end(), [](uint8_t b) { return b == 0; })) << trial;
        for (const DenseBitGrid::RowMarks& row : points.rowMarks) EXPECT_GE(row.first, row.end) << trial;
    }
}

}  // namespace
