#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "direct_cap_run.h"
#include "repair_fixtures.h"
#include "uvcore/atlas/boundary_loops.h"
#include "uvcore/atlas/chart_flatten.h"
#include "uvcore/atlas/chart_pieces.h"
#include "uvcore/flatten/trial_stop.h"
#include "mathlib/geometry.h"

namespace {

using repair_fixtures::Chart;
using repair_fixtures::ChartInputs;

struct FlattenRun {
    bool ok;
    std::string out, err;
};

FlattenRun flattenCapturing(ChartInputs& in, int fillHole = 1, int makeFast = 0) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool ok = in.flatten(fillHole, makeFast);
    FlattenRun run{ok, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
    return run;
}

void expectGoodLayout(const ChartInputs& in) {
    EXPECT_EQ(repair_fixtures::countNotPositive(in.uv, in.chart.triangles), 0);
    EXPECT_EQ(repair_fixtures::countMissingUvs(in.uv, in.chart.triangles), 0);
}

Chart octahedron() {
    Chart c;
    const double p[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (auto& q : p) repair_fixtures::addPoint(c, q[0], q[1], q[2]);
    const int f[8][3] = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4}, {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
    for (auto& t : f) repair_fixtures::addTriangle(c, t[0], t[1], t[2]);
    return c;
}

// A bow-tie at vertex 0: a half-disc fan of four triangles in z = 0 and a second fan that is
// either coplanar (two triangles from 225 to 315 degrees) or a single triangle tilted up and
// facing away from the first fan.
Chart bowTie(bool coplanar) {
    Chart c;
    repair_fixtures::addPoint(c, 0, 0, 0);
    auto ringPoint = [&](double deg) {
        const double a = deg * M_PI / 180.0;
        return repair_fixtures::addPoint(c, std::cos(a), std::sin(a), 0);
    };
    std::vector<int> half;
    for (int k = 0; k <= 4; ++k) half.push_back(ringPoint(45.0 * k));
    for (int k = 0; k < 4; ++k) repair_fixtures::addTriangle(c, 0, half[k], half[k + 1]);
    if (coplanar) {
        const int a = ringPoint(225), b = ringPoint(270), d = ringPoint(315);
        repair_fixtures::addTriangle(c, 0, a, b);
        repair_fixtures::addTriangle(c, 0, b, d);
    } else {
        const int left = repair_fixtures::addPoint(c, -0.3, -1.0, 0.8);
        const int right = repair_fixtures::addPoint(c, 0.3, -1.0, 0.8);
        repair_fixtures::addTriangle(c, 0, right, left);
    }
    return c;
}

TEST(ChartFlatten, AFlatteningInATrialThatGaveUpHasNoConformalFallback) {
    // Make Fast skips ABF++ and the conformal fallback lays the chart out; in a trial that has
    // given up, nothing stands in for the flattening.
    for (bool gaveUp : {false, true}) {
        ChartInputs in(repair_fixtures::makePlane(3));
        const uvcore::TrialStopScope trial;
        if (gaveUp) {
            ASSERT_TRUE(uvcore::stopTrialAfterRestart(2e3, 1.0));
        }
        const FlattenRun run = flattenCapturing(in, 1, 1);
        EXPECT_EQ(run.ok, !gaveUp) << run.out;
        if (!gaveUp) expectGoodLayout(in);
    }
}

TEST(ChartFlatten, ChartsThatCannotBeFlattenedFailCleanly) {
    ChartInputs closed(octahedron());
    FlattenRun run = flattenCapturing(closed);
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.err, "s_bound empty\n");
    EXPECT_EQ(run.out, "");

    Chart fin = repair_fixtures::makePlane(2);
    const int top = repair_fixtures::addPoint(fin, 0.5, 0.5, 1.0);
    repair_fixtures::addTriangle(fin, 0, 4, top);  // the grid's diagonal 0-4 gets a third triangle
    ChartInputs three(fin);
    run = flattenCapturing(three);
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.err, "");
}

TEST(ChartFlatten, CoplanarBowTieIsJoinedAndGoesToAbf) {
    ChartInputs in(bowTie(true));
    const size_t before = in.chart.triangles.size();
    FlattenRun run = flattenCapturing(in);
    ASSERT_TRUE(run.ok);
    EXPECT_NE(run.out.find("v_butterfly.size() 1"), std::string::npos);
    EXPECT_EQ(run.out.find("abf skipped"), std::string::npos);
    EXPECT_EQ(in.chart.triangles.size(), before + 1) << "one gap triangle joins the sheets";
    expectGoodLayout(in);
}

