#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <tuple>
#include <string>
#include <vector>

#include "direct_cap_run.h"
#include "repair_fixtures.h"
#include "uvcore/atlas/boundary_loops.h"
#include "uvcore/atlas/progressive_flatten.h"
#include "uvcore/atlas/vertex_split_refine.h"
#include "uvcore/mesh/triangle_list.h"

namespace {

using repair_fixtures::Chart;
using repair_fixtures::ChartInputs;

double loopLength3d(const Chart& c, const std::vector<int>& loop) {
    double sum = 0.0;
    for (size_t i = 0; i < loop.size(); ++i)
        sum += mathlib::length(c.points[loop[(i + 1) % loop.size()]].position - c.points[loop[i]].position);
    return sum;
}

double loopLengthUv(const uvcore::VertexUvMap& uv, const std::vector<int>& loop) {
    double sum = 0.0;
    for (size_t i = 0; i < loop.size(); ++i) sum += mathlib::length(uv.at(loop[(i + 1) % loop.size()]) - uv.at(loop[i]));
    return sum;
}

double triangleArea3d(const Chart& c) { return uvcore::computeTriangleListArea(c.points, c.triangles); }

TEST(ProgressiveFlatten, ApproximationOnA20kCapStaysCloseToDirectAbf) {
    // The reference is the direct ABF++ layout of the same cap, shared with the chart flattening
    // tests (one 20k-triangle ABF++ run per test binary).
    const repair_fixtures::DirectCapRun& direct = repair_fixtures::directlyFlattenedCap20k();
    ASSERT_TRUE(direct.ok);
    ASSERT_EQ(direct.out.find("abf skipped"), std::string::npos) << "the reference must be ABF++'s";
    const double normScale = direct.normScale;
    const double directEnergy = repair_fixtures::distortion(direct.in.uv, direct.in.chart, direct.in.chart.triangles);

    const Chart cap = repair_fixtures::makeCap(100);  // 20000 triangles
    ASSERT_EQ(cap.triangles.size(), 20000u);
    ChartInputs approx(cap);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(approx.flatten(1, 0, 0.25, 10.0, normScale));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("reduced n_tri"), std::string::npos);
    EXPECT_NE(out.find("vertex split"), std::string::npos);
    EXPECT_EQ(out.find("progressive flattening failed"), std::string::npos);

    EXPECT_EQ(repair_fixtures::countNotPositive(approx.uv, approx.chart.triangles), 0);
    EXPECT_EQ(repair_fixtures::countMissingUvs(approx.uv, approx.chart.triangles), 0);
    const double approxEnergy = repair_fixtures::distortion(approx.uv, approx.chart, approx.chart.triangles);
    EXPECT_LE(approxEnergy, 1.5 * directEnergy);

    // The boundary is held: after the final rescale (UV area twice the 3D area) the rim's UV
    // length matches the 3D rim scaled by sqrt(2), as for the direct layout.
    atlas::BoundaryLoopList loops;
    atlas::traceBoundaryLoops(loops, approx.chart.triangles, approx.edgeTriangles, {});
    ASSERT_EQ(loops.size(), 1u);
    const double rim3d = loopLength3d(approx.chart, loops.front()) * std::sqrt(2.0);
    EXPECT_NEAR(loopLengthUv(approx.uv, loops.front()) / rim3d, 1.0, 0.1);
    double uvArea = 0.0;
    for (const auto& t : approx.chart.triangles) uvArea += uvcore::computeTriangleUvArea(approx.uv, t);
    EXPECT_NEAR(uvArea / (2.0 * triangleArea3d(approx.chart)), 1.0, 0.05);
}

TEST(ProgressiveFlatten, EveryApproximationGivesAFiniteUnfoldedLayout) {
    // A flat triangle subdivided into 64 triangles: its boundary is a single loop, which
    // aggressive collapses with an unheld boundary could close; the chart must still come out.
    Chart c;
    const int n = 8;
    std::vector<std::vector<int>> id(n + 1);
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i + j <= n; ++i) id[j].push_back(repair_fixtures::addPoint(c, double(i) / n, double(j) / n, 0.01 * i * j));
    for (int j = 0; j < n; ++j)
        for (int i = 0; i + j < n; ++i) {
            repair_fixtures::addTriangle(c, id[j][i], id[j][i + 1], id[j + 1][i]);
            if (i + j + 1 < n) repair_fixtures::addTriangle(c, id[j][i + 1], id[j + 1][i + 1], id[j + 1][i]);
        }
    for (double approximation : {1e-9, 0.25, 1e9}) {
        for (double weight : {0.0, 10.0}) {
            ChartInputs in(c);
            testing::internal::CaptureStdout();
            const bool ok = in.flatten(1, 0, approximation, weight, 1.0, 3);
            testing::internal::GetCapturedStdout();
            ASSERT_TRUE(ok) << approximation << " " << weight;
            EXPECT_EQ(repair_fixtures::countNotPositive(in.uv, in.chart.triangles), 0) << approximation << " " << weight;
            EXPECT_EQ(repair_fixtures::countMissingUvs(in.uv, in.chart.triangles), 0) << approximation << " " << weight;
        }
    }
}

