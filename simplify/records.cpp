/*
 * Holds the out-of-line parts of the mesh records: the ordering of vertex-map keys, deep copies of
 * vertices and corner value lists, and text interning. Each copy assignment builds a whole copy
 * first and then moves it in, so a failing allocation leaves the target as it was.
 */
#include "simplify/records.h"

#include <algorithm>

namespace simplify {

bool VertexMapKey::operator<(const VertexMapKey& o) const {
  if (type != o.type) return type < o.type;
  // std::string compares as unsigned characters (char_traits<char>::compare), a prefix first.
  return name.compare(o.name) < 0;
}

const VertexAttributes SimplifyVertex::kNone;

SimplifyVertex::SimplifyVertex(const SimplifyVertex& o)
    : preserved(o.preserved), envelopeFeature(o.envelopeFeature), importance(o.importance), position(o.position),
      quadric(o.quadric), attributes_(o.attributes_ ? new VertexAttributes(*o.attributes_) : nullptr) {}

SimplifyVertex& SimplifyVertex::operator=(const SimplifyVertex& o) {
  // The copy constructor gives the copy its own VertexAttributes, so the two vertices never share
  // one.
  if (this != &o) *this = SimplifyVertex(o);
  return *this;
}

CornerValueList::CornerValueList(std::initializer_list<int32_t> values) {
  resize(values.size());
  // Slot 0 holds the count, so the entries start at index 1.
  std::copy(values.begin(), values.end(), data_.get() + 1);
}

CornerValueList::CornerValueList(const CornerValueList& o) {
  resize(o.size());
  // An empty source has a null array, and resize(0) leaves this one null too, so nothing is
  // copied.
  if (o.data_) std::copy(o.data_.get() + 1, o.data_.get() + 1 + o.size(), data_.get() + 1);
}

CornerValueList& CornerValueList::operator=(const CornerValueList& o) {
  if (this != &o) *this = CornerValueList(o);
  return *this;
}

void CornerValueList::resize(size_t n) {
  // Taken before data_ is replaced, because size() reads the count from the old array.
  const size_t kept = std::min(n, size());
  if (n == 0) {
    data_.reset();
    return;
  }
  // The new array is zero-initialised, so extending {5, 6} to 3 gives the count 3 and the entries
  // 5, 6, 0.
  std::unique_ptr<int32_t[]> grown(new int32_t[n + 1]());
  grown[0] = int32_t(n);
  if (kept > 0) std::copy(data_.get() + 1, data_.get() + 1 + kept, grown.get() + 1);
  data_ = std::move(grown);
}

// Interning the empty text first makes it id 0, the default tag of every triangle.
TextTable::TextTable() { intern(std::string()); }

int32_t TextTable::intern(const std::string& text) {
  const auto found = ids_.find(text);
  // A text seen before keeps its first id, so equal texts always share one id.
  if (found != ids_.end()) return found->second;
  const int32_t id = int32_t(texts_.size());
  texts_.push_back(text);
  ids_.emplace(text, id);
  return id;
}

}  // namespace simplify
