// Assembly steps shared by the Laplace-type solves; see sparse_assembly.h.
#include "uvcore/flatten/sparse_assembly.h"

namespace uvcore {

// Numbers vertices in local order, so unknowns and heldUv entries both follow it; e.g. free, held,
// free, held gives roles 0, -1, 1, -2 and returns 2.
int numberFreeVertices(std::vector<int>& role, std::vector<mathlib::Vector2>& heldUv, VertexUvMap& uv,
                       const ChartIncidence& incidence, const std::set<int>& heldVertices) {
    const int vertexCount = incidence.vertexCount();
    role.assign(vertexCount, 0);
    heldUv.clear();
    heldUv.reserve(heldVertices.size());
    int n = 0;
    for (int local = 0; local < vertexCount; ++local) {
        const int vertex = incidence.vertexOf(local);
        if (heldVertices.count(vertex) != 0) {
            // Negative and offset by one, so a held role never collides with an unknown's index,
            // including 0.
            role[local] = -static_cast<int>(heldUv.size()) - 1;
            heldUv.push_back(uv[vertex]);
        } else {
            role[local] = n++;
        }
    }
    return n;
}

}  // namespace uvcore