TEST(ProgressiveFlatten, QuadricsAndAngles) {
    const atlas::PlaneQuadric q = atlas::makePlaneQuadric({0, 0, 1}, {5, 5, 2});
    EXPECT_EQ(q.matrix[2][2], 1.0);
    EXPECT_EQ(q.vector[2], -2.0);
    EXPECT_EQ(q.constant, 4.0);
    const atlas::PlaneQuadric sum = atlas::addQuadrics(q, q);
    EXPECT_EQ(sum.planeCount, 2);
    EXPECT_EQ(sum.constant, 8.0);
    const auto range = atlas::triangleAngleRange({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    EXPECT_NEAR(range.first, M_PI / 4, 1e-12);
    EXPECT_NEAR(range.second, M_PI / 2, 1e-12);
}

}  // namespace

namespace {

// A ring around vertex 0 whose 3D positions all coincide: every weighted average divides by zero.
// The split placement must never keep a non-finite UV.
TEST(VertexSplitRefine, DegenerateRingNeverLeavesANonFiniteUv) {
    std::vector<uvcore::PointRecord> points(5);  // all at the origin
    uvcore::VertexUvMap uv{{0, {0.1, 0.2}}, {1, {1, 0}}, {2, {0, 1}}, {3, {-1, 0}}, {4, {0, -1}}};
    std::vector<atlas::CollapseTriangle> triangles(4);
    for (int k = 0; k < 4; ++k) {
        triangles[k].vertices[0] = 0;
        triangles[k].vertices[1] = 1 + k;
        triangles[k].vertices[2] = 1 + (k + 1) % 4;
    }
    // Interior vertex (closed fan): the averages are not finite; the kernel step places it.
    atlas::placeSplitVertex(uv, points, triangles, {0, 1, 2, 3}, 0);
    EXPECT_TRUE(std::isfinite(uv[0].x) && std::isfinite(uv[0].y));
    for (const auto& t : triangles) {
        uvcore::TriangleRecord r;
        std::copy(t.vertices, t.vertices + 3, r.vertices);
        EXPECT_GT(uvcore::computeTriangleUvArea(uv, r), 0.0);
    }

    // Boundary vertex (open fan of two triangles): the conformal position is not finite, so the
    // previous UV stays.
    uv[0] = {0.1, 0.2};
    atlas::placeSplitVertex(uv, points, triangles, {0, 1}, 0);
    EXPECT_EQ(uv[0].x, 0.1);
    EXPECT_EQ(uv[0].y, 0.2);
}

TEST(VertexSplitRefine, EmptyHistoryChangesNothing) {
    std::vector<uvcore::PointRecord> points(1);
    uvcore::VertexUvMap uv{{0, {3, 4}}};
    std::vector<atlas::CollapseTriangle> triangles;
    atlas::IndexSets sets(1);
    atlas::CollapseHistory history;
    atlas::refineBySplits(uv, points, triangles, sets, history);
    EXPECT_EQ(uv.size(), 1u);
    EXPECT_EQ(uv[0].x, 3.0);
}

}  // namespace

namespace {

// A closed sphere (subdivided octahedron) with one triangle removed: its only boundary is a
// three-edge loop. Unheld by boundary planes, the collapses may close that loop, so the coarse
// chart has no boundary; the chart must then still be flattened (directly), never dropped.
TEST(ProgressiveFlatten, ChartWhoseCoarseVersionClosesIsFlattenedDirectly) {
    Chart c;
    const int n = 6;  // subdivisions per octahedron edge
    std::map<std::tuple<long, long, long>, int> ids;
    auto point = [&](mathlib::Vector3 p) {
        p = mathlib::normalize(p);
        const auto key = std::make_tuple(std::lround(p.x * 1e6), std::lround(p.y * 1e6), std::lround(p.z * 1e6));
        auto it = ids.find(key);
        if (it != ids.end()) return it->second;
        const int id = repair_fixtures::addPoint(c, p.x, p.y, p.z);
        ids.emplace(key, id);
        return id;
    };
    for (int sx : {-1, 1})
        for (int sy : {-1, 1})
            for (int sz : {-1, 1}) {
                mathlib::Vector3 a(sx, 0, 0), b(0, sy, 0), d(0, 0, sz);
                if (sx * sy * sz < 0) std::swap(a, b);  // keep every face turning outwards
                auto at = [&](int i, int j) {
                    return point((a * double(n - i - j) + b * double(i) + d * double(j)) / n);
                };
                for (int j = 0; j < n; ++j)
                    for (int i = 0; i + j < n; ++i) {
                        repair_fixtures::addTriangle(c, at(i, j), at(i + 1, j), at(i, j + 1));
                        if (i + j + 1 < n)
                            repair_fixtures::addTriangle(c, at(i + 1, j), at(i + 1, j + 1), at(i, j + 1));
                    }
            }
    c.triangles.erase(c.triangles.begin());
    ChartInputs in(c);
    atlas::BoundaryLoopList loops;
    atlas::traceBoundaryLoops(loops, in.chart.triangles, in.edgeTriangles, {});
    ASSERT_EQ(loops.size(), 1u);
    ASSERT_EQ(loops.front().size(), 3u);

    testing::internal::CaptureStdout();
    const bool ok = in.flatten(1, 0, 1e9, 0.0, 1.0);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ok);
    EXPECT_NE(out.find("progressive flattening failed"), std::string::npos) << "the coarse chart closed";
    EXPECT_EQ(repair_fixtures::countMissingUvs(in.uv, in.chart.triangles), 0);
}

}  // namespace
