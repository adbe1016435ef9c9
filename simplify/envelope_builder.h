#pragma once
// The error envelope of a decimator run ("Use Envelope"): two permission grids built once from the
// input mesh, which every contraction of the decimation loop is tested against.
//
// - The surface grid holds the voxels whose eight corners all lie in the envelope of one and the
//   same input triangle: from `inner` below it to `outer` above it, and within reach beside it.
// - The border grid holds the voxels whose eight corners all lie within reach of one and the same
//   border edge: an edge on the mesh boundary, between two surfaces, along a fold or along a UV
//   seam (and the segments that stand in for degenerate triangles).
//
// A new triangle must pass only through surface voxels, and a contracted border edge only through
// border voxels, so the simplified mesh stays within the envelope up to the voxel size.
#include <cstdint>
#include <memory>
#include <vector>

#include "host/host_api.h"
#include "mathlib/vector3.h"
#include "simplify/envelope_blocks.h"
#include "simplify/grid_tests.h"
#include "simplify/permission_grid.h"
#include "simplify/records.h"
#include "simplify/work.h"

namespace simplify {

// The two grids with their common voxel size: the envelope that the decimation loop tests every
// contraction against (DecimationContext::envelope).
struct EnvelopeGrids : EnvelopeCheck {
    EnvelopeGrids();
    ~EnvelopeGrids() override;
    // The grids point into themselves when filled on demand.
    EnvelopeGrids(const EnvelopeGrids&) = delete;
    EnvelopeGrids& operator=(const EnvelopeGrids&) = delete;

    double h = 0.0;
    PermissionGrid surface;
    mathlib::Vector3 surfaceOrigin;
    FullCubes surfaceCubes;  // the surface grid's full cubes, so that large triangles pass cube by cube
    FullTiles surfaceTiles;  // and its flat tiles of full cubes, for triangles square to an axis
    PermissionGrid border;
    mathlib::Vector3 borderOrigin;
    mutable TriangleAnswers answers;  // recent triangle tests, asked again for unmoved triangles
    // When the surface grid is filled on demand: what builds its blocks, and the most bytes its
    // blocks may take before they are all forgotten (and built again where read).
    std::unique_ptr<SurfaceBlocks> surfaceBlocks;
    uint64_t surfaceBlockLimit = 0;
    mutable std::vector<SurfaceBlocks::Triangle> openPieces;  // pieces of a triangle left to the grid
    // With the surface grid filled whole: the input's flat patches, when it has any, which pass a
    // triangle over them without reading the grid.
    std::unique_ptr<SurfaceBlocks> flatPatches;

    // How the triangle tests were answered, for a developer's line about a run: asked before, over
    // a flat patch, by the input's triangles without the grid, or by the grid. Each test counts in
    // exactly one of the four. builtBlocks holds only the blocks built before the grid was last
    // forgotten: blocksBuilt() gives the whole run's.
    struct TestCounts {
        uint64_t tests = 0, answeredAgain = 0, overPatch = 0, settled = 0, byGrid = 0, builtBlocks = 0;
    };
    mutable TestCounts counts;
    // The blocks built on demand over the whole run, those forgotten since included.
    uint64_t blocksBuilt() const;

    // Whether the triangle passes only through surface voxels.
    bool isTrianglePermitted(const mathlib::Vector3& a, const mathlib::Vector3& b,
                             const mathlib::Vector3& c) const override;
    // Whether the segment passes only through border voxels.
    bool isSegmentPermitted(const mathlib::Vector3& a, const mathlib::Vector3& b) const override;
};

// The most bytes that both grids (tables and bit storage), and the grid points of any one element,
// may take by default. A finer precision is refused as too precise rather than tried.
constexpr uint64_t kEnvelopeByteLimit = uint64_t(4) << 30;

// How the surface grid is filled: whole before the decimation loop starts, or block by block where
// the loop's tests read it (the same answers; only without envelope weights, at precisions whose
// tests go cube by cube and for elements' boxes up to 64 blocks, otherwise whole); kAuto builds
// on demand only grids of more than 10^10 voxels (an envelope about 0.05 % of the mesh's size at
// precision 3), whose whole filling would cost most, and grids whose triangles' boxes hold more
// than 65536 voxels on average (triangles large beside the voxel, most of whose envelopes no
// test reads).
enum class EnvelopeFill { kWhole, kOnDemand, kAuto };

// Voxel size of the grids: (|outer| + |inner|) 0.5 / sqrt(3) / precision.
double envelopeVoxelSize(double outer, double inner, double precision);
// First block shift to try: max(3, floor(log2(ceil(d / h)))).
uint32_t envelopeStartShift(double d, double h);

// Builds both grids from the normalised input mesh (with the host's normal of each triangle, which
// tells folds apart) and sets SimplifyVertex::envelopeFeature on both
// ends of every border edge (never clears it).
//
// outer, inner: the distances above and below the surface (scaled like the positions, at least 0,
// not both 0); precision: "Error Check Precision" (values below 1, and NaN, count as 1); the UV
// channels are firstUvChannel .. + uvChannelCount - 1; envelopeWeights: one weight (at least 0)
// per vertex, or empty. A vertex reaches d = max(outer, inner), or weight * d. A finite distance
// beyond a million times the bounds' largest extent counts as that.
//
// Returns 0 when both grids are built; 1 when the user stopped the progress monitor (titled
// "initializing envelope"; none when `monitors` is null or creates none), and the grids must not
// be used; -1 when the grids cannot be set up: counts past the grids' 32-bit limits, more memory
// than byteLimit, non-finite distances, or memory running out. grids.h is set first in every case.
// Throws std::invalid_argument when `normals` does not hold one per triangle, and std::bad_alloc
// only when working data outside the grids cannot be allocated; the monitor
// is finished and destroyed on every way out.
int32_t buildEnvelopeGrids(const MonitorService* monitors, EnvelopeGrids& grids, std::vector<SimplifyVertex>& vertices,
                           const std::vector<SimplifyTriangle>& triangles,
                           const std::vector<mathlib::Vector3>& normals, const mathlib::Vector3& boundsMin,
                           const mathlib::Vector3& boundsMax, double outer, double inner, double precision,
                           int32_t uvChannelCount, int32_t firstUvChannel, const std::vector<float>& envelopeWeights,
                           uint64_t byteLimit = kEnvelopeByteLimit, EnvelopeFill fill = EnvelopeFill::kAuto);

}  // namespace simplify
