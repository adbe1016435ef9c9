// Boundary layout from corner angles; see boundary_layout.h.
#include "uvcore/flatten/boundary_layout.h"

#include "mathlib/vector3.h"

#include <cmath>
#include <limits>

namespace uvcore {

namespace {

// Turns d counter-clockwise by angle radians and keeps its length.
mathlib::Vector2 rotated(const mathlib::Vector2& d, double angle) {
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    return {d.x * c - d.y * s, d.x * s + d.y * c};
}

// Positions may be negative or past the end: for n = 5, -1 gives ((-1 % 5) + 5) % 5 = 4, and 6
// gives 1.
int wrapPosition(int position, int n) { return ((position % n) + n) % n; }

}  // namespace

int cornerOfVertex(const int vertices[3], int vertex) {
    for (int c = 0; c < 3; ++c) {
        if (vertices[c] == vertex) return c;
    }
    return 3;
}

int cornerIdOfVertex(const std::vector<TriangleRecord>& triangles, int triangle, int vertex) {
    return triangle * 3 + cornerOfVertex(triangles[triangle].vertices, vertex);
}

double computeTurningAngle(const std::vector<TriangleRecord>& triangles, const VertexTriangleMap& vertexTriangles,
                           const std::vector<double>& cornerAngles, int vertex) {
    double sum = 0.0;
    const auto it = vertexTriangles.find(vertex);
    if (it != vertexTriangles.end()) {
        for (int t : it->second) {
            const int corner = cornerOfVertex(triangles[t].vertices, vertex);
            if (corner < 3) sum += cornerAngles[t * 3 + corner];
        }
    }
    // A boundary vertex whose corners add up to 120 degrees turns the walk by 60 degrees; a vertex
    // with no entry in vertexTriangles gives pi.
    return mathlib::degreesToRadians(180.0) - sum;
}

double computeEdgeLengthRatio(const std::vector<TriangleRecord>& triangles, const VertexTriangleMap& vertexTriangles,
                              const std::vector<double>& cornerAngles, int previous, int vertex, int next) {
    const auto it = vertexTriangles.find(vertex);
    if (it == vertexTriangles.end()) return std::numeric_limits<double>::quiet_NaN();
    const auto& fan = it->second;  // ascending triangle indices: the order of the local edge map
    double product = 1.0;
    int far = previous;
    int last = -1;
    // Each step crosses one triangle of the fan, so a walk longer than the fan never arrives.
    for (std::size_t steps = 0; far != next; ++steps) {
        if (steps >= fan.size()) return std::numeric_limits<double>::quiet_NaN();
        int chosen = -1;
        for (int t : fan) {
            // This takes the first fan triangle holding far other than the one just crossed; at
            // the first step last is -1, so any triangle holding previous may be taken.
            if (t != last && cornerOfVertex(triangles[t].vertices, far) < 3) {
                chosen = t;
                break;
            }
        }
        if (chosen < 0) return std::numeric_limits<double>::quiet_NaN();
        const int* v = triangles[chosen].vertices;
        const int cornerFar = cornerOfVertex(v, far);
        const int cornerSelf = cornerOfVertex(v, vertex);
        const int cornerThird = 3 - cornerFar - cornerSelf;
        product *= std::sin(cornerAngles[chosen * 3 + cornerFar]) / std::sin(cornerAngles[chosen * 3 + cornerThird]);
        far = v[cornerThird];
        last = chosen;
    }
    return product;
}

void layoutBoundaryArcs(VertexUvMap& uv, const std::vector<TriangleRecord>& triangles,
                        const VertexTriangleMap& vertexTriangles, const std::vector<double>& cornerAngles,
                        const std::vector<int>& loop, int start, int middle, int end) {
    const int n = static_cast<int>(loop.size());
    if (n < 3) return;
    start = wrapPosition(start, n);
    middle = wrapPosition(middle, n);
    end = wrapPosition(end, n);

    // Forward from start to middle.
    mathlib::Vector2 d(1.0, 0.0);
    mathlib::Vector2 p(0.0, 0.0);
    uv[loop[start]] = p;
    p += d;
    uv[loop[wrapPosition(start + 1, n)]] = p;
    // Each step bends d at loop[k] by the length ratio and the turning angle, then places loop[k +
    // 1]; the loop stops once loop[middle] is placed.
    for (int k = wrapPosition(start + 1, n); k != middle; k = wrapPosition(k + 1, n)) {
        const int previous = loop[wrapPosition(k - 1, n)];
        const int vertex = loop[k];
        const int next = loop[wrapPosition(k + 1, n)];
        d *= computeEdgeLengthRatio(triangles, vertexTriangles, cornerAngles, previous, vertex, next);
        d = rotated(d, computeTurningAngle(triangles, vertexTriangles, cornerAngles, vertex));
        p += d;
        uv[next] = p;
        if (k == start) break;  // a full turn: middle was not on the way
    }

    // Backward from start down to end.
    d = mathlib::Vector2(-1.0, 0.0);
    p = mathlib::Vector2(0.0, 0.0);
    // Walking backward runs the edge from loop[start + 1] to loop[start] in reverse. So d starts
    // along -u with length 1 and turns by the negated angle, placing positions down to end.
    for (int k = start; k != end; k = wrapPosition(k - 1, n)) {
        const int previous = loop[wrapPosition(k + 1, n)];
        const int vertex = loop[k];
        const int next = loop[wrapPosition(k - 1, n)];
        d *= computeEdgeLengthRatio(triangles, vertexTriangles, cornerAngles, previous, vertex, next);
        d = rotated(d, -computeTurningAngle(triangles, vertexTriangles, cornerAngles, vertex));
        p += d;
        uv[next] = p;
        if (wrapPosition(k - 1, n) == start) break;
    }
}

void layoutBoundaryLoop(VertexUvMap& uv, const std::vector<TriangleRecord>& triangles,
                        const std::vector<double>& cornerAngles, const VertexTriangleMap& vertexTriangles,
                        const std::vector<int>& loop) {
    const int n = static_cast<int>(loop.size());
    if (n < 3) return;
    if (n < 4) {
        // For n = 3, middle is 2 and end wraps to 0, which is start. Only the forward pass runs,
        // placing positions 0, 1 and 2.
        const int middle = 1 + n / 2;
        layoutBoundaryArcs(uv, triangles, vertexTriangles, cornerAngles, loop, 0, middle, middle + 1);
        return;
    }
    // For n = 10: k = 4, h = 2, p = 3, q = 8 and m = 5. The first pass places positions 8, 9 and 0
    // to 3, and the second places 3 to 8, so the passes share positions p and q.
    const int k = (n - 2) / 2;
    const int h = k / 2;
    const int p = 1 + h;
    const int q = n - (k - h);
    const int m = n / 2;

    layoutBoundaryArcs(uv, triangles, vertexTriangles, cornerAngles, loop, 0, p, q);
    // a and b must be read before the second pass overwrites positions p and q.
    const mathlib::Vector2 a = uv[loop[p]];
    const mathlib::Vector2 b = uv[loop[q]];
    layoutBoundaryArcs(uv, triangles, vertexTriangles, cornerAngles, loop, m, q, p);
    const mathlib::Vector2 c = uv[loop[q]];
    const mathlib::Vector2 dPoint = uv[loop[p]];
    // As complex numbers z = (a - b) / (dPoint - c), so the map below sends c to b and dPoint to
    // a. This carries positions p to q into the first pass's frame.
    const mathlib::Vector2 z = (a - b).complexQuotient(dPoint - c);
    for (int position = p; position <= q; ++position) {
        mathlib::Vector2& value = uv[loop[position]];
        value = (value - c).complexMultiply(z) + b;
    }
}

}  // namespace uvcore
