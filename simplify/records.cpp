#include "simplify/records.h"

namespace simplify {

bool VertexMapKey::operator<(const VertexMapKey& o) const {
  if (type != o.type) return type < o.type;
  // std::string compares as unsigned characters (char_traits<char>::compare), a prefix first.
  return name.compare(o.name) < 0;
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
