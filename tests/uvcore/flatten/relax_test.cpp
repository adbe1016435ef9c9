// Relaxation: the line searches, and relaxChart's guarantees (energy never rises, no new flipped
// triangle, no hole turned inside out, cancel, repeatability, scale, degenerate 3D triangles, fixed
// vertices).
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

// The compile-time forms of the ring energy, by exponent - 1.
using FixedRingEnergy = double (*)(const std::vector<uvcore::RingTerm>&, const Vector2&, Vector2*);
const FixedRingEnergy fixed[8] = {uvcore::ringEnergyAndGradientOf<1>, uvcore::ringEnergyAndGradientOf<2>,
                                  uvcore::ringEnergyAndGradientOf<3>, uvcore::ringEnergyAndGradientOf<4>,
                                  uvcore::ringEnergyAndGradientOf<5>, uvcore::ringEnergyAndGradientOf<6>,
                                  uvcore::ringEnergyAndGradientOf<7>, uvcore::ringEnergyAndGradientOf<8>};

TEST(RelaxLineSearch, RingEnergyOfEveryExponentIsExactAndItsGradientTooAsAFixedForm) {
    // A ring of five triangles around x (one without 3D area: it only must not flip). For every
    // exponent the compile-time form gives the run-time form's energy and gradient to the last
    // bit, and the gradient matches central differences of the energy.
    const Vector2 around[5] = {{1.0, 0.1}, {0.4, 0.9}, {-0.7, 0.6}, {-0.8, -0.5}, {0.3, -1.0}};
    const double cotangents[5][3] = {{0.6, 0.5, 0.4}, {0.2, 1.1, 0.7}, {0.9, 0.3, 0.5}, {0.4, 0.4, 0.8}, {0, 0, 0}};
    std::vector<uvcore::RingTerm> ring;
    for (int k = 0; k < 5; ++k) {
        uvcore::RingTerm term;
        term.next = around[k];
        term.prev = around[(k + 1) % 5];
        term.edge = term.prev - term.next;
        term.barrierOnly = k == 4;
        term.doubleArea = term.barrierOnly ? 0.0 : 0.3 + 0.2 * k;
        term.inverseDoubleArea = 1.0 / term.doubleArea;
        term.cotNext = cotangents[k][0];
        term.cotPrev = cotangents[k][1];
        term.fixedPart = cotangents[k][2] * mathlib::lengthSquared(term.edge);
        ring.push_back(term);
    }
    for (int exponent = 1; exponent <= 8; ++exponent) {
        for (const Vector2 x : {Vector2(0.0, 0.0), Vector2(0.12, -0.07), Vector2(-0.2, 0.15)}) {
            SCOPED_TRACE(testing::Message() << "exponent " << exponent << " at " << x.x << ", " << x.y);
            Vector2 gradient, expectedGradient;
            const double energy = fixed[exponent - 1](ring, x, &gradient);
            const double expected = uvcore::ringEnergyAndGradient(ring, exponent, x, &expectedGradient);
            EXPECT_EQ(energy, expected);
            EXPECT_EQ(gradient.x, expectedGradient.x);
            EXPECT_EQ(gradient.y, expectedGradient.y);
            EXPECT_EQ(fixed[exponent - 1](ring, x, nullptr), expected);
            const double h = 1e-6;
            for (const Vector2 axis : {Vector2(1, 0), Vector2(0, 1)}) {
                const double difference = (fixed[exponent - 1](ring, x + axis * h, nullptr) -
                                           fixed[exponent - 1](ring, x - axis * h, nullptr)) / (2.0 * h);
                EXPECT_NEAR(mathlib::dot(gradient, axis), difference, 1e-5 * std::max(1.0, std::fabs(difference)));
            }
        }
    }
    // A flipped ring triangle forbids the position whatever the exponent.
    Vector2 gradient(1.0, 1.0);
    EXPECT_EQ(uvcore::ringEnergyAndGradientOf<3>(ring, Vector2(2.0, 0.0), &gradient), DBL_MAX);
    EXPECT_EQ(gradient.x, 0.0);
    EXPECT_EQ(gradient.y, 0.0);
}

