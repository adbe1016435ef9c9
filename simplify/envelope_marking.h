#pragma once
// Marking of one element's error envelope on the grid points of its box: which grid points lie
// inside the envelope of a triangle or of a segment. The envelope builder then turns every cell
// whose eight corners are all marked into a permitted voxel.
//
// The envelope of a triangle is the part of the slab from -inner to +outer along its unit normal
// that lies above the triangle, or within reach of it beside its edges and corners; the envelope
// of a segment is the set of points within reach of it. Reach is d, or with envelope weights an
// interpolation of the corners' radii weight * d. The set-up runs in double precision; every test
// per grid point runs in single precision.
#include <cstdint>
#include <vector>

#include "mathlib/vector3.h"
#include "simplify/permission_grid.h"

namespace simplify {

// True when a triangle must be handled as a segment: a zero edge from p0, or edges from p0 so close
// to parallel that 1 - cos^2 of their angle is below 1e-8.
bool isDegenerateTriangle(const mathlib::Vector3& p0, const mathlib::Vector3& p1, const mathlib::Vector3& p2);

// The corners (0, 1 or 2) that the segment standing in for a degenerate triangle joins: the two
// extreme corners along its longest edge (corners 0 and 1 when all three coincide).
void substituteSegmentCorners(int& cornerA, int& cornerB, const mathlib::Vector3& p0, const mathlib::Vector3& p1,
                              const mathlib::Vector3& p2);

// One row of a triangle's marks: the box's grid points are scanned in columns along the axis m
// nearest to the triangle's normal, columns in rows along v, and a column's marked points are one
// run (box offsets first..last along m, none when first > last). Columns of the row outside
// [columnFirst, columnEnd) along u hold nothing.
struct MarkedRow {
    int m = 2, u = 0, v = 1;       // the scan axes (0 x, 1 y, 2 z)
    int32_t row = 0;               // box offset along v
    int32_t columnFirst = 0, columnEnd = 0;
    std::vector<int32_t> first, last;  // by box offset along u; valid in [columnFirst, columnEnd)
};

// Working memory of the triangle marking, kept by the caller so that marking a triangle allocates
// nothing (a thread-local buffer would pin the module in memory until the thread ends).
struct MarkingScratch {
    std::vector<uint32_t> chains[2];   // the two sides of a projected prism's hull
    MarkedRow row;                     // the row being scanned
    MarkedRow previous;                // the row before it, for the cells of one block
    std::vector<float> coordinates[3]; // a segment's box: grid point coordinates along x, y, z
    std::vector<float> spanColumns;    // columns of a row that wait for their runs
    // A row of the scan that is wanted, and where its columns start: the column, and the m values
    // of the prism's two planes there, stepped from the row's first column.
    struct RowStart {
        int32_t row, column;
        float v, bound[2];   // the row's coordinate along v and the prism's extent along u
        float outer, inner;
    };
    std::vector<RowStart> rowStarts;
    std::vector<float> columnU;        // the box's columns' coordinates along u, as a row steps them
    std::vector<float> columnRanges;   // a row's columns' ranges along m (low, high), for the pieces
    // Neighbouring columns with the same end points on a long row of a triangle nearly square to
    // the scan axis get their runs without a point test where they provably lie over the triangle
    // (the same marks). Only tests set it false, to compare with a scan of every column.
    bool columnSpans = true;
    // A row's columns in pieces of a few get their runs without a point test where the whole
    // piece provably lies over the triangle (the same marks). Only tests set it false.
    bool columnPieces = true;
};

// Takes a triangle's marks row by row, rows in increasing order; a row that is not given holds
// nothing.
class MarkedRowSink {
 public:
    virtual ~MarkedRowSink() = default;
    virtual void takeRow(const MarkedRow& row) = 0;
};

// Turns a triangle's rows of marks straight into permitted cells of a grid, as markPermittedCells
// does from a bit grid of the same points: the cell at box offset (i, j, k) along (u, v, m) is set
// when the four columns at its corners all hold k and k + 1. Only two rows are kept at a time.
class PermittedCellRows : public MarkedRowSink {
 public:
    // firstPoint: the box's first grid point in the grid's frame, x first.
    void start(PermissionGrid& grid, const int32_t firstPoint[3]);
    void takeRow(const MarkedRow& row) override;
    // False when the grid's bit storage filled up (see PermissionGrid::setVoxel).
    bool succeeded() const { return ok_; }

