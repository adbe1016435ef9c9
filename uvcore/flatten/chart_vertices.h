#pragma once
// The "chart vertices" argument of the solvers: only the keys of a map keyed by vertex index
// (the chart's VertexAdjacency or VertexTriangleMap) are read, in ascending order.
#include <cstddef>
#include <utility>
#include <vector>

namespace uvcore {

// Ascending vertex indices of a chart. Built implicitly from any map keyed by vertex index,
// so callers pass their VertexAdjacency or VertexTriangleMap as they stand.
class ChartVertexKeys {
public:
    template <class Map, class = decltype(std::declval<const Map&>().begin()->first)>
    ChartVertexKeys(const Map& map) {  // NOLINT(google-explicit-constructor): any vertex-keyed map
        keys_.reserve(map.size());
        for (const auto& entry : map) keys_.push_back(entry.first);
    }
    explicit ChartVertexKeys(std::vector<int> ascendingKeys) : keys_(std::move(ascendingKeys)) {}

    const std::vector<int>& keys() const { return keys_; }
    std::size_t size() const { return keys_.size(); }

private:
    std::vector<int> keys_;
};

}  // namespace uvcore
