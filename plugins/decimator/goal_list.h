// The polygon counts a run simplifies to, read from the "Goal" text.
#pragma once

#include <cstdint>
#include <vector>

namespace decimator {

// Reads `goalText` as decimal numbers separated by white space, from the start up to the first
// thing that is not a number. A number v below 1 asks for that fraction of `polygonCount`, any
// other v for v polygons; the goal is truncated toward zero and kept within 0 .. INT32_MAX.
// Returns the distinct goals from the largest to the smallest (the order they run in); empty when
// the text starts with no number.
std::vector<int32_t> readGoals(const char* goalText, int32_t polygonCount);

}  // namespace decimator
