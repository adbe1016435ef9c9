// Flat patches of the envelope's input: a triangle over a patch passes without the grid only where
// the grid passes it, across the edges between the patch's triangles but never across its border
// (an outer rim, a hole's reflex corners, a neighbour in another plane).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "envelope_fixtures.h"
#include "simplify/envelope_blocks.h"
#include "simplify/envelope_builder.h"

namespace {

using envelope_test::TestMesh;
using mathlib::Vector3;
using simplify::EnvelopeFill;
using simplify::EnvelopeGrids;

// A plate of 8 x 8 squares of side 1/8, two triangles each, less a hole of 2 x 2 squares, whose
// last column rises to `rise` at its far side (another plane), placed by `place` (the plate's
// (x, y, z) to space) and facing down when `down`.
template <class Place>
TestMesh plate(double rise, bool down, Place place) {
    TestMesh mesh;
    const int n = 8;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) mesh.add(place(Vector3(i / 8.0, j / 8.0, i == n ? rise : 0.0)));
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            if ((i == 3 || i == 4) && (j == 2 || j == 3)) continue;  // the hole
            const int32_t a = j * (n + 1) + i, b = a + 1, c = a + n + 1, d = c + 1;
            if (down) {
                mesh.add(a, d, b);
                mesh.add(a, c, d);
            } else {
                mesh.add(a, b, d);
                mesh.add(a, d, c);
            }
        }
    return mesh;
}

int32_t build(EnvelopeGrids& grids, TestMesh& mesh, double d, EnvelopeFill fill) {
    return simplify::buildEnvelopeGrids(nullptr, grids, mesh.vertices, mesh.triangles, mesh.normals, mesh.lower(),
                                        mesh.upper(), d, d, 3.0, 0, 0, {}, simplify::kEnvelopeByteLimit, fill);
}

