// The triangle test that passes whole full cubes at once against the voxel-by-voxel test: the full
// cubes found are exactly those whose voxels are all permitted, and on random triangles against
// holed shells and real envelope grids the coarse test never passes what the voxel walk refuses
// (and refuses what it passes only within a hair of a refused voxel, which random triangles miss).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "envelope_fixtures.h"
#include "simplify/envelope_builder.h"
#include "simplify/grid_tests.h"

namespace {

using mathlib::Vector3;
using simplify::FullCubes;
using simplify::PermissionGrid;

TEST(FullCubes, AreTheCubesWhoseVoxelsAreAllPermitted) {
    struct Case {
        uint32_t shift, level;
        double density;
    } cases[] = {{3, 1, 0.97},   {3, 2, 0.995}, {4, 2, 0.995}, {4, 3, 0.999}, {3, 3, 0.999},
                 {5, 1, 0.97},   {5, 3, 0.999}, {6, 2, 0.995}, {2, 1, 0.97},  {7, 1, 0.97}};
    std::mt19937 random(11);
    for (const Case& c : cases) {
        // 21 x 19 x 23 voxels: the last blocks reach past the grid, whose voxels are never permitted.
        PermissionGrid grid;
        ASSERT_TRUE(grid.init(23, 19, 21, c.shift, 0));
        std::bernoulli_distribution permitted(c.density);
        for (int z = 0; z < 23; ++z)
            for (int y = 0; y < 19; ++y)
                for (int x = 0; x < 21; ++x)
                    if (z != 9 && permitted(random)) grid.setVoxel(z, y, x);  // plane z = 9 has no storage in one block
        FullCubes full;
        ASSERT_TRUE(full.build(grid, c.level));
        const int side = 1 << c.level;
        int fullCount = 0;
        for (int z = -1; z * side < 23 + side; ++z)
            for (int y = -1; y * side < 19 + side; ++y)
                for (int x = -1; x * side < 21 + side; ++x) {
                    bool all = true;
                    for (int k = 0; k < side * side * side; ++k)
                        all = all && grid.isPermitted(z * side + k / (side * side), y * side + k / side % side,
                                                      x * side + k % side);
                    EXPECT_EQ(full.isFull(grid, z, y, x), all) << c.shift << " " << c.level << " " << x << " " << y << " " << z;
                    fullCount += all;
                }
        EXPECT_GT(fullCount, 0) << c.shift << " " << c.level;
    }
    PermissionGrid grid;
    ASSERT_TRUE(grid.init(8, 8, 8, 3, 0));
    FullCubes full;
    EXPECT_FALSE(full.build(grid, 0));
    EXPECT_FALSE(full.build(grid, 4));
    EXPECT_EQ(full.level, 0u);
}

TEST(FullTiles, AreTheFlatTilesOfFullCubes) {
    // Slabs square to each axis with a few holes: tiles of 4 x 4 cubes across the axis, one cube
    // along it, are full exactly when their sixteen cubes are.
    std::mt19937 random(12);
    std::bernoulli_distribution hole(0.0005);
    PermissionGrid grid;
    ASSERT_TRUE(grid.init(37, 41, 35, 5, 0));
    for (int z = 0; z < 37; ++z)
        for (int y = 0; y < 41; ++y)
            for (int x = 0; x < 35; ++x)
                if ((std::abs(z - 17) < 6 || std::abs(y - 9) < 5 || std::abs(x - 26) < 7) && !hole(random))
                    grid.setVoxel(z, y, x);
    FullCubes cubes;
    ASSERT_TRUE(cubes.build(grid, 2));
    simplify::FullTiles tiles;
    ASSERT_TRUE(tiles.build(grid, cubes));
    EXPECT_EQ(tiles.level, 4u);
    int fullCount = 0;
    for (int axis = 0; axis < 3; ++axis)
        for (int layer = -1; layer < 12; ++layer)
            for (int p = -1; p < 4; ++p)
                for (int q = -1; q < 4; ++q) {
                    bool all = true;
                    for (int k = 0; k < 16; ++k) {
                        int64_t c[3];
                        c[axis] = layer;
                        c[(axis + 1) % 3] = p * 4 + k / 4;
                        c[(axis + 2) % 3] = q * 4 + k % 4;
                        all = all && cubes.isFull(grid, c[2], c[1], c[0]);
                    }
                    EXPECT_EQ(tiles.isFull(grid, axis, layer, p, q), all) << axis << " " << layer << " " << p << " " << q;
                    fullCount += all;
                }
    EXPECT_GT(fullCount, 10);
    // Tiles need blocks of at least their size.
    PermissionGrid small;
    ASSERT_TRUE(small.init(8, 8, 8, 3, 0));
    FullCubes smallCubes;
    ASSERT_TRUE(smallCubes.build(small, 2));
    EXPECT_FALSE(tiles.build(small, smallCubes));
    EXPECT_EQ(tiles.level, 0u);
}

TEST(FullCubes, LevelFollowsTheShellThickness) {
    // Precision 1, 2, 3 and 5 give shells of 2 sqrt 3 times as many voxels.
    EXPECT_EQ(simplify::fullCubeLevelFor(2.0 * std::sqrt(3.0) * 1.0, 5), 0u);
    EXPECT_EQ(simplify::fullCubeLevelFor(2.0 * std::sqrt(3.0) * 2.0, 5), 1u);
    EXPECT_EQ(simplify::fullCubeLevelFor(2.0 * std::sqrt(3.0) * 3.0, 5), 2u);
    EXPECT_EQ(simplify::fullCubeLevelFor(2.0 * std::sqrt(3.0) * 5.0, 5), 3u);
    EXPECT_EQ(simplify::fullCubeLevelFor(2.0 * std::sqrt(3.0) * 5.0, 2), 2u);
}

TEST(TriangleAnswers, RemembersExactlyTheCornersItWasGiven) {
    simplify::TriangleAnswers answers;
    const Vector3 a(0.1, 0.2, 0.3), b(0.4, 0.1, 0.2), c(0.3, 0.5, 0.1);
    answers.store(a, b, c, true);
    EXPECT_EQ(answers.find(a, b, c), -1);  // no slots yet
    answers.resize(4);
    EXPECT_EQ(answers.find(a, b, c), -1);
    answers.store(a, b, c, true);
    answers.store(b, c, a, false);
    EXPECT_EQ(answers.find(b, c, a), 0);
    // Another triangle, even one a hair away or in another corner order, is not known.
    EXPECT_EQ(answers.find(a, c, b), -1);
    EXPECT_EQ(answers.find(a, b, c + Vector3(0.0, 0.0, 1e-17)), -1);
    // Many triangles in few slots: what is found is always what was stored for those corners.
    std::mt19937 random(4);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<std::array<Vector3, 3>> triangles(40);
    for (auto& t : triangles)
        for (Vector3& p : t) p = Vector3(unit(random), unit(random), unit(random));
    for (size_t k = 0; k < triangles.size(); ++k) answers.store(triangles[k][0], triangles[k][1], triangles[k][2], k % 3 == 0);
    int found = 0;
    for (size_t k = 0; k < triangles.size(); ++k) {
        const int answer = answers.find(triangles[k][0], triangles[k][1], triangles[k][2]);
        if (answer >= 0) {
            EXPECT_EQ(answer, k % 3 == 0 ? 1 : 0) << k;
        }
        found += answer >= 0;
    }
    EXPECT_GT(found, 0);
    EXPECT_LE(found, 4);
}

TEST(TriangleAnswers, OneSlotNeverGivesOneTriangleAnotherOnesAnswer) {
    // One slot: every triangle lands in it, so each of these others shares the slot with the one
    // stored, and only the corners, bit for bit, may tell them apart.
    simplify::TriangleAnswers answers;
    answers.resize(1);
    const Vector3 a(0.1, 0.2, 0.3), b(0.4, 0.1, 0.2), c(0.3, 0.5, 0.1);
    answers.store(a, b, c, true);
    std::vector<std::array<Vector3, 3>> others = {{a, c, b}, {b, c, a}, {a, a, b}, {Vector3(-0.0, 0.0, 0.0), b, c}};
    // Each coordinate one step away, up and down.
    for (int k = 0; k < 9; ++k)
        for (double toward : {-1.0, 2.0}) {
            std::array<Vector3, 3> t = {a, b, c};
            double& x = t[k / 3][k % 3];
            x = std::nextafter(x, toward);
            others.push_back(t);
        }
    // Triangles that differ in one coordinate only, a few hundred per coordinate (so that some
    // share any few bits of the stored one's hash), and wholly random ones.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int k = 0; k < 9; ++k)
        for (int n = 0; n < 400; ++n) {
            std::array<Vector3, 3> t = {a, b, c};
            t[k / 3][k % 3] = unit(random);
            others.push_back(t);
        }
    for (int n = 0; n < 2000; ++n) {
        std::array<Vector3, 3> t;
        for (Vector3& p : t) p = Vector3(unit(random), unit(random), unit(random));
        others.push_back(t);
    }
    for (size_t k = 0; k < others.size(); ++k) EXPECT_EQ(answers.find(others[k][0], others[k][1], others[k][2]), -1) << k;
    EXPECT_EQ(answers.find(a, b, c), 1);
    // The next triangle takes the slot over: the first is no longer known, never answered as the second.
    const Vector3 zero(0.0, 0.0, 0.0);
    std::array<Vector3, 3> first = {zero, a, b};
    answers.store(zero, a, b, true);
    for (size_t k = 0; k < others.size(); ++k) {
        const bool permitted = k % 2 == 1;
        answers.store(others[k][0], others[k][1], others[k][2], permitted);
        EXPECT_EQ(answers.find(others[k][0], others[k][1], others[k][2]), permitted ? 1 : 0) << k;
        EXPECT_EQ(answers.find(first[0], first[1], first[2]), -1) << k;
        first = others[k];
    }
}

TEST(TriangleAnswers, TheLastAnswerStoredIsTheOneFound) {
    simplify::TriangleAnswers answers;
    answers.resize(8);
    const Vector3 a(1.0, 2.0, 3.0), b(4.0, 1.0, 2.0), c(3.0, 5.0, 1.0);
    for (bool permitted : {true, false, false, true, false}) {
        answers.store(a, b, c, permitted);
        EXPECT_EQ(answers.find(a, b, c), permitted ? 1 : 0);
    }
}

TEST(TriangleAnswers, AnEmptyTableKnowsNothingAndResizingForgets) {
    // The triangle of zero corners too: an empty slot must not pass for it.
    const Vector3 zero(0.0, 0.0, 0.0);
    const std::array<Vector3, 3> triangles[] = {{Vector3(1.0, 2.0, 3.0), Vector3(4.0, 1.0, 2.0), Vector3(3.0, 5.0, 1.0)},
                                                {zero, zero, zero}};
    for (const auto& t : triangles)
        for (size_t slots : {size_t(0), size_t(3), size_t(0), size_t(1)}) {
            simplify::TriangleAnswers answers;
            answers.resize(4);
            EXPECT_EQ(answers.find(t[0], t[1], t[2]), -1);
            answers.store(t[0], t[1], t[2], true);
            ASSERT_EQ(answers.find(t[0], t[1], t[2]), 1);
            answers.resize(slots);
            EXPECT_EQ(answers.find(t[0], t[1], t[2]), -1) << slots;
            answers.store(t[0], t[1], t[2], false);  // nothing kept in zero slots
            EXPECT_EQ(answers.find(t[0], t[1], t[2]), slots == 0 ? -1 : 0) << slots;
        }
}

// Counts of the two tests' answers over many triangles.
struct Agreement {
    int bothPass = 0, bothRefuse = 0, onlyCoarsePasses = 0, onlyVoxelsPass = 0;

