#pragma once
// Voxel grids of the error envelope: the block-sparse grid of permitted voxels that the decimation
// loop tests contractions against, the plain bit grid over one element's box, and the functions
// that place, size and fill a grid.
//
// A grid is placed by its origin (the lower corner of voxel (0, 0, 0)) and its voxel size h, which
// the caller keeps beside it. Voxel (x, y, z) covers origin + [x h, (x+1) h) x [y h, (y+1) h) x
// [z h, (z+1) h). Grid operations take coordinates and counts slowest axis first (z, y, x); the
// records hold them x first.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#include "mathlib/vector3.h"
#include "mathlib/zeroed_allocator.h"

namespace simplify {

using mathlib::ZeroedAllocator;

// Sets `count` bits of `bits` from bit `first` on (bit i is bit i % 8 of byte i / 8): a mask for
// the first and the last byte, whole bytes between (runs are mostly a few bits: one or two bytes).
inline void setBitRun(uint8_t* bits, uint64_t first, uint64_t count) {
    if (count == 0) return;
    const uint64_t last = first + count - 1;
    const uint64_t firstByte = first >> 3, lastByte = last >> 3;
    const unsigned head = 0xFFu << (first & 7), tail = 0xFFu >> (7 - (last & 7));
    if (firstByte == lastByte) {
        bits[firstByte] |= uint8_t(head & tail);
        return;
    }
    bits[firstByte] |= uint8_t(head);
    for (uint64_t b = firstByte + 1; b < lastByte; ++b) bits[b] = 0xFF;
    bits[lastByte] |= uint8_t(tail);
}

struct PermissionGrid;

// Fills the blocks of a grid built on demand (PermissionGrid::fillOnDemand), each when it is first
// read.
class BlockSource {
 public:
    virtual ~BlockSource() = default;
    // Works out block (bx, by, bz) whole and hands it to grid.storeBlock.
    virtual void buildBlock(PermissionGrid& grid, uint32_t bx, uint32_t by, uint32_t bz) = 0;
};

// Block-sparse bit grid of permitted voxels. Blocks of 2^shift voxels per side get storage only
// when one of their voxels is set; a voxel of a block without storage is not permitted.
struct PermissionGrid {
    uint32_t nx = 0, ny = 0, nz = 0;     // voxels along x, y, z
    uint32_t nbx = 0, nby = 0, nbz = 0;  // blocks along x, y, z: ceil(n / 2^shift)
    uint32_t blockPlaneStride = 0;       // nbx * nby
    uint32_t blockBytes = 0;             // bytes of bit storage per block: (2^shift)^3 / 8
    uint32_t shift = 0;
    uint32_t doubleShift = 0;            // 2 shift
    uint32_t mask = 0;                   // 2^shift - 1
    // Storage of the blocks that have any, in the order in which they were first needed.
    std::vector<uint8_t> bits;
    // The block table, one entry per block (x fastest): 0 = no storage, e = the block's bytes
    // start at bits[e - 1]. Kept in two levels so that a fine grid's table, large and mostly
    // empty, takes memory only around the surface: the blocks are grouped in chunks of 8 x 8 x 8,
    // and a chunk's 512 entries exist once one of its blocks has storage.
    static constexpr uint32_t kChunkShift = 3;                         // blocks per chunk side: 8
    static constexpr uint32_t kChunkEntries = 1u << (3 * kChunkShift);  // 512
    uint32_t ncx = 0, ncy = 0, ncz = 0;  // chunks along x, y, z
    // One entry per chunk, x fastest: 0 = no entries yet (every block of the chunk has no
    // storage), c = the chunk's entries start at chunkEntries[(c - 1) * kChunkEntries].
    std::vector<uint32_t, ZeroedAllocator<uint32_t>> chunkTable;
    std::vector<uint32_t> chunkEntries;  // the entries of the chunks that have them, chunk by chunk
    // Most bytes the bit storage may hold: what 32-bit offsets address, or less for a memory budget.
    uint64_t storageLimit = 0xFFFFFFFFull;

