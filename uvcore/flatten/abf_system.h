#pragma once
// The ABF++ constraint system of one chart: one angle variable per triangle corner with its 3D
// target and weight, the triangle, vertex angle-sum, vertex sine-law and loop constraints, the
// residuals of the Lagrangian, and the fixed sparsity structures the Newton step works over.
// Corner c of triangle t is numbered 3t + c. The Newton step itself is in abf_newton.h.
#include <memory>
#include <set>
#include <vector>

#include "uvcore/mesh/mesh_records.h"

namespace uvcore {

// One corner variable.
struct AbfAngle {
    double weight = 0.0;     // 1 / target^2, doubled by every clamp
    double target = 0.0;     // radians
    int interiorIndex = -1;  // interior number of the corner's vertex, -1 on the boundary
    int previousRow = -1;    // interior number of the vertex this corner is a previous corner of, -1 none
    int nextRow = -1;        // interior number of the vertex this corner is a next corner of, -1 none
    int holeIndex = -1;      // hole constraint holding the corner's vertex, -1 when none
    unsigned char onOuterLoop = 0;  // on the outer loop of a chart with holes
};

// Constraints of the interior vertices in flat arrays: interior vertex k owns the places
// [start[k], start[k + 1]) of each corner list, one place per triangle in the order of the vertex's
// triangle set.
struct AbfVertexConstraints {
    std::vector<int> vertex;  // per interior number (ascending)
    std::vector<int> start;   // interior count + 1
    std::vector<int> ringCorners, previousCorners, nextCorners;
    // Places of the sine-law entries of the next and previous corners in the J2-transposed
    // values, at the places of their corners (built with the Newton step's structures).
    std::vector<int> nextEntries, previousEntries;
};

// Angle-sum constraint of one boundary loop: target minus the sum over `corners`.
struct AbfLoopConstraint {
    double target = 0.0;
    const std::vector<int>* vertices = nullptr;
    std::vector<int> corners;  // ascending
};

// Rows one triangle can touch: each of its corners is in at most five (its vertex's angle sum,
// the sine laws of the vertices before and after it, the outer loop and one hole loop).
constexpr int kMaxTriangleRows = 15;

// SuperLU objects of the reduced system (abf_newton.cpp).
struct AbfSolverObjects;
struct AbfSolverObjectsDeleter {
    void operator()(AbfSolverObjects* objects) const;
};

// Residual vectors (negated constraint and gradient values) and their mean absolute value.
struct AbfResiduals {
    std::vector<double> corner;    // b1, one per corner
    std::vector<double> triangle;  // b_t, one per triangle
    std::vector<double> row;       // b_2, one per J2 row
    double norm = 0.0;
};

// Processor time spent in Newton steps, split into the code around the solver and the solver call.
struct AbfStepTimes {
    int steps = 0;
    double assemblySeconds = 0.0;  // products, reduced matrix, right-hand side, back-substitution
    double solverSeconds = 0.0;    // dgssvx (ordering, factorisation, solve) and factor release
};

// Everything one ABF++ run keeps: the variables, their constraints, the fixed sparse structures
// of the Newton step, its scratch arrays and the solver objects of the reduced system (the last
// three built by the first step).
struct AbfSystem {
    int triangleCount = 0;  // n_t
    int cornerCount = 0;    // n_c = 3 n_t
    int interiorCount = 0;  // n_i
    int rowCount = 0;       // n_2: 2 n_i, plus one per loop constraint
    int holeConstraintCount = 0;  // hole loops with a constraint (all holes but the last)

    std::vector<AbfAngle> angles;                   // per corner
    AbfVertexConstraints vertexConstraints;            // by interior number (ascending vertex)
    std::vector<AbfLoopConstraint> loopConstraints;      // outer loop, then holes 0..H-2; only with holes

