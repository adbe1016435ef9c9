#include "plugins/decimator/point_index.h"

namespace decimator {

void PointIndex::build(const std::vector<PointId>& ids) {
  ids_ = &ids;
  size_t capacity = 16;   // at most half full: a look-up probes about 1.5 slots
  shift_ = 60;
  while (capacity < 2 * ids.size()) {
    capacity *= 2;
    --shift_;
  }
  slots_.assign(capacity, -1);
  mask_ = capacity - 1;
  for (size_t n = 0; n < ids.size(); ++n) {
    size_t i = home(ids[n]);
    while (slots_[i] >= 0 && ids[size_t(slots_[i])] != ids[n]) i = (i + 1) & mask_;
    if (slots_[i] < 0) slots_[i] = int32_t(n);   // a repeated identifier keeps its first position
  }
}

}  // namespace decimator