    // Sizes an empty grid of nx * ny * nz voxels in blocks of 2^shift (shift 1 to 31) and reserves
    // bit storage for reserveBlocks blocks. False, with the table left as it was, when the block
    // count, the block size or the reserve passes 2^32 - 1 (blocks, bytes, bytes), or when memory
    // runs out.
    bool init(uint32_t nz, uint32_t ny, uint32_t nx, uint32_t shift, uint64_t reserveBlocks);

    // Marks voxel (x, y, z) permitted, giving its block storage first when it has none. False, and
    // nothing set, when the voxel lies outside the grid or when one more block would take the bit
    // storage past storageLimit (at most 2^32 - 1 bytes, which its 32-bit offsets address). Throws
    // std::bad_alloc when the storage cannot grow.
    bool setVoxel(int64_t z, int64_t y, int64_t x);
    // setVoxel of the voxels x0 <= x < x1 of row (y, z), block by block; the part outside the grid
    // is left alone. False when the storage is full (the voxels before that point are set).
    bool setVoxelRun(int64_t z, int64_t y, int64_t x0, int64_t x1);
    // setVoxelRun of the rows x0 <= x < x1 at k0 <= k < k1 along `axis` (1 y, 2 z; any other
    // value is taken as 2), the other of y and z being w: block by block along x, all the rows of
    // a block at once. False when the storage is full (some voxels are then set).
    bool setVoxelRows(int axis, int64_t w, int64_t k0, int64_t k1, int64_t x0, int64_t x1);
    // setVoxel of the `length` voxels from (x, y, z) on along `axis` (0 x, 1 y, 2 z), block by
    // block; the part outside the grid is left alone. False when the storage is full.
    bool setVoxelLine(int axis, int64_t z, int64_t y, int64_t x, int64_t length);

    // The table entry of block (bx, by, bz), which must lie inside the grid. A grid filled on
    // demand builds the block first when it has not been built yet.
    uint32_t blockEntry(uint32_t bx, uint32_t by, uint32_t bz) const {
        const uint32_t raw = storedEntry(bx, by, bz);
        if (source_ == nullptr) return raw;
        // On demand the stored entry is one more: 0 = not built yet, 1 = built without storage.
        return (raw != 0 ? raw : buildNow(bx, by, bz)) - 1;
    }

    // Fills the grid block by block on demand: from now on a block that is read for the first time
    // is built by `source` (which calls storeBlock), so every read answers as if the whole grid had
    // been filled first. The grid must be freshly initialised; setVoxel and its kin are not used.
    void fillOnDemand(BlockSource* source) { source_ = source; }
    // Stores a block built on demand: its blockBytes bytes, or no storage when they are all 0.
    // Returns the block's entry (0 without storage).
    uint32_t storeBlock(uint32_t bx, uint32_t by, uint32_t bz, const uint8_t* bytes);
    // Whether block (bx, by, bz) is built (always, unless the grid is filled on demand).
    bool isBlockBuilt(uint32_t bx, uint32_t by, uint32_t bz) const {
        return source_ == nullptr || storedEntry(bx, by, bz) != 0;
    }
    // Forgets every block built on demand (each is built again when next read), so that the grid's
    // memory stays bounded.
    void forgetBlocks();
    // Reserves room for `bytes` of bit storage (at most 2^32 - 1) that the system hands over only
    // where blocks are written; false, nothing changed, when the room cannot be had.
    bool reserveStorage(uint64_t bytes);
    // The entry of the block at table index bx + nbx by + blockPlaneStride bz.
    uint32_t blockEntry(uint64_t index) const {
        return blockEntry(uint32_t(index % nbx), uint32_t(index / nbx % nby), uint32_t(index / blockPlaneStride));
    }
    // Blocks in the grid: nbx nby nbz.
    uint64_t blockCount() const { return uint64_t(nbx) * nby * nbz; }

    // The voxel's bit; false for a voxel of a block without storage and outside the grid.
    bool isPermitted(int64_t z, int64_t y, int64_t x) const {
        if (x < 0 || y < 0 || z < 0 || x >= int64_t(nx) || y >= int64_t(ny) || z >= int64_t(nz)) return false;
        const uint32_t ux = uint32_t(x), uy = uint32_t(y), uz = uint32_t(z);
        const uint32_t entry = blockEntry(ux >> shift, uy >> shift, uz >> shift);
        if (entry == 0) return false;
        const uint32_t bit = ((uz & mask) << doubleShift) + ((uy & mask) << shift) + (ux & mask);
        return (bits[size_t(entry - 1) + (bit >> 3)] >> (bit & 7)) & 1u;
    }