    void add(double h, const PermissionGrid& grid, const FullCubes& full, const Vector3& origin, const Vector3 p[3],
             const simplify::FullTiles* tiles = nullptr) {
        const bool voxels = simplify::isTrianglePermitted(h, grid, origin, p);
        const bool coarse = simplify::isTrianglePermittedCoarse(h, grid, full, origin, p, tiles);
        if (voxels && coarse) ++bothPass;
        else if (!voxels && !coarse) ++bothRefuse;
        else if (coarse) {
            if (onlyCoarsePasses++ < 3) ADD_FAILURE() << "coarse passes what the voxel walk refuses: " << p[0] << p[1] << p[2];
        } else {
            ++onlyVoxelsPass;
        }
    }
};

TEST(CoarseTriangleTest, AgreesWithTheVoxelWalkOnHoledShells) {
    // A slab 9 voxels thick across a 96^3 grid, tilted or square to z, with a few voxels taken
    // out, and triangles of every size from a voxel to the grid lying in it, crossing it or
    // leaving the grid.
    struct Case {
        double slopeX, slopeY, offset;
    } cases[] = {{0.2, -0.1, 0.48}, {0.0, 0.0, 0.48}, {0.0, 0.0, 0.5}, {0.02, 0.0, 0.45}};
    std::mt19937 random(3);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double h = 0.01;
    const Vector3 origin(-0.3, 0.2, 0.1);
    const int n = 96;
    for (const Case& c : cases) {
        PermissionGrid grid;
        ASSERT_TRUE(grid.init(n, n, n, 4, 0));
        auto height = [&c](double x, double y) { return c.offset + c.slopeX * (x - 0.5) + c.slopeY * (y - 0.5); };
        std::bernoulli_distribution hole(0.002);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const int centre = int(height((x + 0.5) / n, (y + 0.5) / n) * n);
                for (int z = centre - 4; z <= centre + 4; ++z)
                    if (!hole(random)) grid.setVoxel(z, y, x);
            }
        for (uint32_t level : {1u, 2u, 3u}) {
            FullCubes full;
            ASSERT_TRUE(full.build(grid, level));
            simplify::FullTiles tiles;
            tiles.build(grid, full);
            Agreement agreement;
            for (int trial = 0; trial < 1500; ++trial) {
                const double size = std::pow(10.0, -2.3 + 2.4 * unit(random));  // 0.005 to 1.25 grid widths
                const Vector3 centre(unit(random), unit(random), 0.0);
                // On the slab's middle, off it by up to its half thickness, or a little beyond; or,
                // every other triangle, flat at one height.
                const double flatOffset = (unit(random) - 0.5) * 0.06;
                Vector3 p[3];
                for (Vector3& corner : p) {
                    corner = centre + Vector3(unit(random) - 0.5, unit(random) - 0.5, 0.0) * size;
                    corner.z = height(corner.x, corner.y) +
                               (trial % 2 ? flatOffset : (unit(random) - 0.5) * (trial % 3 == 0 ? 0.12 : 0.06));
                    corner = origin + corner * (n * h);
                }
                if (trial % 50 == 0) p[2] = p[1];         // a segment
                if (trial % 50 == 1) p[1] = p[2] = p[0];  // a point
                agreement.add(h, grid, full, origin, p, &tiles);
            }
            EXPECT_EQ(agreement.onlyCoarsePasses, 0) << "level " << level << " slope " << c.slopeX;
            EXPECT_EQ(agreement.onlyVoxelsPass, 0) << "level " << level << " slope " << c.slopeX;
            EXPECT_GT(agreement.bothPass, 150) << "level " << level << " slope " << c.slopeX;
            EXPECT_GT(agreement.bothRefuse, 150) << "level " << level << " slope " << c.slopeX;
        }
    }
}

