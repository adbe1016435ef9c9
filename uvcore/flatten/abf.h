#pragma once
// Angle-based flattening (ABF++) of one chart: Newton iteration on the corner angles with its
// clamping restarts, one re-initialisation from a least-squares conformal layout, and limits on
// restarts, norm growth and iterations; the converged angles become UVs, fold-overs are repaired,
// and the best of up to three candidate layouts (by the distortion measure) is kept.
#include <set>
#include <vector>

#include "uvcore/mesh/mesh_records.h"

namespace uvcore {

// Counts of one ABF++ run, for measurement.
struct AbfRunStats {
    int newtonSteps = 0;
    int restarts = 0;  // clamping restarts over the whole call
    int reinits = 0;
    double buildSeconds = 0.0;     // processor time of the system build (structures, pattern)
    double assemblySeconds = 0.0;  // processor time of the Newton steps around the solver
    double solverSeconds = 0.0;    // processor time inside the solver
};

// Flattens the chart into `uv`. Returns true when `uv` holds an ABF++ layout rescaled to the
// chart's 3D area with a finite UV for every chart vertex; false when the chart must be flattened
// otherwise (no outer loop, a 3D angle below 0.001 rad, NaN norm, singular step, too many
// restarts, norm increases or iterations, or no finite layout). `uv` is unchanged on false before
// any re-initialisation, else it holds an intermediate layout. `outerLoop` may be null. Throws
// std::bad_alloc when memory runs out, after releasing what it built. Progress lines go to
// standard output. `stats` (may be null) receives the counts of the run.
bool flattenChartWithAbf(VertexUvMap& uv, const std::vector<PointRecord>& points,
                         const std::vector<TriangleRecord>& triangles,
                         const VertexTriangleMap& vertexTriangles,
                         const EdgeTriangleMap& edgeTriangles, const std::set<int>& boundaryVertices,
                         const std::vector<std::vector<int>>& boundaryLoops,
                         const std::vector<int>* outerLoop,
                         const std::vector<const std::vector<int>*>& holeLoops,
                         const std::vector<TriangleRecord>& searchTriangles,
                         const VertexAdjacency& chartVertices, const EdgeTriangleMap& searchMap,
                         AbfRunStats* stats = nullptr);

// Lays the chart out from the best saved angles (pinned solve, repair, rescale) and competes it
// with a mean-value re-solve of its interior; `uv` receives the better one. Returns true when that
// layout is better than the one `uv` held on entry; false also when `bestAngles` is empty (then
// `uv` is unchanged).
bool layoutFromBestAngles(VertexUvMap& uv, const std::vector<PointRecord>& points,
                          const std::vector<TriangleRecord>& triangles,
                          const VertexTriangleMap& vertexTriangles,
                          const EdgeTriangleMap& edgeTriangles,
                          const std::set<int>& boundaryVertices, const VertexAdjacency& chartVertices,
                          double area3d, int pinA, int pinB, const std::vector<double>& bestAngles);

}  // namespace uvcore