// The first `size` triangles of a fan of nine points around the origin (40 degrees apart, radii
// and reference data varying by triangle); the triangles whose bit is set in `barriers` have no 3D
// area, as the ring builder gives them.
std::vector<uvcore::RingTerm> fanRing(int size, unsigned barriers) {
    std::vector<uvcore::RingTerm> ring;
    auto point = [](int k) {
        const double angle = k * 2.0 * M_PI / 9.0, radius = 1.0 + 0.1 * ((k * 7) % 5);
        return Vector2(radius * std::cos(angle), radius * std::sin(angle));
    };
    for (int k = 0; k < size; ++k) {
        uvcore::RingTerm term;
        term.next = point(k);
        term.prev = point(k + 1);
        term.edge = term.prev - term.next;
        term.barrierOnly = (barriers >> k) & 1u;
        term.doubleArea = term.barrierOnly ? 0.0 : 0.25 + 0.15 * k;
        term.inverseDoubleArea = 1.0 / term.doubleArea;
        term.cotNext = term.barrierOnly ? 0.0 : 0.2 + 0.1 * k;
        term.cotPrev = term.barrierOnly ? 0.0 : 0.9 - 0.07 * k;
        term.fixedPart = term.barrierOnly ? 0.0 : (0.3 + 0.05 * k) * mathlib::lengthSquared(term.edge);
        ring.push_back(term);
    }
    return ring;
}

