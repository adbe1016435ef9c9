// Chart orientation, the fit to kept UVs and the best-fit rotation.
#include <gtest/gtest.h>

#include <cmath>

#include "mathlib/matrix2.h"
#include "mathlib/vector3.h"
#include "placement_fixtures.h"
#include "uvcore/atlas/chart_orient.h"

namespace {

using mathlib::Matrix2;
using mathlib::Vector2;
using mathlib::Vector3;
using placement_test::boxOf;
using placement_test::UvBox;
using placement_test::signedUvArea;

// A flattened planar chart: a (n+1) x (n+1) grid of vertices at s e1 + t e2 (s, t from -n/2),
// triangles counter-clockwise in (s, t), so their own normal is e1 x e2; UVs the isometric (s, t)
// turned by `angle` and moved, which keeps every triangle positive in UV.
struct PlanarChart {
    uvcore::PointList points;
    uvcore::TriangleList triangles;
    uvcore::VertexUvMap uv;
};

PlanarChart makePlanarChart(const Vector3& e1, const Vector3& e2, double angle, int n = 2) {
    PlanarChart chart;
    Matrix2 turn;
    turn.setRotation(angle);
    auto index = [n](int i, int j) { return j * (n + 1) + i; };
    for (int j = 0; j <= n; ++j) {
        for (int i = 0; i <= n; ++i) {
            const double s = i - n / 2.0, t = j - n / 2.0;
            uvcore::PointRecord p;
            p.position = e1 * s + e2 * t + Vector3(3.0, 4.0, 5.0);
            chart.points.push_back(p);
            chart.uv[index(i, j)] = Vector2(s, t) * turn + Vector2(7.0, -2.0);
        }
    }
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            uvcore::TriangleRecord a, b;
            a.vertices[0] = index(i, j), a.vertices[1] = index(i + 1, j), a.vertices[2] = index(i + 1, j + 1);
            b.vertices[0] = index(i, j), b.vertices[1] = index(i + 1, j + 1), b.vertices[2] = index(i, j + 1);
            chart.triangles.push_back(a);
            chart.triangles.push_back(b);
        }
    }
    return chart;
}

