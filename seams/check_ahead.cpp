#include "seams/check_ahead.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <queue>
#include <unordered_map>

#include "mathlib/parallel.h"

namespace seams {

void runGrowingTasks(const std::vector<size_t>& costs, unsigned threads, size_t budget,
                     const std::function<void(size_t id, const AddTask& add)>& task) {
  using Waiting = std::pair<size_t, size_t>;  // (cost, id)
  // Costliest first, then the lower id.
  auto later = [](const Waiting& a, const Waiting& b) { return a.first != b.first ? a.first < b.first : a.second > b.second; };
  std::priority_queue<Waiting, std::vector<Waiting>, decltype(later)> waiting(later);
  for (size_t id = 0; id < costs.size(); ++id) waiting.emplace(costs[id], id);
  std::mutex mutex;
  std::condition_variable changed;  // a task was added or ended
  size_t running = 0, inUse = 0;
  std::exception_ptr error;
  size_t errorId = SIZE_MAX;  // the lowest id that threw: tasks above it no longer start
  const AddTask add = [&](size_t id, size_t cost) {
    std::lock_guard<std::mutex> lock(mutex);
    waiting.emplace(cost, id);
    changed.notify_one();
  };
  auto work = [&] {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      if (waiting.empty()) {
        if (running == 0) return;  // nothing left, and nothing running could add more
        changed.wait(lock);
        continue;
      }
      const Waiting next = waiting.top();
      if (next.second > errorId) {  // cannot change which exception passes
        waiting.pop();
        continue;
      }
      if (running > 0 && inUse + next.first > budget) {
        changed.wait(lock);
        continue;
      }
      waiting.pop();
      ++running;
      inUse += next.first;
      lock.unlock();
      std::exception_ptr thrown;
      try {
        task(next.second, add);
      } catch (...) {
        thrown = std::current_exception();
      }
      lock.lock();
      --running;
      inUse -= next.first;
      if (thrown && (!error || next.second < errorId)) {  // a task of id SIZE_MAX may throw too
        error = thrown;
        errorId = next.second;
      }
      changed.notify_all();
    }
  };
  // Each of the runner's tasks is a worker claiming the real ones.
  const unsigned workers = std::max(threads, 1u);
  mathlib::runIndependentTasks(workers, workers, [&](size_t) { work(); });
  if (error) std::rethrow_exception(error);
}

PolygonLabels::PolygonLabels(const uvcore::PolygonList& part) : labels_(part.size()) {
  serials_.reserve(part.size());
  for (const uvcore::PolygonRecord* polygon : part) serials_.push_back(polygon->serial);
  std::sort(serials_.begin(), serials_.end());
  for (const uvcore::PolygonRecord* polygon : part) labels_[placeOf(polygon)].store(polygon->groupId);
}

size_t PolygonLabels::placeOf(const uvcore::PolygonRecord* polygon) const {
  const auto at = std::lower_bound(serials_.begin(), serials_.end(), polygon->serial);
  return at != serials_.end() && *at == polygon->serial ? size_t(at - serials_.begin()) : serials_.size();
}

int32_t PolygonLabels::of(const uvcore::PolygonRecord* polygon) const {
  const size_t place = placeOf(polygon);
  return place < serials_.size() ? labels_[place].load(std::memory_order_relaxed) : polygon->groupId;
}

void PolygonLabels::set(const uvcore::PolygonRecord* polygon, int32_t label) {
  labels_[placeOf(polygon)].store(label, std::memory_order_relaxed);
}

void piecesByLabel(std::vector<uvcore::PolygonList>& pieces, const uvcore::PolygonList& polygons,
                   const PolygonLabels& labels, const uvcore::EdgePolygonMap& edgePolygons) {
  pieces.clear();
  std::unordered_map<const uvcore::PolygonRecord*, uint32_t> local;  // chart polygon -> its position
  local.reserve(polygons.size());
  for (size_t i = 0; i < polygons.size(); ++i) local.emplace(polygons[i], uint32_t(i));
  std::vector<uint8_t> visited(polygons.size(), 0);
  auto labelOf = [&](const uvcore::PolygonRecord* p) { return labels.of(p); };
  // The fill's walk: a polygon's edges from the last, each edge's polygons from the last; the first
  // unvisited one of the chart with the start's label is entered, and the walk goes on there.
  struct Frame {
    const uvcore::PolygonRecord* polygon;
    size_t edge;                             // edges still to walk: the next is edge - 1
    const uvcore::PolygonSet* set = nullptr;  // the edge's polygons being walked, from position down
    size_t position = 0;
  };
  std::vector<Frame> frames;
  for (size_t start = 0; start < polygons.size(); ++start) {
    if (visited[start] || !polygons[start]->selected) continue;
    const int32_t label = labelOf(polygons[start]);
    pieces.emplace_back(1, polygons[start]);
    uvcore::PolygonList& piece = pieces.back();
    visited[start] = 1;
    frames.assign(1, Frame{polygons[start], polygons[start]->corners.size()});
    while (!frames.empty()) {
      Frame& f = frames.back();
      uvcore::PolygonRecord* next = nullptr;
      while (next == nullptr) {
        if (f.set != nullptr && f.position > 0) {
          uvcore::PolygonRecord* r = (*f.set)[--f.position];
          const auto found = local.find(r);
          if (found != local.end() && !visited[found->second] && r->selected && labelOf(r) == label) {
            visited[found->second] = 1;
            next = r;
          }
          continue;
        }
        f.set = nullptr;
        if (f.edge == 0) break;
        --f.edge;
        const std::vector<int32_t>& c = f.polygon->corners;
        const auto it = edgePolygons.find(uvcore::EdgeKey(c[f.edge], c[(f.edge + 1) % c.size()]));
        if (it == edgePolygons.end()) continue;
        f.set = &it->second;
        f.position = it->second.size();
      }
      if (next == nullptr) {
        frames.pop_back();
        continue;
      }
      piece.push_back(next);
      frames.push_back(Frame{next, next->corners.size()});
    }
  }
}

}  // namespace seams