    // isPermitted of the voxel whose coordinate along `axis` is u, along (axis + 1) mod 3 is v and
    // along (axis + 2) mod 3 is w (axis 0: x, y, z = u, v, w; 1: w, u, v; 2: v, w, u). An axis
    // other than 1 or 2 counts as 0.
    bool isPermittedRotated(int axis, int64_t u, int64_t v, int64_t w) const {
        if (axis == 1) return isPermitted(v, u, w);
        if (axis == 2) return isPermitted(u, w, v);
        return isPermitted(w, v, u);
    }

    // Bytes held by the table's two levels and the bit storage (their sizes, not capacities).
    uint64_t byteSize() const { return uint64_t(chunkTable.size() + chunkEntries.size()) * 4u + bits.size(); }

 private:
    // The table entry of block (bx, by, bz), giving the block storage first when it has none; 0
    // when the storage is full. Marking writes column after column into the same block, or the
    // same two where the columns cross a block's side: the entries of the last two blocks are
    // kept (an entry never changes while the grid is filled).
    uint32_t blockWithStorage(uint32_t bx, uint32_t by, uint32_t bz) {
        for (LastBlock& last : lastBlocks_)
            if (bx == last.at[0] && by == last.at[1] && bz == last.at[2]) return last.entry;
        const uint32_t entry = storageOf(bx, by, bz);
        if (entry != 0) {
            lastBlocks_[1] = lastBlocks_[0];
            lastBlocks_[0] = LastBlock{{bx, by, bz}, entry};
        }
        return entry;
    }
    uint32_t storageOf(uint32_t bx, uint32_t by, uint32_t bz);
    // Forgets the kept entries: the table is about to change other than by blockWithStorage.
    void forgetLastBlocks() { lastBlocks_[0] = lastBlocks_[1] = LastBlock(); }
    // The entry as stored in the table's two levels.
    uint32_t storedEntry(uint32_t bx, uint32_t by, uint32_t bz) const {
        const uint32_t chunk = chunkTable[size_t(bx >> kChunkShift) + size_t(ncx) * (by >> kChunkShift) +
                                          size_t(ncx) * ncy * (bz >> kChunkShift)];
        if (chunk == 0) return 0;
        const uint32_t m = (1u << kChunkShift) - 1u;
        return chunkEntries[size_t(chunk - 1) * kChunkEntries +
                            (((bz & m) << (2 * kChunkShift)) | ((by & m) << kChunkShift) | (bx & m))];
    }
    // The table slot of block (bx, by, bz), giving its chunk entries first.
    uint32_t& entrySlot(uint32_t bx, uint32_t by, uint32_t bz);
    // Builds a block on demand; its stored entry.
    uint32_t buildNow(uint32_t bx, uint32_t by, uint32_t bz) const;

    BlockSource* source_ = nullptr;
    struct LastBlock {
        uint32_t at[3] = {UINT32_MAX, UINT32_MAX, UINT32_MAX};  // no block: block counts stay below 2^31
        uint32_t entry = 0;
    };
    LastBlock lastBlocks_[2];
};

// A plain bit array over a box: cell (x, y, z) is bit x + nx y + planeStride z, at byte bit >> 3,
// bit position bit & 7 from the least significant bit.
struct DenseBitGrid {
    uint32_t nx = 0, ny = 0, nz = 0;
    uint32_t planeStride = 0;  // nx * ny
    std::vector<uint8_t> bits;

    // Stores the counts and resizes the bytes to ceil(nx ny nz / 8); new bytes are 0, bytes kept
    // from an earlier use are not cleared. False when nx ny nz or nx ny passes 2^32 - 1 or memory
    // runs out.
    bool init(uint32_t nz, uint32_t ny, uint32_t nx);

