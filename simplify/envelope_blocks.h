#pragma once
// The surface grid of the error envelope built block by block where the decimation loop reads it:
// a block's cells are worked out from the input triangles whose boxes reach it, with the same
// marking and the same single-precision arithmetic as a grid filled whole, so that every test
// answers the same. Only the blocks that some test reads are ever built.
#include <cstdint>
#include <utility>
#include <vector>

#include "mathlib/vector3.h"
#include "simplify/envelope_marking.h"
#include "simplify/envelope_patches.h"
#include "simplify/grid_tests.h"
#include "simplify/permission_grid.h"

namespace simplify {

// Elements grouped by a cell key: each key's elements in one run.
struct KeyedRuns {
    std::vector<uint64_t> keys;     // in increasing order
    std::vector<uint32_t> starts;   // the start of each key's run in members, and the end
    std::vector<int32_t> members;

    // From (key, element) pairs, sorted here.
    void fill(std::vector<std::pair<uint64_t, int32_t>>& entries);
    // The elements of `key`: count of them, or null and 0.
    const int32_t* find(uint64_t key, size_t& count) const;
};

// The points x with n . x <= c.
struct HalfSpace {
    mathlib::Vector3 n;
    double c;
};

// The region that stands for an input triangle p0 p1 p2 (unit normal n) when pieces are proved
// against several triangles together: the triangle grown by 0.7 safe / stretch beside its edges
// in its plane and cut square to each corner's bisector at that distance (stretch making up for
// the corner's points lying farther out), between planes 0.7 safe above and below it (at most
// slabOuter above and slabInner below when `slab`), each of the 8 planes pulled in by `slack`.
// Every point inside all of them lies within `safe` of the triangle, and within the slabs.
// Returns false when the region is empty (safe or the slabs are not positive).
bool elementRegion(const mathlib::Vector3& p0, const mathlib::Vector3& p1, const mathlib::Vector3& p2,
                   const mathlib::Vector3& n, double safe, bool slab, double slabOuter, double slabInner, double slack,
                   HalfSpace planes[8]);

class SurfaceBlocks : public BlockSource {
 public:
    // One input triangle that marks the surface grid: its corners and its box of grid points.
    struct Element {
        mathlib::Vector3 p0, p1, p2;
        GridPointBox box;
    };

    // The grid placed at `origin` with voxel size h, initialised and empty; the elements' envelopes
    // reach from -inner to outer about their planes and d = max(outer, inner) beside them (no
    // envelope weights). `cubes` and `tiles` are started for the grid and get each stored block.
    SurfaceBlocks(std::vector<Element> elements, const mathlib::Vector3& origin, double h, double outer,
                  double inner, FullCubes* cubes, FullTiles* tiles);

    void buildBlock(PermissionGrid& grid, uint32_t bx, uint32_t by, uint32_t bz) override;

    // What the triangle test of the grid (isTrianglePermittedCoarse) answers for the triangle,
    // where the geometry of the input settles it without reading the grid: 1 when every voxel
    // that the triangle comes near lies, with a margin for the single-precision marking, inside
    // the envelope of one input triangle (so all its corners are marked); 0 when a point of the
    // triangle lies beyond reach of every input triangle (so the voxel holding it is not
    // permitted, or lies outside the grid); -1 when neither can be shown, and then `open` holds
    // the pieces of the triangle (together with pieces shown to pass, they cover it) whose voxels
    // the grid must decide: the triangle passes when each of them passes the grid's test.
    struct Triangle {
        mathlib::Vector3 q[3];
    };
    int settle(const mathlib::Vector3 corners[3], std::vector<Triangle>& open);
    // Whether the blocks at the triangle's corners and centre are built already: the grid then
    // most often answers at once.
    bool isBuiltAround(const PermissionGrid& grid, const mathlib::Vector3 corners[3]) const;
    // True when the triangle lies, point by point, within the safe distance of the flat patch under
    // its centre (so the grid passes it, built or not); false when that cannot be shown.
    bool settleOnPatch(const mathlib::Vector3 corners[3]);
    // Flat patches found (of two or more elements, usable).
    size_t patchCount() const { return patches_.size(); }
    const std::vector<FlatPatch>& patches() const { return patches_; }

    // The entries of the index of elements by group of blocks that boxes take on a grid of block
    // shift `shift`: one per group of blocks that a box's cells reach.
    static uint64_t groupEntries(const std::vector<GridPointBox>& boxes, uint32_t shift);

