#include "simplify/records.h"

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
  if (this != &o) *this = SimplifyVertex(o);
  return *this;
}

TextTable::TextTable() { intern(std::string()); }

int32_t TextTable::intern(const std::string& text) {
  const auto found = ids_.find(text);
  if (found != ids_.end()) return found->second;
  const int32_t id = int32_t(texts_.size());
  texts_.push_back(text);
  ids_.emplace(text, id);
  return id;
}

}  // namespace simplify
