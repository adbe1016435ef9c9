// ABF++ constraint system: build, clamping, residuals; see abf_system.h.
#include "uvcore/flatten/abf_system.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>

#include "mathlib/geometry.h"
#include "mathlib/vector3.h"
#include "uvcore/flatten/abf_newton_internal.h"

namespace uvcore {

namespace {

constexpr double kPi = mathlib::kPi;
constexpr double kSmallestAngle = 0.001;

int cornerOf(const TriangleRecord& t, int vertex) {
    return t.vertices[1] == vertex ? 1 : (t.vertices[2] == vertex ? 2 : 0);
}

// Ascending corners of all triangles of the loop's vertices, each at its vertex.
std::vector<int> collectLoopCorners(const std::vector<TriangleRecord>& triangles,
                                    const VertexTriangleMap& vertexTriangles, const std::vector<int>& loop) {
    std::vector<int> corners;
    for (int v : loop) {
        auto it = vertexTriangles.find(v);
        if (it == vertexTriangles.end()) continue;
        for (int t : it->second) corners.push_back(3 * t + cornerOf(triangles[t], v));
    }
    std::sort(corners.begin(), corners.end());
    corners.erase(std::unique(corners.begin(), corners.end()), corners.end());
    return corners;
}

enum EntryKind : unsigned char { kSumEntry, kLoopEntry, kLengthEntry };

// J2 transposed by corner, the rows touching each triangle, and the reduced matrix pattern.
void buildSparseStructures(AbfSystem& s) {
    const int nc = s.cornerCount, nt = s.triangleCount, ni = s.interiorCount;
    // Rows of every corner (ascending) with their fixed values; sine-law values come later.
    s.cornerRowStart.assign(nc + 1, 0);
    s.cornerRowIndex.clear();
    s.cornerRowValue.clear();
    size_t entryCount = 0;
    for (const AbfAngle& a : s.angles)
        entryCount += (a.interiorIndex >= 0) + (a.nextRow >= 0) + (a.previousRow >= 0) + (a.onOuterLoop != 0) +
                      (a.holeIndex >= 0);
    s.cornerRowIndex.reserve(entryCount);
    s.cornerRowValue.reserve(entryCount);
    for (int c = 0; c < nc; ++c) {
        const AbfAngle& a = s.angles[c];
        int rows[6];
        double values[6];
        int m = 0;
        if (a.interiorIndex >= 0) { rows[m] = a.interiorIndex; values[m++] = 1.0; }
        if (a.nextRow >= 0) { rows[m] = ni + a.nextRow; values[m++] = 0.0; }
        if (a.previousRow >= 0) { rows[m] = ni + a.previousRow; values[m++] = 0.0; }
        if (a.onOuterLoop) { rows[m] = 2 * ni; values[m++] = -1.0; }
        if (a.holeIndex >= 0) { rows[m] = 2 * ni + 1 + a.holeIndex; values[m++] = -1.0; }
        // Insertion sort of at most five rows.
        for (int i = 1; i < m; ++i)
            for (int j = i; j > 0 && rows[j - 1] > rows[j]; --j) {
                std::swap(rows[j - 1], rows[j]);
                std::swap(values[j - 1], values[j]);
            }
        for (int i = 0; i < m; ++i) {
            s.cornerRowIndex.push_back(rows[i]);
            s.cornerRowValue.push_back(values[i]);
        }
        s.cornerRowStart[c + 1] = static_cast<int>(s.cornerRowIndex.size());
    }
    // Places of the sine-law entries, per vertex constraint.
    auto entryOf = [&](int corner, int row) {
        for (int e = s.cornerRowStart[corner]; e < s.cornerRowStart[corner + 1]; ++e)
            if (s.cornerRowIndex[e] == row) return e;
        return -1;
    };
    AbfVertexConstraints& vc = s.vertexConstraints;
    vc.nextEntries.resize(vc.nextCorners.size());
    vc.previousEntries.resize(vc.previousCorners.size());
    for (int k = 0; k < ni; ++k)
        for (int j = vc.start[k]; j < vc.start[k + 1]; ++j) {
            vc.nextEntries[j] = entryOf(vc.nextCorners[j], ni + k);
            vc.previousEntries[j] = entryOf(vc.previousCorners[j], ni + k);
        }
    // Rows touching each triangle, ascending, and each corner entry's place among them.
    s.triangleRowStart.assign(nt + 1, 0);
    s.triangleRowIndex.clear();
    s.triangleRowIndex.reserve(entryCount);
    s.cornerRowLocal.resize(s.cornerRowIndex.size());
    std::vector<int> rows;
    for (int t = 0; t < nt; ++t) {
        rows.assign(s.cornerRowIndex.begin() + s.cornerRowStart[3 * t],
                    s.cornerRowIndex.begin() + s.cornerRowStart[3 * t + 3]);
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        for (int e = s.cornerRowStart[3 * t]; e < s.cornerRowStart[3 * t + 3]; ++e)
            s.cornerRowLocal[e] = static_cast<unsigned char>(
                std::lower_bound(rows.begin(), rows.end(), s.cornerRowIndex[e]) - rows.begin());
        s.triangleRowIndex.insert(s.triangleRowIndex.end(), rows.begin(), rows.end());
        s.triangleRowStart[t + 1] = static_cast<int>(s.triangleRowIndex.size());
    }
    // Reduced pattern: rows r and s are coupled when a triangle touches both (a shared corner
    // implies a shared triangle). Built column by column through the triangles of each row.
    const int n2 = s.rowCount;
    std::vector<int> rowTriangleStart(n2 + 1, 0), rowTriangle;
    for (int t = 0; t < nt; ++t)
        for (int i = s.triangleRowStart[t]; i < s.triangleRowStart[t + 1]; ++i) ++rowTriangleStart[s.triangleRowIndex[i] + 1];
    for (int r = 0; r < n2; ++r) rowTriangleStart[r + 1] += rowTriangleStart[r];
    rowTriangle.resize(rowTriangleStart[n2]);
    {
        std::vector<int> fill(rowTriangleStart.begin(), rowTriangleStart.end() - 1);
        for (int t = 0; t < nt; ++t)
            for (int i = s.triangleRowStart[t]; i < s.triangleRowStart[t + 1]; ++i)
                rowTriangle[fill[s.triangleRowIndex[i]]++] = t;
    }
    // A triangle with m rows adds at most m entries to each of its m columns: the pair count
    // bounds the pattern (capacity beyond what is written is never touched).
    size_t pairCount = 0;
    for (int t = 0; t < nt; ++t) {
        const size_t m = static_cast<size_t>(s.triangleRowStart[t + 1] - s.triangleRowStart[t]);
        pairCount += m * m;
    }
    s.columnStart.assign(n2 + 1, 0);
    s.rowIndex.clear();
    s.rowIndex.reserve(pairCount);
    std::vector<int> mark(n2, -1);
    for (int col = 0; col < n2; ++col) {
        const size_t first = s.rowIndex.size();
        for (int k = rowTriangleStart[col]; k < rowTriangleStart[col + 1]; ++k) {
            const int t = rowTriangle[k];
            for (int i = s.triangleRowStart[t]; i < s.triangleRowStart[t + 1]; ++i) {
                const int r = s.triangleRowIndex[i];
                if (mark[r] != col) {
                    mark[r] = col;
                    s.rowIndex.push_back(r);
                }
            }
        }
        std::sort(s.rowIndex.begin() + first, s.rowIndex.end());
        s.columnStart[col + 1] = static_cast<int>(s.rowIndex.size());
    }
    // Value positions of every pair of a triangle's rows. The triangle's rows ascend and each of
    // its columns holds them all, so one walk down the column finds them (a search per pair was
    // most of the set-up's own time on small charts). Each triangle's block is formed in a small
    // buffer and appended, so the lists are written once (sizing them first zeroed them all before
    // every place was overwritten). A triangle's places take a byte each (a quarter of the bytes
    // of full positions, which were the largest array of the step) unless one is 256 or more.
    s.trianglePairStart.assign(nt, 0);
    s.trianglePairPlace.clear();
    s.trianglePairPlace.reserve(pairCount);
    s.trianglePairPosition.clear();
    const int* const patternRows = s.rowIndex.data();
    int block[kMaxTriangleRows * kMaxTriangleRows];
    unsigned char places[kMaxTriangleRows * kMaxTriangleRows];
    for (int t = 0; t < nt; ++t) {
        const int b0 = s.triangleRowStart[t], m = s.triangleRowStart[t + 1] - b0;
        const int* rows = s.triangleRowIndex.data() + b0;
        // Down each column the places ascend: the last row's is the furthest from the start.
        bool fits = true;
        for (int b = 0; b < m; ++b) {
            const int first = s.columnStart[rows[b]];
            int p = first;
            for (int a = 0; a < m; ++a) {
                while (patternRows[p] < rows[a]) ++p;
                block[a * m + b] = p;
                places[a * m + b] = static_cast<unsigned char>(p - first);
            }
            fits &= p - first <= 255;
        }
        if (fits) {
            s.trianglePairStart[t] = static_cast<int>(s.trianglePairPlace.size());
            s.trianglePairPlace.insert(s.trianglePairPlace.end(), places, places + m * m);
        } else {
            s.trianglePairStart[t] = -1 - static_cast<int>(s.trianglePairPosition.size());
            s.trianglePairPosition.insert(s.trianglePairPosition.end(), block, block + m * m);
        }
    }
}

// The sine and cosine of every corner's angle, once: each corner is in two sine-law rows, and each
// row's product and derivatives take its sine twice.
void tabulateSines(const AbfSystem& s) {
    s.scratchSine.resize(s.alpha.size());
    s.scratchCosine.resize(s.alpha.size());
    for (size_t c = 0; c < s.alpha.size(); ++c) {
        s.scratchSine[c] = std::sin(s.alpha[c]);
        s.scratchCosine[c] = std::cos(s.alpha[c]);
    }
}

// Product of sin over `corners`, and d/d(alpha_j) of it for each listed corner (cos in place of
// sin at j) without dividing by a sine that may be zero; from the system's tabulated sines.
double sineProductAndDerivatives(const AbfSystem& s, const int* corners, size_t m, std::vector<double>& derivatives) {
    const std::vector<double>& sine = s.scratchSine;
    derivatives.resize(m);
    double prefix = 1.0;
    for (size_t j = 0; j < m; ++j) {
        derivatives[j] = prefix;
        prefix *= sine[corners[j]];
    }
    double suffix = 1.0;
    for (size_t j = m; j-- > 0;) {
        derivatives[j] *= suffix * s.scratchCosine[corners[j]];
        suffix *= sine[corners[j]];
    }
    return prefix;
}

}  // namespace

void computeAbfInverseBlocks(AbfSystem& s) {
    s.lambdaInverse.resize(s.cornerCount);
    s.dInverse.resize(s.triangleCount);
    for (int c = 0; c < s.cornerCount; ++c) s.lambdaInverse[c] = 1.0 / (2.0 * s.angles[c].weight);
    for (int t = 0; t < s.triangleCount; ++t)
        s.dInverse[t] = 1.0 / (s.lambdaInverse[3 * t] + s.lambdaInverse[3 * t + 1] + s.lambdaInverse[3 * t + 2]);
}

std::unique_ptr<AbfSystem> buildAbfSystem(const std::vector<PointRecord>& points,
                                          const std::vector<TriangleRecord>& triangles,
                                          const VertexTriangleMap& vertexTriangles,
                                          const std::set<int>& boundaryVertices,
                                          const std::vector<int>& outerLoop,
                                          const std::vector<const std::vector<int>*>& holeLoops) {
    auto system = std::make_unique<AbfSystem>();
    AbfSystem& s = *system;
    s.triangleCount = static_cast<int>(triangles.size());
    s.cornerCount = 3 * s.triangleCount;
    s.angles.resize(s.cornerCount);

    // 3D angles become the targets.
    double smallest = kPi;
    for (int t = 0; t < s.triangleCount; ++t) {
        const TriangleRecord& tri = triangles[t];
        for (int i = 0; i < 3; ++i) {
            const mathlib::Vector3& p = points[tri.vertices[i]].position;
            const double angle = mathlib::angleBetween(points[tri.vertices[(i + 2) % 3]].position - p,
                                                       points[tri.vertices[(i + 1) % 3]].position - p);
            smallest = std::min(smallest, angle);
            if (angle < kSmallestAngle) {
                std::printf("angle too small %g\n", mathlib::radiansToDegrees(angle));
                std::fflush(stdout);
                return nullptr;
            }
            s.angles[3 * t + i].target = angle;
        }
    }
    std::cout << "ABF angle min " << mathlib::radiansToDegrees(smallest) << '\n';

    // Loop constraints, only for charts with holes; the last hole depends on the others.
    const int holeCount = static_cast<int>(holeLoops.size());
    if (holeCount > 0) {
        AbfLoopConstraint outer;
        outer.vertices = &outerLoop;
        outer.corners = collectLoopCorners(triangles, vertexTriangles, outerLoop);
        outer.target = (static_cast<double>(outerLoop.size()) - 2.0) * kPi;
        for (int c : outer.corners) s.angles[c].onOuterLoop = 1;
        s.loopConstraints.push_back(std::move(outer));
        for (int h = 0; h + 1 < holeCount; ++h) {
            AbfLoopConstraint hole;
            hole.vertices = holeLoops[h];
            hole.corners = collectLoopCorners(triangles, vertexTriangles, *holeLoops[h]);
            hole.target = (static_cast<double>(holeLoops[h]->size()) + 2.0) * kPi;
            for (int c : hole.corners) s.angles[c].holeIndex = h;
            s.loopConstraints.push_back(std::move(hole));
        }
        s.holeConstraintCount = holeCount - 1;
    }

    // Interior vertices in ascending order; their targets are scaled to sum to 2 pi.
    int interior = 0;
    for (const auto& entry : vertexTriangles)
        if (!boundaryVertices.count(entry.first)) ++interior;
    s.interiorCount = interior;
    AbfVertexConstraints& vc = s.vertexConstraints;
    vc.vertex.resize(interior);
    vc.start.assign(interior + 1, 0);
    int k = 0;
    for (const auto& [vertex, tris] : vertexTriangles) {
        if (boundaryVertices.count(vertex)) continue;
        vc.vertex[k] = vertex;
        vc.start[k + 1] = vc.start[k] + static_cast<int>(tris.size());
        ++k;
    }
    const int places = vc.start[interior];
    vc.ringCorners.resize(places);
    vc.previousCorners.resize(places);
    vc.nextCorners.resize(places);
    k = 0;
    for (const auto& [vertex, tris] : vertexTriangles) {
        if (boundaryVertices.count(vertex)) continue;
        double sum = 0.0;
        int j = vc.start[k];
        for (int t : tris) {
            const int i = cornerOf(triangles[t], vertex);
            const int corner = 3 * t + i;
            s.angles[corner].interiorIndex = k;
            sum += s.angles[corner].target;
            vc.ringCorners[j] = corner;
            vc.previousCorners[j] = 3 * t + (i + 2) % 3;
            vc.nextCorners[j] = 3 * t + (i + 1) % 3;
            ++j;
        }
        const double scale = 2.0 * kPi / sum;
        for (j = vc.start[k]; j < vc.start[k + 1]; ++j) s.angles[vc.ringCorners[j]].target *= scale;
        for (j = vc.start[k]; j < vc.start[k + 1]; ++j) s.angles[vc.previousCorners[j]].previousRow = k;
        for (j = vc.start[k]; j < vc.start[k + 1]; ++j) s.angles[vc.nextCorners[j]].nextRow = k;
        ++k;
    }
    s.rowCount = 2 * s.interiorCount + static_cast<int>(s.loopConstraints.size());

    for (AbfAngle& a : s.angles) a.weight = 1.0 / (a.target * a.target);
    computeAbfInverseBlocks(s);

    s.alpha.resize(s.cornerCount);
    for (int c = 0; c < s.cornerCount; ++c) s.alpha[c] = s.angles[c].target;
    s.lambdaTriangle.assign(s.triangleCount, 0.0);
    s.lambdaRow.assign(s.rowCount, 0.0);
    return system;
}

void prepareAbfStepStructures(AbfSystem& s) {
    if (s.stepStructuresReady) return;
    buildSparseStructures(s);
    s.scratchQ.resize(s.triangleRowIndex.size());
    s.scratchZ.resize(s.triangleCount);
    s.scratchDeltaTriangle.resize(s.triangleCount);
    s.rhs.assign(s.rowCount, 0.0);
    createAbfSolverObjects(s);
    s.stepStructuresReady = true;
}

bool clampSmallAngles(AbfSystem& s) {
    bool clamped = false;
    for (int c = 0; c < s.cornerCount; ++c)
        if (s.alpha[c] < 1e-4) {
            s.alpha[c] = 1e-4;
            s.angles[c].weight *= 2.0;
            clamped = true;
        }
    if (clamped) computeAbfInverseBlocks(s);
    return clamped;
}

void updateAbfLengthJacobian(AbfSystem& s) {
    std::vector<double>& d = s.scratchDerivative;
    const AbfVertexConstraints& vc = s.vertexConstraints;
    // The sines are those the residuals tabulated: the step starts from the same angles.
    for (int k = 0; k < s.interiorCount; ++k) {
        const int b = vc.start[k];
        const size_t m = static_cast<size_t>(vc.start[k + 1] - b);
        sineProductAndDerivatives(s, vc.nextCorners.data() + b, m, d);
        for (size_t j = 0; j < m; ++j) s.cornerRowValue[vc.nextEntries[b + j]] = d[j];
        sineProductAndDerivatives(s, vc.previousCorners.data() + b, m, d);
        for (size_t j = 0; j < m; ++j) s.cornerRowValue[vc.previousEntries[b + j]] = -d[j];
    }
}

void computeAbfResiduals(AbfSystem& s, AbfResiduals& r) {
    const int ni = s.interiorCount;
    r.corner.resize(s.cornerCount);
    r.triangle.resize(s.triangleCount);
    r.row.resize(s.rowCount);
    // Gradient of the energy plus the triangle and fixed-coefficient rows.
    for (int c = 0; c < s.cornerCount; ++c) {
        const AbfAngle& a = s.angles[c];
        double g = 2.0 * a.weight * (s.alpha[c] - a.target) + s.lambdaTriangle[c / 3];
        if (a.interiorIndex >= 0) g += s.lambdaRow[a.interiorIndex];
        if (a.onOuterLoop) g -= s.lambdaRow[2 * ni];
        if (a.holeIndex >= 0) g -= s.lambdaRow[2 * ni + 1 + a.holeIndex];
        r.corner[c] = g;
    }
    // Sine-law rows: their values and their contributions to the gradient.
    std::vector<double>& d = s.scratchDerivative;
    const AbfVertexConstraints& vc = s.vertexConstraints;
    tabulateSines(s);
    // The derivatives are the sine-law entries of J2 at these angles: written here once the
    // step's structures exist, the step need not form them again.
    const bool writeJacobian = s.stepStructuresReady;
    for (int k = 0; k < ni; ++k) {
        const int b = vc.start[k], e = vc.start[k + 1];
        const size_t m = static_cast<size_t>(e - b);
        const double lambda = s.lambdaRow[ni + k];
        const double next = sineProductAndDerivatives(s, vc.nextCorners.data() + b, m, d);
        for (size_t j = 0; j < m; ++j) r.corner[vc.nextCorners[b + j]] += lambda * d[j];
        if (writeJacobian)
            for (size_t j = 0; j < m; ++j) s.cornerRowValue[vc.nextEntries[b + j]] = d[j];
        const double previous = sineProductAndDerivatives(s, vc.previousCorners.data() + b, m, d);
        for (size_t j = 0; j < m; ++j) r.corner[vc.previousCorners[b + j]] -= lambda * d[j];
        if (writeJacobian)
            for (size_t j = 0; j < m; ++j) s.cornerRowValue[vc.previousEntries[b + j]] = -d[j];
        r.row[ni + k] = -(next - previous);
        double sum = 0.0;
        for (int j = b; j < e; ++j) sum += s.alpha[vc.ringCorners[j]];
        r.row[k] = -(sum - 2.0 * kPi);
    }
    for (size_t l = 0; l < s.loopConstraints.size(); ++l) {
        const AbfLoopConstraint& loop = s.loopConstraints[l];
        double sum = 0.0;
        for (int c : loop.corners) sum += s.alpha[c];
        r.row[2 * ni + l] = -(loop.target - sum);
    }
    double total = 0.0;
    for (int c = 0; c < s.cornerCount; ++c) {
        r.corner[c] = -r.corner[c];
        total += std::fabs(r.corner[c]);
    }
    for (int t = 0; t < s.triangleCount; ++t) {
        r.triangle[t] = -(s.alpha[3 * t] + s.alpha[3 * t + 1] + s.alpha[3 * t + 2] - kPi);
        total += std::fabs(r.triangle[t]);
    }
    for (double v : r.row) total += std::fabs(v);
    r.norm = total / static_cast<double>(s.cornerCount + s.triangleCount + s.rowCount);
    s.lengthJacobianCurrent = writeJacobian;
}

}  // namespace uvcore
