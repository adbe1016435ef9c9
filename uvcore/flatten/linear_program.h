#pragma once
// A small dense linear program solved by a two-phase revised simplex method with column
// scaling and a record of visited bases against cycling. All variables are non-negative.
#include <vector>

namespace uvcore {

// One row: coefficients of the n variables followed by the right-hand side; relation '<' for
// <=, '>' for >=, any other character for an equation.
struct LinearConstraint {
    std::vector<double> coefficients;
    char relation = '<';
};

// Statuses of solveLinearProgram.
enum LinearProgramStatus : int {
    kLinearProgramOptimal = 0,
    kLinearProgramInfeasible = -1,  // also: no constraint, or an objective of fewer than 2 entries
    kLinearProgramUnbounded = -2,   // an improving direction without a bound
};

// objective: n coefficients followed by a constant. Minimises (or maximises when maximise is
// set) objective . x + constant subject to the constraints and x >= 0. On status 0 the solution
// holds n values and objectiveValue the objective there; on any other status both outputs
// are untouched.
int solveLinearProgram(std::vector<double>& solution, double& objectiveValue, const std::vector<double>& objective,
                       const std::vector<LinearConstraint>& constraints, bool maximise, double tolerance);

// solveLinearProgram with objective (0, 0, -1, 0), minimising, tolerance 1e-6: the largest
// common slack s of constraints over (x, y, s). The objective value is discarded.
int maximizeSlack(std::vector<double>& solution, const std::vector<LinearConstraint>& constraints);

}  // namespace uvcore
