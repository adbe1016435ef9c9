#pragma once
// Exact UV values as hash keys: two values are the same key when both coordinates compare equal
// (so 0.0 and -0.0 are one key). Only finite values may be used as keys.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>

#include "mathlib/vector2.h"

namespace atlas {

struct UvValueHash {
    static uint64_t bitsOf(double d) {
        d += 0.0;  // -0.0 becomes 0.0, so equal values hash alike
        uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        return bits;
    }
    size_t operator()(const mathlib::Vector2& v) const {
        uint64_t h = bitsOf(v.x) * 0x9E3779B97F4A7C15ull;
        h ^= bitsOf(v.y) + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
        return size_t(h ^ (h >> 29));
    }
};

// True when both coordinates are finite: the only values that may become keys.
inline bool isFiniteUv(const float* value) { return std::isfinite(value[0]) && std::isfinite(value[1]); }

}  // namespace atlas