    std::vector<double> alpha;           // current angles
    std::vector<double> lambdaTriangle;  // lambda_t
    std::vector<double> lambdaRow;       // lambda_2
    std::vector<double> lambdaInverse;   // 1 / (2 w) per corner
    std::vector<double> dInverse;        // per triangle

    // J2 transposed, row-compressed by corner: rows ascending; the values of the sine-law rows are
    // rewritten by every step.
    std::vector<int> cornerRowStart, cornerRowIndex;
    std::vector<double> cornerRowValue;
    // Rows touching each triangle (ascending), and for every corner entry its place in that list
    // (below kMaxTriangleRows, so one byte holds it).
    std::vector<int> triangleRowStart, triangleRowIndex;
    std::vector<unsigned char> cornerRowLocal;
    // Reduced matrix pattern (symmetric, compressed by column, rows ascending; the row indices are
    // handed to the solver's matrix and freed) and, per triangle, the value positions of all pairs of
    // its rows (row-major over the triangle's row list). A position is kept as its place in its
    // column, one byte, where every pair of the triangle lies within the first 256 places of its
    // column; a triangle with a pair further down (beside a loop row's long column, or a vertex of
    // very high valence) keeps full positions in a list apart.
    std::vector<int> columnStart, rowIndex;
    std::vector<int> trianglePairStart;  // >= 0: first place in the byte list; < 0: -1 - first full position
    std::vector<unsigned char> trianglePairPlace;
    std::vector<int> trianglePairPosition;

    // Scratch of the Newton step and the residuals, sized once.
    std::vector<double> scratchQ, scratchZ, scratchDeltaTriangle, rhs;
    mutable std::vector<double> scratchDerivative;
    // Of every corner's angle, filled by the residuals and read again by the Newton step.
    mutable std::vector<double> scratchSine, scratchCosine;

    bool stepStructuresReady = false;  // the fields above from J2 on, and the solver objects
    bool lengthJacobianCurrent = false;  // the residuals wrote J2's sine-law entries since the last step
    bool generalOrdering = false;  // measurement switch only; see setAbfGeneralOrdering
    AbfStepTimes times;
    std::unique_ptr<AbfSolverObjects, AbfSolverObjectsDeleter> solver;
};

// Builds the system of a chart from its 3D angles. `outerLoop` and the `holeLoops` must outlive the
// system. Returns null, after printing "angle too small %g\n" with the angle in degrees, when a 3D
// corner angle is below 0.001 rad; otherwise prints "ABF angle min <degrees>". Throws
// std::bad_alloc when memory runs out (nothing leaks).
std::unique_ptr<AbfSystem> buildAbfSystem(const std::vector<PointRecord>& points,
                                          const std::vector<TriangleRecord>& triangles,
                                          const VertexTriangleMap& vertexTriangles,
                                          const std::set<int>& boundaryVertices,
                                          const std::vector<int>& outerLoop,
                                          const std::vector<const std::vector<int>*>& holeLoops);

// Builds what only a Newton step needs (J2, the reduced pattern, scratch, solver objects) the first
// time it is called; a chart whose starting angles already satisfy the constraints never builds them.
// Throws std::bad_alloc when memory runs out (the system stays valid and can be asked again).
void prepareAbfStepStructures(AbfSystem& system);

// Raises every angle below 1e-4 to 1e-4 and doubles its weight; returns true when any was raised
// (the inverse blocks are then already recomputed).
bool clampSmallAngles(AbfSystem& system);

// Recomputes 1/(2w) per corner and D^-1 per triangle from the weights.
void computeAbfInverseBlocks(AbfSystem& system);

// Residuals b1, b_t, b_2 and their mean absolute value at the current variables. Once the Newton
// step's structures exist, also writes the sine-law entries of J2 transposed at these angles (the
// products the residuals form anyway), for the next step to take instead of forming them again.
void computeAbfResiduals(AbfSystem& system, AbfResiduals& residuals);

}  // namespace uvcore
