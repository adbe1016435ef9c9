// Host identifiers of the stand-in: opaque pointer-size values made from scene indices.
//
// An identifier is a tag in the high word (points, polygons, maps, ... each have their own, so a
// point id handed where a polygon is expected is caught) and a bijective scramble of the index in
// the low word. The scramble makes identifier order differ from scan order, so modules cannot rely
// on it, while keeping the low 32 bits unique (some modules compare identifiers as uint32).
#pragma once

#include <cstdint>

namespace modeler {

constexpr uint64_t kPointTag = 0x51ull;
constexpr uint64_t kPolygonTag = 0x71ull;
constexpr uint64_t kMapTag = 0x31ull;
constexpr uint64_t kSurfaceTag = 0x41ull;
constexpr uint64_t kTextureTag = 0x42ull;
constexpr uint64_t kTextureLayerTag = 0x43ull;

// Bijective 32-bit mix (xorshift-multiply) and its inverse.
constexpr uint32_t scrambleIndex(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

constexpr uint32_t invertXorShift(uint32_t y, unsigned shift) {
  uint32_t x = y;
  for (unsigned i = 0; i < 32 / shift + 1; ++i) x = y ^ (x >> shift);
  return x;
}

constexpr uint32_t inverseOfOdd(uint32_t a) {   // multiplicative inverse modulo 2^32 (Newton)
  uint32_t x = a;
  for (int i = 0; i < 5; ++i) x *= 2u - a * x;
  return x;
}

constexpr uint32_t unscrambleIndex(uint32_t x) {
  x = invertXorShift(x, 16);
  x *= inverseOfOdd(0x846ca68bU);
  x = invertXorShift(x, 15);
  x *= inverseOfOdd(0x7feb352dU);
  x = invertXorShift(x, 16);
  return x;
}

static_assert(unscrambleIndex(scrambleIndex(12345u)) == 12345u, "scramble must be bijective");
static_assert(unscrambleIndex(scrambleIndex(0u)) == 0u, "scramble must be bijective");

// Identifier value of index `index` under `tag` (never 0).
constexpr uint64_t makeId(uint64_t tag, uint32_t index) {
  return (tag << 32) | uint64_t(scrambleIndex(index + 1u));
}

// Index of identifier `id` when it carries `tag`; false for null or foreign identifiers. The caller
// still checks the index against its table size.
inline bool decodeId(uint64_t tag, uint64_t id, uint32_t* index) {
  if ((id >> 32) != tag) return false;
  uint32_t plusOne = unscrambleIndex(uint32_t(id & 0xFFFFFFFFu));
  if (plusOne == 0) return false;
  *index = plusOne - 1u;
  return true;
}

template <typename Handle>
Handle idToHandle(uint64_t tag, uint32_t index) {
  return reinterpret_cast<Handle>(static_cast<uintptr_t>(makeId(tag, index)));
}

template <typename Handle>
bool handleToIndex(uint64_t tag, Handle handle, uint32_t* index) {
  return decodeId(tag, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle)), index);
}

}  // namespace modeler