 private:
    PermissionGrid* grid_ = nullptr;
    int32_t firstPoint_[3] = {0, 0, 0};
    MarkedRow previous_;
    bool havePrevious_ = false, ok_ = true;
};

// x after `count` steps of x += c in single precision (count <= 0: x): the same bits as the loop,
// in a few steps per power of two that x passes. Within one, x + c rounds to x plus the same
// multiple of x's spacing as long as the sum stays there (a sum half way between two multiples
// rounds to the even one: the same multiple once x is even in that spacing).
float addRepeatedly(float x, float c, int64_t count);

// Marks the grid points of `box` (grid point (i, j, k) of the box is origin + (first + (i, j, k)) h)
// that lie inside the envelope of the non-degenerate triangle p0 p1 p2. `points` is sized to the
// box's counts and is only ever set, never cleared. d = max(outer, inner). weights: the three
// corners' envelope weights, or null. Without weights only the columns inside the projected prism
// of the triangle are visited.
// `scratch` is working memory the caller keeps from triangle to triangle.
void markTrianglePoints(DenseBitGrid& points, const GridPointBox& box, const mathlib::Vector3& origin, double h,
                        const mathlib::Vector3& p0, const mathlib::Vector3& p1, const mathlib::Vector3& p2,
                        double outer, double inner, double d, const float* weights, MarkingScratch& scratch);
// The same marks given row by row to `sink` instead of a bit grid over the whole box.
void markTriangleRows(MarkedRowSink& sink, const GridPointBox& box, const mathlib::Vector3& origin, double h,
                      const mathlib::Vector3& p0, const mathlib::Vector3& p1, const mathlib::Vector3& p2,
                      double outer, double inner, double d, const float* weights, MarkingScratch& scratch);

// The cells of one block of a permission grid that the envelope of the non-degenerate triangle
// p0 p1 p2 permits without weights: those that markTriangleRows and PermittedCellRows set over the
// whole box and that lie in the block whose first voxel is blockFirst (x first) and side 2^shift.
// Only the rows and columns of the box that the block's cells need are scanned, and of those only
// the columns whose range along the scan axis reaches into the block; the others are stepped over
// with the same single-precision arithmetic, so the cells are the same bits. The
// block's bits (voxel (x, y, z) of the block at bit (z << 2 shift) + (y << shift) + x) are set,
// never cleared.
void markTriangleCellsInBlock(uint8_t* blockBits, const int32_t blockFirst[3], uint32_t shift,
                              const GridPointBox& box, const mathlib::Vector3& origin, double h,
                              const mathlib::Vector3& p0, const mathlib::Vector3& p1, const mathlib::Vector3& p2,
                              double outer, double inner, double d, MarkingScratch& scratch);

// The farthest that the single-precision coordinates along axis c (0 x, 1 y, 2 z) which the
// triangle marking gives the grid points of `box` lie from the points origin_c + (first_c + k) h,
// k < count_c: the marking steps rows and columns by adding h in single precision, whose rounding
// repeats step after step. Found by taking the same sums, so it costs a step per point of the
// axis; 0 for an empty box. The scan axis takes each point's coordinate directly, not by a sum:
// for it the stepped figure is an overestimate, which a margin may take safely.
double steppedCoordinateDrift(const GridPointBox& box, const mathlib::Vector3& origin, double h, int c);

// How the marking of the non-degenerate triangle p0 p1 p2 over `box` forms each column's range
// along its scan axis, from the values at which the triangle's two envelope planes (outer above and
// inner below its plane) cross the columns, in single precision.
struct ColumnRanges {
    // The ranges need no stepped sums: the plane lies square to the scan axis in single
    // precision, so the range is the same at every row and column.
    bool steady;
    // The largest magnitude of the crossings, taken at the box's four corner columns, where the
    // crossings, linear in the column and the row, are largest. A steep plane's crossings reach
    // past the box along the scan axis, by up to the box's extents across it; the stepped sums of
    // these values round in proportion to them.
    double magnitude;
};
ColumnRanges columnRangesOf(const GridPointBox& box, const mathlib::Vector3& origin, double h, const mathlib::Vector3& p0,
                            const mathlib::Vector3& p1, const mathlib::Vector3& p2, double outer, double inner);

// Marks the grid points of `box` within reach of the segment a-b: closer than d, or with weights
// (the two ends' envelope weights, or null) closer than the radius interpolated along the segment
// from weight_a d to weight_b d (extrapolated beyond the ends, and never below 0).
void markSegmentPoints(DenseBitGrid& points, const GridPointBox& box, const mathlib::Vector3& origin, double h,
                       const mathlib::Vector3& a, const mathlib::Vector3& b, double d, const float* weights);

// The marks of markSegmentPoints without weights, given row by row to `sink`: runs along x,
// columns along y, rows along z. Only the grid points that can lie within d of the segment are
// tested, the same test on the same single-precision coordinates. False when the marked points of
// a column do not form one run (only the rounding at the rim of the envelope can do that): the
// rows given so far are right, and the caller marks the segment by markSegmentPoints instead.
bool markSegmentRows(MarkedRowSink& sink, const GridPointBox& box, const mathlib::Vector3& origin, double h,
                     const mathlib::Vector3& a, const mathlib::Vector3& b, double d, MarkingScratch& scratch);

}  // namespace simplify