    // Indexes the elements for the grid (initialised and empty) before any block is read.
    void attach(PermissionGrid& grid) {
        index(grid);
        indexQueries(grid);
        indexPatches();
        grid.fillOnDemand(this);
    }

    // A piece of a tested triangle in a flat patch's map.
    struct MapPiece {
        double x[3], y[3];
        int depth;
    };

    // Indexes the elements for the flat patches' test alone, beside a grid filled whole (the same
    // answers: the marking is the same).
    void attachPatches(const PermissionGrid& grid) {
        indexQueries(grid);
        indexPatches();
        // Only the patches and the query cells answer from here on.
        std::vector<mathlib::Vector3>().swap(normals_);
        std::vector<Bounds>().swap(balls_);
        std::vector<Reaches>().swap(reaches_);
        indexed_ = true;
    }

    // Whether the element's envelope provably leaves every grid point of the block with first
    // voxel `first` (x first) and side `side` unmarked: the block lies beyond the element's reach
    // from its plane or outside one of its edges. Such an element adds no cell to the block.
    // Holds for the unweighted envelope only (weights above one reach farther): blocks are built
    // on demand only without weights.
    bool isBeyondBlock(size_t element, const int32_t first[3], int32_t side) const;

    // Blocks built so far (since the last forget).
    uint64_t builtBlocks() const { return built_; }
    // Forgets every built block of the grid and its full cubes and tiles, and the kept regions of
    // the elements; they are built again when read.
    void forget(PermissionGrid& grid);

 private:
    // The elements whose cells reach the group of blocks holding block (bx, by, bz).
    const int32_t* groupOf(uint32_t bx, uint32_t by, uint32_t bz, size_t& count) const;
    uint64_t groupKey(uint64_t gx, uint64_t gy, uint64_t gz) const { return gx + groupsX_ * (gy + groupsY_ * gz); }

    std::vector<Element> elements_;
    mathlib::Vector3 origin_;
    double h_, outer_, inner_, d_;
    FullCubes* cubes_;
    FullTiles* tiles_;
    uint32_t shift_ = 0;
    static constexpr uint32_t kGroupShift = 3;  // blocks per group side: 8
    uint64_t groupsX_ = 0, groupsY_ = 0;
    KeyedRuns groups_;  // elements by group of blocks
    std::vector<uint8_t> block_;
    MarkingScratch scratch_;
    uint64_t built_ = 0;
    bool indexed_ = false;
    // Indexes the elements for the grid (initialised, empty); before any block is built.
    void index(const PermissionGrid& grid);
    void indexQueries(const PermissionGrid& grid);
    static constexpr int kPieceDepth = 6;
    static constexpr int kPieceBudget = 256;  // pieces tried before a triangle is left to the grid
    static constexpr double kLargestArea = 32.0;  // a triangle over this many typical elements is left whole
    static constexpr double kUnionArea = 8.0;      // up to this many, its pieces are tried against unions
    static constexpr int kUnionPieceBudget = 4096;
    static constexpr int kSettleWork = 4096;       // plane tests of the unions of one triangle

    // Elements by query cell (cells of 2^queryShift_ voxels, each element in every cell its box
    // meets), for the questions of settle.
    uint32_t queryShift_ = 0;
    uint64_t queryX_ = 0, queryY_ = 0, queryZ_ = 0;
    KeyedRuns queries_;
    std::vector<mathlib::Vector3> normals_;  // unit normal of each element
    struct Bounds {
        mathlib::Vector3 centre;
        double radius;
    };
    std::vector<Bounds> balls_;  // a ball about each element's corners
    struct Reaches {
        double reach;  // a point farther than this from the element lies in none of its voxels
        double safe;   // a voxel near a point within this of the element lies in its envelope
        double slabOuter, slabInner;  // and within these of its plane, above and below
    };
    std::vector<Reaches> reaches_;  // each element's, with its own margin for rounding
    bool slab_ = false;    // outer and inner differ: the plane bounds too
    double typicalArea_ = 0.0;  // twice the median element's area
    // Recent triangles left open after their pieces were tried, less those settled: while most
    // are left open, few pieces are tried (the answers do not depend on it).
    int openStreak_ = 0;