TEST(ChartFlatten, NonCoplanarBowTieGoesToLscmWithoutFlips) {
    ChartInputs in(bowTie(false));
    atlas::BowTieList bowTies;
    uvcore::VertexSet boundary;
    uvcore::collectBoundaryVertices(boundary, in.edgeTriangles);
    atlas::collectBowTieVertices(bowTies, in.chart.triangles, in.vertexTriangles, in.edgeTriangles, boundary);
    ASSERT_EQ(bowTies.size(), 1u);
    atlas::BoundaryLoopList loops;
    atlas::traceBoundaryLoops(loops, in.chart.triangles, in.edgeTriangles, bowTies);
    ASSERT_EQ(loops.size(), 2u);
    for (const auto& loop : loops) EXPECT_EQ(std::count(loop.begin(), loop.end(), 0), 1);

    const size_t before = in.chart.triangles.size();
    FlattenRun run = flattenCapturing(in);
    ASSERT_TRUE(run.ok);
    EXPECT_NE(run.out.find("abf skipped"), std::string::npos);
    EXPECT_EQ(in.chart.triangles.size(), before);
    expectGoodLayout(in);
}

TEST(ChartFlatten, MakeFastFlattensByLscm) {
    ChartInputs in(repair_fixtures::makeCap(8));
    FlattenRun run = flattenCapturing(in, 1, /*makeFast=*/1);
    ASSERT_TRUE(run.ok);
    EXPECT_NE(run.out.find("abf skipped"), std::string::npos);
    expectGoodLayout(in);
}

TEST(ChartFlatten, VertexOfARemovedZeroAreaTriangleStillGetsAUv) {
    // The sliver (1, 9, 0) has its middle vertex 9 on the plane's bottom edge 0-1 and no other
    // triangle: removing it would leave vertex 9 without a UV.
    Chart c = repair_fixtures::makePlane(2);
    const int middle = repair_fixtures::addPoint(c, 0.25, 0.0, 0.0);
    repair_fixtures::addTriangle(c, 1, middle, 0);
    ChartInputs in(c);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(in.flatten());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("erase 0 area tri"), std::string::npos);
    EXPECT_EQ(repair_fixtures::countMissingUvs(in.uv, in.chart.triangles), 0);
    ASSERT_TRUE(in.uv.count(middle));
    const auto expected = (in.uv[0] + in.uv[1]) * 0.5;
    EXPECT_NEAR(in.uv[middle].x, expected.x, 1e-9);
    EXPECT_NEAR(in.uv[middle].y, expected.y, 1e-9);
}

TEST(ChartFlatten, OuterLoopIsTheLongestRimUnlessBoundaryPointsNameAnother) {
    // An open cylinder: rim 0 has radius 1, rim 1 radius 2 (a cone frustum).
    Chart c;
    const int n = 12;
    for (int ring = 0; ring < 2; ++ring)
        for (int k = 0; k < n; ++k) {
            const double a = 2 * M_PI * k / n, r = 1.0 + ring;
            repair_fixtures::addPoint(c, r * std::cos(a), r * std::sin(a), ring);
        }
    for (int k = 0; k < n; ++k) {
        repair_fixtures::addTriangle(c, k, (k + 1) % n, n + (k + 1) % n);
        repair_fixtures::addTriangle(c, k, n + (k + 1) % n, n + k);
    }
    ChartInputs in(c);
    atlas::BoundaryLoopList loops;
    atlas::traceBoundaryLoops(loops, in.chart.triangles, in.edgeTriangles, {});
    ASSERT_EQ(loops.size(), 2u);
    auto outer = atlas::selectOuterLoop(loops, in.chart.points, {});
    EXPECT_GE((*outer)[0], n) << "the wider rim is longer";
    outer = atlas::selectOuterLoop(loops, in.chart.points, {3});
    EXPECT_LT((*outer)[0], n);
}

TEST(ChartFlatten, GeneratedCapFlattensWithAbf) {
    // The 20000-triangle cap, flattened once for this test and the approximation test.
    const repair_fixtures::DirectCapRun& run = repair_fixtures::directlyFlattenedCap20k();
    ASSERT_EQ(run.in.chart.triangles.size(), 20000u);
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(run.out.find("abf skipped"), std::string::npos);
    expectGoodLayout(run.in);
}