    static uint64_t bitIndex(uint32_t x, uint32_t y, uint32_t z, uint32_t nx, uint32_t planeStride) {
        return uint64_t(x) + uint64_t(nx) * y + uint64_t(planeStride) * z;
    }
    bool test(uint64_t bit) const { return (bits[size_t(bit >> 3)] >> (bit & 7)) & 1u; }
    void set(uint64_t bit) { bits[size_t(bit >> 3)] |= uint8_t(1u << (bit & 7)); }
    bool test(uint32_t x, uint32_t y, uint32_t z) const { return test(bitIndex(x, y, z, nx, planeStride)); }
    void set(uint32_t x, uint32_t y, uint32_t z) {
        set(bitIndex(x, y, z, nx, planeStride));
        if (!rowMarks.empty()) {
            RowMarks& row = rowMarks[size_t(y) + size_t(ny) * z];
            row.first = std::min(row.first, x);
            row.end = std::max(row.end, x + 1);
        }
    }

    // With row tracking on, set(x, y, z) also notes the x range of the set bits of each row (y, z),
    // so that a user of a large grid with few set bits reads and clears only those ranges.
    struct RowMarks {
        uint32_t first = UINT32_MAX, end = 0;  // set bits lie in [first, end) of the row
    };
    std::vector<RowMarks> rowMarks;  // one per row (y + ny z) while tracking; empty otherwise
    // Starts tracking: init then sizes the row marks with the grid. False when memory runs out.
    void trackRows() { tracking_ = true; }
    bool tracksRows() const { return tracking_; }
    // Clears every set bit (only the noted row ranges when tracking) and the row marks.
    void clearSetBits();

 private:
    bool tracking_ = false;
};

// An element's box in grid points, x first: grid point (i, j, k) is the corner origin + (i, j, k) h.
// The cells whose eight corners lie in the box are those with first <= index < last on each axis.
struct GridPointBox {
    int32_t first[3] = {0, 0, 0};
    int32_t last[3] = {-1, -1, -1};  // inclusive
    int32_t count[3] = {0, 0, 0};    // last - first + 1

    // True when the box holds at least one cell (two points on every axis).
    bool holdsCell() const { return count[0] >= 2 && count[1] >= 2 && count[2] >= 2; }
};

// Largest voxel count per axis that placeVoxelGrid gives: grid point indices stay int32.
constexpr uint32_t kMaxVoxelsPerAxis = 0x7FFFFFFEu;

// Voxel counts (x first) and origin of a grid of voxel size h centred on the box [boxMin, boxMax]:
// counts_c = ceil(extent_c / h), at least 1 (also for an empty box, min above max). False, with
// the outputs untouched, when h is not a finite positive number, a bound is NaN, or a count would
// pass kMaxVoxelsPerAxis (an infinite extent included).
bool placeVoxelGrid(mathlib::Vector3& origin, uint32_t counts[3], double h, const mathlib::Vector3& boxMin,
                    const mathlib::Vector3& boxMax);

// The block shift (startShift to 31) whose grid over `counts` (x first) needs the least memory,
// table (4 bytes per block) plus bit storage for the blocks that the boxes' cells occupy; among
// equal sizes the larger shift. occupiedBlocks receives the occupied block count at that shift (1
// when the grid is a single block). Shifts whose block count passes 2^32 - 1 are skipped, and so
// are those whose size passes byteLimit; bytesOut (optional) receives the size of the chosen grid.
// Returns -1 when no shift fits.
int chooseBlockShift(uint64_t& occupiedBlocks, const std::vector<GridPointBox>& boxes, const uint32_t counts[3],
                     uint32_t startShift, uint64_t byteLimit = UINT64_MAX, uint64_t* bytesOut = nullptr);

// Copies a bit grid of grid points into the permission grid as cells: the cell at box offset
// (x, y, z) is set when its eight corner points are all set in `points`; its voxel is
// firstPoint + (x, y, z). pointCounts and firstPoint are x first; cells outside the grid are left
// alone. False when the grid's bit storage is full (see PermissionGrid::setVoxel).
bool markPermittedCells(PermissionGrid& grid, const int32_t firstPoint[3], const int32_t pointCounts[3],
                        const DenseBitGrid& points);

}  // namespace simplify