TEST(OrientChart, WallsGetWorldUpAlongVAndFloorsWorldXAlongU) {
    const double r = 1.0 / std::sqrt(2.0);
    struct Case {
        const char* name;
        Vector3 e1, e2;          // the chart's plane; triangles face e1 x e2
        Vector3 alongU, alongV;  // world directions expected along +u and +v
    };
    const Case cases[] = {
        {"wall facing +z", {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}},
        {"wall facing -z", {0, 1, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}},
        {"slanted wall", {r, 0, -r}, {0, 1, 0}, {r, 0, -r}, {0, 1, 0}},
        {"floor facing up", {0, 0, 1}, {1, 0, 0}, {1, 0, 0}, {0, 0, -1}},
        {"floor facing down", {1, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        for (double angle : {0.0, 0.4, 2.5, -1.9}) {
            PlanarChart chart = makePlanarChart(c.e1, c.e2, angle);
            atlas::orientChart(chart.uv, chart.points, chart.triangles);
            const Vector3& origin = chart.points[0].position;
            for (const auto& entry : chart.uv) {
                const Vector3 d = chart.points[size_t(entry.first)].position - origin;
                const Vector2 expected(mathlib::dot(d, c.alongU), mathlib::dot(d, c.alongV));
                const Vector2 got = entry.second - chart.uv.at(0);
                EXPECT_NEAR(got.x, expected.x, 1e-9) << c.name << " angle " << angle;
                EXPECT_NEAR(got.y, expected.y, 1e-9) << c.name << " angle " << angle;
            }
            for (const auto& t : chart.triangles) EXPECT_GT(signedUvArea(chart.uv, t), 0.0) << c.name;
        }
    }
}

TEST(OrientChart, EvenSplitAtTheMiddleUsesTheUprightFrame) {
    // An L-shaped sheet folded along the z axis: a floor (facing up) for t < 0 and a wall (facing
    // -x) for t > 0. Its middle vertex lies on the fold with three floor and three wall triangles.
    // The wall frame (world up along v) keeps the unfolded (s, t) as it is; the floor frame would
    // turn it by a quarter.
    PlanarChart chart;
    auto index = [](int i, int j) { return (j + 1) * 3 + (i + 1); };
    for (int j = -1; j <= 1; ++j) {
        for (int i = -1; i <= 1; ++i) {
            uvcore::PointRecord p;
            p.position = j <= 0 ? Vector3(j, 0, i) : Vector3(0, j, i);
            chart.points.push_back(p);
            chart.uv[index(i, j)] = Vector2(i, j);
        }
    }
    for (int j = -1; j < 1; ++j) {
        for (int i = -1; i < 1; ++i) {
            uvcore::TriangleRecord a, b;
            a.vertices[0] = index(i, j), a.vertices[1] = index(i + 1, j), a.vertices[2] = index(i + 1, j + 1);
            b.vertices[0] = index(i, j), b.vertices[1] = index(i + 1, j + 1), b.vertices[2] = index(i, j + 1);
            chart.triangles.push_back(a);
            chart.triangles.push_back(b);
        }
    }
    const uvcore::VertexUvMap before = chart.uv;
    atlas::orientChart(chart.uv, chart.points, chart.triangles);
    for (const auto& entry : before) {
        EXPECT_NEAR(chart.uv.at(entry.first).x, entry.second.x, 1e-12);
        EXPECT_NEAR(chart.uv.at(entry.first).y, entry.second.y, 1e-12);
    }
}

TEST(OrientChart, MiddleWithoutTrianglesLeavesTheChartWhole) {
    // The vertex nearest the middle belongs to no triangle (a leftover of chart repair): there is
    // no frame to turn by, and the chart must not collapse.
    PlanarChart chart = makePlanarChart({1, 0, 0}, {0, 1, 0}, 0.7, 1);
    const UvBox box = boxOf(chart.uv);
    chart.uv[50] = Vector2((box.minU + box.maxU) / 2, (box.minV + box.maxV) / 2);
    chart.points.resize(51);
    const uvcore::VertexUvMap before = chart.uv;
    atlas::orientChart(chart.uv, chart.points, chart.triangles);
    EXPECT_EQ(chart.uv, before);
}

// ---- Fit to kept UVs

// A chart of a 3 x 3 grid turned and scaled, far from the kept UVs.
uvcore::VertexUvMap gridUvs() {
    return makePlanarChart({1, 0, 0}, {0, 1, 0}, 0.9).uv;
}

void expectOnKept(const uvcore::VertexUvMap& uv, const atlas::KeptUvList& kept, const char* name) {
    for (const auto& k : kept) {
        EXPECT_FLOAT_EQ(float(uv.at(k.first).x), float(k.second.x)) << name << " vertex " << k.first;
        EXPECT_FLOAT_EQ(float(uv.at(k.first).y), float(k.second.y)) << name << " vertex " << k.first;
    }
}

double largerSide(const uvcore::VertexUvMap& uv) {
    const UvBox box = boxOf(uv);
    return std::max(box.maxU - box.minU, box.maxV - box.minV);
}

TEST(FitChartToKeptUvs, OneKeptUvLandsExactlyAndTheChartGetsUnitSize) {
    uvcore::VertexUvMap uv = gridUvs();
    const atlas::KeptUvList kept{{4, Vector2(10.25, -3.5)}};
    atlas::fitChartToKeptUvs(uv, kept);
    expectOnKept(uv, kept, "one");
    EXPECT_NEAR(largerSide(uv), 1.0, 1e-12);
}

TEST(FitChartToKeptUvs, TwoKeptUvsLandExactlyWithAUniformScale) {
    const uvcore::VertexUvMap before = gridUvs();
    uvcore::VertexUvMap uv = before;
    const atlas::KeptUvList kept{{0, Vector2(1.0, 1.0)}, {8, Vector2(4.0, 5.0)}};  // distance 5
    atlas::fitChartToKeptUvs(uv, kept);
    expectOnKept(uv, kept, "two");
    const double ratio = 5.0 / mathlib::length(before.at(8) - before.at(0));
    // A similarity: every distance grows by the same ratio, and orientation is kept.
    EXPECT_NEAR(mathlib::length(uv.at(2) - uv.at(6)), ratio * mathlib::length(before.at(2) - before.at(6)), 1e-9);
    EXPECT_NEAR(mathlib::length(uv.at(1) - uv.at(3)), ratio * mathlib::length(before.at(1) - before.at(3)), 1e-9);
    EXPECT_GT(mathlib::cross(uv.at(2) - uv.at(0), uv.at(6) - uv.at(0)), 0.0);
}

TEST(FitChartToKeptUvs, KeptUvsWithinATenThousandthCountAsOnePoint) {
    uvcore::VertexUvMap uv = gridUvs();
    const Vector2 a(2.0, 2.0), b(2.00003, 2.00004);
    atlas::fitChartToKeptUvs(uv, {{0, a}, {8, b}});
    const Vector2 middle = (uv.at(0) + uv.at(8)) / 2.0;
    EXPECT_NEAR(middle.x, (a.x + b.x) / 2, 1e-12);
    EXPECT_NEAR(middle.y, (a.y + b.y) / 2, 1e-12);
    EXPECT_NEAR(largerSide(uv), 1.0, 1e-12);
}

TEST(FitChartToKeptUvs, ThreeKeptUvsLandExactlyWhetherCollinearOrNot) {
    const struct {
        const char* name;
        atlas::KeptUvList kept;
    } cases[] = {
        {"not collinear", {{0, {0, 0}}, {2, {3, 0.5}}, {7, {1, 4}}}},
        {"collinear", {{0, {0, 0}}, {4, {1, 1}}, {8, {2.2, 2.2}}}},
    };
    for (const auto& c : cases) {
        uvcore::VertexUvMap uv = gridUvs();
        atlas::fitChartToKeptUvs(uv, c.kept);
        expectOnKept(uv, c.kept, c.name);
        for (const auto& entry : uv) EXPECT_TRUE(std::isfinite(entry.second.x) && std::isfinite(entry.second.y));
    }
}

TEST(FitChartToKeptUvs, DegenerateChartStaysFinite) {
    // Every vertex at one UV: the kept vertices cannot be told apart, and no vertex has a distance
    // to weigh the kept offsets by.
    uvcore::VertexUvMap uv{{0, {1, 1}}, {1, {1, 1}}, {2, {1, 1}}};
    atlas::fitChartToKeptUvs(uv, {{0, {0, 0}}, {1, {2, 0}}});
    expectOnKept(uv, {{0, {0, 0}}, {1, {2, 0}}}, "degenerate");
    EXPECT_TRUE(std::isfinite(uv.at(2).x) && std::isfinite(uv.at(2).y));
}

TEST(FitChartToKeptUvs, NoKeptUvChangesNothing) {
    uvcore::VertexUvMap uv = gridUvs();
    const uvcore::VertexUvMap before = uv;
    atlas::fitChartToKeptUvs(uv, {});
    EXPECT_EQ(uv, before);
}

TEST(BestFitRotation, TurnsNewPointsOntoOldOnesOrMirrorsThem) {
    const std::vector<Vector2> oldPoints{{1, 0}, {0, 2}, {-1, -1}, {3, 1}};
    for (double angle : {0.3, -2.0, 3.0}) {
        Matrix2 turn;
        turn.setRotation(angle);
        std::vector<Vector2> rotated, mirrored;
        for (const Vector2& p : oldPoints) {
            rotated.push_back(p * turn);
            mirrored.push_back(Vector2(p.x, -p.y) * turn);
        }
        const Matrix2 back = atlas::bestFitRotation(rotated, oldPoints);
        EXPECT_GT(back.determinant(), 0.0);
        for (size_t i = 0; i < oldPoints.size(); ++i) {
            EXPECT_NEAR((rotated[i] * back).x, oldPoints[i].x, 1e-12);
            EXPECT_NEAR((rotated[i] * back).y, oldPoints[i].y, 1e-12);
        }
        const Matrix2 reflect = atlas::bestFitRotation(mirrored, oldPoints);
        EXPECT_LT(reflect.determinant(), 0.0);
        for (size_t i = 0; i < oldPoints.size(); ++i) {
            EXPECT_NEAR((mirrored[i] * reflect).x, oldPoints[i].x, 1e-12);
            EXPECT_NEAR((mirrored[i] * reflect).y, oldPoints[i].y, 1e-12);
        }
    }
}

}  // namespace
