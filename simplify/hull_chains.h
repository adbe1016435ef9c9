#pragma once
// The two sides of the convex hull of a few 2D points, as chains of point indices running from the
// lowest point to the highest (by y, then x): the envelope marking walks a projected prism row by
// row between them.
#include <cstdint>
#include <vector>

namespace simplify {

// Fills chains[0] with the side of smaller x (clockwise turns only) and chains[1] with the side of
// larger x (counter-clockwise turns only), by the monotone-chain method over n >= 1 points given as
// float (x, y) pairs. Both chains start at the lowest point and end at the highest; collinear and
// repeated points are dropped from the middle. With n = 1 only chains[0] gets the index 0.
void buildHullChains(std::vector<uint32_t> chains[2], uint32_t n, const float* points);

// Appends point c to a chain and removes middle points until the chain's turns are strict again:
// side 0 keeps clockwise turns, side 1 counter-clockwise turns; a horizontal last step is kept only
// when it runs outwards (towards larger x on side 0's top, smaller x on side 1's).
void appendHullPoint(std::vector<uint32_t>& chain, const float* points, uint32_t c, int side);

}  // namespace simplify
