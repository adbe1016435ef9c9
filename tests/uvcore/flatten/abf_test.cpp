// Angle-based flattening of whole charts: a flat disc comes back as itself, a hemisphere converges
// cleanly and beats least-squares conformal maps on angles, holes close, and the early failures
// leave the UV map alone.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstring>
#include <vector>

#include "mathlib/random.h"
#include "tests/uvcore/flatten/abf_fixtures.h"
#include "uvcore/flatten/abf.h"
#include "uvcore/flatten/lscm.h"
#include "uvcore/flatten/superlu_allocation.h"
#include "uvcore/flatten/superlu_handles.h"

namespace {

using abf_fixtures::Chart;
using mathlib::Vector2;

std::string lastOutput;  // progress lines of the last flatten()

bool flatten(const Chart& chart, uvcore::VertexUvMap& uv, uvcore::AbfRunStats* stats, bool withOuter = true) {
    testing::internal::CaptureStdout();  // progress lines
    const bool ok = uvcore::flattenChartWithAbf(uv, chart.points, chart.triangles, chart.vertexTriangles,
                                                chart.edgeTriangles, chart.boundary, chart.loops,
                                                withOuter ? chart.outer() : nullptr, chart.holes, chart.triangles,
                                                chart.adjacency, chart.edgeTriangles, stats);
    lastOutput = testing::internal::GetCapturedStdout();
    return ok;
}

// Largest distance between `uv` mapped by its best similarity onto `target` and `target`.
double similarityError(const uvcore::VertexUvMap& uv, const std::vector<Vector2>& target) {
    using C = std::complex<double>;
    C ma(0, 0), mb(0, 0);
    for (const auto& [v, p] : uv) {
        ma += C(p.x, p.y);
        mb += C(target[v].x, target[v].y);
    }
    ma /= double(uv.size());
    mb /= double(uv.size());
    C num(0, 0);
    double den = 0.0;
    for (const auto& [v, p] : uv) {
        const C a = C(p.x, p.y) - ma, b = C(target[v].x, target[v].y) - mb;
        num += std::conj(a) * b;
        den += std::norm(a);
    }
    const C z = num / den;
    double worst = 0.0;
    for (const auto& [v, p] : uv) worst = std::max(worst, std::abs((C(p.x, p.y) - ma) * z + mb - C(target[v].x, target[v].y)));
    return worst;
}

// Mean absolute difference between the UV corner angles and the 3D corner angles.
double meanAngleError(const Chart& chart, const uvcore::VertexUvMap& uv) {
    double sum = 0.0;
    for (const auto& t : chart.triangles)
        for (int i = 0; i < 3; ++i) {
            const int a = t.vertices[i], b = t.vertices[(i + 1) % 3], c = t.vertices[(i + 2) % 3];
            const Vector2 e1 = uv.at(b) - uv.at(a), e2 = uv.at(c) - uv.at(a);
            const double uvAngle = std::atan2(std::fabs(mathlib::cross(e1, e2)), mathlib::dot(e1, e2));
            const mathlib::Vector3 f1 = chart.points[b].position - chart.points[a].position;
            const mathlib::Vector3 f2 = chart.points[c].position - chart.points[a].position;
            const double angle3d = std::atan2(mathlib::length(mathlib::cross(f1, f2)), mathlib::dot(f1, f2));
            sum += std::fabs(uvAngle - angle3d);
        }
    return sum / (3.0 * chart.triangles.size());
}

TEST(FlattenChartWithAbf, FlatDiscConvergesAtOnceAndComesBackAsItself) {
    for (unsigned seed : {1u, 2u}) {
        const Chart chart = abf_fixtures::makeRotatedDisc(6, seed);
        uvcore::VertexUvMap uv;
        uvcore::AbfRunStats stats;
        ASSERT_TRUE(flatten(chart, uv, &stats)) << lastOutput;
        EXPECT_EQ(stats.newtonSteps, 0);
        EXPECT_EQ(stats.restarts, 0);
        EXPECT_EQ(uv.size(), chart.points.size());
        EXPECT_EQ(abf_fixtures::flippedCount(uv, chart.triangles), 0);
        EXPECT_LT(similarityError(uv, chart.planar), 1e-9 * 2.0);  // diameter 2
    }
}

TEST(FlattenChartWithAbf, HemisphereConvergesCleanlyAndBeatsLscmOnAngles) {
    const Chart chart = abf_fixtures::makeHemisphere(29, 5);
    ASSERT_GT(chart.triangles.size(), 5000u);
    uvcore::VertexUvMap uv;
    uvcore::AbfRunStats stats;
    mathlib::setRandomState(1);  // the farthest-pair searches draw from the generator
    ASSERT_TRUE(flatten(chart, uv, &stats)) << lastOutput;
    EXPECT_GE(stats.newtonSteps, 1);
    EXPECT_LT(stats.newtonSteps, 30);
    EXPECT_EQ(stats.restarts, 0);
    EXPECT_EQ(stats.reinits, 0);
    EXPECT_EQ(lastOutput.find("restart"), std::string::npos);
    EXPECT_EQ(abf_fixtures::flippedCount(uv, chart.triangles), 0);

    uvcore::VertexUvMap lscm;
    mathlib::setRandomState(1);
    testing::internal::CaptureStdout();
    uvcore::flattenChartWithLscm(lscm, chart.points, chart.triangles, &chart.vertexTriangles, &chart.edgeTriangles,
                                 chart.triangles, chart.adjacency, chart.edgeTriangles, chart.loops);
    testing::internal::GetCapturedStdout();
    const double abfError = meanAngleError(chart, uv), lscmError = meanAngleError(chart, lscm);
    EXPECT_LT(abfError, lscmError);
    RecordProperty("newton_steps", stats.newtonSteps);
    RecordProperty("abf_angle_error", std::to_string(abfError));
    RecordProperty("lscm_angle_error", std::to_string(lscmError));
}

TEST(FlattenChartWithAbf, EverySolveOfAFlatteningReusesTheBlocksOfTheOneBefore) {
    // The hemisphere takes several Newton steps and two layout solves. Through a cache bound by the
    // caller (the flattening's own bind is then inert) the solves must take back blocks the ones
    // before freed, and the result must be the same as through the flattening's own cache; that
    // one is freed when the flattening ends (LeakSanitizer checks). The caller's cache starts with
    // blocks full of garbage, so that a solve reading memory it did not write shows.
    const Chart chart = abf_fixtures::makeHemisphere(29, 5);
    uvcore::VertexUvMap own, outer;
    uvcore::AbfRunStats stats;
    mathlib::setRandomState(1);
    ASSERT_TRUE(flatten(chart, own, &stats)) << lastOutput;
    EXPECT_EQ(uvcore::SuperluBlockCache::bound(), nullptr) << "the flattening's bind ends with it";
    uvcore::SuperluBlockCache cache;
    {
        const uvcore::SuperluBlockCache::Use use(cache);
        std::vector<void*> garbage;
        for (std::size_t size = uvcore::SuperluBlockCache::kCachedFrom; size <= (std::size_t{1} << 20); size *= 2) {
            garbage.push_back(superlu_malloc(size));
            ASSERT_NE(garbage.back(), nullptr);
            std::memset(garbage.back(), 0xFF, size);
        }
        for (void* block : garbage) superlu_free(block);
    }
    ASSERT_GT(cache.keptBytes(), 0u);
    {
        const uvcore::SuperluBlockCache::Bind bind(cache);
        mathlib::setRandomState(1);
        ASSERT_TRUE(flatten(chart, outer, nullptr)) << lastOutput;
        EXPECT_EQ(uvcore::SuperluBlockCache::bound(), &cache);
    }
    // Two Newton steps, then the two layout solves: the second step takes back its work arrays,
    // the first layout solve the last step's factors, the second the first's.
    EXPECT_EQ(stats.newtonSteps, 2);
    EXPECT_EQ(cache.reuses(), 11) << "the layout solves reuse the blocks of the steps and of each other";
    EXPECT_GT(cache.keptBytes(), 0u) << "kept until the cache ends";
    EXPECT_EQ(own, outer);
}

// Area enclosed by a loop of points, positive for a counter-clockwise loop.
template <class PointOf>
double loopArea(const std::vector<int>& loop, PointOf pointOf) {
    double sum = 0.0;
    for (size_t k = 0; k < loop.size(); ++k)
        sum += mathlib::cross(pointOf(loop[k]), pointOf(loop[(k + 1) % loop.size()]));
    return sum / 2.0;
}

TEST(FlattenChartWithAbf, ChartsWithHolesFlattenWithoutFlipsAndKeepTheirHolesOpen) {
    for (int holes : {1, 3}) {
        SCOPED_TRACE(holes);
        const Chart chart = abf_fixtures::makeHoledChart(holes);
        ASSERT_EQ(static_cast<int>(chart.holes.size()), holes);
        uvcore::VertexUvMap uv;
        uvcore::AbfRunStats stats;
        ASSERT_TRUE(flatten(chart, uv, &stats)) << lastOutput;
        EXPECT_EQ(abf_fixtures::flippedCount(uv, chart.triangles), 0);
        for (const auto& [v, p] : uv) ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
        // A gently curved sheet converges directly, without restarts or a fresh start.
        EXPECT_GE(stats.newtonSteps, 1);
        EXPECT_LE(stats.newtonSteps, 10);
        EXPECT_EQ(stats.restarts, 0);
        EXPECT_EQ(stats.reinits, 0);
        // Every hole keeps its share of the sheet (within 10%) and its orientation.
        const double uvSheet = loopArea(*chart.outer(), [&](int v) { return uv.at(v); });
        const double planarSheet = loopArea(*chart.outer(), [&](int v) { return chart.planar[size_t(v)]; });
        for (const std::vector<int>* hole : chart.holes) {
            const double uvShare = loopArea(*hole, [&](int v) { return uv.at(v); }) / uvSheet;
            const double planarShare = loopArea(*hole, [&](int v) { return chart.planar[size_t(v)]; }) / planarSheet;
            EXPECT_NEAR(uvShare, planarShare, 0.1 * std::fabs(planarShare));
        }
    }
}

TEST(FlattenChartWithAbf, EarlyFailuresLeaveTheUvMapUnchanged) {
    const uvcore::VertexUvMap start{{0, Vector2(0.25, 0.5)}, {7, Vector2(1, 2)}};
    {
        const Chart chart = abf_fixtures::makeRotatedDisc(3, 1);
        uvcore::VertexUvMap uv = start;
        EXPECT_FALSE(flatten(chart, uv, nullptr, /*withOuter=*/false));
        EXPECT_NE(lastOutput.find("no boundary"), std::string::npos);
        EXPECT_EQ(uv, start);
    }
    {
        // A fan whose last triangle has a corner of 0.0005 rad.
        Chart chart = abf_fixtures::makeRotatedDisc(3, 1);
        const auto& tri = chart.triangles.back().vertices;
        const mathlib::Vector3 a = chart.points[tri[0]].position, b = chart.points[tri[1]].position;
        chart.points[tri[2]].position = a + (b - a) * 0.5 + mathlib::Vector3(0, 0, 0.00025 * mathlib::length(b - a));
        chart.finish();
        uvcore::VertexUvMap uv = start;
        EXPECT_FALSE(flatten(chart, uv, nullptr));
        EXPECT_NE(lastOutput.find("angle too small"), std::string::npos);
        EXPECT_EQ(uv, start);
    }
}

TEST(LayoutFromBestAngles, RefusesEmptyOrNonFiniteAngles) {
    const Chart chart = abf_fixtures::makeRotatedDisc(3, 4);
    const uvcore::VertexUvMap start = [&] {
        uvcore::VertexUvMap uv;
        for (size_t v = 0; v < chart.points.size(); ++v) uv[int(v)] = chart.planar[v];
        return uv;
    }();
    uvcore::VertexUvMap uv = start;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(uvcore::layoutFromBestAngles(uv, chart.points, chart.triangles, chart.vertexTriangles,
                                              chart.edgeTriangles, chart.boundary, chart.adjacency, 1.0, 0, 5, {}));
    EXPECT_EQ(uv, start);
    // NaN angles give NaN UVs, which must not pass as a better layout than the finite one.
    const std::vector<double> nanAngles(3 * chart.triangles.size(), std::nan(""));
    const int pinA = chart.outer()->front(), pinB = (*chart.outer())[chart.outer()->size() / 2];
    EXPECT_FALSE(uvcore::layoutFromBestAngles(uv, chart.points, chart.triangles, chart.vertexTriangles,
                                              chart.edgeTriangles, chart.boundary, chart.adjacency, 1.0, pinA, pinB,
                                              nanAngles));
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
}

}  // namespace
