#pragma once
// Flat patches of the envelope's input: connected runs of coplanar input triangles, joined across
// the edges they share. A tested triangle close to a patch's plane whose every point lies within a
// small distance of the patch, seen along the plane's normal axis, lies within the safe distance of
// one of its triangles, wherever the edges between them run: only the patch's border edges matter.
// SurfaceBlocks sets them up (indexPatches) and asks them first (settleOnPatch).
#include <cstdint>

#include "mathlib/vector3.h"

namespace simplify {

// One patch. Its triangles are mapped into the plane by dropping the axis along which its normal
// is largest: a point's map is (x[(axis + 1) % 3], x[(axis + 2) % 3]), exact.
struct FlatPatch {
    int axis = 2;
    double orientation = 1.0;    // +1 when the triangles run counter-clockwise in the map, else -1
    mathlib::Vector3 n;          // the plane n . x = c of the patch's first triangle
    double c = 0.0;
    double slope = 0.0;          // how far the plane moves along the axis per unit in the map
    double spread = 0.0;         // the largest distance along the axis of a corner from that plane
    double limit = 0.0;          // the least safe distance (and slab) of its triangles
    double reach = 0.0;          // border edges within this (in the map) of a piece are checked
    double lean = 0.0;           // how far a piece may lie beyond the line of a border edge
    uint32_t firstEdge = 0, edgeCount = 0;  // its border edges in SurfaceBlocks' list
    // Its border edges by square cell of the map: cell (i, j) of cells[0] x cells[1] from `corner`
    // holds those whose box meets it, in the index's runs from firstCell.
    double corner[2] = {0.0, 0.0};
    double inverseCell = 0.0;
    uint32_t cells[2] = {0, 0};
    uint32_t firstCell = 0;

    // Where the plane lies along the axis over the map point (u, v).
    double heightAt(double u, double v) const {
        return (c - n[(axis + 1) % 3] * u - n[(axis + 2) % 3] * v) / n[axis];
    }
};

// A border edge of a patch in the map, running with the patch on its left: from a to a + d.
struct PatchEdge {
    double ax, ay, dx, dy;
    double inverseLength;
    double lo[2], hi[2];  // its box in the map

    // The signed distance of (x, y) from the edge's line (positive on the patch's side), less a
    // bound on its rounding.
    double leftOf(double x, double y) const;
};

}  // namespace simplify