TEST(RelaxLineSearch, RingEnergyTakenTwoTrianglesAtATimeIsExactOnRingsOfEverySize) {
    // The fixed forms take the ring's triangles in pairs: odd sizes, triangles without 3D area in
    // either place of a pair, and a flipped triangle in either place must give the run-time form's
    // energy and gradient to the last bit.
    for (int size = 1; size <= 8; ++size) {
        const unsigned last = 1u << (size - 1);
        for (const unsigned barriers : {0u, 1u, 2u, last, 0x55u & (2 * last - 1), 0xAAu & (2 * last - 1)}) {
            const std::vector<uvcore::RingTerm> ring = fanRing(size, barriers);
            for (int exponent : {1, 2, 5, 8}) {
                for (const Vector2 x : {Vector2(0.0, 0.0), Vector2(0.05, -0.03), Vector2(-0.04, 0.06)}) {
                    SCOPED_TRACE(testing::Message() << size << " triangles, barriers " << barriers << ", exponent "
                                                    << exponent << " at " << x.x << ", " << x.y);
                    Vector2 gradient, expectedGradient;
                    const double expected = uvcore::ringEnergyAndGradient(ring, exponent, x, &expectedGradient);
                    EXPECT_EQ(fixed[exponent - 1](ring, x, &gradient), expected);
                    EXPECT_EQ(gradient.x, expectedGradient.x);
                    EXPECT_EQ(gradient.y, expectedGradient.y);
                    EXPECT_EQ(fixed[exponent - 1](ring, x, nullptr), expected);
                }
            }
        }
        for (int flipped = 0; flipped < size; ++flipped) {
            SCOPED_TRACE(testing::Message() << size << " triangles, triangle " << flipped << " flipped");
            std::vector<uvcore::RingTerm> ring = fanRing(size, 0u);
            std::swap(ring[flipped].next, ring[flipped].prev);
            ring[flipped].edge = ring[flipped].prev - ring[flipped].next;
            Vector2 gradient(1.0, 1.0);
            EXPECT_EQ(uvcore::ringEnergyAndGradientOf<2>(ring, Vector2(0.0, 0.0), &gradient), DBL_MAX);
            EXPECT_EQ(gradient.x, 0.0);
            EXPECT_EQ(gradient.y, 0.0);
            EXPECT_EQ(uvcore::ringEnergyAndGradient(ring, 2, Vector2(0.0, 0.0), nullptr), DBL_MAX);
        }
    }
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

// A small chart given as vertex records and triangles: its points (indexed by vertex), its
// incoming UVs and its triangles.
struct Soup {
    std::vector<uvcore::PointRecord> points;
    uvcore::VertexUvMap start;
    uvcore::TriangleList triangles;
};

template <size_t V, size_t T>
Soup makeSoup(const SoupVertex (&vertices)[V], const int (&triangles)[T][3]) {
    Soup soup;
    int largest = 0;
    for (const SoupVertex& s : vertices) largest = std::max(largest, s.index);
    soup.points.resize(largest + 1);
    for (const SoupVertex& s : vertices) {
        soup.points[s.index].position = mathlib::Vector3(s.x, s.y, s.z);
        soup.start[s.index] = Vector2(s.u, s.v);
    }
    for (const auto& t : triangles) {
        uvcore::TriangleRecord record;
        for (int c = 0; c < 3; ++c) record.vertices[c] = t[c];
        soup.triangles.push_back(record);
    }
    return soup;
}

// The optimizer alone (without relaxChart's checks) on the soup's incoming UVs, drawing from `seed`.
uvcore::VertexUvMap optimizeAlone(const Soup& soup, int seed, int iterationLimit) {
    std::vector<int> keys;
    std::vector<Vector2> uvs;
    std::vector<mathlib::Vector3> positions;
    for (const auto& [v, p] : soup.start) {
        keys.push_back(v);
        uvs.push_back(p);
        positions.push_back(soup.points[v].position);
    }
    std::vector<int> indices;
    for (const uvcore::TriangleRecord& t : soup.triangles)
        for (int c = 0; c < 3; ++c)
            indices.push_back(int(std::lower_bound(keys.begin(), keys.end(), t.vertices[c]) - keys.begin()));
    mathlib::setRandomState(seed);
    uvcore::relaxUvLayout(nullptr, uvs, positions, indices, int(soup.triangles.size()), iterationLimit, 1, {});
    uvcore::VertexUvMap result;
    size_t i = 0;
    for (const auto& entry : soup.start) result[entry.first] = uvs[i++];
    return result;
}

TEST(RelaxChart, NeverReturnsMoreFlippedTrianglesThanItGot) {
    const Soup soup = makeSoup(kScaleSoupVertices, kScaleSoupTriangles);
    ASSERT_EQ(abf_fixtures::flippedCount(soup.start, soup.triangles), 0);

    // The optimizer alone folds the sliver for some seeds (else this fixture tests nothing) ...
    int folded = 0;
    for (int seed = 1; seed <= 8; ++seed)
        folded += abf_fixtures::flippedCount(optimizeAlone(soup, seed, 40), soup.triangles);
    EXPECT_GT(folded, 0) << "the fixture no longer folds a triangle";

    // ... but relaxChart never hands a folded layout back.
    for (int seed = 1; seed <= 8; ++seed) {
        uvcore::VertexUvMap uv = soup.start;
        mathlib::setRandomState(seed);
        EXPECT_TRUE(uvcore::relaxChart(nullptr, uv, soup.points, soup.triangles, 40, {}));
        EXPECT_EQ(abf_fixtures::flippedCount(uv, soup.triangles), 0) << "seed " << seed;
        EXPECT_TRUE(allFinite(uv)) << "seed " << seed;
    }
}

// The ring of triangles around a small hole of a real mesh (an elephant's), cut from its flattened
// chart; two of the hole's four corners share one 3D point. The sweeps carry the hole's corners
// past each other and the hole comes out turned inside out: its corners run counter-clockwise, the
// ring wraps over itself, yet no triangle turns over and no border edge crosses another.
const SoupVertex kHoleRingVertices[] = {
    {861, 0.281317, -0.319577, -0.26697, 0.044463975, 0.082888743},
    {866, 0.25789, -0.299076, -0.25318, 0.011787719, 0.049316386},
    {868, 0.262726, -0.334272, -0.234674, 0.011475699, 0.087458041},
    {1027, 0.307178, -0.325937, -0.251416, 0.043053081, 0.11476702},
    {1028, 0.274745, -0.303144, -0.21295, -0.034080791, 0.092102395},
    {1029, 0.263287, -0.308346, -0.232527, -0.0085077919, 0.070422134},
    {1030, 0.255382, -0.319889, -0.248754, 0.014556541, 0.072362},
    {1048, 0.260616, -0.313748, -0.268771, 0.032976256, 0.063993439},
    {1049, 0.275922, -0.322371, -0.224156, -0.0040175602, 0.094986402},
    {1050, 0.284975, -0.33259, -0.244221, 0.025638647, 0.099079175},
    {1051, 0.303023, -0.336946, -0.233483, 0.022303651, 0.11760325},
    {1052, 0.289605, -0.333838, -0.221905, 0.0062054724, 0.10946404},
    {1115, 0.26893, -0.330546, -0.250405, 0.023049131, 0.08517237},
    {1116, 0.261495, -0.324416, -0.260179, 0.025888684, 0.074464008},
    {1576, 0.30376, -0.329009, -0.220778, 0.0054526801, 0.12366617},
    {2118, 0.26661, -0.307414, -0.281977, 0.048348029, 0.057696029},
    {2234, 0.290344, -0.337843, -0.233955, 0.018405358, 0.10697178},
    {2235, 0.276226, -0.337233, -0.22831, 0.0101665, 0.097616743},
    {2236, 0.296573, -0.339782, -0.226215, 0.013937412, 0.11400994},
    {2450, 0.258354, -0.329753, -0.2515, 0.019186111, 0.078923101},
    {2451, 0.256649, -0.327468, -0.240856, 0.012072933, 0.080863599},
    {2452, 0.265642, -0.321399, -0.233195, 0.0039759266, 0.083879486},
    {2453, 0.269005, -0.32965, -0.227653, 0.0054885125, 0.090732949},
    {2455, 0.289139, -0.339472, -0.226774, 0.012331582, 0.10795705},
    {2456, 0.282728, -0.335989, -0.224475, 0.0079063218, 0.10337529},
    {2457, 0.283065, -0.327384, -0.221193, -0.00063513974, 0.10366553},
    {2458, 0.28398, -0.316486, -0.219293, -0.012875218, 0.10458312},
    {2460, 0.2738, -0.310998, -0.221733, -0.017224713, 0.088978325},
    {2461, 0.2646, -0.301502, -0.221281, -0.027221967, 0.072284908},
    {2462, 0.282981, -0.339471, -0.231684, 0.014253496, 0.10212004},
    {2463, 0.275544, -0.336339, -0.239462, 0.017848316, 0.09439092},
    {2464, 0.259131, -0.2954, -0.232139, -0.017524032, 0.053246096},
    {2712, 0.255027, -0.310713, -0.257667, 0.020180602, 0.061392311},
    {2713, 0.257498, -0.300887, -0.266482, 0.028432113, 0.050354659},
    {2756, 0.265642, -0.321399, -0.233195, 0.00076524432, 0.081697185},
};
const int kHoleRingTriangles[][3] = {
    {1576, 1052, 2236}, {1051, 2236, 2234}, {2234, 1050, 1051}, {2461, 1029, 2460}, {2460, 1029, 2756},
    {2756, 1049, 2460}, {2460, 2458, 1028}, {2756, 1029, 1030}, {2756, 1030, 2451}, {861, 1115, 1116},
    {861, 1048, 2118}, {1048, 1116, 2712}, {866, 2713, 2712}, {2464, 866, 1029}, {2464, 1029, 2461},
    {1050, 1115, 861}, {1050, 861, 1027}, {2462, 2463, 1050}, {2235, 2453, 868}, {868, 2453, 2452},
    {868, 1115, 2463}, {2451, 2450, 868}, {2452, 2451, 868}, {2450, 2451, 1030}, {2455, 2456, 2462},
    {1049, 2235, 2457}, {2235, 1049, 2453}, {2453, 1049, 2756}, {1052, 2457, 2456}};
const int kHoleCorners[] = {2451, 2756, 2453, 2452};  // in the order the ring's border runs them

// Twice the signed UV area of the hole: negative while the hole is a hole.
double holeTurn(const uvcore::VertexUvMap& uv) {
    double sum = 0.0;
    for (int k = 0; k < 4; ++k)
        sum += mathlib::cross(uv.at(kHoleCorners[k]), uv.at(kHoleCorners[(k + 1) % 4]));
    return sum;
}

TEST(RelaxChart, NeverTurnsAHoleInsideOut) {
    const Soup soup = makeSoup(kHoleRingVertices, kHoleRingTriangles);
    ASSERT_EQ(abf_fixtures::flippedCount(soup.start, soup.triangles), 0);
    ASSERT_LT(holeTurn(soup.start), 0.0);

    // The optimizer alone turns the hole inside out without a flipped triangle or a crossing
    // border for some seeds (else this fixture tests nothing) ...
    int insideOut = 0;
    for (int seed = 1; seed <= 8; ++seed) {
        const uvcore::VertexUvMap uv = optimizeAlone(soup, seed, 40);
        if (holeTurn(uv) > 0.0 && abf_fixtures::flippedCount(uv, soup.triangles) == 0 &&
            !uvcore::layoutBorderCrossesItself(uv, soup.triangles))
            ++insideOut;
    }
    EXPECT_GT(insideOut, 0) << "the fixture no longer turns its hole inside out";

    // ... but relaxChart never hands such a layout back.
    for (int seed = 1; seed <= 8; ++seed) {
        uvcore::VertexUvMap uv = soup.start;
        mathlib::setRandomState(seed);
        EXPECT_TRUE(uvcore::relaxChart(nullptr, uv, soup.points, soup.triangles, 40, {}));
        EXPECT_LT(holeTurn(uv), 0.0) << "seed " << seed;
        EXPECT_EQ(abf_fixtures::flippedCount(uv, soup.triangles), 0) << "seed " << seed;
        EXPECT_FALSE(uvcore::layoutBorderCrossesItself(uv, soup.triangles)) << "seed " << seed;
    }
}

}  // namespace
