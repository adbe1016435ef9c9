/*
 * Keeps a voxel bit grid split into cubic blocks of 2^shift voxels per side, with blocks stored
 * only where needed. Each block's 32-bit entry sits in a chunk table that points into a growing
 * entry list; a non-zero entry holds a 1-based byte offset into one shared byte store, or 1 for an
 * empty block. init must run first: it sizes the tables, and storageOf, storeBlock and the
 * setVoxel calls then fill blocks on demand. DenseBitGrid is a flat bit array with optional
 * per-row marks, which lets clearSetBits clear only the spans that were written. The free
 * functions pick the grid's placement and block shift from the mesh boxes, and turn point grids
 * into set cells.
 */
#include "simplify/permission_grid.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "host/platform.h"
#include "host/report.h"

namespace simplify {

namespace {

// Counts and offsets are held in 32 bits, so every size is checked against this value.
constexpr uint64_t kMax32 = 0xFFFFFFFFull;

// ceil(n / 2^s) without 32-bit wrap-around.
uint64_t blocksAlong(uint64_t n, uint32_t s) { return (n + (uint64_t(1) << s) - 1) >> s; }

// Product of the three block counts, or kMax32 + 1 once it passes 2^32 - 1.
uint64_t blockCountOf(const uint64_t nb[3]) {
    // Stops at the first factor or partial product above the limit, so the product can never wrap
    // 64 bits.
    uint64_t count = 1;
    for (int c = 0; c < 3; ++c) {
        if (nb[c] > kMax32) return kMax32 + 1;
        count *= nb[c];
        if (count > kMax32) return kMax32 + 1;
    }
    return count;
}

// Bytes of one block at shift s, (2^s)^3 / 8, saturated at UINT64_MAX.
uint64_t blockBytesAt(uint32_t s) {
    // A block holds (2^s)^3 bits, i.e. 2^(3s-3) bytes; for s = 5 that is 1 << 12 = 4096 bytes.
    // Because s >= 1, bits - 3 cannot go negative, and from 67 bits on the byte count would not
    // fit in 64 bits.
    const uint32_t bits = 3 * s;
    return bits >= 67 ? UINT64_MAX : (uint64_t(1) << (bits - 3));
}

uint64_t saturatingMultiply(uint64_t a, uint64_t b) {
    uint64_t r;
    // Uses the GCC/Clang overflow builtin and returns UINT64_MAX when the product overflows.
    return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
}

uint64_t saturatingAdd(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// Bits [start, start + count) of a bit array into words (bit i of the run at bit i % 64 of word
// i / 64); bits past the run are 0.
void loadRow(uint64_t* words, const std::vector<uint8_t>& bytes, uint64_t start, uint32_t count) {
    const size_t size = bytes.size();
    const uint8_t* data = bytes.data();
    // Each pass fills one 64-bit word, starting at bit start + 64w of the byte array.
    for (uint32_t w = 0; w * 64u < count; ++w) {
        const uint64_t bit = start + uint64_t(w) * 64;
        const size_t byte = size_t(bit >> 3);
        const unsigned shift = unsigned(bit & 7);
        uint64_t value = 0;
        // With at least 9 bytes left, an 8-byte load shifted right by the in-byte offset gives 64
        // - shift bits, and the ninth byte supplies the top bits. For example, start = 13 reads
        // from byte 1 with shift 5.
        if (byte + 9 <= size) {
            std::memcpy(&value, data + byte, 8);
            value >>= shift;
            if (shift != 0) value |= uint64_t(data[byte + 8]) << (64 - shift);
        } else {
            // Near the end of the array, only the bytes that exist are read, so the missing high
            // bits stay 0.
            for (size_t i = 0; i < 8 && byte + i < size; ++i) value |= uint64_t(data[byte + i]) << (8 * i);
            value >>= shift;
            if (shift != 0 && byte + 8 < size) value |= uint64_t(data[byte + 8]) << (64 - shift);
        }
        const uint32_t left = count - w * 64u;
        // Clears the bits past the run in the last word. For example, count = 70 leaves 6 bits in
        // word 1.
        if (left < 64) value &= (uint64_t(1) << left) - 1;
        words[w] = value;
    }
}

// A box's cell range on one axis clipped to [0, n): false when empty.
bool clippedCells(int64_t& lo, int64_t& hi, const GridPointBox& box, int axis, uint32_t n) {
    // box.last is exclusive, so hi is inclusive and is clipped to the last cell n - 1.
    lo = std::max<int64_t>(box.first[axis], 0);
    hi = std::min<int64_t>(int64_t(box.last[axis]) - 1, int64_t(n) - 1);
    return lo <= hi;
}

}  // namespace

namespace {

// The storage is written once, block after block, and a fine grid's blocks take hundreds of MB,
// whose first writes page by page cost more than marking them: ask for large pages over its room.
void adviseLargePages(const std::vector<uint8_t>& storage) {
    // The advice covers the whole capacity, not just the current size, because the later block
    // writes fill that reserved room.
    host::platform::adviseLargePages(storage.data(), storage.capacity());
}

}  // namespace

bool PermissionGrid::reserveStorage(uint64_t bytes) {
    // Reservation is capped at 2^32 - 1 bytes, matching the 32-bit offsets; running out of memory
    // returns false and leaves the grid unchanged.
    try {
        bits.reserve(size_t(std::min(bytes, kMax32)));
    } catch (const std::bad_alloc&) {
        return false;
    }
    adviseLargePages(bits);
    return true;
}

bool PermissionGrid::init(uint32_t nz_, uint32_t ny_, uint32_t nx_, uint32_t s, uint64_t reserveBlocks) {
    // s is limited so that 1 << s and the 32-bit masks stay defined.
    if (s < 1 || s > 31) return false;
    // Block counts are rounded up per axis. For example, nx = 100 with s = 5 gives (100 + 31) >> 5
    // = 4 blocks.
    const uint64_t nb[3] = {blocksAlong(nx_, s), blocksAlong(ny_, s), blocksAlong(nz_, s)};
    const uint64_t blockCount = blockCountOf(nb);
    // The block count, the block size and the reserved storage must each fit 32 bits; otherwise
    // the grid is left as it was.
    if (blockCount > kMax32) return false;
    const uint64_t bytesPerBlock = blockBytesAt(s);
    if (bytesPerBlock > kMax32) return false;
    const uint64_t reserveBytes = saturatingMultiply(reserveBlocks, bytesPerBlock);
    if (reserveBytes > kMax32) return false;
    host::diagnosticStream() << "block bytes " << bytesPerBlock << " table " << blockCount * 4 << " bytes ("
                             << double(blockCount * 4) / 1048576.0 << " MB)\n";
    // The new table and storage are built in locals and swapped in only after every allocation
    // succeeds, so a bad_alloc leaves the previous grid intact.
    try {
        const uint64_t chunks = blocksAlong(nb[0], kChunkShift) * blocksAlong(nb[1], kChunkShift) *
                                blocksAlong(nb[2], kChunkShift);
        // Zero pages: a fine grid's chunk table is mostly empty and never written there.
        std::vector<uint32_t, ZeroedAllocator<uint32_t>> table(static_cast<size_t>(chunks));
        std::vector<uint8_t> storage;
        storage.reserve(size_t(reserveBytes));
        chunkTable.swap(table);
        std::vector<uint32_t>().swap(chunkEntries);
        bits.swap(storage);
        adviseLargePages(bits);
    } catch (const std::bad_alloc&) {
        return false;
    }
    forgetLastBlocks();
    // The dimensions are set only after allocation succeeds, so a failed init keeps the old sizes
    // consistent with the old tables.
    nx = nx_;
    ny = ny_;
    nz = nz_;
    nbx = uint32_t(nb[0]);
    nby = uint32_t(nb[1]);
    nbz = uint32_t(nb[2]);
    ncx = uint32_t(blocksAlong(nb[0], kChunkShift));
    ncy = uint32_t(blocksAlong(nb[1], kChunkShift));
    ncz = uint32_t(blocksAlong(nb[2], kChunkShift));
    // This is the number of blocks in one z-layer of blocks.
    blockPlaneStride = uint32_t(nb[0] * nb[1]);
    blockBytes = uint32_t(bytesPerBlock);
    shift = s;
    doubleShift = 2 * s;
    // The low s bits of a voxel coordinate give its position inside its block.
    mask = (uint32_t(1) << s) - 1;
    return true;
}

uint32_t& PermissionGrid::entrySlot(uint32_t bx, uint32_t by, uint32_t bz) {
    // Each chunk groups 2^kChunkShift blocks per axis; a table value of 0 means the chunk has no
    // entries yet, and otherwise it is the chunk's 1-based number.
    uint32_t& chunk = chunkTable[size_t(bx >> kChunkShift) + size_t(ncx) * (by >> kChunkShift) +
                                 size_t(ncx) * ncy * (bz >> kChunkShift)];
    if (chunk == 0) {
        // A chunk's entries are allocated on first touch, as kChunkEntries zeros. This resize can
        // move the list, so any reference returned earlier becomes invalid.
        chunkEntries.resize(chunkEntries.size() + kChunkEntries, 0u);
        chunk = uint32_t(chunkEntries.size() / kChunkEntries);
    }
    const uint32_t m = (1u << kChunkShift) - 1u;
    // Within the chunk, the entry index packs the low chunk bits of z, y and x, with z as the most
    // significant.
    return chunkEntries[size_t(chunk - 1) * kChunkEntries +
                        (((bz & m) << (2 * kChunkShift)) | ((by & m) << kChunkShift) | (bx & m))];
}

uint32_t PermissionGrid::buildNow(uint32_t bx, uint32_t by, uint32_t bz) const {
    // Reads fill the grid: the answers are those of the grid filled whole.
    PermissionGrid& self = const_cast<PermissionGrid&>(*this);
    // The block is built on demand through source_, even from a const read.
    source_->buildBlock(self, bx, by, bz);
    const uint32_t raw = storedEntry(bx, by, bz);
    // If the build stored nothing, the entry is set to 1, so the block is known empty and is not
    // built again.
    return raw != 0 ? raw : (self.entrySlot(bx, by, bz) = 1u);
}

uint32_t PermissionGrid::storeBlock(uint32_t bx, uint32_t by, uint32_t bz, const uint8_t* bytes) {
    // An all-zero block takes no storage; only its entry is set.
    const bool empty = std::all_of(bytes, bytes + blockBytes, [](uint8_t b) { return b == 0; });
    forgetLastBlocks();
    uint32_t& slot = entrySlot(bx, by, bz);
    if (empty) {
        slot = 1;
        return 0;
    }
    // Non-empty blocks are appended to the end of the shared byte store.
    const size_t start = bits.size();
    bits.insert(bits.end(), bytes, bytes + blockBytes);
    slot = uint32_t(start + 2);
    return uint32_t(start + 1);
}

void PermissionGrid::forgetBlocks() {
    forgetLastBlocks();
    std::fill(chunkTable.begin(), chunkTable.end(), 0u);
    std::vector<uint32_t>().swap(chunkEntries);
    bits.clear();  // the room stays: the blocks built again take it
}

uint32_t PermissionGrid::storageOf(uint32_t bx, uint32_t by, uint32_t bz) {
    // Returns the existing entry if there is one. A block that already has one keeps it, even when
    // that entry is 1.
    uint32_t& entry = entrySlot(bx, by, bz);
    if (entry != 0) return entry;
    // Offsets are 32-bit and 1-based: the storage may hold at most 2^32 - 1 bytes.
    const uint64_t limit = std::min(storageLimit, kMax32);
    const size_t start = bits.size();
    // Returns 0 when another block would pass storageLimit or the 32-bit offset range; callers
    // treat 0 as failure.
    if (uint64_t(start) + blockBytes > limit) return 0;
    if (start + blockBytes > bits.capacity()) {
        // Grow as a vector would, but never past the limit.
        const uint64_t wanted = std::max<uint64_t>(2 * uint64_t(bits.capacity()), start + blockBytes);
        bits.reserve(size_t(std::min(wanted, limit)));
    }
    bits.resize(start + blockBytes, 0u);
    // The offset is stored 1-based, so an entry of 0 keeps meaning "no block".
    entry = uint32_t(start + 1);
    return entry;
}

bool PermissionGrid::setVoxel(int64_t z, int64_t y, int64_t x) {
    // Voxels outside the grid return false, the same result as running out of storage.
    if (x < 0 || y < 0 || z < 0 || x >= int64_t(nx) || y >= int64_t(ny) || z >= int64_t(nz)) return false;
    const uint32_t ux = uint32_t(x), uy = uint32_t(y), uz = uint32_t(z);
    const uint32_t entry = blockWithStorage(ux >> shift, uy >> shift, uz >> shift);
    if (entry == 0) return false;
    // The bit index inside a block is z·2^(2s) + y·2^s + x in local coordinates. With s = 2 and
    // local (x, y, z) = (1, 2, 3), that is 48 + 8 + 1 = 57, which is byte 7, bit 1.
    const uint32_t bit = ((uz & mask) << doubleShift) + ((uy & mask) << shift) + (ux & mask);
    bits[size_t(entry - 1) + (bit >> 3)] |= uint8_t(1u << (bit & 7));
    return true;
}

bool PermissionGrid::setVoxelRun(int64_t z, int64_t y, int64_t x0, int64_t x1) {
    return setVoxelRows(1, z, y, y + 1, x0, x1);
}

bool PermissionGrid::setVoxelRows(int axis, int64_t w, int64_t k0, int64_t k1, int64_t x0, int64_t x1) {
    const bool alongY = axis == 1;
    // Axis 1 means rows stacked along y at fixed z = w; any other axis means rows stacked along z
    // at fixed y = w.
    const int64_t nk = alongY ? ny : nz, nw = alongY ? nz : ny;
    // A row plane outside the grid has nothing to set, so it counts as success.
    if (w < 0 || w >= nw) return true;
    k0 = std::max<int64_t>(k0, 0);
    k1 = std::min<int64_t>(k1, nk);
    x0 = std::max<int64_t>(x0, 0);
    x1 = std::min<int64_t>(x1, nx);
    const uint32_t uw = uint32_t(w);
    // The x range is split at block boundaries, because each block's bits are stored apart from
    // its neighbours.
    while (x0 < x1) {
        const uint32_t bx = uint32_t(x0) >> shift;
        const int64_t blockEnd = std::min<int64_t>(x1, (int64_t(bx) + 1) << shift);
        for (int64_t k = k0; k < k1; ++k) {
            const uint32_t uy = alongY ? uint32_t(k) : uw, uz = alongY ? uw : uint32_t(k);
            const uint32_t entry = blockWithStorage(bx, uy >> shift, uz >> shift);
            if (entry == 0) return false;
            const uint32_t rowBit = ((uz & mask) << doubleShift) + ((uy & mask) << shift);
            setBitRun(bits.data() + (entry - 1), rowBit + (uint32_t(x0) & mask), uint64_t(blockEnd - x0));
        }
        x0 = blockEnd;
    }
    return true;
}

bool PermissionGrid::setVoxelLine(int axis, int64_t z, int64_t y, int64_t x, int64_t length) {
    // Only the y and z axes step through a block; any other axis is handled as an x run.
    if (axis != 1 && axis != 2) return setVoxelRun(z, y, x, x + length);
    int64_t at[3] = {x, y, z};
    const int64_t n[3] = {nx, ny, nz};
    for (int c = 0; c < 3; ++c)
        if (c != axis && (at[c] < 0 || at[c] >= n[c])) return true;
    int64_t end = std::min(at[axis] + length, n[axis]);
    at[axis] = std::max<int64_t>(at[axis], 0);
    // One step along y moves 2^s bits in a block, and one step along z moves 2^(2s) bits.
    const uint32_t bitStep = axis == 1 ? (1u << shift) : (1u << doubleShift);
    while (at[axis] < end) {
        const uint32_t ux = uint32_t(at[0]), uy = uint32_t(at[1]), uz = uint32_t(at[2]);
        // Each pass sets the part of the line that lies inside one block, then moves on to the
        // next block.
        const int64_t blockEnd = std::min<int64_t>(end, ((at[axis] >> shift) + 1) << shift);
        const uint32_t entry = blockWithStorage(ux >> shift, uy >> shift, uz >> shift);
        if (entry == 0) return false;
        uint8_t* block = bits.data() + (entry - 1);
        uint32_t bit = ((uz & mask) << doubleShift) + ((uy & mask) << shift) + (ux & mask);
        for (int64_t k = at[axis]; k < blockEnd; ++k, bit += bitStep) block[bit >> 3] |= uint8_t(1u << (bit & 7));
        at[axis] = blockEnd;
    }
    return true;
}

bool DenseBitGrid::init(uint32_t nz_, uint32_t ny_, uint32_t nx_) {
    // Both the plane size and the total bit count must fit 32 bits.
    const uint64_t plane = uint64_t(nx_) * ny_;
    if (plane > kMax32) return false;
    const uint64_t count = plane * nz_;
    if (count > kMax32) return false;
    try {
        bits.resize(size_t((count + 7) / 8), 0u);
        // Row marks are kept per (y, z) row, indexed y + ny·z, and only when tracking is enabled.
        if (tracking_) rowMarks.assign(size_t(ny_) * nz_, RowMarks());
    } catch (const std::bad_alloc&) {
        return false;
    }
    nx = nx_;
    ny = ny_;
    nz = nz_;
    planeStride = uint32_t(plane);
    return true;
}

bool placeVoxelGrid(mathlib::Vector3& origin, uint32_t counts[3], double h, const mathlib::Vector3& boxMin,
                    const mathlib::Vector3& boxMax) {
    // NaN and infinite cell sizes are rejected, as are zero and negative ones.
    if (!(h > 0.0) || !std::isfinite(h)) return false;
    uint32_t n[3];
    for (int c = 0; c < 3; ++c) {
        if (std::isnan(boxMin[c]) || std::isnan(boxMax[c])) return false;
        const double extent = std::ceil((boxMax[c] - boxMin[c]) / h);  // -inf for the empty box
        // The negated test also rejects NaN and +inf extents; an empty or flat box still gets one
        // voxel per axis.
        if (!(extent <= double(kMaxVoxelsPerAxis))) return false;
        n[c] = extent < 1.0 ? 1u : uint32_t(extent);
    }
    // The centre of the empty box (largest double and its negative) is 0.
    const mathlib::Vector3 centre = (boxMin + boxMax) / 2.0;
    // The grid is centred on the box. For example, a box from 0 to 10 with h = 3 needs 4 voxels,
    // so the origin is 5 - 6 = -1 and the grid spans -1 to 11.
    origin = centre - mathlib::Vector3(double(n[0]), double(n[1]), double(n[2])) * h / 2.0;
    std::copy(n, n + 3, counts);
    host::diagnosticStream() << "voxel grid " << n[0] << " " << n[1] << " " << n[2] << "\n";
    return true;
}

int chooseBlockShift(uint64_t& occupiedBlocks, const std::vector<GridPointBox>& boxes, const uint32_t counts[3],
                     uint32_t startShift, uint64_t byteLimit, uint64_t* bytesOut) {
    // The bit storage never shrinks as the shift grows (a block holds the eight blocks of the
    // shift below it), while the table never grows: once the storage alone reaches the best size
    // found, no larger shift can be smaller.
    int best = -1;
    uint64_t bestBytes = UINT64_MAX, bestOccupied = 0;
    DenseBitGrid occupancy;
    for (uint32_t s = std::max<uint32_t>(startShift, 1); s < 32; ++s) {
        const uint64_t nb[3] = {blocksAlong(counts[0], s), blocksAlong(counts[1], s), blocksAlong(counts[2], s)};
        const uint64_t blockCount = blockCountOf(nb);
        if (blockCount > kMax32) continue;
        const uint64_t tableBytes = blockCount * 4;
        if (tableBytes > byteLimit) continue;
        // Clearing the bits first makes init's resize zero every byte, so no occupancy from the
        // previous shift carries over.
        occupancy.bits.clear();
        if (!occupancy.init(uint32_t(nb[2]), uint32_t(nb[1]), uint32_t(nb[0]))) {
            std::vector<uint8_t>().swap(occupancy.bits);
            continue;
        }
        const uint64_t bytesPerBlock = blockBytesAt(s);
        // Storage beyond this ends the search: over the limit, or no better than the best.
        const uint64_t storageCap = std::min(byteLimit, bestBytes == UINT64_MAX ? UINT64_MAX : bestBytes - 4);
        uint64_t occupied = 0;
        bool overCap = false;
        for (const GridPointBox& box : boxes) {
            int64_t lo[3], hi[3];
            if (!clippedCells(lo[0], hi[0], box, 0, counts[0]) || !clippedCells(lo[1], hi[1], box, 1, counts[1]) ||
                !clippedCells(lo[2], hi[2], box, 2, counts[2]))
                continue;
            // Counts each block touched by a box only once, using the occupancy bits; the search
            // stops as soon as storage passes the cap.
            for (int64_t bz = lo[2] >> s; bz <= hi[2] >> s && !overCap; ++bz)
                for (int64_t by = lo[1] >> s; by <= hi[1] >> s && !overCap; ++by)
                    for (int64_t bx = lo[0] >> s; bx <= hi[0] >> s; ++bx) {
                        const uint64_t bit = DenseBitGrid::bitIndex(uint32_t(bx), uint32_t(by), uint32_t(bz),
                                                                    occupancy.nx, occupancy.planeStride);
                        if (occupancy.test(bit)) continue;
                        occupancy.set(bit);
                        ++occupied;
                        if (saturatingMultiply(occupied, bytesPerBlock) > storageCap) {
                            overCap = true;
                            break;
                        }
                    }
            if (overCap) break;
        }
        if (overCap) break;
        const uint64_t storage = saturatingMultiply(occupied, bytesPerBlock);
        const uint64_t bytes = saturatingAdd(storage, tableBytes);
        host::diagnosticStream() << "block size " << (uint64_t(1) << s) << " table " << tableBytes << " voxels "
                                 << storage << " total " << bytes << " bytes (" << double(bytes) / 1048576.0
                                 << " MB)\n";
        // On equal totals the larger shift wins, because it is tested later.
        if (bytes <= bestBytes && bytes <= byteLimit) {
            best = int(s);
            bestBytes = bytes;
            // With a single block, that block is counted even when no box touches it.
            bestOccupied = blockCount == 1 ? 1 : occupied;
        }
        // Any larger shift still gives one block, with a larger block size, so the search stops
        // here.
        if (blockCount == 1) break;
    }
    occupiedBlocks = bestOccupied;
    if (bytesOut) *bytesOut = best < 0 ? 0 : bestBytes;
    host::diagnosticStream() << "chosen block shift " << best << "\n";
    return best;
}

void DenseBitGrid::clearSetBits() {
    if (!tracking_) {
        std::fill(bits.begin(), bits.end(), uint8_t(0));
        return;
    }
    // Clears only each row's marked span [first, end) and then resets the marks. For example, bits
    // 5 to 29 clear bits 5–7 one by one, bytes 1–2 whole, and bits 24–29 one by one.
    for (size_t r = 0; r < rowMarks.size(); ++r) {
        RowMarks& row = rowMarks[r];
        if (row.first >= row.end) continue;
        const uint64_t start = uint64_t(r) * nx + row.first, end = uint64_t(r) * nx + row.end;
        // Whole bytes between, the partial bytes at the ends bit by bit.
        uint64_t bit = start;
        for (; bit < end && (bit & 7) != 0; ++bit) bits[size_t(bit >> 3)] &= uint8_t(~(1u << (bit & 7)));
        const uint64_t wholeEnd = end & ~uint64_t(7);
        if (bit < wholeEnd) {
            std::fill(bits.begin() + ptrdiff_t(bit >> 3), bits.begin() + ptrdiff_t(wholeEnd >> 3), uint8_t(0));
            bit = wholeEnd;
        }
        for (; bit < end; ++bit) bits[size_t(bit >> 3)] &= uint8_t(~(1u << (bit & 7)));
        row = RowMarks();
    }
}

bool markPermittedCells(PermissionGrid& grid, const int32_t firstPoint[3], const int32_t pointCounts[3],
                        const DenseBitGrid& points) {
    // Cells at box offsets [lo, hi) on each axis, clipped to the voxels of the grid.
    int64_t lo[3], hi[3];
    const uint32_t n[3] = {grid.nx, grid.ny, grid.nz};
    for (int c = 0; c < 3; ++c) {
        // Cells lie between adjacent points, so an axis with p points has p - 1 cells; lo and hi
        // keep the cells whose grid coordinate firstPoint + offset falls inside the grid.
        lo[c] = std::max<int64_t>(0, -int64_t(firstPoint[c]));
        hi[c] = std::min<int64_t>(int64_t(pointCounts[c]) - 1, int64_t(n[c]) - firstPoint[c]);
        if (lo[c] >= hi[c]) return true;
    }
    // One row of points along x at a time, 64 to a word: a face is set where four rows are, a cell
    // where the faces at both its ends are.
    const uint32_t rowPoints = uint32_t(pointCounts[0]);
    // Rows of up to 1024 points fit in the two 16-word stack buffers; longer rows use the heap.
    const size_t words = (rowPoints + 63) / 64;
    uint64_t small[2 * 16];
    std::vector<uint64_t> large;
    uint64_t* face = small;
    uint64_t* row = small + 16;
    if (words > 16) {
        large.resize(2 * words);
        face = large.data();
        row = face + words;
    }
    const uint64_t stride = points.nx, plane = points.planeStride;
    for (int64_t z = lo[2]; z < hi[2]; ++z) {
        for (int64_t y = lo[1]; y < hi[1]; ++y) {
            // The points of the four rows, from `offset` on: with row marks only where all four
            // have set points.
            uint32_t offset = 0, count = rowPoints;
            // With row marks, only the overlap of the four rows' marked spans can hold set points;
            // an empty overlap skips the row.
            if (!points.rowMarks.empty()) {
                const size_t r = size_t(y) + size_t(points.ny) * size_t(z), rp = size_t(points.ny);
                const DenseBitGrid::RowMarks* m[4] = {&points.rowMarks[r], &points.rowMarks[r + 1],
                                                      &points.rowMarks[r + rp], &points.rowMarks[r + rp + 1]};
                const uint32_t first = std::max({m[0]->first, m[1]->first, m[2]->first, m[3]->first});
                const uint32_t end = std::min({m[0]->end, m[1]->end, m[2]->end, m[3]->end});
                if (first >= end) continue;
                offset = first;
                count = end - first;
            }
            const size_t usedWords = (count + 63) / 64;
            const uint64_t r00 = uint64_t(y) * stride + uint64_t(z) * plane + offset;
            const uint64_t starts[4] = {r00, r00 + stride, r00 + plane, r00 + plane + stride};
            loadRow(face, points.bits, starts[0], count);
            for (int r = 1; r < 4; ++r) {
                loadRow(row, points.bits, starts[r], count);
                for (size_t w = 0; w < usedWords; ++w) face[w] &= row[w];
            }
            // After this step, bit i is set only when face bits i and i + 1 are both set, meaning
            // all eight corners of cell i are set. Bit 0 of the next word supplies the top bit.
            for (size_t w = 0; w < usedWords; ++w)
                face[w] &= (face[w] >> 1) | (w + 1 < usedWords ? face[w + 1] << 63 : 0);
            // Runs of set cells within [lo, hi) along x, found a word at a time (face bit i is
            // the cell at x = offset + i).
            const int64_t cellsEnd = std::min<int64_t>(hi[0] - offset, int64_t(count) - 1);
            // The last cell needs point i + 1 inside the loaded count, hence count - 1; x is
            // relative to offset.
            int64_t x = std::max<int64_t>(lo[0] - offset, 0);
            const int64_t xEnd = cellsEnd;
            while (x < xEnd) {
                // A word with no set bits from x on is skipped by jumping to the next 64-bit
                // boundary.
                const uint64_t set = face[size_t(x) >> 6] >> (x & 63);
                if (set == 0) {
                    x = (x | 63) + 1;
                    continue;
                }
                x += __builtin_ctzll(set);
                if (x >= xEnd) break;
                // The run extends to the first clear bit, crossing words while they are all ones.
                // For example, face = 0b0111000 gives the run of cells 3 to 5, so end is 6.
                int64_t end = x;
                for (;;) {
                    const uint64_t clear = ~face[size_t(end) >> 6] >> (end & 63);
                    if (clear != 0) {
                        end += __builtin_ctzll(clear);
                        break;
                    }
                    end = (end | 63) + 1;
                    if (end >= xEnd) break;
                }
                end = std::min(end, xEnd);
                // In 64 bits: a first point left of the grid plus the unsigned offset would wrap.
                const int64_t rowStart = int64_t(firstPoint[0]) + int64_t(offset);
                if (!grid.setVoxelRun(firstPoint[2] + z, firstPoint[1] + y, rowStart + x, rowStart + end))
                    return false;
                x = end;
            }
        }
    }
    return true;
}

}  // namespace simplify
