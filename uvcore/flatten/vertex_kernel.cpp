// Kernel move of one vertex; see vertex_kernel.h.
#include "uvcore/flatten/vertex_kernel.h"

#include "uvcore/flatten/linear_program.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace uvcore {

int moveVertexIntoKernel(VertexUvMap& uv, const std::vector<TriangleRecord>& ringTriangles, int vertex) {
    // The opposite edge a -> b of every ring triangle, in the triangle's order.
    struct OppositeEdge {
        mathlib::Vector2 a, b;
    };
    std::vector<OppositeEdge> edges;
    edges.reserve(ringTriangles.size());
    mathlib::Vector2 origin(DBL_MAX, DBL_MAX);
    mathlib::Vector2 upper(-DBL_MAX, -DBL_MAX);
    for (const TriangleRecord& triangle : ringTriangles) {
        int corner = 0;
        while (corner < 3 && triangle.vertices[corner] != vertex) ++corner;
        if (corner == 3) continue;  // not a ring triangle of the vertex
        const mathlib::Vector2 a = uv.at(triangle.vertices[(corner + 1) % 3]);
        const mathlib::Vector2 b = uv.at(triangle.vertices[(corner + 2) % 3]);
        edges.push_back({a, b});
        origin.x = std::min({origin.x, a.x, b.x});
        origin.y = std::min({origin.y, a.y, b.y});
        upper.x = std::max({upper.x, a.x, b.x});
        upper.y = std::max({upper.y, a.y, b.y});
    }
    if (edges.empty()) return kLinearProgramInfeasible;

    // Shifting by the ring's lower corner keeps the kernel in the non-negative quadrant that
    // the solver's variables require.
    std::vector<LinearConstraint> constraints;
    constraints.reserve(edges.size() + 1);
    for (const OppositeEdge& edge : edges) {
        const mathlib::Vector2 a = edge.a - origin;
        const mathlib::Vector2 b = edge.b - origin;
        const mathlib::Vector2 n = mathlib::normalize(mathlib::perpendicular(b - a));
        constraints.push_back(LinearConstraint{{-n.x, -n.y, 1.0, -(n.x * a.x + n.y * a.y)}, '<'});
    }
    // An open ring (a boundary vertex) has an unbounded kernel. The inscribed circle of a
    // closed ring has a radius below the ring's bounding-box diagonal, so bounding the slack
    // there changes no closed-ring result and gives open rings a finite point.
    const double diagonal = mathlib::length(upper - origin);
    constraints.push_back(LinearConstraint{{0.0, 0.0, 1.0, diagonal}, '<'});

    std::vector<double> solution;
    double objectiveValue = 0.0;
    const int status = solveLinearProgram(solution, objectiveValue, {0.0, 0.0, -1.0, 0.0}, constraints, false, 1e-6);
    if (status != kLinearProgramOptimal) return status;
    uv[vertex] = mathlib::Vector2(solution[0] + origin.x, solution[1] + origin.y);
    return status;
}

}  // namespace uvcore
