// Relaxation: the line searches, and relaxChart's guarantees (energy never rises, no new flipped
// triangle, cancel, repeatability, scale, degenerate 3D triangles, fixed vertices).
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "mathlib/random.h"
#include "tests/uvcore/flatten/abf_fixtures.h"
#include "uvcore/flatten/relax.h"
#include "uvcore/flatten/relax_functions.h"
#include "uvcore/mesh/triangle_list.h"

namespace {

using abf_fixtures::Chart;
using mathlib::Vector2;

// f(t) given by a lambda; derivative by the lambda's second result.
template <class F>
class LambdaFunc : public uvcore::Func {
public:
    explicit LambdaFunc(F f) : f_(f) {}
    double valueAlongLine(double* derivative, double t) override {
        ++evaluations;
        const auto [v, d] = f_(t);
        if (derivative) *derivative = d;
        return v;
    }
    int evaluations = 0;

private:
    F f_;
};
template <class F>
LambdaFunc<F> makeFunc(F f) { return LambdaFunc<F>(f); }

TEST(RelaxLineSearch, FindsTheMinimumOfSmoothFunctions) {
    struct Case {
        const char* name;
        std::pair<double, double> (*f)(double);
        double minimum;
    };
    const Case cases[] = {
        {"quadratic", [](double t) { return std::make_pair((t - 1.3) * (t - 1.3), 2 * (t - 1.3)); }, 1.3},
        {"quartic", [](double t) { return std::make_pair(std::pow(t - 0.5, 4) + 0.1, 4 * std::pow(t - 0.5, 3)); }, 0.5},
        {"skewed", [](double t) { return std::make_pair(std::exp(t) - 3 * t, std::exp(t) - 3); }, std::log(3.0)},
        {"negative side", [](double t) { return std::make_pair((t + 2) * (t + 2), 2 * (t + 2)); }, -2.0},
    };
    for (const Case& c : cases) {
        auto f = makeFunc(c.f);
        const uvcore::Bracket b = uvcore::bracketMinimum(f, 0.0, 0.25);
        EXPECT_LE(std::min(b.a, b.c), c.minimum) << c.name;
        EXPECT_GE(std::max(b.a, b.c), c.minimum) << c.name;
        EXPECT_LE(b.fb, std::min(b.fa, b.fc)) << c.name;
        EXPECT_NEAR(uvcore::goldenSectionSearch(f, b, 1e-8), c.minimum, 2e-3) << c.name;
        EXPECT_NEAR(uvcore::brentWithDerivatives(f, b, 1e-8), c.minimum, 2e-3) << c.name;
    }
}

TEST(RelaxLineSearch, StopsAtAPlateauOfTheLargestDouble) {
    auto f = makeFunc([](double t) {
        return t < 0.6 ? std::make_pair((t - 0.5) * (t - 0.5), 2 * (t - 0.5)) : std::make_pair(DBL_MAX, 0.0);
    });
    const uvcore::Bracket b = uvcore::bracketMinimum(f, 0.0, 0.25);
    EXPECT_LT(f.evaluations, 100);
    const double t = uvcore::brentWithDerivatives(f, b, 1e-6);
    EXPECT_LT(t, 0.6);
    EXPECT_NEAR(t, 0.5, 0.05);
    // A zero-width bracket (a vertex on top of its neighbour) stays at 0.
    auto g = makeFunc([](double t) { return std::make_pair(t * t + 1, 2 * t); });
    const uvcore::Bracket z = uvcore::bracketMinimum(g, 0.0, 0.0);
    EXPECT_EQ(uvcore::brentWithDerivatives(g, z, 1e-3), 0.0);
    EXPECT_EQ(uvcore::goldenSectionSearch(g, z, 1e-3), 0.0);
}

TEST(RelaxLineSearch, SweepFunctionGivesExactlyTheSummedTriangleEnergies) {
    // A fan of six triangles around vertex 0 (corner 0, 1 and 2 in turn), one of them without 3D
    // area; values along lines that keep, squash and flip the triangles must equal the plain sum of
    // penalisedTriangleEnergy in list order to the last bit.
    const std::vector<mathlib::Vector3> p = {{0, 0, 0.1}, {1, 0, 0}, {0.5, 0.9, 0.2}, {-0.5, 0.9, 0},
                                             {-1, 0, 0.3}, {-0.5, -0.9, 0}, {0.5, -0.9, 0.1}, {2, 0, -0.1}};
    const int corners[6][3] = {{0, 1, 2}, {3, 0, 2}, {3, 4, 0}, {0, 4, 5}, {6, 0, 5}, {1, 7, 0}};
    std::vector<uvcore::RelaxTriangle> triangles;
    for (const auto& c : corners)
        triangles.push_back(uvcore::makeRelaxTriangle(c[0], c[1], c[2], p[c[0]], p[c[1]], p[c[2]]));
    ASSERT_FALSE(uvcore::hasReferenceShape(triangles[5]));  // 0, 1 and 7 lie on one line
    std::vector<Vector2> uv;
    for (const auto& q : p) uv.emplace_back(q.x * 1.1, q.y * 0.9);
    const int list[6] = {0, 1, 2, 3, 4, 5};
    const double penalty = 600.0;
    std::vector<uvcore::MovingTriangle> ring;
    for (const Vector2 direction : {Vector2(1, 0), Vector2(-0.6, 0.8), Vector2(0.28, -0.96)}) {
        uvcore::Func2 f(ring, uv, triangles, 0, list, 6, penalty, uv[0], direction);
        for (const double t : {0.0, 0.013, 0.3, 0.77, 1.5, -2.0}) {
            const Vector2 x = uv[0] + direction * t;
            double expected = 0.0;
            for (const auto& tri : triangles) {
                const Vector2 a = tri.vertices[0] == 0 ? x : uv[tri.vertices[0]];
                const Vector2 b = tri.vertices[1] == 0 ? x : uv[tri.vertices[1]];
                const Vector2 c = tri.vertices[2] == 0 ? x : uv[tri.vertices[2]];
                expected += uvcore::penalisedTriangleEnergy(tri, a, b, c, penalty);
            }
            EXPECT_EQ(f.valueAlongLine(nullptr, t), expected) << direction.x << " " << t;
        }
    }
}

// The relaxation's own energy of a layout (phase-1 form), after bringing its UV area to the 3D
// area as the relaxation does first.
double chartEnergy(const Chart& chart, const uvcore::VertexUvMap& uv) {
    double a3 = 0.0, auv = 0.0;
    std::vector<uvcore::RelaxTriangle> tris;
    for (const auto& t : chart.triangles) {
        const auto& v = t.vertices;
        tris.push_back(uvcore::makeRelaxTriangle(v[0], v[1], v[2], chart.points[v[0]].position,
                                                 chart.points[v[1]].position, chart.points[v[2]].position));
        a3 += tris.back().area;
        auv += 0.5 * uvcore::doubleSignedArea(uv.at(v[0]), uv.at(v[1]), uv.at(v[2]));
    }
    const double f = std::sqrt(a3 / std::fabs(auv));
    double e = 0.0;
    for (const auto& t : tris)
        e += uvcore::penalisedTriangleEnergy(t, uv.at(t.vertices[0]) * f, uv.at(t.vertices[1]) * f,
                                             uv.at(t.vertices[2]) * f, 100.0 * tris.size());
    return e / a3;
}

double uvArea(const Chart& chart, const uvcore::VertexUvMap& uv) {
    double a = 0.0;
    for (const auto& t : chart.triangles)
        a += 0.5 * uvcore::doubleSignedArea(uv.at(t.vertices[0]), uv.at(t.vertices[1]), uv.at(t.vertices[2]));
    return a;
}

double area3d(const Chart& chart) { return uvcore::computeTriangleListArea(chart.points, chart.triangles); }

// A cap (hemisphere) with its orthographic projection as the starting layout: valid but far
// from conformal near the rim.
struct CapCase {
    Chart chart;
    uvcore::VertexUvMap uv;
};

CapCase makeCap(double scale) {
    CapCase c{abf_fixtures::makeHemisphere(6, 11), {}};
    for (auto& p : c.chart.points) p.position = p.position * scale;
    for (size_t v = 0; v < c.chart.points.size(); ++v)
        c.uv[static_cast<int>(v)] = Vector2(c.chart.points[v].position.x, c.chart.points[v].position.y);
    return c;
}

// A monitor that answers "stop" at its `stopAt`-th step (0: never).
struct CountingMonitor {
    int calls = 0;
    int stopAt = 0;
    ProgressMonitor record{};
    CountingMonitor() {
        record.data = this;
        record.step = [](void* data, uint32_t) -> int32_t {
            auto* self = static_cast<CountingMonitor*>(data);
            ++self->calls;
            return self->stopAt != 0 && self->calls >= self->stopAt ? 1 : 0;
        };
    }
};

bool allFinite(const uvcore::VertexUvMap& uv) {
    for (const auto& [v, p] : uv)
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    return true;
}

TEST(RelaxChart, LowersTheEnergyWithoutNewFlips) {
    CapCase c = makeCap(1.0);
    const double before = chartEnergy(c.chart, c.uv);
    ASSERT_EQ(abf_fixtures::flippedCount(c.uv, c.chart.triangles), 0);
    CountingMonitor monitor;
    uvcore::ProgressContext progress;
    progress.monitor = &monitor.record;
    mathlib::setRandomState(99);
    EXPECT_TRUE(uvcore::relaxChart(&progress, c.uv, c.chart.points, c.chart.triangles, 40, {}));
    const double after = chartEnergy(c.chart, c.uv);
    EXPECT_LE(after, before);
    EXPECT_LT(after, 0.99 * before);  // it does relax
    EXPECT_EQ(abf_fixtures::flippedCount(c.uv, c.chart.triangles), 0);
    // Scaled to the 3D area at the start; the moves then change it only a little.
    EXPECT_NEAR(uvArea(c.chart, c.uv), area3d(c.chart), 0.1 * area3d(c.chart));
    EXPECT_EQ(progress.done, monitor.calls);
    EXPECT_GE(progress.done, 1);
    EXPECT_LE(progress.done, 41);
}

TEST(RelaxChart, CancelAtStepKReturnsFalseWithFiniteUvs) {
    for (int k : {1, 3}) {
        CapCase c = makeCap(1.0);
        CountingMonitor monitor;
        monitor.stopAt = k;
        uvcore::ProgressContext progress;
        progress.monitor = &monitor.record;
        EXPECT_FALSE(uvcore::relaxChart(&progress, c.uv, c.chart.points, c.chart.triangles, 40, {}));
        EXPECT_EQ(monitor.calls, k);
        EXPECT_TRUE(allFinite(c.uv));
        EXPECT_EQ(abf_fixtures::flippedCount(c.uv, c.chart.triangles), 0);
    }
}

TEST(RelaxChart, SameSeedGivesTheSameUvs) {
    // A tangled start so that the random sweeps run too.
    auto run = [] {
        Chart chart = abf_fixtures::makeGridChart(8, 8, {}, [](double, double) { return 0.0; });
        uvcore::VertexUvMap uv;
        for (size_t v = 0; v < chart.points.size(); ++v) uv[int(v)] = chart.planar[v];
        uv[27] = uv[27] + Vector2(1.3, 0.4);  // folds the triangles around vertex 27
        mathlib::setRandomState(4242);
        uvcore::relaxChart(nullptr, uv, chart.points, chart.triangles, 30, {});
        return uv;
    };
    const uvcore::VertexUvMap a = run(), b = run();
    ASSERT_EQ(a.size(), b.size());
    for (const auto& [v, p] : a) {
        EXPECT_EQ(p.x, b.at(v).x);
        EXPECT_EQ(p.y, b.at(v).y);
    }
}

TEST(RelaxChart, UntanglesAFoldedGrid) {
    Chart chart = abf_fixtures::makeGridChart(8, 8, {}, [](double, double) { return 0.0; });
    uvcore::VertexUvMap uv;
    for (size_t v = 0; v < chart.points.size(); ++v) uv[int(v)] = chart.planar[v];
    uv[27] = uv[27] + Vector2(1.3, 0.4);
    ASSERT_GT(abf_fixtures::flippedCount(uv, chart.triangles), 0);
    mathlib::setRandomState(7);
    EXPECT_TRUE(uvcore::relaxChart(nullptr, uv, chart.points, chart.triangles, 100, {}));
    EXPECT_EQ(abf_fixtures::flippedCount(uv, chart.triangles), 0);
}

// The tolerances of the line searches and the gradient test depend on model units, so the two
// runs differ a little; the result stays valid at both scales and within a few percent.
TEST(RelaxChart, ModelScaleOneAndHundred) {
    double energies[2];
    std::vector<Vector2> normalised[2];
    const double scales[2] = {1.0, 100.0};
    for (int i = 0; i < 2; ++i) {
        CapCase c = makeCap(scales[i]);
        const double before = chartEnergy(c.chart, c.uv);
        mathlib::setRandomState(5);
        EXPECT_TRUE(uvcore::relaxChart(nullptr, c.uv, c.chart.points, c.chart.triangles, 40, {}));
        energies[i] = chartEnergy(c.chart, c.uv);
        EXPECT_LE(energies[i], before);
        EXPECT_EQ(abf_fixtures::flippedCount(c.uv, c.chart.triangles), 0);
        for (const auto& [v, p] : c.uv) normalised[i].push_back(p / scales[i]);
    }
    // Energies within 0.01%; no UV moves by more than 3% of the layout's radius.
    EXPECT_NEAR(energies[1], energies[0], 1e-4 * energies[0]);
    Vector2 centre(0.0, 0.0);
    for (const Vector2& p : normalised[0]) centre += p / double(normalised[0].size());
    double radius = 0.0, largest = 0.0;
    for (size_t k = 0; k < normalised[0].size(); ++k) {
        radius = std::max(radius, mathlib::length(normalised[0][k] - centre));
        largest = std::max(largest, mathlib::length(normalised[0][k] - normalised[1][k]));
    }
    EXPECT_LT(largest, 0.03 * radius);
}

TEST(RelaxChart, ZeroAreaTrianglesStayFinite) {
    // Two interior grid vertices share one 3D position: the triangles between them have no area.
    Chart chart = abf_fixtures::makeGridChart(6, 6, {}, abf_fixtures::wavyHeight);
    chart.points[15].position = chart.points[14].position;
    uvcore::VertexUvMap uv;
    for (size_t v = 0; v < chart.points.size(); ++v) uv[int(v)] = chart.planar[v];
    mathlib::setRandomState(3);
    uvcore::relaxChart(nullptr, uv, chart.points, chart.triangles, 40, {});
    EXPECT_TRUE(allFinite(uv));
    EXPECT_EQ(abf_fixtures::flippedCount(uv, chart.triangles), 0);
}

TEST(RelaxChart, LimitZeroOnlyRescalesAndKeepsTheMirror) {
    CapCase c = makeCap(1.0);
    for (auto& [v, p] : c.uv) p = Vector2(p.x * 3.0, -p.y * 3.0);  // clockwise, too large
    const uvcore::VertexUvMap start = c.uv;
    EXPECT_TRUE(uvcore::relaxChart(nullptr, c.uv, c.chart.points, c.chart.triangles, 0, {}));
    EXPECT_NEAR(uvArea(c.chart, c.uv), -area3d(c.chart), 1e-9 * area3d(c.chart));
    const double f = c.uv.at(5).x / start.at(5).x;
    for (const auto& [v, p] : start) {
        EXPECT_NEAR(c.uv.at(v).x, p.x * f, 1e-12);
        EXPECT_NEAR(c.uv.at(v).y, p.y * f, 1e-12);
    }
}

TEST(RelaxChart, FixedVerticesReturnToTheirUvs) {
    for (const std::set<int>& fixed : {std::set<int>{3}, std::set<int>{3, 40}}) {
        CapCase c = makeCap(1.0);
        const uvcore::VertexUvMap start = c.uv;
        mathlib::setRandomState(1);
        EXPECT_TRUE(uvcore::relaxChart(nullptr, c.uv, c.chart.points, c.chart.triangles, 10, fixed));
        for (int v : fixed) {
            EXPECT_NEAR(c.uv.at(v).x, start.at(v).x, 1e-12);
            EXPECT_NEAR(c.uv.at(v).y, start.at(v).y, 1e-12);
        }
        EXPECT_TRUE(allFinite(c.uv));
    }
}

// Six triangles cut from a flattened chart of a real mesh (a cow's body), whose UV scale varies
// by orders of magnitude: one triangle spans a thousand times the UV extent of the five around a
// sliver. The sweeps' coarse steps carry the sliver through to the flipped side; relaxChart must
// still never return more flipped triangles than it got.
struct SoupVertex {
    int index;
    double x, y, z, u, v;
};
const SoupVertex kScaleSoupVertices[] = {
    {677, 0.112772, -0.193756, -0.0795291, 0.75475538855022595, 0.061727964082561954},
    {748, 0.140929, -0.278071, -0.107954, 0.75278025828057038, 0.061220935723483992},
    {750, 0.150056, -0.293873, -0.114446, 0.75277456534296339, 0.061225713818035085},
    {751, 0.14154, -0.297998, -0.118262, 0.75277185745574315, 0.061224197723875579},
    {756, 0.144113, -0.277635, -0.0999122, 0.75278368272449869, 0.061227351238947209},
    {779, 0.136137, -0.30116, -0.0896634, 0.7527685205568897, 0.061233153920323455},
    {780, 0.140562, -0.297484, -0.0701737, 0.75277058478798631, 0.061241209259673947},
    {789, 0.154224, -0.289505, -0.108818, 0.752776089675114, 0.061227772397023525},
    {790, 0.148498, -0.278982, -0.0917503, 0.75278291126238583, 0.061234302139074326},
    {791, 0.159338, -0.294038, -0.0976088, 0.75277588905300685, 0.061232254137733741},
    {799, 0.114566, -0.219285, -0.0739663, 0.75302882459711262, 0.061585486087644879},
    {855, 0.112136, -0.191937, -0.0701446, 0.75395290498222101, 0.062672202622373815},
};
const int kScaleSoupTriangles[][3] = {{799, 677, 855}, {791, 780, 779}, {789, 790, 791},
                                      {789, 748, 756}, {751, 748, 750}, {789, 751, 750}};

TEST(RelaxChart, NeverReturnsMoreFlippedTrianglesThanItGot) {
    std::vector<uvcore::PointRecord> points(900);
    uvcore::VertexUvMap start;
    for (const SoupVertex& s : kScaleSoupVertices) {
        points[s.index].position = mathlib::Vector3(s.x, s.y, s.z);
        start[s.index] = Vector2(s.u, s.v);
    }
    uvcore::TriangleList triangles;
    for (const auto& t : kScaleSoupTriangles) {
        uvcore::TriangleRecord record;
        for (int c = 0; c < 3; ++c) record.vertices[c] = t[c];
        triangles.push_back(record);
    }
    ASSERT_EQ(abf_fixtures::flippedCount(start, triangles), 0);

    // The optimizer alone folds the sliver for some seeds (else this fixture tests nothing) ...
    std::vector<int> keys;
    std::vector<Vector2> uvs;
    std::vector<mathlib::Vector3> positions;
    for (const auto& [v, p] : start) {
        keys.push_back(v);
        positions.push_back(points[v].position);
    }
    std::vector<int> indices;
    for (const auto& t : kScaleSoupTriangles)
        for (int c = 0; c < 3; ++c)
            indices.push_back(int(std::lower_bound(keys.begin(), keys.end(), t[c]) - keys.begin()));
    int folded = 0;
    for (int seed = 1; seed <= 8; ++seed) {
        uvs.clear();
        for (const auto& [v, p] : start) uvs.push_back(p);
        mathlib::setRandomState(seed);
        uvcore::relaxUvLayout(nullptr, uvs, positions, indices, 6, 40, 1, {});
        for (int t = 0; t < 6; ++t)
            if (mathlib::cross(uvs[indices[3 * t + 1]] - uvs[indices[3 * t]], uvs[indices[3 * t + 2]] - uvs[indices[3 * t]]) <= 0.0)
                ++folded;
    }
    EXPECT_GT(folded, 0) << "the fixture no longer folds a triangle";

    // ... but relaxChart never hands a folded layout back.
    for (int seed = 1; seed <= 8; ++seed) {
        uvcore::VertexUvMap uv = start;
        mathlib::setRandomState(seed);
        EXPECT_TRUE(uvcore::relaxChart(nullptr, uv, points, triangles, 40, {}));
        EXPECT_EQ(abf_fixtures::flippedCount(uv, triangles), 0) << "seed " << seed;
        EXPECT_TRUE(allFinite(uv)) << "seed " << seed;
    }
}

}  // namespace