TEST(CoarseTriangleTest, AgreesWithTheVoxelWalkOnEnvelopeGrids) {
    // The envelope of a wavy field at precision 3; the field's own triangles grown about their
    // centres as contractions make them larger, and moved off the surface.
  for (const double amplitude : {0.15, 0.0}) {
    envelope_test::TestMesh mesh = envelope_test::heightField(12, amplitude);
    simplify::EnvelopeGrids grids;
    ASSERT_EQ(simplify::buildEnvelopeGrids(nullptr, grids, mesh.vertices, mesh.triangles, mesh.normals, mesh.lower(), mesh.upper(),
                                           0.02, 0.02, 3.0, 0, 0, {}),
              0);
    ASSERT_EQ(grids.surfaceCubes.level, 2u);
    std::mt19937 random(8);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Agreement agreement;
    for (const auto& t : mesh.triangles) {
        Vector3 p[3];
        for (int k = 0; k < 3; ++k) p[k] = mesh.vertices[size_t(t.corners[k])].position;
        const Vector3 centre = (p[0] + p[1] + p[2]) / 3.0;
        for (int trial = 0; trial < 4; ++trial) {
            const double grow = 1.0 + 3.0 * unit(random);
            Vector3 shift = Vector3(unit(random) - 0.5, unit(random) - 0.5, unit(random) - 0.5) * 0.03;
            if (amplitude == 0.0 && trial % 2) shift.z *= 0.5;  // flat, within the plate's envelope
            Vector3 q[3];
            for (int k = 0; k < 3; ++k) q[k] = centre + shift + (p[k] - centre) * grow;
            agreement.add(grids.h, grids.surface, grids.surfaceCubes, grids.surfaceOrigin, q, &grids.surfaceTiles);
            // The grids' own test (with its remembered answers) says the same, asked twice.
            const bool voxels = simplify::isTrianglePermitted(grids.h, grids.surface, grids.surfaceOrigin, q);
            EXPECT_EQ(grids.isTrianglePermitted(q[0], q[1], q[2]), voxels);
            EXPECT_EQ(grids.isTrianglePermitted(q[0], q[1], q[2]), voxels);
        }
    }
    EXPECT_EQ(agreement.onlyCoarsePasses, 0) << amplitude;
    EXPECT_EQ(agreement.onlyVoxelsPass, 0) << amplitude;
    EXPECT_GT(agreement.bothPass, 50) << amplitude;
    EXPECT_GT(agreement.bothRefuse, 50) << amplitude;
  }
}

}  // namespace
