// Charts from an existing UV map: islands of polygons joined through shared UV edges.
#include "uvcore/atlas/charts_from_uv.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/report.h"
#include "uvcore/atlas/uv_value_key.h"

namespace atlas {

namespace {

// A polygon whose corners all have UVs, with one UV vertex number per corner.
struct UvPolygonEntry {
    uvcore::PolygonRecord* polygon;
    std::vector<int32_t> uvVertices;
};

// A UV vertex: one mesh vertex together with one exact UV value, numbered in order of first
// appearance.
class UvVertexIndex {
public:
    int32_t find(int32_t vertex, const mathlib::Vector2& value) {
        const auto valueIt = valueIndex.emplace(value, int32_t(valueIndex.size())).first;
        const uint64_t key = (uint64_t(uint32_t(vertex)) << 32) | uint32_t(valueIt->second);
        const auto vertexIt = vertexIndex.emplace(key, int32_t(vertexOf.size()));
        if (vertexIt.second) vertexOf.push_back(vertex);
        return vertexIt.first->second;
    }
    // The mesh vertex of each UV vertex number.
    std::vector<int32_t> vertexOf;

private:
    std::unordered_map<mathlib::Vector2, int32_t, UvValueHash> valueIndex;
    std::unordered_map<uint64_t, int32_t> vertexIndex;
};

// The UV edges of all entries, sorted by edge and then by entry, each (edge, entry) once: the
// entries that share an edge are one contiguous run.
using UvEdgeRefs = std::vector<std::pair<int64_t, int32_t>>;

// New vertex for every UV of a mesh vertex that carries more than one, in ascending vertex and then
// ascending UV vertex order; -1 for UV vertices that keep their mesh vertex.
std::vector<int32_t> makeSplitCopies(uvcore::PointList& points, const std::vector<int32_t>& vertexOf) {
    std::vector<int32_t> order(vertexOf.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&vertexOf](int32_t a, int32_t b) {
        return vertexOf[size_t(a)] != vertexOf[size_t(b)] ? vertexOf[size_t(a)] < vertexOf[size_t(b)] : a < b;
    });
    std::vector<int32_t> substitute(vertexOf.size(), -1);
    for (size_t first = 0; first < order.size();) {
        size_t last = first + 1;
        const int32_t vertex = vertexOf[size_t(order[first])];
        while (last < order.size() && vertexOf[size_t(order[last])] == vertex) ++last;
        if (last - first > 1) {
            for (size_t k = first; k < last; ++k) {
                const uvcore::PointRecord copy = points[size_t(vertex)];
                substitute[size_t(order[k])] = int32_t(points.size());
                points.push_back(copy);
            }
        }
        first = last;
    }
    return substitute;
}

}  // namespace

void buildPatchesFromExistingUv(EditOperation* op, uvcore::PointList& points, uvcore::PatchList& patches,
                                uvcore::VertexSubstitutionMap& substitution, const uvcore::PolygonList& polygons) {
    std::vector<UvPolygonEntry> entries;
    entries.reserve(polygons.size());
    UvVertexIndex uvVertices;
    UvEdgeRefs edgeRefs;
    std::vector<mathlib::Vector2> cornerUvs;

    for (uvcore::PolygonRecord* polygon : polygons) {
        const size_t n = polygon->corners.size();
        cornerUvs.clear();
        for (size_t k = 0; k < n; ++k) {
            float value[2];
            const PointId point = points[size_t(polygon->corners[k])].hostId;
            // A non-finite value counts as no value: it cannot be compared as a key.
            if (op->readValueSeenFromPolygon(op->state, point, polygon->hostId, value) && isFiniteUv(value)) {
                cornerUvs.emplace_back(value);
            }
        }
        if (cornerUvs.size() < n) continue;

        const int32_t entryIndex = int32_t(entries.size());
        entries.push_back({polygon, std::vector<int32_t>(n)});
        std::vector<int32_t>& corners = entries.back().uvVertices;
        for (size_t k = 0; k < n; ++k) corners[k] = uvVertices.find(polygon->corners[k], cornerUvs[k]);
        for (size_t k = 0; k < n; ++k) {
            edgeRefs.emplace_back(uvcore::EdgeKey(corners[k], corners[(k + 1) % n]).packed, entryIndex);
        }
    }
    std::sort(edgeRefs.begin(), edgeRefs.end());
    edgeRefs.erase(std::unique(edgeRefs.begin(), edgeRefs.end()), edgeRefs.end());

    const std::vector<int32_t> substitute = makeSplitCopies(points, uvVertices.vertexOf);

    // Islands: depth-first over shared UV edges, from each entry not yet reached, in entry order.
    std::vector<uint8_t> visited(entries.size(), 0);
    std::vector<int32_t> stack, island;
    for (size_t start = 0; start < entries.size(); ++start) {
        if (visited[start]) continue;
        island.clear();
        bool anySelected = false;
        stack.push_back(int32_t(start));
        while (!stack.empty()) {
            const int32_t e = stack.back();
            stack.pop_back();
            if (visited[size_t(e)]) continue;
            visited[size_t(e)] = 1;
            island.push_back(e);
            const UvPolygonEntry& entry = entries[size_t(e)];
            if (entry.polygon->selected) anySelected = true;
            const size_t n = entry.uvVertices.size();
            for (size_t k = 0; k < n; ++k) {
                const int64_t key = uvcore::EdgeKey(entry.uvVertices[k], entry.uvVertices[(k + 1) % n]).packed;
                auto it = std::lower_bound(edgeRefs.begin(), edgeRefs.end(), std::make_pair(key, int32_t(-1)));
                for (; it != edgeRefs.end() && it->first == key; ++it) {
                    if (it->second != e && !visited[size_t(it->second)]) stack.push_back(it->second);
                }
            }
        }
        if (!anySelected) continue;

        patches.emplace_back();
        uvcore::PatchRecord& patch = patches.back();
        patch.polygons.reserve(island.size());
        for (int32_t e : island) {
            UvPolygonEntry& entry = entries[size_t(e)];
            std::vector<int32_t>& corners = entry.polygon->corners;
            for (size_t k = 0; k < corners.size(); ++k) {
                const int32_t copy = substitute[size_t(entry.uvVertices[k])];
                if (copy < 0) continue;
                substitution[copy] = corners[k];
                corners[k] = copy;
            }
            patch.polygons.push_back(entry.polygon);
        }
    }

    host::diagnosticStream() << "uv grp " << patches.size() << '\n';
}

}  // namespace atlas
