// The depth-first flood fill over polygons that the patch grouping and the seam proposal share.
// It visits polygons in exactly the order of the plain last-in-first-out fill (pop a polygon, skip
// it when visited, else visit it and push its unvisited neighbours edge by edge in corner order and,
// per edge, in set order), but keeps one frame per polygon on the current path instead of one entry
// per push, and walks each large edge set once per fill class instead of once per polygon on the
// edge. Many polygons on one edge (duplicated faces, fans) then cost linear time and memory.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "uvcore/mesh/mesh_records.h"

namespace uvcore {

// What an edge lookup may give instead of the edge's set when the set holds the polygon being
// walked and exactly one other: that other polygon (`set` null). The walk of such a set would
// skip the walked polygon, which is visited, so entering the other alone visits the same
// polygons in the same order without reading the set. With `other` null, `set` is the edge's set
// (null: the fill does not cross).
struct EdgeStep {
  const PolygonSet* set = nullptr;
  PolygonRecord* other = nullptr;
};

class DepthFirstFill {
 public:
  // The class of a polygon that no fill may enter.
  static constexpr int64_t kNoClass = std::numeric_limits<int64_t>::min();
  // Edge sets of at most this many polygons are scanned directly at every visit.
  static constexpr size_t kDirectSetSize = 16;

  // Fills from `start` (visited first; the caller checks it is not visited yet): marks each polygon
  // it reaches as visited and calls visit(polygon) in visiting order. edgeSet(q, k) gives the set
  // of the edge (corners[k], corners[k + 1]) of q, or null where the fill must not cross (or an
  // EdgeStep, which may name the one other polygon of a two-polygon set instead); the fill
  // enters only unvisited polygons whose classOf equals that of `start`. classOf and the sets must
  // not change while this object is used, and `visited` must only be set, never cleared, between
  // its fills: large sets keep how far they have been walked.
  template <class EdgeSet, class ClassOf, class Visit>
  void fill(PolygonRecord* start, EdgeSet edgeSet, ClassOf classOf, Visit visit) {
    const int64_t cls = classOf(start);
    start->visited = 1;
    visit(start);
    frames_.push_back(Frame{start, uint32_t(start->corners.size())});
    deepest_ = std::max(deepest_, frames_.size());
    while (!frames_.empty()) {
      PolygonRecord* next = nextOf(frames_.back(), edgeSet, classOf, cls);
      if (next == nullptr) {
        frames_.pop_back();
        continue;
      }
      next->visited = 1;
      visit(next);
      frames_.push_back(Frame{next, uint32_t(next->corners.size())});
      deepest_ = std::max(deepest_, frames_.size());
    }
  }

  // Set entries looked at so far, and the deepest path held: the fill's work and memory.
  size_t entriesLooked() const { return looked_; }
  size_t deepestPath() const { return deepest_; }

 private:
  // A large set's entries that some fill may enter, grouped by class in set order; each class keeps
  // how many of its entries are still to be walked (from the end): all after them are visited.
  struct ClassRun {
    int64_t cls;
    uint32_t begin, remaining;
  };
  struct SharedSet {
    std::vector<PolygonRecord*> entries;
    std::vector<ClassRun> runs;  // ascending class
  };
  struct Frame {
    PolygonRecord* polygon;
    uint32_t edge;                      // edges still to walk: the next is edge - 1
    const PolygonSet* set = nullptr;    // small set being walked, from position `position` down
    uint32_t position = 0;
    ClassRun* run = nullptr;            // or the run of a large set being walked
    SharedSet* shared = nullptr;
  };

  template <class ClassOf>
  SharedSet& sharedSet(const PolygonSet* set, ClassOf& classOf) {
    auto inserted = shared_.try_emplace(set);
    SharedSet& s = inserted.first->second;
    if (!inserted.second) return s;
    std::vector<std::pair<int64_t, PolygonRecord*>> keyed;
    keyed.reserve(set->size());
    for (PolygonRecord* r : *set) {
      const int64_t c = classOf(r);
      if (c != kNoClass) keyed.emplace_back(c, r);
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    s.entries.reserve(keyed.size());
    for (size_t i = 0; i < keyed.size(); ++i) {
      if (i == 0 || keyed[i].first != keyed[i - 1].first) s.runs.push_back(ClassRun{keyed[i].first, uint32_t(i), 0});
      ++s.runs.back().remaining;
      s.entries.push_back(keyed[i].second);
    }
    return s;
  }

  // The next polygon the frame's polygon enters, walking its edges from the last and each edge's set
  // from its end (the order in which the plain fill pops them); null when none is left.
  template <class EdgeSet, class ClassOf>
  PolygonRecord* nextOf(Frame& f, EdgeSet& edgeSet, ClassOf& classOf, int64_t cls) {
    for (;;) {
      if (f.set != nullptr) {
        while (f.position > 0) {
          PolygonRecord* r = (*f.set)[--f.position];
          ++looked_;
          if (!r->visited && classOf(r) == cls) return r;
        }
        f.set = nullptr;
      } else if (f.run != nullptr) {
        while (f.run->remaining > 0) {
          PolygonRecord* r = f.shared->entries[f.run->begin + --f.run->remaining];
          ++looked_;
          if (!r->visited) return r;
        }
        f.run = nullptr;
      }
      if (f.edge == 0) return nullptr;
      --f.edge;
      const PolygonSet* set;
      if constexpr (std::is_same_v<std::decay_t<decltype(edgeSet(f.polygon, size_t(0)))>, EdgeStep>) {
        const EdgeStep step = edgeSet(f.polygon, size_t(f.edge));
        if (step.other != nullptr) {
          ++looked_;
          if (!step.other->visited && classOf(step.other) == cls) return step.other;
          continue;
        }
        set = step.set;
      } else {
        set = edgeSet(f.polygon, size_t(f.edge));
      }
      if (set == nullptr) continue;
      if (set->size() <= kDirectSetSize) {
        f.set = set;
        f.position = uint32_t(set->size());
        continue;
      }
      SharedSet& s = sharedSet(set, classOf);
      auto it = std::lower_bound(s.runs.begin(), s.runs.end(), cls,
                                 [](const ClassRun& run, int64_t c) { return run.cls < c; });
      if (it != s.runs.end() && it->cls == cls) {
        f.shared = &s;
        f.run = &*it;
      }
    }
  }

  std::vector<Frame> frames_;
  std::unordered_map<const PolygonSet*, SharedSet> shared_;
  size_t looked_ = 0;
  size_t deepest_ = 0;
};

}  // namespace uvcore