// The distance in the plane (x, y) from (px, py) to the triangle a, b, c (z ignored).
double mapDistance(double px, double py, const double a[2], const double b[2], const double c[2]) {
    const double* q[3] = {a, b, c};
    const double turn = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
    bool inside = true;
    double least = 1e300;
    for (int k = 0; k < 3; ++k) {
        const double* s = q[k];
        const double* t = q[(k + 1) % 3];
        const double dx = t[0] - s[0], dy = t[1] - s[1];
        if ((dx * (py - s[1]) - dy * (px - s[0])) * turn < 0.0) inside = false;
        const double along = std::clamp(((px - s[0]) * dx + (py - s[1]) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        least = std::min(least, std::hypot(px - s[0] - along * dx, py - s[1] - along * dy));
    }
    return inside ? 0.0 : least;
}

// Triangles near the plate's plane: corners anywhere over the plate and a little beyond it, or on
// its grid points (its rim and the hole's corners among them, as a decimated mesh has them), large
// and small, up to 1.5 reaches off the plane. Every triangle a patch passes, the whole grid passes;
// most close ones pass, large ones across many of the plate's triangles among them, and none
// across the hole or over the risen column.
TEST(FlatPatches, TrianglesOverAPatchPassOnlyWhereTheGridPasses) {
    const double d = 0.01;
    struct Case {
        const char* name;
        bool down;
        Vector3 u, v, w;  // the plate's axes in space
    };
    const Vector3 tilt = mathlib::normalize(Vector3(0.3, -0.2, 0.93));
    const Vector3 across = mathlib::normalize(mathlib::cross(tilt, Vector3(1.0, 0.0, 0.0)));
    const Case cases[] = {
        {"facing up", false, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {"facing down", true, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {"tilted", false, mathlib::cross(across, tilt), across, tilt},
        {"along x", false, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
        {"along x, facing down", true, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
    };
    int upCounts[3] = {0, 0, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto place = [&](const Vector3& p) { return c.u * p.x + c.v * p.y + c.w * p.z + Vector3(0.25, 0.5, 0.125); };
        TestMesh mesh = plate(3.0 * d, c.down, place);
        EnvelopeGrids whole, onDemand;
        ASSERT_EQ(build(whole, mesh, d, EnvelopeFill::kWhole), 0);
        ASSERT_EQ(build(onDemand, mesh, d, EnvelopeFill::kOnDemand), 0);
        simplify::SurfaceBlocks& blocks = *onDemand.surfaceBlocks;
        // The plate and the risen column's own plane; the grid filled whole keeps them too.
        EXPECT_EQ(blocks.patchCount(), 2u);
        ASSERT_TRUE(whole.flatPatches != nullptr);
        EXPECT_EQ(whole.flatPatches->patchCount(), 2u);
        // Each patch's triangles in its map, and its plane.
        struct Bound {
            const simplify::FlatPatch* patch;
            std::vector<std::array<double, 6>> map;
            Vector3 n, origin;
            double allowance;
        };
        std::vector<Bound> bounds;
        for (const simplify::FlatPatch& patch : whole.flatPatches->patches()) {
            Bound bound{&patch, {}, {}, {}, 0.0};
            const int u = (patch.axis + 1) % 3, v = (patch.axis + 2) % 3;
            for (size_t t = 0; t < mesh.triangles.size(); ++t) {
                if (std::fabs(mathlib::dot(mesh.normals[t], patch.n)) < 1.0 - 1e-9) continue;
                std::array<double, 6> m;
                for (int k = 0; k < 3; ++k) {
                    const Vector3& x = mesh.vertices[size_t(mesh.triangles[t].corners[k])].position;
                    m[size_t(2 * k)] = x[u], m[size_t(2 * k + 1)] = x[v];
                }
                if (bound.map.empty()) bound.n = mesh.normals[t], bound.origin = mesh.vertices[size_t(mesh.triangles[t].corners[0])].position;
                bound.map.push_back(m);
            }
            ASSERT_FALSE(bound.map.empty());
            // The plane rises this much along the axis per unit in the map.
            const double slope = std::hypot(bound.n[u], bound.n[v]) / std::fabs(bound.n[patch.axis]);
            bound.allowance = patch.limit - patch.spread - patch.reach * (1.0 + slope);
            ASSERT_GT(bound.allowance, 0.0);
            bounds.push_back(std::move(bound));
        }
        // What a patch passes lies, point by point, within its reach of the patch in the map, and no
        // higher over its plane than its least safe distance allows once the gap in the map, the
        // plane's rise over it and the patch's own spread are taken off: `worst` is the largest
        // share of those bounds a passed triangle takes on the patch it fits best.
        double worst = 0.0;
        int differ = 0;
        std::mt19937 random(21);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        int passed = 0, large = 0, onRim = 0, wrong = 0, overHole = 0, overColumn = 0;
        const double reach = bounds[0].patch->reach;
        for (int trial = 0; trial < 8000; ++trial) {
            Vector3 p[3];
            if (trial < 6000) {
                const bool onPoints = trial % 2 == 0;
                const double size = std::pow(10.0, -1.5 + 1.5 * unit(random));
                const Vector3 centre(-0.05 + 1.1 * unit(random), -0.05 + 1.1 * unit(random), 0.0);
                // Every fourth a large one beside the hole, across many of the plate's triangles.
                const bool wide = trial % 4 == 1;
                const double off = 1.5 * d * (2.0 * unit(random) - 1.0);
                for (Vector3& corner : p) {
                    corner = wide ? Vector3(unit(random), 0.5 + 0.5 * unit(random), 0.0)
                                  : centre + Vector3(unit(random) - 0.5, unit(random) - 0.5, 0.0) * size;
                    if (onPoints) corner = Vector3(std::round(corner.x * 8.0) / 8.0, std::round(corner.y * 8.0) / 8.0, 0.0);
                    corner.z = off + (trial % 3 == 0 ? 0.3 * d * (2.0 * unit(random) - 1.0) : 0.0);
                }
            } else {
                // Small ones just beyond the plate's outer corners (0, 0) and (0, 1), whose sector
                // is a quarter: they pass only within the reach of the corner.
                const double side = trial % 2;
                const double outward = (side > 0.0 ? 0.75 : 1.25) * M_PI + 0.5 * M_PI * (unit(random) - 0.5);
                const double r = reach * (0.2 + 1.4 * unit(random));
                const Vector3 centre(r * std::cos(outward), side + r * std::sin(outward), 0.2 * d * (2.0 * unit(random) - 1.0));
                for (Vector3& corner : p) corner = centre + Vector3(unit(random) - 0.5, unit(random) - 0.5, 0.0) * (0.4 * reach);
            }
            Vector3 q[3];
            for (int k = 0; k < 3; ++k) q[k] = place(p[k]);
            const bool settled = blocks.settleOnPatch(q);
            differ += settled != whole.flatPatches->settleOnPatch(q);
            if (!settled) continue;
            ++passed;
            wrong += !simplify::isTrianglePermittedCoarse(whole.h, whole.surface, whole.surfaceCubes, whole.surfaceOrigin,
                                                          q, &whole.surfaceTiles);
            const double area = mathlib::length(mathlib::cross(p[1] - p[0], p[2] - p[0])) * 64.0;  // in the plate's triangles
            large += area > 4.0;
            bool rim = false;
            for (const Vector3& corner : p) rim = rim || corner.x <= 0.0 || corner.x >= 1.0 || corner.y <= 0.0 || corner.y >= 1.0;
            onRim += rim;
            // Points of the triangle: its corners, its sides' middles and a grid inside.
            bool inHole = false;
            double best = 1e300;
            for (const Bound& bound : bounds) {
                const simplify::FlatPatch& patch = *bound.patch;
                const int u = (patch.axis + 1) % 3, v = (patch.axis + 2) % 3;
                double share = 0.0;
                for (int i = 0; i <= 6; ++i)
                    for (int j = 0; i + j <= 6; ++j) {
                        const double a = i / 6.0, b = j / 6.0;
                        const Vector3 x = q[0] * (1.0 - a - b) + q[1] * a + q[2] * b;
                        double gap = 1e300;
                        for (const auto& m : bound.map) gap = std::min(gap, mapDistance(x[u], x[v], &m[0], &m[2], &m[4]));
                        const double height = std::fabs(mathlib::dot(bound.n, x - bound.origin)) / std::fabs(bound.n[patch.axis]);
                        share = std::max({share, gap / (1.01 * patch.reach), height / bound.allowance});
                    }
                best = std::min(best, share);
            }
            worst = std::max(worst, best);
            const double hollow = 0.125 - reach;
            for (int i = 0; i <= 6; ++i)
                for (int j = 0; i + j <= 6; ++j) {
                    // Inside the hole by more than the reach, in the plate's own plane.
                    const Vector3 at = p[0] * (1.0 - i / 6.0 - j / 6.0) + p[1] * (i / 6.0) + p[2] * (j / 6.0);
                    inHole = inHole || (std::fabs(at.x - 0.5) < hollow && std::fabs(at.y - 0.375) < hollow);
                }
            overHole += inHole;
            const Vector3 middle = (p[0] + p[1] + p[2]) / 3.0;
            overColumn += middle.x > 0.95 && middle.y > 0.0 && middle.y < 1.0;
        }
        EXPECT_LE(worst, 1.0 + 1e-9);
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(differ, 0);
        EXPECT_EQ(overHole, 0);
        EXPECT_EQ(overColumn, 0);
        EXPECT_GT(passed, 800);
        EXPECT_GT(large, 100);
        EXPECT_GT(onRim, 80);
        // Mirrored, the plate passes the very same triangles.
        if (!c.down) {
            upCounts[0] = passed, upCounts[1] = large, upCounts[2] = onRim;
        } else {
            EXPECT_EQ(passed, upCounts[0]);
            EXPECT_EQ(large, upCounts[1]);
            EXPECT_EQ(onRim, upCounts[2]);
        }
    }
}

// A plate over the unit square with corners at (xs[i], ys[j]) (both running from 0 to 1), rising
// to surface(x, y) along its third axis, placed by `place`.
template <class Surface, class Place>
TestMesh curvedPlate(const std::vector<double>& xs, const std::vector<double>& ys, Surface surface, Place place) {
    TestMesh mesh;
    for (const double y : ys)
        for (const double x : xs) mesh.add(place(Vector3(x, y, surface(x, y))));
    const int32_t columns = int32_t(xs.size()) - 1;
    for (int32_t j = 0; j + 1 < int32_t(ys.size()); ++j)
        for (int32_t i = 0; i < columns; ++i) {
            const int32_t a = j * (columns + 1) + i, b = a + 1, c = a + columns + 1, d = c + 1;
            mesh.add(a, b, d);
            mesh.add(a, d, c);
        }
    return mesh;
}

std::vector<double> evenSteps(int count) {
    std::vector<double> at;
    for (int i = 0; i <= count; ++i) at.push_back(double(i) / count);
    return at;
}

// Two plates bent so gently that every two neighbours pass as one plane (the corner of one lies
// within 1e-12 of the other's plane), each one patch whose corners stray from its first triangle's
// plane by several times the rounding allowance the patch test adds (1e-9 of the coordinates).
// The bent one rises along its 256 columns of cells (slope growing by kappa w per column,
// w = 1/256, over 8 rows): its far border strays most, by about kappa / 2. The domed one rises
// along both axes by G(x) + G(y) (cells stay flat across their diagonals): G is flat up to 1/8,
// its slope grows to s within a band of 16 narrow cells, falls to -s within 32 from 1/2, and comes
// back to 0 within 16 from 7/8, each step of slope 4e-9 beside cells 1/8192 wide; elsewhere the
// cells are 1/32 wide and G is straight. So it strays most inside, by about 2 G(1/2), twice as far
// as anywhere on its border (G(1) is nearly 0).
double bentSurface(double kappa, double x, double) { return 0.5 * kappa * x * x; }

struct DomeProfile {
    std::vector<double> nodes;                  // cell edges along an axis
    std::vector<std::pair<double, double>> kinks;  // where G's slope changes, and by how much

    DomeProfile() {
        const double narrow = 1.0 / 8192, step = 4e-9;
        nodes = evenSteps(32);
        const std::tuple<double, int, double> bands[] = {{0.125, 16, 1.0}, {0.5, 32, -1.0}, {0.875, 16, 1.0}};
        for (const auto& [from, count, sign] : bands)
            for (int i = 1; i <= count + 1; ++i) {
                nodes.push_back(from + i * narrow);
                if (i <= count) kinks.emplace_back(from + i * narrow, sign * step);
            }
        std::sort(nodes.begin(), nodes.end());
        nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
    }
    double G(double t) const {
        double g = 0.0;
        for (const auto& [at, delta] : kinks) g += delta * std::max(0.0, t - at);
        return g;
    }
};

// Over a bent patch, the highest triangle the patch passes (found by halving the gap between a
// height that passes and one that does not) lies no higher over the plane of the patch's first
// triangle than the least safe distance less the patch's own spread (its corners' largest distance
// from that plane along the axis, measured here over every corner) and the reach with the plane's
// rise over it. The domed plate strays most inside, so a spread taken over its border alone would
// let the patch pass too high.
TEST(FlatPatches, TheHighestTriangleABentPatchPassesLeavesRoomForItsSpread) {
    const double d = 0.01, kappa = 4e-8;
    struct Case {
        const char* name;
        Vector3 u, v, w;  // the plate's axes in space
        bool domed;
    };
    const Vector3 tilt = mathlib::normalize(Vector3(-0.2, 0.3, 0.93));
    const Vector3 across = mathlib::normalize(mathlib::cross(tilt, Vector3(0.0, 1.0, 0.0)));
    const Case cases[] = {
        {"facing up", {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, false},
        {"facing down, along y", {0, 0, 1}, {1, 0, 0}, {0, -1, 0}, false},
        {"tilted", mathlib::cross(across, tilt), across, tilt, false},
        {"domed, tilted", mathlib::cross(across, tilt), across, tilt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto place = [&](const Vector3& p) { return c.u * p.x + c.v * p.y + c.w * p.z + Vector3(0.25, 0.5, 0.125); };
        const DomeProfile dome;
        auto surface = [&](double x, double y) { return c.domed ? dome.G(x) + dome.G(y) : bentSurface(kappa, x, y); };
        const std::vector<double> xs = c.domed ? dome.nodes : evenSteps(256), ys = c.domed ? dome.nodes : evenSteps(8);
        TestMesh mesh = curvedPlate(xs, ys, surface, place);
        EnvelopeGrids whole, onDemand;
        ASSERT_EQ(build(whole, mesh, d, EnvelopeFill::kWhole), 0);
        ASSERT_EQ(build(onDemand, mesh, d, EnvelopeFill::kOnDemand), 0);
        ASSERT_TRUE(whole.flatPatches != nullptr);
        ASSERT_EQ(whole.flatPatches->patchCount(), 1u);
        ASSERT_EQ(onDemand.surfaceBlocks->patchCount(), 1u);
        const simplify::FlatPatch& patch = whole.flatPatches->patches()[0];
        const int axis = patch.axis, u = (axis + 1) % 3, v = (axis + 2) % 3;
        // The first triangle's plane, and how far along the axis a point lies from it.
        const Vector3 first = mesh.vertices[size_t(mesh.triangles[0].corners[0])].position;
        const Vector3 n = mesh.normals[0];
        auto height = [&](const Vector3& x) { return std::fabs(mathlib::dot(n, x - first) / n[axis]); };
        double spread = 0.0, borderSpread = 0.0;
        for (size_t i = 0; i < mesh.vertices.size(); ++i) {
            const double stray = height(mesh.vertices[i].position);
            spread = std::max(spread, stray);
            const size_t column = i % xs.size(), row = i / xs.size();
            if (column == 0 || column + 1 == xs.size() || row == 0 || row + 1 == ys.size())
                borderSpread = std::max(borderSpread, stray);
        }
        const double slope = std::hypot(n[u], n[v]) / std::fabs(n[axis]);
        const double allowance = patch.limit - spread - patch.reach * (1.0 + slope);
        // The bend is well beyond rounding, yet small beside the patch's allowance.
        ASSERT_GT(spread, 1e-8);
        ASSERT_LT(spread, 1e-3 * allowance);
        // The dome's border leaves out far more than the rounding allowance.
        if (c.domed) {
            ASSERT_GT(spread - borderSpread, 1e-8);
        }
        // Small triangles over the plate, lifted along the plate's normal axis by `lift`.
        struct Spot {
            double x, y;
        };
        for (const Spot spot : {Spot{0.5, 0.5}, Spot{0.93, 0.3}, Spot{0.07, 0.81}}) {
            SCOPED_TRACE(testing::Message() << "at " << spot.x << ", " << spot.y);
            auto lifted = [&](double lift, Vector3 q[3]) {
                const Vector3 corners[3] = {{spot.x - 0.01, spot.y - 0.01, 0.0}, {spot.x + 0.013, spot.y, 0.0},
                                            {spot.x, spot.y + 0.012, 0.0}};
                for (int k = 0; k < 3; ++k) {
                    const double x = corners[k].x;
                    q[k] = place(Vector3(x, corners[k].y, surface(x, corners[k].y) + lift));
                }
            };
            auto passes = [&](double lift) {
                Vector3 q[3];
                lifted(lift, q);
                const bool settled = whole.flatPatches->settleOnPatch(q);
                EXPECT_EQ(settled, onDemand.surfaceBlocks->settleOnPatch(q)) << "lift " << lift;
                return settled;
            };
            double low = 0.0, high = 2.0 * patch.limit;
            ASSERT_TRUE(passes(low));
            ASSERT_FALSE(passes(high));
            for (int step = 0; step < 60; ++step) {
                const double middle = 0.5 * (low + high);
                (passes(middle) ? low : high) = middle;
            }
            Vector3 q[3];
            lifted(low, q);
            const double highest = std::max({height(q[0]), height(q[1]), height(q[2])});
            EXPECT_LE(highest, allowance) << "over by " << highest - allowance;
            // And not far below it: the patch passes nearly all it may.
            EXPECT_GT(highest, 0.999 * allowance);
        }
    }
}

// The patches only spare tests of the grid: where their list would pass what the grids leave of
// the memory limit, the grid is built all the same, without them.
TEST(FlatPatches, LeftOutWhereTheirListPassesTheMemoryLimit) {
    const double d = 0.01;
    TestMesh mesh = plate(3.0 * d, false, [](const Vector3& p) { return p; });
    auto buildWithin = [&](EnvelopeGrids& grids, uint64_t limit) {
        return simplify::buildEnvelopeGrids(nullptr, grids, mesh.vertices, mesh.triangles, mesh.normals, mesh.lower(),
                                            mesh.upper(), d, d, 3.0, 0, 0, {}, limit, EnvelopeFill::kWhole);
    };
    EnvelopeGrids roomy;
    ASSERT_EQ(buildWithin(roomy, simplify::kEnvelopeByteLimit), 0);
    ASSERT_TRUE(roomy.flatPatches != nullptr);
    // The least limit the grids are built within leaves no room for the list.
    uint64_t refused = 0, built = simplify::kEnvelopeByteLimit;
    while (built - refused > 1) {
        const uint64_t limit = refused + (built - refused) / 2;
        EnvelopeGrids grids;
        (buildWithin(grids, limit) == 0 ? built : refused) = limit;
    }
    EnvelopeGrids tight;
    ASSERT_EQ(buildWithin(tight, built), 0);
    EXPECT_TRUE(tight.flatPatches == nullptr);
    EXPECT_EQ(tight.surface.byteSize(), roomy.surface.byteSize());
}

}  // namespace