    uint32_t nx_ = 0, ny_ = 0, nz_ = 0;
    struct Piece {
        mathlib::Vector3 q[3];
        int depth;
        int32_t hint;  // the element to try first, -1 for none
    };
    std::vector<Piece> pieces_;
    const int32_t* queryCell(const mathlib::Vector3& p, size_t& count) const;
    bool beyondReach(const mathlib::Vector3& p) const;
    // Whether the piece lies within the safe distance of one element (tried first: hint, which
    // receives the element found).
    bool withinOne(const mathlib::Vector3 q[3], int32_t& hint) const;
    bool withinElement(const mathlib::Vector3 q[3], size_t element) const;
    // Whether every point of the piece lies within the safe distance of some element near it: the
    // piece less, element by element, a polytope within that distance of the element (its
    // triangle grown beside its edges and corners, between two planes parallel to it) leaves
    // nothing. Catches pieces across the edges between elements, which no single element holds.
    bool withinUnion(const mathlib::Vector3 q[3]);
    // The subtraction itself, giving up past the counts of elements, fragments or plane tests.
    bool coveredByUnion(const mathlib::Vector3 q[3], size_t mostElements, size_t mostFragments, int& mostWork);
    int settleWork_ = 0;  // plane tests the unions of one settle may still take
    int unionMisses_ = 0;  // unions failed in a row, up to 8
    uint32_t unionSkips_ = 0;
    // A convex polygon in a piece's plane, as the subtraction leaves it.
    struct Polygon {
        static constexpr int kMost = 16;
        int count = 0;
        mathlib::Vector3 at[kMost];
    };
    using Plane = HalfSpace;
    // The part of `in` where n . x <= c; false when it would hold more corners than a polygon can.
    static bool clipPolygon(const Polygon& in, const mathlib::Vector3& n, double c, Polygon& out);
    // The region's planes of the elements that union tests have used lately (elementRegion, set
    // up on first use): at most kMostPolytopes are kept, all dropped when that many are held.
    struct Polytope {
        Plane planes[8];
        bool usable;
        int32_t element;
    };
    static constexpr size_t kMostPolytopes = 8192;  // about 2 MB
    const Polytope& polytopeOf(size_t element);
    std::vector<int32_t> polytopeSlot_;  // per element, -1 while its planes are not kept
    std::vector<Polytope> polytopes_;
    std::vector<Polygon> fragments_, nextFragments_;
    std::vector<uint32_t> seen_;  // per element: the last union test that gathered it
    uint32_t unionTest_ = 0;
    struct Near {
        double distance2;
        int32_t element;
        bool operator<(const Near& o) const { return distance2 < o.distance2 || (distance2 == o.distance2 && element < o.element); }
    };
    std::vector<Near> near_;

    // Flat patches (envelope_patches.cpp).
    void indexPatches();
    void indexPatchEdges();
    // The cells of the patch's index that the box lo..hi meets (clamped to the index: the rim's
    // cells hold the edges beyond it too).
    static void patchCells(const FlatPatch& patch, const double lo[2], const double hi[2], uint32_t first[2], uint32_t last[2]);
    bool withinPatch(const FlatPatch& patch, const mathlib::Vector3 corners[3]);
    std::vector<int32_t> patchOf_;  // per element, -1 when in no usable patch
    std::vector<FlatPatch> patches_;
    std::vector<PatchEdge> patchEdges_;
    std::vector<uint32_t> cellStarts_;  // per cell of every patch, the start of its run; and the end
    std::vector<uint32_t> cellEdges_;   // edges (in the patch's list) by cell
    std::vector<MapPiece> mapPieces_;
    static constexpr int kPatchDepth = 24;
    // Pieces a triangle may be cut into before it is left to the grid. A triangle the patch passes
    // almost always passes whole or in a few pieces; one that reaches across the patch's border
    // (onto a neighbouring patch) used to take hundreds of pieces before failing: on the CAD-like
    // plate such failures cut 84% of all pieces, and the grid answers them anyway.
    static constexpr int kPatchPieces = 256;
};

// The margin for single-precision rounding of the marking of the triangle p0 p1 p2 over `box`, on
// the grid at `origin` with voxel size h whose coordinates reach at most `magnitude`, for the
// envelope from -inner to outer about the plane and d = max(outer, inner) beside it (no weights).
// Guarantees: every grid point of the box that the marking marks lies within d + margin of the
// triangle, and every grid point at least margin inside the envelope (beside the triangle and
// between its planes) is marked.
double elementMargin(const GridPointBox& box, const mathlib::Vector3& origin, double h, double magnitude,
                     const mathlib::Vector3& p0, const mathlib::Vector3& p1, const mathlib::Vector3& p2, double outer,
                     double inner);

// Squared distance from p to the triangle a b c.
double squaredDistanceToTriangle(const mathlib::Vector3& p, const mathlib::Vector3& a, const mathlib::Vector3& b,
                                 const mathlib::Vector3& c);

}  // namespace simplify