class SharedMeshFlatten : public testing::TestWithParam<const char*> {};

// Smallest 3D corner angle of the chart, in radians.
double smallestAngle(const Chart& c) {
    double smallest = M_PI;
    for (const auto& t : c.triangles)
        for (int k = 0; k < 3; ++k) {
            const auto& p = c.points[t.vertices[k]].position;
            smallest = std::min(smallest, mathlib::angleBetween(c.points[t.vertices[(k + 1) % 3]].position - p,
                                                                c.points[t.vertices[(k + 2) % 3]].position - p));
        }
    return smallest;
}

TEST_P(SharedMeshFlatten, FlattensWithAbf) {
    Chart c;
    std::string error;
    const std::string mesh = repair_fixtures::sharedMesh(GetParam());
    if (!std::ifstream(mesh)) GTEST_SKIP() << "no shared mesh " << mesh;
    ASSERT_TRUE(repair_fixtures::loadOffChart(mesh, c, &error)) << error;
    // ABF++ refuses a chart with a 3D corner angle below 0.001 rad (mannequin-devil.off has one of
    // 0.057 degrees); such a chart is flattened by the conformal fallback, and must still come out whole.
    const bool abfRefuses = smallestAngle(c) < 0.001;
    ChartInputs in(c);
    FlattenRun run = flattenCapturing(in);
    ASSERT_TRUE(run.ok) << run.err;
    if (abfRefuses) {
        EXPECT_NE(run.out.find("angle too small"), std::string::npos);
    } else {
        EXPECT_EQ(run.out.find("abf skipped"), std::string::npos) << run.out.substr(0, 2000);
    }
    expectGoodLayout(in);
}

INSTANTIATE_TEST_SUITE_P(OpenMeshes, SharedMeshFlatten, testing::Values("nefertiti.off", "mannequin-devil.off"));

}  // namespace

namespace {

// A vertex with a non-finite position (a corrupt mesh) poisons every solve it enters. Whatever
// path flattens the chart, the chart is refused: it is never reported flattened with a NaN that
// would reach the UV map. The same chart with a finite position flattens on every path.
TEST(ChartFlatten, NonFinitePositionIsRefusedOnEveryPath) {
    struct Case {
        const char* name;
        int makeFast;
        double approximation;
    };
    const Case cases[] = {{"abf", 0, 0.0}, {"lscm", 1, 0.0}, {"progressive", 0, 0.25}};
    for (const double z : {0.0, std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " " << z);
            Chart chart = repair_fixtures::makeCap(6);
            chart.points[24].position.z = z;  // an interior vertex of the 7 x 7 grid
            ChartInputs in(chart);
            testing::internal::CaptureStdout();
            const bool ok = in.flatten(1, c.makeFast, c.approximation, 10.0, 1.0);
            testing::internal::GetCapturedStdout();
            if (std::isfinite(z)) {
                ASSERT_TRUE(ok);
                EXPECT_EQ(repair_fixtures::countMissingUvs(in.uv, in.chart.triangles), 0);
            } else {
                EXPECT_FALSE(ok);
            }
        }
    }
}

}  // namespace

