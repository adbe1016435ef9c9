// Flat patches of the envelope's input: a triangle over a patch passes without the grid only where
// the grid passes it, across the edges between the patch's triangles but never across its border
// (an outer rim, a hole's reflex corners, a neighbour in another plane).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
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
    };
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
        int differ = 0;
        std::mt19937 random(21);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        int passed = 0, large = 0, onRim = 0, wrong = 0, overHole = 0, overColumn = 0;
        for (int trial = 0; trial < 6000; ++trial) {
            const bool onPoints = trial % 2 == 0;
            const double size = std::pow(10.0, -1.5 + 1.5 * unit(random));
            const Vector3 centre(-0.05 + 1.1 * unit(random), -0.05 + 1.1 * unit(random), 0.0);
            // Every fourth a large one beside the hole, across many of the plate's triangles.
            const bool wide = trial % 4 == 1;
            const double off = 1.5 * d * (2.0 * unit(random) - 1.0);
            Vector3 p[3];
            for (Vector3& corner : p) {
                corner = wide ? Vector3(unit(random), 0.5 + 0.5 * unit(random), 0.0)
                              : centre + Vector3(unit(random) - 0.5, unit(random) - 0.5, 0.0) * size;
                if (onPoints) corner = Vector3(std::round(corner.x * 8.0) / 8.0, std::round(corner.y * 8.0) / 8.0, 0.0);
                corner.z = off + (trial % 3 == 0 ? 0.3 * d * (2.0 * unit(random) - 1.0) : 0.0);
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
            // The hole's middle and the risen column's far half, in the plate's map.
            const Vector3 middle = (p[0] + p[1] + p[2]) / 3.0;
            overHole += std::fabs(middle.x - 0.5) < 0.05 && std::fabs(middle.y - 0.375) < 0.05;
            overColumn += middle.x > 0.95 && middle.y > 0.0 && middle.y < 1.0;
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(differ, 0);
        EXPECT_EQ(overHole, 0);
        EXPECT_EQ(overColumn, 0);
        EXPECT_GT(passed, 800);
        EXPECT_GT(large, 100);
        EXPECT_GT(onRim, 80);
    }
}

}  // namespace
