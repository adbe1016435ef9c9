#pragma once
// Tests of a segment or a triangle against a permission grid: whether every voxel that the element
// passes through is permitted. The decimation loop asks them for every new triangle and border edge
// of a contraction when the error envelope is on.
#include <cstdint>
#include <vector>

#include "mathlib/vector3.h"
#include "simplify/permission_grid.h"

namespace simplify {

// Whether every voxel that the segment a-b passes through is permitted in the grid placed at
// `origin` with voxel size h. The segment is walked column by column along its dominant axis; a
// segment shorter than 1e-6 is the test of the voxel holding a. Anything outside the grid is not
// permitted.
bool isSegmentPermitted(double h, const PermissionGrid& grid, const mathlib::Vector3& origin,
                        const mathlib::Vector3& a, const mathlib::Vector3& b);

// Whether every voxel that the triangle passes through is permitted: its three edges by
// isSegmentPermitted, then, column by column along the axis nearest to its normal, the voxels
// between the least and the largest height of the part of the triangle over that column. Collinear
// and coinciding corners need no special case.
bool isTrianglePermitted(double h, const PermissionGrid& grid, const mathlib::Vector3& origin,
                         const mathlib::Vector3 corners[3]);

// The aligned cubes of 2^level voxels (level 1 up to the grid's block shift) whose voxels a
// permission grid permits all: one bit per cube, kept per block of the grid that has storage. Lets
// a triangle test pass a whole cube at once.
struct FullCubes {
    uint32_t level = 0;          // 0: nothing built, every test goes voxel by voxel
    uint32_t cubeShift = 0;      // cubes per block side: 2^cubeShift (grid shift - level)
    uint32_t bytesPerBlock = 0;
    uint32_t blockByteShift = 0, bytesPerBlockShift = 0;  // log2 of the grid's block bytes and of bytesPerBlock
    std::vector<uint8_t> bits;

    // Finds the full cubes of the finished grid; false, with nothing built, when the level is 0 or
    // above the grid's shift. Throws std::bad_alloc when the bits cannot be held.
    bool build(const PermissionGrid& grid, uint32_t cubeLevel);
    // Sets the level for the grid with no block yet (false, nothing set, as build); the blocks then
    // come one by one through addBlock.
    bool start(const PermissionGrid& grid, uint32_t cubeLevel);
    // Finds the full cubes of the grid's block stored at `stored` (blocks in storage order, each
    // added once, in that order).
    void addBlock(const PermissionGrid& grid, size_t stored);
    // Whether cube (x, y, z) (in cubes) is wholly permitted; false outside the grid.
    bool isFull(const PermissionGrid& grid, int64_t z, int64_t y, int64_t x) const;
};

// Flat tiles of full cubes: for each axis, the tiles of 4 x 4 cubes of FullCubes across the axis
// and one cube along it whose cubes are all full. A triangle nearly square to an axis (the faces of
// a machined part) passes a tile, sixteen cubes, at once.
struct FullTiles {
    uint32_t level = 0;       // tile side in voxels: 2^level; 0: nothing built
    uint32_t cubeLevel = 0;   // the FullCubes level: tile thickness 2^cubeLevel voxels
    uint32_t layerShift = 0;  // layers of cubes per block side: 2^layerShift
    uint32_t tileShift = 0;   // tiles per block side: 2^tileShift
    uint32_t bytesPerBlockShift = 0;
    std::vector<uint8_t> bits[3];  // per axis, per block of the grid with storage

    // Finds the full tiles from the grid's full cubes; false, with nothing built, when the cubes
    // are not built or a tile would not fit a block.
    bool build(const PermissionGrid& grid, const FullCubes& cubes);
    // As FullCubes::start and FullCubes::addBlock: the block's cubes must be added first.
    bool start(const PermissionGrid& grid, const FullCubes& cubes);
    void addBlock(const FullCubes& cubes, size_t stored);
    // Whether the tile at layer `layer` (in cubes) along `axis`, at p along (axis + 1) mod 3 and q
    // along (axis + 2) mod 3 (in tiles), is full; false outside the grid.
    bool isFull(const PermissionGrid& grid, int axis, int64_t layer, int64_t p, int64_t q) const;
};

// The cube level worth keeping for an envelope whose shell is `thickness` voxels thick (outer plus
// inner over h): the largest cube that fits the shell twice over, 0 when none does.
uint32_t fullCubeLevelFor(double thickness, uint32_t gridShift);

// isTrianglePermitted coarse to fine: the cubes of full.level that the triangle touches (or, for a
// triangle whose plane rises by less than two voxels across a tile, the tiles), each full
// cube passed at once, the others split down to voxels and tested where the triangle touches them
// (a box-triangle overlap test a millionth of a voxel wide). Never passes a triangle that
// isTrianglePermitted refuses; refuses one that it passes only when the triangle comes within that
// margin of a voxel that is not permitted. Without full cubes it is isTrianglePermitted.
bool isTrianglePermittedCoarse(double h, const PermissionGrid& grid, const FullCubes& full,
                               const mathlib::Vector3& origin, const mathlib::Vector3 corners[3],
                               const FullTiles* tiles = nullptr);

// The answers of recent triangle tests by the triangle's exact corners (compared bit for bit). A
// test is a function of the corners alone, and the decimation loop asks again about triangles that
// did not move: the unmoved side of a pair contracted onto one end, or a pair that comes back after
// a neighbour's contraction. A fixed number of slots, each new answer taking its slot over.
class TriangleAnswers {
 public:
    // Keeps `slots` answers (rounded up to a power of two; 0 keeps none).
    void resize(size_t slots);
    // 1 permitted, 0 refused, -1 not known.
    int find(const mathlib::Vector3& a, const mathlib::Vector3& b, const mathlib::Vector3& c) const;
    void store(const mathlib::Vector3& a, const mathlib::Vector3& b, const mathlib::Vector3& c, bool permitted);

 private:
    // The corners' bits and the answer side by side: a lookup, mostly one that finds its triangle,
    // reads the two cache lines of one slot and nothing else.
    struct Slot {
        uint64_t corners[9];
        int8_t answer = -1;  // -1: empty
    };
    std::vector<Slot> slots_;
};

}  // namespace simplify
