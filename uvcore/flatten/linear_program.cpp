// Two-phase revised simplex; see linear_program.h.
//
// The tableau is never stored: entries are computed on demand from the inverse of the basis
// (objective row included) and the problem rows, which suits programs of a few variables and
// one row per ring triangle. A record of visited bases replaces an iteration limit.
#include "uvcore/flatten/linear_program.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace uvcore {

namespace {

struct SimplexState {
    int rowCount = 0;       // m
    int variableCount = 0;  // n
    std::vector<std::vector<double>> rows;           // (m + 1) x (n + 1); column 0 the right-hand side
    std::vector<double> scale;                       // one per column position
    std::vector<std::vector<double>> basisInverse;   // (m + 1) x (m + 1)
    int lastSurplusColumn = 0;
    int lastSlackColumn = 0;
    int lastArtificialColumn = 0;
    std::vector<int> rowBasic;          // per row, -1 when dropped
    std::vector<int> columnRow;         // per column, 0 when not basic
    std::vector<int> columnConstraint;  // per column above n
    std::vector<double> pivotColumn;    // scratch of pivot()
};

double tableauEntry(const SimplexState& s, int i, int j) {
    if (s.rowBasic[i] < 0) return 0.0;
    if (j > 0 && s.columnRow[j] != 0) return s.columnRow[j] == i ? 1.0 : 0.0;
    if (j > s.variableCount) {
        const double b = s.basisInverse[i][s.columnConstraint[j]];
        if (j <= s.lastSurplusColumn) return -b;
        if (j <= s.lastSlackColumn) return b;
        return i == 0 ? b + 1.0 : b;  // artificial: its phase-1 cost in row 0
    }
    double sum = 0.0;
    for (int k = 0; k <= s.rowCount; ++k) sum += s.basisInverse[i][k] * s.rows[k][j];
    return sum;
}

std::vector<int> sortedBasis(const SimplexState& s) {
    std::vector<int> basis;
    basis.reserve(s.rowCount);
    for (int i = 1; i <= s.rowCount; ++i) {
        if (s.rowBasic[i] >= 0) basis.push_back(s.rowBasic[i]);
    }
    std::sort(basis.begin(), basis.end());
    return basis;
}

void pivot(SimplexState& s, int r, int j) {
    const int m = s.rowCount;
    std::vector<double>& column = s.pivotColumn;
    column.resize(m + 1);
    for (int i = 0; i <= m; ++i) column[i] = tableauEntry(s, i, j);
    const double p = column[r];
    std::vector<double>& pivotRow = s.basisInverse[r];
    for (int k = 1; k <= m; ++k) pivotRow[k] /= p;
    for (int i = 0; i <= m; ++i) {
        if (i == r || column[i] == 0.0) continue;
        std::vector<double>& row = s.basisInverse[i];
        for (int k = 1; k <= m; ++k) row[k] -= column[i] * pivotRow[k];
    }
    const int leaving = s.rowBasic[r];
    if (leaving > 0) s.columnRow[leaving] = 0;
    s.rowBasic[r] = j;
    s.columnRow[j] = r;
}

enum class PhaseEnd { Optimal, Unbounded };

// Pivots until no column can enter. Unbounded when an improving column is left that has no
// positive entry at all (as opposed to one whose every pivot would revisit a basis).
PhaseEnd runSimplexPhase(SimplexState& s, int lastColumn, double tolerance) {
    std::set<std::vector<int>> visited;
    std::vector<int> next;  // the basis after a candidate pivot; reused, so no allocation per candidate
    for (;;) {
        const std::vector<int> basis = sortedBasis(s);
        visited.insert(basis);
        int enterColumn = -1;
        int enterRow = -1;
        double enterStep = 0.0;
        bool unboundedColumn = false;
        for (int j = 1; j <= lastColumn; ++j) {
            if (s.columnRow[j] != 0) continue;
            const double d = tableauEntry(s, 0, j);
            if (!(d * s.scale[j - 1] < -tolerance)) continue;
            int bestRow = -1;
            double bestRatio = 0.0;
            bool anyPositive = false;
            for (int i = 1; i <= s.rowCount; ++i) {
                const double a = tableauEntry(s, i, j);
                if (!(a > tolerance)) continue;
                anyPositive = true;
                next.assign(basis.begin(), basis.end());
                next.erase(std::lower_bound(next.begin(), next.end(), s.rowBasic[i]));
                next.insert(std::lower_bound(next.begin(), next.end(), j), j);
                if (visited.count(next) != 0) continue;
                const double ratio = tableauEntry(s, i, 0) / a;
                if (bestRow < 0 || ratio < bestRatio) {
                    bestRow = i;
                    bestRatio = ratio;
                }
            }
            if (!anyPositive) unboundedColumn = true;
            if (bestRow < 0) continue;
            if (enterColumn < 0 || bestRatio > enterStep) {
                enterColumn = j;
                enterRow = bestRow;
                enterStep = bestRatio;
            }
        }
        if (enterColumn < 0) return unboundedColumn ? PhaseEnd::Unbounded : PhaseEnd::Optimal;
        pivot(s, enterRow, enterColumn);
    }
}

// After phase 1, an artificial column still basic sits at level zero. Its row is a real
// constraint unless every non-artificial entry of the row vanishes (a redundant row): pivot
// it out on any such column, and drop only the rows where none exists.
void removeArtificialsFromBasis(SimplexState& s, double tolerance) {
    for (int i = 1; i <= s.rowCount; ++i) {
        if (s.rowBasic[i] <= s.lastSlackColumn) continue;
        int replacement = -1;
        for (int j = 1; j <= s.lastSlackColumn && replacement < 0; ++j) {
            if (s.columnRow[j] == 0 && std::fabs(tableauEntry(s, i, j)) > tolerance) replacement = j;
        }
        if (replacement > 0) {
            pivot(s, i, replacement);
        } else {
            s.columnRow[s.rowBasic[i]] = 0;
            s.rowBasic[i] = -1;
        }
    }
}

}  // namespace