namespace {

// Two fans on either side of a line, joined only through zero-area triangles on that line: the
// top fan's rim points t_i (x = i) and the bottom fan's b_i (x = i + 0.5) alternate along y = 0,
// zipped together by collinear triangles. Erasing those splits the chart in two.
Chart zippedFans(int n, double lift) {
    Chart c;
    std::vector<int> top, bottom;
    for (int i = 0; i <= n; ++i) top.push_back(repair_fixtures::addPoint(c, i, 0, 0));
    for (int i = 0; i <= n; ++i) bottom.push_back(repair_fixtures::addPoint(c, i + 0.5, 0, 0));
    const int a = repair_fixtures::addPoint(c, n / 2.0, 2, lift);
    const int b = repair_fixtures::addPoint(c, n / 2.0 + 0.5, -2, lift);
    for (int i = 0; i < n; ++i) {
        repair_fixtures::addTriangle(c, top[i], top[i + 1], a);
        repair_fixtures::addTriangle(c, bottom[i + 1], bottom[i], b);
        repair_fixtures::addTriangle(c, bottom[i], bottom[i + 1], top[i + 1]);  // zero area
        repair_fixtures::addTriangle(c, bottom[i], top[i + 1], top[i]);         // zero area
    }
    return c;
}

TEST(ChartFlatten, PiecesLeftByErasingZeroAreaTrianglesAreEachLaidOutAndStayJoined) {
    for (const double lift : {0.0, 0.7}) {
        for (const int makeFast : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "lift " << lift << " makeFast " << makeFast);
            const Chart c = zippedFans(6, lift);
            ChartInputs in(c);
            FlattenRun run = flattenCapturing(in, 1, makeFast);
            ASSERT_TRUE(run.ok);
            EXPECT_EQ(in.chart.triangles.size(), 12u);  // the 12 zero-area triangles are gone
            expectGoodLayout(in);
            // Every triangle of the original chart keeps its 3D proportions (the fans are not bent)
            // and the zero-area ones stay flat in UV: nothing collapses, flips or overlaps.
            double uvArea = 0.0, area3d = 0.0;
            for (const auto& t : c.triangles) {
                const double a3 = mathlib::triangleArea(nullptr, c.points[t.vertices[0]].position,
                                                        c.points[t.vertices[1]].position,
                                                        c.points[t.vertices[2]].position);
                uvArea += std::fabs(uvcore::computeTriangleUvArea(in.uv, t));
                area3d += a3;
            }
            for (const auto& t : c.triangles) {
                const double a3 = mathlib::triangleArea(nullptr, c.points[t.vertices[0]].position,
                                                        c.points[t.vertices[1]].position,
                                                        c.points[t.vertices[2]].position);
                const double share = uvcore::computeTriangleUvArea(in.uv, t) / uvArea;
                if (a3 == 0.0) {
                    EXPECT_LT(std::fabs(share), 1e-9);
                } else {
                    EXPECT_NEAR(share, a3 / area3d, 0.02 * a3 / area3d);
                }
            }
        }
    }
}

}  // namespace

namespace {

TEST(ChartPieces, PiecesShareNoVertexAndUntiedOnesAreSetBesideAtTheirTrueSize) {
    // Two unit squares (two triangles each) and a lone triangle touching the second square's corner.
    Chart c;
    for (const double x : {0.0, 5.0})
        for (const auto& p : {std::pair<double, double>{0, 0}, {1, 0}, {1, 1}, {0, 1}})
            repair_fixtures::addPoint(c, x + p.first, p.second, 0);
    const int lone = repair_fixtures::addPoint(c, 7, 0, 0);
    repair_fixtures::addTriangle(c, 0, 1, 2);
    repair_fixtures::addTriangle(c, 4, 5, 6);
    repair_fixtures::addTriangle(c, 0, 2, 3);
    repair_fixtures::addTriangle(c, 5, lone, 6);
    repair_fixtures::addTriangle(c, 4, 6, 7);
    const auto pieces = atlas::splitIntoPieces(c.triangles);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].size(), 2u);
    EXPECT_EQ(pieces[1].size(), 3u);  // the lone triangle shares vertices 5 and 6

    // Layouts at a tenth of the true size, nothing erased between them: the larger piece (the
    // square with the lone triangle) keeps its place, the other is set to its right; both are
    // brought to their 3D size.
    std::vector<uvcore::VertexUvMap> layouts(2);
    for (size_t p = 0; p < 2; ++p)
        for (const auto& t : pieces[p])
            for (int v : t.vertices)
                layouts[p][v] = mathlib::Vector2(c.points[v].position.x, c.points[v].position.y) * 0.1;
    uvcore::VertexUvMap uv;
    atlas::joinPieceLayouts(uv, layouts, pieces, {}, c.points);
    ASSERT_EQ(uv.size(), 9u);
    EXPECT_NEAR(uv[4].x, 5.0, 1e-12);
    EXPECT_NEAR(uv[lone].x, 7.0, 1e-12);
    double placedLeft = 1e300;
    for (int v : {0, 1, 2, 3}) placedLeft = std::min(placedLeft, uv[v].x);
    EXPECT_GT(placedLeft, 7.0);
    EXPECT_NEAR(mathlib::length(uv[1] - uv[0]), 1.0, 1e-12);
    EXPECT_NEAR(uv[3].y - uv[0].y, 1.0, 1e-12);
}

}  // namespace
