// The ABF++ constraint system and its Newton step, checked against the full constrained system
// assembled densely here from the chart alone and solved by Gaussian elimination.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "tests/uvcore/flatten/abf_fixtures.h"
#include "uvcore/flatten/abf_newton.h"
#include "uvcore/flatten/abf_system.h"
#include "uvcore/flatten/sparse_solve.h"
#include "uvcore/flatten/superlu_allocation.h"

namespace {

using abf_fixtures::Chart;
using Dense = std::vector<std::vector<double>>;

double cornerAngle3d(const Chart& chart, int t, int i) {
    const auto& tri = chart.triangles[t].vertices;
    const mathlib::Vector3 p = chart.points[tri[i]].position;
    mathlib::Vector3 a = chart.points[tri[(i + 1) % 3]].position - p;
    mathlib::Vector3 b = chart.points[tri[(i + 2) % 3]].position - p;
    const double c = mathlib::dot(a, b) / (mathlib::length(a) * mathlib::length(b));
    return std::acos(std::max(-1.0, std::min(1.0, c)));
}

// The constrained problem of a chart written out row by row, independently of the system.
struct DenseProblem {
    int nc = 0, nt = 0, n2 = 0;
    std::vector<double> target, weight;
    Dense j2;                      // n2 x nc, at the given angles
    std::vector<double> c2;        // constraint values of the J2 rows
    std::vector<std::vector<int>> nextLists, prevLists, ringLists;
    std::vector<std::vector<int>> loopCorners;
    std::vector<double> loopTarget;
};

int cornerAt(const Chart& chart, int t, int v) {
    for (int i = 0; i < 3; ++i)
        if (chart.triangles[t].vertices[i] == v) return 3 * t + i;
    return -1;
}

DenseProblem describe(const Chart& chart) {
    DenseProblem p;
    p.nt = static_cast<int>(chart.triangles.size());
    p.nc = 3 * p.nt;
    p.target.resize(p.nc);
    for (int t = 0; t < p.nt; ++t)
        for (int i = 0; i < 3; ++i) p.target[3 * t + i] = cornerAngle3d(chart, t, i);
    for (const auto& [v, tris] : chart.vertexTriangles) {
        if (chart.boundary.count(v)) continue;
        std::vector<int> ring, next, prev;
        for (int t : tris) {
            const int c = cornerAt(chart, t, v);
            ring.push_back(c);
            next.push_back(3 * t + (c % 3 + 1) % 3);
            prev.push_back(3 * t + (c % 3 + 2) % 3);
        }
        double sum = 0.0;
        for (int c : ring) sum += p.target[c];
        for (int c : ring) p.target[c] *= 2.0 * mathlib::kPi / sum;
        p.ringLists.push_back(ring);
        p.nextLists.push_back(next);
        p.prevLists.push_back(prev);
    }
    if (!chart.holes.empty()) {
        std::vector<const std::vector<int>*> loops = {chart.outer()};
        for (size_t h = 0; h + 1 < chart.holes.size(); ++h) loops.push_back(chart.holes[h]);
        for (size_t l = 0; l < loops.size(); ++l) {
            std::vector<int> corners;
            for (int v : *loops[l])
                for (int t : chart.vertexTriangles.at(v)) corners.push_back(cornerAt(chart, t, v));
            p.loopCorners.push_back(corners);
            const double n = static_cast<double>(loops[l]->size());
            p.loopTarget.push_back(l == 0 ? (n - 2.0) * mathlib::kPi : (n + 2.0) * mathlib::kPi);
        }
    }
    p.weight.resize(p.nc);
    for (int c = 0; c < p.nc; ++c) p.weight[c] = 1.0 / (p.target[c] * p.target[c]);
    const int ni = static_cast<int>(p.ringLists.size());
    p.n2 = 2 * ni + static_cast<int>(p.loopCorners.size());
    return p;
}

double sineProduct(const std::vector<double>& alpha, const std::vector<int>& list, int skip = -1) {
    double product = 1.0;
    for (int c : list) product *= c == skip ? std::cos(alpha[c]) : std::sin(alpha[c]);
    return product;
}

void evaluateRows(DenseProblem& p, const std::vector<double>& alpha) {
    const int ni = static_cast<int>(p.ringLists.size());
    p.j2.assign(p.n2, std::vector<double>(p.nc, 0.0));
    p.c2.assign(p.n2, 0.0);
    for (int k = 0; k < ni; ++k) {
        double sum = 0.0;
        for (int c : p.ringLists[k]) {
            p.j2[k][c] = 1.0;
            sum += alpha[c];
        }
        p.c2[k] = sum - 2.0 * mathlib::kPi;
        p.c2[ni + k] = sineProduct(alpha, p.nextLists[k]) - sineProduct(alpha, p.prevLists[k]);
        for (int c : p.nextLists[k]) p.j2[ni + k][c] += sineProduct(alpha, p.nextLists[k], c);
        for (int c : p.prevLists[k]) p.j2[ni + k][c] -= sineProduct(alpha, p.prevLists[k], c);
    }
    for (size_t l = 0; l < p.loopCorners.size(); ++l) {
        double sum = 0.0;
        for (int c : p.loopCorners[l]) {
            p.j2[2 * ni + l][c] = -1.0;
            sum += alpha[c];
        }
        p.c2[2 * ni + l] = p.loopTarget[l] - sum;
    }
}

// Gaussian elimination with partial pivoting; a is overwritten.
std::vector<double> solveDense(Dense a, std::vector<double> b) {
    const int n = static_cast<int>(b.size());
    for (int col = 0; col < n; ++col) {
        int pivot = col;
        for (int r = col + 1; r < n; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
        std::swap(a[col], a[pivot]);
        std::swap(b[col], b[pivot]);
        for (int r = col + 1; r < n; ++r) {
            const double f = a[r][col] / a[col][col];
            if (f == 0.0) continue;
            for (int k = col; k < n; ++k) a[r][k] -= f * a[col][k];
            b[r] -= f * b[col];
        }
    }
    std::vector<double> x(n);
    for (int r = n - 1; r >= 0; --r) {
        double s = b[r];
        for (int k = r + 1; k < n; ++k) s -= a[r][k] * x[k];
        x[r] = s / a[r][r];
    }
    return x;
}

std::unique_ptr<uvcore::AbfSystem> buildFor(const Chart& chart) {
    return uvcore::buildAbfSystem(chart.points, chart.triangles, chart.vertexTriangles, chart.boundary,
                                  *chart.outer(), chart.holes);
}

// Moves the angles off their targets and sets every multiplier, so that every block of a step
// is exercised.
void moveAwayFromTargets(uvcore::AbfSystem& system, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (double& a : system.alpha) a += 0.05 * u(rng);
    for (double& l : system.lambdaTriangle) l = 0.3 * u(rng);
    for (double& l : system.lambdaRow) l = 0.3 * u(rng);
}

class NewtonStepAgainstDense : public ::testing::TestWithParam<int> {};

TEST_P(NewtonStepAgainstDense, MatchesTheFullConstrainedSystem) {
    const Chart chart = abf_fixtures::makeHoledChart(GetParam());
    ASSERT_EQ(static_cast<int>(chart.holes.size()), GetParam());
    auto system = buildFor(chart);
    ASSERT_TRUE(system);
    DenseProblem p = describe(chart);
    ASSERT_EQ(system->rowCount, p.n2);
    ASSERT_EQ(static_cast<int>(system->loopConstraints.size()), GetParam());  // outer + all holes but one
    for (int c = 0; c < p.nc; ++c) {
        ASSERT_NEAR(system->angles[c].target, p.target[c], 1e-12);
        ASSERT_NEAR(system->angles[c].weight, p.weight[c], 1e-9 * p.weight[c]);
    }

    moveAwayFromTargets(*system, 7 + GetParam());
    const std::vector<double> alpha = system->alpha, lt = system->lambdaTriangle, l2 = system->lambdaRow;

    evaluateRows(p, alpha);
    // The sine-law rows of J2 against central differences of their constraint values.
    {
        const double h = 1e-6;
        for (int c = 0; c < p.nc; c += 7) {
            std::vector<double> plus = alpha, minus = alpha;
            plus[c] += h;
            minus[c] -= h;
            DenseProblem a = p, b = p;
            evaluateRows(a, plus);
            evaluateRows(b, minus);
            for (int r = 0; r < p.n2; ++r) EXPECT_NEAR((a.c2[r] - b.c2[r]) / (2 * h), p.j2[r][c], 1e-7);
        }
    }

    // One step from the system's current variables against the dense solve of the full system
    // at them (the rows of p evaluated there).
    auto checkStep = [&](const char* which) {
        SCOPED_TRACE(which);
        const std::vector<double> alpha = system->alpha, lt = system->lambdaTriangle, l2 = system->lambdaRow;
        const int n = p.nc + p.nt + p.n2;
        Dense k(n, std::vector<double>(n, 0.0));
        std::vector<double> rhs(n, 0.0);
        for (int c = 0; c < p.nc; ++c) {
            k[c][c] = 2.0 * p.weight[c];
            const int t = c / 3;
            k[c][p.nc + t] = k[p.nc + t][c] = 1.0;
            double gradient = 2.0 * p.weight[c] * (alpha[c] - p.target[c]) + lt[t];
            for (int r = 0; r < p.n2; ++r) {
                k[c][p.nc + p.nt + r] = k[p.nc + p.nt + r][c] = p.j2[r][c];
                gradient += p.j2[r][c] * l2[r];
            }
            rhs[c] = -gradient;
        }
        for (int t = 0; t < p.nt; ++t) rhs[p.nc + t] = -(alpha[3 * t] + alpha[3 * t + 1] + alpha[3 * t + 2] - mathlib::kPi);
        for (int r = 0; r < p.n2; ++r) rhs[p.nc + p.nt + r] = -p.c2[r];

        uvcore::AbfResiduals residuals;
        uvcore::computeAbfResiduals(*system, residuals);
        double absSum = 0.0;
        for (int i = 0; i < n; ++i) {
            const double mine = i < p.nc ? residuals.corner[i]
                              : i < p.nc + p.nt ? residuals.triangle[i - p.nc]
                                                : residuals.row[i - p.nc - p.nt];
            ASSERT_NEAR(mine, rhs[i], 1e-12) << "residual " << i;
            absSum += std::fabs(rhs[i]);
        }
        EXPECT_NEAR(residuals.norm, absSum / n, 1e-14);

        const std::vector<double> delta = solveDense(k, rhs);
        ASSERT_EQ(uvcore::solveAbfNewtonStep(*system, residuals), 0);
        double scale = 0.0;
        for (double d : delta) scale = std::max(scale, std::fabs(d));
        for (int c = 0; c < p.nc; ++c) EXPECT_NEAR(system->alpha[c] - alpha[c], delta[c], 1e-9 * scale) << "corner " << c;
        for (int t = 0; t < p.nt; ++t)
            EXPECT_NEAR(system->lambdaTriangle[t] - lt[t], delta[p.nc + t], 1e-9 * scale) << "triangle " << t;
        for (int r = 0; r < p.n2; ++r)
            EXPECT_NEAR(system->lambdaRow[r] - l2[r], delta[p.nc + p.nt + r], 1e-9 * scale) << "row " << r;
    };
    checkStep("first step");

    // A second step reuses the first ordering and still matches; its sine-law rows are those of
    // the moved angles (the residuals there hand them to the step).
    evaluateRows(p, system->alpha);
    checkStep("second step");
    EXPECT_EQ(system->times.steps, 2);
}

INSTANTIATE_TEST_SUITE_P(Holes, NewtonStepAgainstDense, ::testing::Values(0, 1, 3));

TEST(AbfNewtonStep, AStepBesideALongLoopColumnSolvesTheLinearisedSystem) {
    // A strip of 140 by 4 vertices with a hole: the outer loop's row couples with nearly every
    // row, so the triangles on the rim have pairs far down that column (kept as full positions),
    // while those of the middle band keep one-byte places. One step must solve the linearised
    // system (checked row by row; a dense solve of this size would take too long) in both.
    const Chart chart = abf_fixtures::makeGridChart(140, 4, {{70, 1}}, abf_fixtures::wavyHeight);
    auto system = buildFor(chart);
    ASSERT_TRUE(system);
    DenseProblem p = describe(chart);
    ASSERT_EQ(system->rowCount, p.n2);
    ASSERT_GT(p.n2, 512);
    moveAwayFromTargets(*system, 11);
    const std::vector<double> alpha = system->alpha, lt = system->lambdaTriangle, l2 = system->lambdaRow;
    evaluateRows(p, alpha);

    uvcore::AbfResiduals residuals;
    uvcore::computeAbfResiduals(*system, residuals);
    ASSERT_EQ(uvcore::solveAbfNewtonStep(*system, residuals), 0);
    ASSERT_FALSE(system->trianglePairPlace.empty());
    ASSERT_FALSE(system->trianglePairPosition.empty());

    std::vector<double> da(p.nc), dt(p.nt), d2(p.n2);
    for (int c = 0; c < p.nc; ++c) da[c] = system->alpha[c] - alpha[c];
    for (int t = 0; t < p.nt; ++t) dt[t] = system->lambdaTriangle[t] - lt[t];
    for (int r = 0; r < p.n2; ++r) d2[r] = system->lambdaRow[r] - l2[r];
    double scale = 0.0;
    for (double v : residuals.corner) scale = std::max(scale, std::fabs(v));
    for (double v : residuals.row) scale = std::max(scale, std::fabs(v));
    const double tolerance = 1e-9 * std::max(1.0, scale);
    // Corner rows: 2w da + dt + J2^T d2 = b1.
    for (int c = 0; c < p.nc; ++c) {
        double sum = 2.0 * p.weight[c] * da[c] + dt[c / 3];
        for (int r = 0; r < p.n2; ++r) sum += p.j2[r][c] * d2[r];
        ASSERT_NEAR(sum, residuals.corner[c], tolerance) << "corner " << c;
    }
    // Triangle rows: the corners' changes sum to b_t; J2 rows: J2 da = b_2.
    for (int t = 0; t < p.nt; ++t)
        ASSERT_NEAR(da[3 * t] + da[3 * t + 1] + da[3 * t + 2], residuals.triangle[t], tolerance) << "triangle " << t;
    for (int r = 0; r < p.n2; ++r) {
        double sum = 0.0;
        for (int c = 0; c < p.nc; ++c) sum += p.j2[r][c] * da[c];
        ASSERT_NEAR(sum, residuals.row[r], tolerance) << "row " << r;
    }
}

// A single triangle with one corner of the given angle.
Chart sliverTriangle(double angle) {
    Chart chart;
    uvcore::PointRecord p;
    p.position = mathlib::Vector3(0, 0, 0);
    chart.points.push_back(p);
    p.position = mathlib::Vector3(1, 0, 0);
    chart.points.push_back(p);
    p.position = mathlib::Vector3(std::cos(angle), std::sin(angle), 0);
    chart.points.push_back(p);
    abf_fixtures::addTriangle(chart, 0, 1, 2);
    chart.finish();
    return chart;
}

TEST(AbfSystemBuild, SmallestAcceptedAngle) {
    struct Case { double angle; bool accepted; };
    for (const Case& c : {Case{0.00101, true}, Case{0.00099, false}, Case{0.2, true}}) {
        const Chart chart = sliverTriangle(c.angle);
        testing::internal::CaptureStdout();
        auto system = buildFor(chart);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(system != nullptr, c.accepted) << c.angle;
        if (c.accepted) {
            EXPECT_NE(out.find("ABF angle min "), std::string::npos);
            EXPECT_EQ(system->rowCount, 0);  // one triangle: no interior vertex, no hole
            uvcore::AbfResiduals r;
            uvcore::computeAbfResiduals(*system, r);
            EXPECT_LT(r.norm, 1e-12);
        } else {
            EXPECT_NE(out.find("angle too small"), std::string::npos);
            EXPECT_EQ(out.find("ABF angle min "), std::string::npos);
        }
    }
}

TEST(AbfSystemBuild, ClampRaisesOnlyAnglesBelowTheFloor) {
    const Chart chart = abf_fixtures::makeHoledChart(0);
    auto system = buildFor(chart);
    ASSERT_TRUE(system);
    const double w0 = system->angles[0].weight, w1 = system->angles[1].weight;
    system->alpha[0] = 1e-4;
    system->alpha[1] = 0.99e-4;
    EXPECT_TRUE(uvcore::clampSmallAngles(*system));
    EXPECT_EQ(system->alpha[1], 1e-4);
    EXPECT_EQ(system->angles[0].weight, w0);
    EXPECT_EQ(system->angles[1].weight, 2.0 * w1);
    EXPECT_DOUBLE_EQ(system->lambdaInverse[1], 1.0 / (4.0 * w1));
    EXPECT_FALSE(uvcore::clampSmallAngles(*system));
}

TEST(AbfSystemBuild, FlatChartStartsAtTheLevelOfRoundingError) {
    const Chart chart = abf_fixtures::makeRotatedDisc(4, 3);
    auto system = buildFor(chart);
    ASSERT_TRUE(system);
    uvcore::AbfResiduals r;
    uvcore::computeAbfResiduals(*system, r);
    EXPECT_LT(r.norm, 1e-12);
    // At the targets with zero multipliers the gradient and the angle sums vanish.
    for (double b : r.corner) EXPECT_EQ(b, 0.0);
    for (int k = 0; k < system->interiorCount; ++k) EXPECT_NEAR(r.row[k], 0.0, 1e-12);
}

TEST(AbfSystemBuild, NewtonStepStructuresWaitForTheFirstStep) {
    // A chart whose 3D angles already satisfy the constraints takes no step: its build makes no
    // reduced pattern and no solver. The first step builds them, and a measurement switch set
    // before it still reaches the solver it creates.
    const Chart chart = abf_fixtures::makeHoledChart(1);
    auto lazy = buildFor(chart), general = buildFor(chart), generalLate = buildFor(chart);
    ASSERT_TRUE(lazy && general && generalLate);
    EXPECT_FALSE(lazy->stepStructuresReady);
    EXPECT_TRUE(lazy->columnStart.empty());
    EXPECT_TRUE(lazy->cornerRowIndex.empty());
    EXPECT_TRUE(lazy->vertexConstraints.nextEntries.empty());
    uvcore::setAbfGeneralOrdering(*general);
    uvcore::prepareAbfStepStructures(*generalLate);
    uvcore::setAbfGeneralOrdering(*generalLate);
    for (auto* s : {lazy.get(), general.get(), generalLate.get()})
        for (size_t i = 0; i < s->alpha.size(); ++i) s->alpha[i] *= 1.0 + 0.03 * std::sin(0.9 * double(i));
    uvcore::AbfResiduals r;
    for (auto* s : {lazy.get(), general.get(), generalLate.get()}) {
        uvcore::computeAbfResiduals(*s, r);
        ASSERT_EQ(uvcore::solveAbfNewtonStep(*s, r), 0);
        EXPECT_TRUE(s->stepStructuresReady);
        EXPECT_EQ(static_cast<int>(s->columnStart.size()), s->rowCount + 1);
    }
    EXPECT_EQ(general->alpha, generalLate->alpha);
    EXPECT_EQ(general->lambdaRow, generalLate->lambdaRow);
    // The two orderings pivot differently, so their steps differ in the last bits: without that the
    // comparison above could not tell which options the solver got.
    ASSERT_NE(general->lambdaRow, lazy->lambdaRow);
}

// SuperLU allocation k fails (and, persistently, every one after it): building the system and
// taking two steps either succeeds or ends in std::bad_alloc, never in an exit or a crash; the
// sanitizers check that nothing leaks or is freed twice.
int gAllocationIndex = 0, gFailAt = -1;
bool gPersistent = false, gInjected = false;
bool allowAllocation() {
    const int index = gAllocationIndex++;
    const bool fail = gPersistent ? index >= gFailAt : index == gFailAt;
    gInjected = gInjected || fail;
    return !fail;
}

TEST(AbfNewtonOutOfMemory, EveryFailingAllocationEndsInBadAllocOrASolvedStep) {
    const Chart chart = abf_fixtures::makeHoledChart(1);
    for (bool persistent : {false, true}) {
        int k = 0;
        for (; k < 5000; ++k) {
            gAllocationIndex = 0;
            gFailAt = k;
            gPersistent = persistent;
            gInjected = false;
            bool threw = false;
            int status = -2;
            uvcore::setSuperluAllocationFilter(&allowAllocation);
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
            try {
                auto system = buildFor(chart);
                for (double& a : system->alpha) a *= 1.01;
                uvcore::AbfResiduals r;
                for (int step = 0; step < 2; ++step) {
                    uvcore::computeAbfResiduals(*system, r);
                    status = uvcore::solveAbfNewtonStep(*system, r);
                }
            } catch (const std::bad_alloc&) {
                threw = true;
            }
            uvcore::setSuperluAllocationFilter(nullptr);
            testing::internal::GetCapturedStdout();
            testing::internal::GetCapturedStderr();
            if (!gInjected) {
                EXPECT_FALSE(threw);
                EXPECT_EQ(status, 0);
                break;
            }
            if (persistent) {
                EXPECT_TRUE(threw) << "allocation " << k;
            }
        }
        EXPECT_GT(k, 5) << "the solve made allocations";
        EXPECT_LT(k, 5000);
    }
}

TEST(AbfNewtonOutOfMemory, AStepAfterAFailedFirstFactorisationOrdersAfresh) {
    // The first step fails at allocation k (its ordering may be half written); once memory is
    // back, the next step from the unchanged variables must equal a clean first step exactly.
    const Chart chart = abf_fixtures::makeHoledChart(1);
    auto reference = buildFor(chart);
    for (double& a : reference->alpha) a *= 1.01;
    uvcore::AbfResiduals r;
    uvcore::computeAbfResiduals(*reference, r);
    ASSERT_EQ(uvcore::solveAbfNewtonStep(*reference, r), 0);
    int failures = 0;
    for (int k = 0; k < 200; ++k) {
        auto system = buildFor(chart);
        for (double& a : system->alpha) a *= 1.01;
        gAllocationIndex = 0;
        gFailAt = k;
        gPersistent = false;
        gInjected = false;
        bool threw = false;
        uvcore::setSuperluAllocationFilter(&allowAllocation);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        try {
            uvcore::computeAbfResiduals(*system, r);
            uvcore::solveAbfNewtonStep(*system, r);
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        uvcore::setSuperluAllocationFilter(nullptr);
        testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        if (!gInjected) break;
        if (!threw) continue;  // absorbed, or reported through the status: not this case
        ++failures;
        uvcore::computeAbfResiduals(*system, r);
        ASSERT_EQ(uvcore::solveAbfNewtonStep(*system, r), 0) << "allocation " << k;
        EXPECT_EQ(system->alpha, reference->alpha) << "allocation " << k;
        EXPECT_EQ(system->lambdaRow, reference->lambdaRow) << "allocation " << k;
    }
    EXPECT_GT(failures, 5);
}

TEST(AbfNewtonStep, SingularReducedMatrixLeavesTheVariablesUnchanged) {
    const Chart chart = abf_fixtures::makeHoledChart(0);
    auto system = buildFor(chart);
    ASSERT_TRUE(system);
    ASSERT_GT(system->interiorCount, 0);
    // With two zero angles in each of its sine products, the sine-law row of one interior vertex has
    // no derivative at all: its row and column of the reduced matrix are exactly zero.
    const uvcore::AbfVertexConstraints& vc = system->vertexConstraints;
    ASSERT_GE(vc.start[1] - vc.start[0], 2);
    for (int j = vc.start[0]; j < vc.start[0] + 2; ++j) {
        system->alpha[vc.nextCorners[j]] = 0.0;
        system->alpha[vc.previousCorners[j]] = 0.0;
    }
    const std::vector<double> alpha = system->alpha;
    uvcore::AbfResiduals r;
    uvcore::computeAbfResiduals(*system, r);
    testing::internal::CaptureStderr();
    EXPECT_EQ(uvcore::solveAbfNewtonStep(*system, r), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("SuperLU error"), std::string::npos);
    EXPECT_EQ(system->alpha, alpha);
    for (double l : system->lambdaRow) EXPECT_EQ(l, 0.0);
}

TEST(AbfNewtonStep, RefilledFactorsGiveTheStepsOfFreshOnes) {
    // Later steps refill the arrays of the last factors; every step must equal, bit for bit, the
    // step factorised into fresh memory with the same column ordering.
    struct Case { const char* name; Chart chart; };
    const Case cases[] = {{"no hole", abf_fixtures::makeHoledChart(0)},
                          {"three holes", abf_fixtures::makeHoledChart(3)},
                          {"hemisphere", abf_fixtures::makeHemisphere(6, 7)}};
    for (const Case& c : cases) {
        auto kept = buildFor(c.chart), fresh = buildFor(c.chart);
        ASSERT_TRUE(kept && fresh) << c.name;
        ASSERT_GT(kept->rowCount, 0) << c.name;
        for (size_t i = 0; i < kept->alpha.size(); ++i) {
            const double f = 1.0 + 0.02 * std::sin(0.7 * double(i));  // a non-trivial first step
            kept->alpha[i] *= f;
            fresh->alpha[i] *= f;
        }
        uvcore::AbfResiduals rk, rf;
        for (int step = 0; step < 4; ++step) {
            uvcore::computeAbfResiduals(*kept, rk);
            uvcore::computeAbfResiduals(*fresh, rf);
            uvcore::releaseAbfFactors(*fresh);
            ASSERT_EQ(uvcore::solveAbfNewtonStep(*kept, rk), 0) << c.name << " step " << step;
            ASSERT_EQ(uvcore::solveAbfNewtonStep(*fresh, rf), 0) << c.name << " step " << step;
            EXPECT_EQ(kept->alpha, fresh->alpha) << c.name << " step " << step;
            EXPECT_EQ(kept->lambdaRow, fresh->lambdaRow) << c.name << " step " << step;
            EXPECT_EQ(kept->lambdaTriangle, fresh->lambdaTriangle) << c.name << " step " << step;
        }
    }
}

TEST(AbfNewtonStep, WorkArraysGoToTheBoundCacheForTheNextStep) {
    // A chart whose factorisation's work arrays are large enough to be kept (64 KiB and up).
    const Chart chart = abf_fixtures::makeNoisyHeightField(40, 40, 3);
    auto system = buildFor(chart);
    ASSERT_TRUE(system);
    uvcore::SuperluBlockCache cache;
    const uvcore::SuperluBlockCache::Bind bind(cache);
    uvcore::AbfResiduals r;
    for (int step = 0; step < 2; ++step) {
        uvcore::computeAbfResiduals(*system, r);
        ASSERT_EQ(uvcore::solveAbfNewtonStep(*system, r), 0) << "step " << step;
        EXPECT_GT(cache.keptBytes(), 0u) << "step " << step;
    }
    EXPECT_GT(cache.reuses(), 0) << "the second step takes back the work arrays of the first";
    cache.release();
    EXPECT_EQ(cache.keptBytes(), 0u);
    uvcore::releaseAbfFactors(*system);  // the next step allocates everything afresh
    uvcore::computeAbfResiduals(*system, r);
    ASSERT_EQ(uvcore::solveAbfNewtonStep(*system, r), 0);
    EXPECT_GT(cache.keptBytes(), 0u);
}

}  // namespace