int solveLinearProgram(std::vector<double>& solution, double& objectiveValue, const std::vector<double>& objective,
                       const std::vector<LinearConstraint>& constraints, bool maximise, double tolerance) {
    if (constraints.empty() || objective.size() < 2) return kLinearProgramInfeasible;
    SimplexState s;
    const int m = static_cast<int>(constraints.size());
    const int n = static_cast<int>(objective.size()) - 1;
    s.rowCount = m;
    s.variableCount = n;
    s.rows.assign(m + 1, std::vector<double>(n + 1, 0.0));

    // Normalise each row to a non-negative right-hand side.
    std::vector<char> relation(m + 1, '=');
    int greaterCount = 0;
    int lessCount = 0;
    int artificialCount = 0;
    for (int i = 1; i <= m; ++i) {
        const LinearConstraint& c = constraints[i - 1];
        char rel = (c.relation == '<' || c.relation == '>') ? c.relation : '=';
        const double rhs = c.coefficients.size() > static_cast<std::size_t>(n) ? c.coefficients[n] : 0.0;
        double sign = 1.0;
        if (rhs < 0.0) {
            sign = -1.0;
            if (rel == '<') rel = '>';
            else if (rel == '>') rel = '<';
        } else if (rhs == 0.0 && rel == '>') {
            sign = -1.0;
            rel = '<';
        }
        s.rows[i][0] = sign * rhs;
        for (int j = 1; j <= n; ++j) {
            const double a = static_cast<std::size_t>(j - 1) < c.coefficients.size() ? c.coefficients[j - 1] : 0.0;
            s.rows[i][j] = sign * a;
        }
        relation[i] = rel;
        if (rel == '>') ++greaterCount;
        if (rel == '<') ++lessCount;
        if (rel != '<') ++artificialCount;
    }

    // Columns: variables, surplus per '>', slack per '<', artificial per '>' and '='.
    s.lastSurplusColumn = n + greaterCount;
    s.lastSlackColumn = s.lastSurplusColumn + lessCount;
    s.lastArtificialColumn = s.lastSlackColumn + artificialCount;
    const int columnCount = s.lastArtificialColumn + 1;
    s.columnRow.assign(columnCount, 0);
    s.columnConstraint.assign(columnCount, 0);
    s.rowBasic.assign(m + 1, 0);
    s.basisInverse.assign(m + 1, std::vector<double>(m + 1, 0.0));
    for (int i = 0; i <= m; ++i) s.basisInverse[i][i] = 1.0;
    int surplus = n, slack = s.lastSurplusColumn, artificial = s.lastSlackColumn;
    for (int i = 1; i <= m; ++i) {
        if (relation[i] == '>') s.columnConstraint[++surplus] = i;
        if (relation[i] == '<') {
            s.columnConstraint[++slack] = i;
            s.rowBasic[i] = slack;
            s.columnRow[slack] = i;
        } else {
            s.columnConstraint[++artificial] = i;
            s.rowBasic[i] = artificial;
            s.columnRow[artificial] = i;
        }
    }

    // The objective row waits aside during phase 1.
    std::vector<double> objectiveRow(n + 1);
    objectiveRow[0] = -objective[n];
    for (int j = 1; j <= n; ++j) objectiveRow[j] = objective[j - 1];
    if (maximise) {
        for (double& value : objectiveRow) value = -value;
    }

    s.scale.assign(columnCount, 1.0);
    for (int c = 0; c <= n; ++c) {
        double largest = 1.0;
        for (int i = 0; i <= m; ++i) largest = std::max(largest, std::fabs(s.rows[i][c]));
        s.scale[c] = 1.0 / std::sqrt(largest);
    }

    if (artificialCount > 0) {
        for (int i = 1; i <= m; ++i) {
            if (s.rowBasic[i] > s.lastSlackColumn) s.basisInverse[0][i] = -1.0;
        }
        runSimplexPhase(s, s.lastArtificialColumn, tolerance);
        if (std::fabs(tableauEntry(s, 0, 0)) * s.scale[0] > tolerance) return kLinearProgramInfeasible;
        removeArtificialsFromBasis(s, tolerance);
        std::fill(s.basisInverse[0].begin(), s.basisInverse[0].end(), 0.0);
        s.basisInverse[0][0] = 1.0;
        for (int i = 1; i <= m; ++i) {
            const int j = s.rowBasic[i];
            if (j >= 1 && j <= n && objectiveRow[j] != 0.0) {
                for (int k = 1; k <= m; ++k) s.basisInverse[0][k] -= objectiveRow[j] * s.basisInverse[i][k];
            }
        }
    }

    s.rows[0] = objectiveRow;
    if (runSimplexPhase(s, s.lastSlackColumn, tolerance) == PhaseEnd::Unbounded) return kLinearProgramUnbounded;

    solution.assign(n, 0.0);
    for (int j = 1; j <= n; ++j) {
        if (s.columnRow[j] != 0) solution[j - 1] = tableauEntry(s, s.columnRow[j], 0);
    }
    objectiveValue = -tableauEntry(s, 0, 0);
    if (maximise) objectiveValue = -objectiveValue;
    return kLinearProgramOptimal;
}

int maximizeSlack(std::vector<double>& solution, const std::vector<LinearConstraint>& constraints) {
    double objectiveValue = 0.0;
    return solveLinearProgram(solution, objectiveValue, {0.0, 0.0, -1.0, 0.0}, constraints, false, 1e-6);
}

}  // namespace uvcore
