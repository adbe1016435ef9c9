// The surface grid filled block by block where it is read: every voxel, full cube, flat tile and
// triangle test answers as on the grid filled whole, whatever order the blocks are read in, and
// after the blocks are forgotten.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "envelope_fixtures.h"
#include "simplify/envelope_blocks.h"
#include "simplify/envelope_builder.h"
#include "simplify/envelope_marking.h"

namespace {

using envelope_test::heightField;
using envelope_test::TestMesh;
using mathlib::Vector3;
using simplify::EnvelopeFill;
using simplify::EnvelopeGrids;

// An envelope of d above and `inner` below the surface (inner < 0: d on both sides).
int32_t build(EnvelopeGrids& grids, TestMesh& mesh, double d, EnvelopeFill fill, double inner = -1.0) {
    return simplify::buildEnvelopeGrids(nullptr, grids, mesh.vertices, mesh.triangles, mesh.normals, mesh.lower(), mesh.upper(), d,
                                        inner < 0.0 ? d : inner, 3.0, 0, 0, {}, simplify::kEnvelopeByteLimit, fill);
}

// A wavy field whose points are moved at random: triangles of many sizes and slopes, so that
// every scan axis and every block boundary is crossed.
TestMesh jitteredField(int n, unsigned seed) {
    TestMesh mesh = heightField(n, 0.15);
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> jitter(-0.4 / n, 0.4 / n);
    for (auto& v : mesh.vertices) v.position += Vector3(jitter(random), jitter(random), 0.5 * jitter(random));
    for (size_t i = 0; i < mesh.triangles.size(); ++i) {
        const simplify::SimplifyTriangle& t = mesh.triangles[i];
        mesh.normals[i] = normalize(cross(mesh.vertices[size_t(t.corners[1])].position - mesh.vertices[size_t(t.corners[0])].position,
                                    mesh.vertices[size_t(t.corners[2])].position - mesh.vertices[size_t(t.corners[0])].position));
    }
    return mesh;
}

// Every voxel of the two grids, the on-demand one read in a random order of blocks.
void expectSameVoxels(const EnvelopeGrids& whole, const EnvelopeGrids& onDemand, std::mt19937& random,
                      int64_t& permitted) {
    const simplify::PermissionGrid& a = whole.surface;
    const simplify::PermissionGrid& b = onDemand.surface;
    ASSERT_EQ(a.nx, b.nx);
    ASSERT_EQ(a.ny, b.ny);
    ASSERT_EQ(a.nz, b.nz);
    const uint32_t side = 1u << b.shift;
    std::vector<uint32_t> blocks(b.blockCount());
    for (uint32_t i = 0; i < blocks.size(); ++i) blocks[i] = i;
    std::shuffle(blocks.begin(), blocks.end(), random);
    int64_t differ = 0;
    for (uint32_t index : blocks) {
        const uint32_t bx = index % b.nbx, by = index / b.nbx % b.nby, bz = index / b.blockPlaneStride;
        for (uint32_t z = bz * side; z < std::min(b.nz, (bz + 1) * side); ++z)
            for (uint32_t y = by * side; y < std::min(b.ny, (by + 1) * side); ++y)
                for (uint32_t x = bx * side; x < std::min(b.nx, (bx + 1) * side); ++x) {
                    const bool p = a.isPermitted(z, y, x);
                    permitted += p;
                    differ += p != b.isPermitted(z, y, x);
                    // The full cubes of the block, at each cube's first voxel.
                    const uint32_t level = onDemand.surfaceCubes.level;
                    if (((x | y | z) & ((1u << level) - 1)) == 0)
                        differ += whole.surfaceCubes.isFull(a, z >> level, y >> level, x >> level) !=
                                  onDemand.surfaceCubes.isFull(b, z >> level, y >> level, x >> level);
                }
    }
    EXPECT_EQ(differ, 0);
}

TEST(SurfaceBlocks, BlocksBuiltWhereReadHoldTheWholeGridsVoxels) {
    std::mt19937 random(11);
    for (unsigned seed : {1u, 2u}) {
        TestMesh mesh = jitteredField(9, seed);
        // Equal sides, and a thinner side below, whose marking bounds each plane too.
        for (auto [d, inner] : {std::pair{0.02, -1.0}, std::pair{0.045, -1.0}, std::pair{0.04, 0.015}}) {
            EnvelopeGrids whole, onDemand;
            ASSERT_EQ(build(whole, mesh, d, EnvelopeFill::kWhole, inner), 0);
            ASSERT_EQ(build(onDemand, mesh, d, EnvelopeFill::kOnDemand, inner), 0);
            ASSERT_TRUE(onDemand.surfaceBlocks != nullptr);
            EXPECT_TRUE(onDemand.surface.bits.empty());  // nothing is built before it is read
            EXPECT_EQ(whole.surfaceOrigin, onDemand.surfaceOrigin);
            // The blocks go into room kept from the start: storage that moved as it grew would
            // hold two copies at once.
            const uint8_t* storage = onDemand.surface.bits.data();
            int64_t permitted = 0;
            expectSameVoxels(whole, onDemand, random, permitted);
            EXPECT_GT(permitted, 20000) << "d " << d;
            EXPECT_EQ(onDemand.surface.bits.data(), storage);
            // Read once more after forgetting: built again, the same.
            ASSERT_FALSE(onDemand.surfaceCubes.bits.empty());
            onDemand.surfaceBlocks->forget(onDemand.surface);
            EXPECT_TRUE(onDemand.surface.bits.empty());
            EXPECT_TRUE(onDemand.surfaceCubes.bits.empty());
            for (const auto& tiles : onDemand.surfaceTiles.bits) EXPECT_TRUE(tiles.empty());
            permitted = 0;
            expectSameVoxels(whole, onDemand, random, permitted);
            EXPECT_EQ(onDemand.surface.bits.data(), storage);
        }
    }
}

// The triangle tests, which read full cubes and flat tiles too, on triangles near the field:
// small and large, on it, off it and crossing it.
TEST(SurfaceBlocks, TriangleTestsAnswerAsOnTheWholeGrid) {
    TestMesh mesh = jitteredField(9, 3);
    const double d = 0.03;
    EnvelopeGrids whole, onDemand;
    ASSERT_EQ(build(whole, mesh, d, EnvelopeFill::kWhole), 0);
    ASSERT_EQ(build(onDemand, mesh, d, EnvelopeFill::kOnDemand), 0);
    ASSERT_GT(onDemand.surfaceCubes.level, 0u);
    ASSERT_GT(onDemand.surfaceTiles.level, 0u);
    // Forget the blocks every few tests, as a tight memory limit would.
    onDemand.surfaceBlockLimit = 8 * onDemand.surface.blockBytes;
    std::mt19937 random(5);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int passed = 0, refused = 0, differ = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        const double size = std::pow(10.0, -2.0 + 2.0 * unit(random));
        const Vector3 centre(unit(random), unit(random), 0.0);
        const double off = (unit(random) - 0.5) * (trial % 3 == 0 ? 4.0 : 1.5) * d;
        Vector3 p[3];
        for (Vector3& corner : p) {
            corner = centre + Vector3(unit(random) - 0.5, unit(random) - 0.5, 0.0) * size;
            corner.z = 0.15 * std::sin(5.0 * corner.x) * std::cos(4.0 * corner.y) + off + (trial % 2 ? 0.0 : (unit(random) - 0.5) * d);
        }
        const bool a = whole.isTrianglePermitted(p[0], p[1], p[2]);
        const bool b = onDemand.isTrianglePermitted(p[0], p[1], p[2]);
        differ += a != b;
        (a ? passed : refused) += 1;
    }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(passed, 300);
    EXPECT_GT(refused, 300);

    // The developer's counts: each test in exactly one way; on demand both the input's triangles
    // and the grid answer, the whole grid answers alone; blocks forgotten still count as built.
    const Vector3 a(0.5, 0.5, 0.0), b(0.52, 0.5, 0.0), c(0.5, 0.52, 0.0);
    onDemand.isTrianglePermitted(a, b, c);
    const uint64_t again = onDemand.counts.answeredAgain;
    onDemand.isTrianglePermitted(a, b, c);
    EXPECT_EQ(onDemand.counts.answeredAgain, again + 1);
    for (const EnvelopeGrids* grids : {&whole, &onDemand}) {
        const EnvelopeGrids::TestCounts& n = grids->counts;
        EXPECT_EQ(n.tests, grids == &whole ? 3000u : 3002u);
        EXPECT_EQ(n.answeredAgain + n.overPatch + n.settled + n.byGrid, n.tests);
        EXPECT_GT(n.byGrid, 0u);
    }
    EXPECT_EQ(whole.counts.settled, 0u);
    EXPECT_GT(onDemand.counts.settled, 0u);
    EXPECT_EQ(onDemand.counts.overPatch, 0u);  // the jittered field has no flat patch
    EXPECT_GT(onDemand.counts.builtBlocks, 0u);
    EXPECT_GT(onDemand.blocksBuilt(), onDemand.surfaceBlocks->builtBlocks());
    EXPECT_EQ(whole.blocksBuilt(), 0u);
}

// By default a grid of fewer than 10^10 voxels is filled whole, unless the input's triangles are
// large beside the voxel: then most of their envelopes are never read, and the grid is filled where
// the tests read it, with the answers of the whole grid. Both fields have a grid of about 520
// voxels a side; the coarse one's triangles have boxes of millions of voxels, the fine one's of
// about 10^4.
TEST(SurfaceBlocks, ByDefaultOnlyLargeTrianglesFillTheGridWhereRead) {
    const double d = 0.01;
    const struct {
        int n;  // grid points per side of the field
        bool whereRead;
    } cases[] = {{3, true}, {41, false}};
    for (const auto& c : cases) {
        TestMesh mesh = heightField(c.n, 0.15);
        EnvelopeGrids chosen, whole;
        ASSERT_EQ(build(chosen, mesh, d, EnvelopeFill::kAuto), 0);
        ASSERT_EQ(build(whole, mesh, d, EnvelopeFill::kWhole), 0);
        ASSERT_LT(double(chosen.surface.nx) * chosen.surface.ny * chosen.surface.nz, 1e10);
        EXPECT_EQ(chosen.surfaceBlocks != nullptr, c.whereRead) << "n " << c.n;
        if (c.whereRead) {
            EXPECT_TRUE(chosen.surface.bits.empty()) << "n " << c.n;
        }
        // Pieces of the field's triangles lifted by up to twice the reach answer as on the whole grid.
        std::mt19937 random(7);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        int passed = 0, differ = 0;
        for (int trial = 0; trial < 200; ++trial) {
            const simplify::SimplifyTriangle& t = mesh.triangles[size_t(random() % mesh.triangles.size())];
            const double off = (unit(random) - 0.5) * 4.0 * d;
            Vector3 p[3];
            for (Vector3& corner : p) {
                double w[3] = {unit(random), unit(random), unit(random)};
                const double sum = w[0] + w[1] + w[2];
                corner = Vector3(0.0, 0.0, off);
                for (int k = 0; k < 3; ++k) corner += mesh.vertices[size_t(t.corners[k])].position * (w[k] / sum);
            }
            const bool a = whole.isTrianglePermitted(p[0], p[1], p[2]);
            differ += a != chosen.isTrianglePermitted(p[0], p[1], p[2]);
            passed += a;
        }
        EXPECT_EQ(differ, 0) << "n " << c.n;
        EXPECT_GT(passed, 20) << "n " << c.n;
        EXPECT_LT(passed, 180) << "n " << c.n;
    }
}

// What the input's geometry settles must be what the grid answers: triangles on the field, off it
// by up to one and a half times the reach, across it; large and small, tilted and flat. Both
// settled answers must occur often, and the triangles left open must be split into pieces.
TEST(SurfaceBlocks, WhatTheGeometrySettlesIsWhatTheGridAnswers) {
    TestMesh mesh = jitteredField(9, 4);
    for (auto [d, inner] : {std::pair{0.02, -1.0}, std::pair{0.04, -1.0}, std::pair{0.04, 0.015}}) {
        SCOPED_TRACE(inner);
        EnvelopeGrids whole, onDemand;
        ASSERT_EQ(build(whole, mesh, d, EnvelopeFill::kWhole, inner), 0);
        ASSERT_EQ(build(onDemand, mesh, d, EnvelopeFill::kOnDemand, inner), 0);
        std::mt19937 random(7);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        std::vector<simplify::SurfaceBlocks::Triangle> open;
        int settled[3] = {0, 0, 0}, wrong = 0, split = 0;
        for (int trial = 0; trial < 4000; ++trial) {
            const double size = std::pow(10.0, -1.7 + 1.5 * unit(random));
            const Vector3 centre(0.1 + 0.8 * unit(random), 0.1 + 0.8 * unit(random), 0.0);
            const double off = 1.5 * d * unit(random) * (unit(random) < 0.5 ? -1.0 : 1.0);
            Vector3 p[3];
            for (Vector3& corner : p) {
                corner = centre + Vector3(unit(random) - 0.5, unit(random) - 0.5, 0.0) * size;
                corner.z = 0.15 * std::sin(5.0 * corner.x) * std::cos(4.0 * corner.y) + off +
                           (trial % 2 ? 0.0 : (unit(random) - 0.5) * d);
            }
            const int answer = onDemand.surfaceBlocks->settle(p, open);
            ++settled[answer + 1];
            if (answer < 0) {
                split += open.size() > 1;
                continue;
            }
            wrong += answer != int(simplify::isTrianglePermittedCoarse(whole.h, whole.surface, whole.surfaceCubes,
                                                                       whole.surfaceOrigin, p, &whole.surfaceTiles));
        }
        EXPECT_EQ(wrong, 0) << "d " << d;
        EXPECT_GT(settled[0], 100) << "d " << d;  // left open
        EXPECT_GT(settled[1], 400) << "d " << d;  // refused
        EXPECT_GT(settled[2], 400) << "d " << d;  // passed
        EXPECT_GT(split, 50) << "d " << d;
    }
}

// Triangles over a few elements of a gently curved field, close to it, with a reach far smaller
// than the elements: no single element holds the pieces that cross the edges between elements,
// even at the finest split, but together the elements do, so the geometry settles most of them
// without building a block, and always as the grid answers.
TEST(SurfaceBlocks, TrianglesAcrossElementEdgesAreSettledByTheElementsTogether) {
    TestMesh mesh = heightField(9, 0.002);
    std::mt19937 random(9);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (auto& v : mesh.vertices) v.position += Vector3(0.3 * (unit(random) - 0.5) / 8.0, 0.3 * (unit(random) - 0.5) / 8.0, 0.0);
    auto surface = [](double x, double y) { return 0.002 * std::sin(5.0 * x) * std::cos(4.0 * y); };
    for (auto [d, inner] : {std::pair{0.004, -1.0}, std::pair{0.004, 0.003}}) {
        SCOPED_TRACE(inner);
        EnvelopeGrids whole, onDemand;
        ASSERT_EQ(build(whole, mesh, d, EnvelopeFill::kWhole, inner), 0);
        ASSERT_EQ(build(onDemand, mesh, d, EnvelopeFill::kOnDemand, inner), 0);
        std::vector<simplify::SurfaceBlocks::Triangle> open;
        int passed = 0, wrong = 0, farRefused = 0;
        const int trials = 200;
        // Then as many from 0.6 to 1.3 reaches off the surface, where the grid refuses some: a
        // union that holds more than the elements' envelopes passes them.
        for (int trial = 0; trial < 2 * trials; ++trial) {
            const bool far = trial >= trials;
            // About one to two elements across, up to a fifth of the reach off the surface.
            const double size = (1.2 + 0.6 * unit(random)) / 8.0;
            const Vector3 centre(0.2 + 0.6 * unit(random), 0.2 + 0.6 * unit(random), 0.0);
            const double off = far ? (0.6 + 0.7 * unit(random)) * d * (unit(random) < 0.5 ? -1.0 : 1.0)
                                   : 0.2 * d * (2.0 * unit(random) - 1.0);
            Vector3 p[3];
            for (int k = 0; k < 3; ++k) {
                const double angle = 2.0 * M_PI * (k + 0.3 * unit(random)) / 3.0;
                p[k] = centre + Vector3(std::cos(angle), std::sin(angle), 0.0) * (0.5 * size);
                p[k].z = surface(p[k].x, p[k].y) + off;
            }
            const int answer = onDemand.surfaceBlocks->settle(p, open);
            if (answer < 0) continue;
            passed += !far && answer == 1;
            farRefused += far && answer == 0;
            wrong += answer != int(simplify::isTrianglePermittedCoarse(whole.h, whole.surface, whole.surfaceCubes,
                                                                       whole.surfaceOrigin, p, &whole.surfaceTiles));
        }
        EXPECT_EQ(wrong, 0) << "d " << d;
        EXPECT_GT(passed, trials * 3 / 4) << "d " << d;
        EXPECT_GT(farRefused, trials / 4) << "d " << d;
        EXPECT_EQ(onDemand.surfaceBlocks->builtBlocks(), 0u) << "d " << d;
    }
}

// The region that stands for an element in the unions, on triangles whose corners stretch it
// most (a sliver, an obtuse one) and with a thin slab below: every point inside its 8 planes lies
// within the safe distance of the triangle and within the slabs, and it is not much smaller.
TEST(SurfaceBlocks, ElementRegionLiesWithinTheSafeDistance) {
    struct Case {
        const char* name;
        Vector3 p[3];  // in the plane z = 0 of the frame below
        bool slab;
        double outer, inner;  // slabs, as fractions of safe
    };
    const double tip = 1e-3;
    const Case cases[] = {
        {"sliver", {{0, 0, 0}, {1, 0, 0}, {std::cos(tip), std::sin(tip), 0}}, false, 0, 0},
        {"obtuse", {{0, 0, 0}, {1, 0, 0}, {0.5, 0.04, 0}}, false, 0, 0},
        {"acute", {{0, 0, 0}, {0.3, 0, 0}, {0.1, 0.4, 0}}, false, 0, 0},
        {"slabs", {{0, 0, 0}, {1, 0, 0}, {0.5, 0.04, 0}}, true, 0.5, 0.1},
        {"sliver slabs", {{0, 0, 0}, {1, 0, 0}, {std::cos(tip), std::sin(tip), 0}}, true, 0.2, 0.6},
    };
    // A tilted frame, so that no plane lines up with the axes.
    const Vector3 ex = normalize(Vector3(1, 2, 2)), ey = normalize(cross(Vector3(0, 0, 1), ex)), ez = cross(ex, ey);
    const Vector3 origin(0.3, -0.2, 0.7);
    auto place = [&](const Vector3& v) { return origin + ex * v.x + ey * v.y + ez * v.z; };
    const double safe = 0.05;
    std::mt19937 random(3);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Vector3 a = place(c.p[0]), b = place(c.p[1]), d = place(c.p[2]);
        simplify::HalfSpace planes[8];
        ASSERT_TRUE(simplify::elementRegion(a, b, d, ez, safe, c.slab, c.outer * safe, c.inner * safe, 0.0, planes));
        const double up = c.slab ? std::min(0.7, c.outer) * safe : 0.7 * safe;
        const double down = c.slab ? std::min(0.7, c.inner) * safe : 0.7 * safe;
        int inside = 0, far = 0, off = 0, deep = 0;
        // Points about the whole triangle and, closer, about each corner, where the region reaches farthest.
        for (int around = 0; around < 4; ++around) {
            const Vector3 centre = around < 3 ? c.p[around] : (c.p[0] + c.p[1] + c.p[2]) / 3.0;
            const double half = around < 3 ? 1.5 * safe : 0.6 + 1.5 * safe;
            for (int sample = 0; sample < 100000; ++sample) {
                const Vector3 local = centre + Vector3(half * unit(random), half * unit(random), 1.5 * safe * unit(random));
                const Vector3 x = place(local);
                bool in = true;
                for (const simplify::HalfSpace& plane : planes) in = in && dot(plane.n, x) <= plane.c;
                if (!in) continue;
                ++inside;
                far += simplify::squaredDistanceToTriangle(x, a, b, d) > safe * safe;
                off += local.z > up * (1 + 1e-12) + 1e-15 || local.z < -down * (1 + 1e-12) - 1e-15;
                deep += local.z > 0.9 * up || local.z < -0.9 * down;
            }
        }
        EXPECT_EQ(far, 0);
        EXPECT_EQ(off, 0);
        EXPECT_GT(inside, 1000);
        EXPECT_GT(deep, 50);
    }
}

// Blocks that an element's envelope provably leaves alone are skipped when a block is built: on
// large tilted triangles (boxes of many blocks) with equal and unequal sides, every block judged
// beyond the element gets no cell from its marking, and most blocks of the boxes are judged so.
TEST(SurfaceBlocks, BlocksJudgedBeyondAnElementGetNoCellOfIt) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const uint32_t shift = 4;
    const int32_t side = int32_t(1) << shift;
    int64_t blocksSeen = 0, skipped = 0, marked = 0, wrong = 0;
    simplify::MarkingScratch scratch;
    std::vector<uint8_t> bits(size_t(side) * side * side / 8);
    // Far from the origin the marking's float sums round by far more than near it, which the
    // reach's margin must cover.
    const double offsets[] = {0.0, 1e3, 1e5};
    for (int trial = 0; trial < 60; ++trial) {
        const Vector3 p0 = Vector3(offsets[trial % 3]) + Vector3(unit(random), unit(random), unit(random));
        const Vector3 p1 = p0 + Vector3(unit(random), unit(random), unit(random)) * 0.8;
        const Vector3 p2 = p0 + Vector3(unit(random), unit(random), unit(random)) * 0.8;
        if (simplify::isDegenerateTriangle(p0, p1, p2)) continue;
        const double outer = 0.01 + 0.02 * (1.0 + unit(random));
        const double inner = trial % 2 == 0 ? outer : 0.3 * outer;
        const double d = std::max(outer, inner), h = simplify::envelopeVoxelSize(outer, inner, 3.0);
        Vector3 lo(1e300), hi(-1e300);
        for (const Vector3& p : {p0, p1, p2})
            for (int c = 0; c < 3; ++c) lo[c] = std::min(lo[c], p[c] - d), hi[c] = std::max(hi[c], p[c] + d);
        Vector3 origin;
        uint32_t counts[3];
        ASSERT_TRUE(simplify::placeVoxelGrid(origin, counts, h, lo, hi));
        simplify::GridPointBox box;
        for (int c = 0; c < 3; ++c) {
            box.first[c] = int32_t(std::max(0.0, std::ceil((lo[c] - origin[c]) / h)));
            box.last[c] = int32_t(std::min(double(counts[c]), std::floor((hi[c] - origin[c]) / h)));
            box.count[c] = box.last[c] - box.first[c] + 1;
        }
        simplify::PermissionGrid grid;
        ASSERT_TRUE(grid.init(counts[2], counts[1], counts[0], shift, 0));
        simplify::SurfaceBlocks blocks({{p0, p1, p2, box}}, origin, h, outer, inner, nullptr, nullptr);
        blocks.attach(grid);
        for (uint32_t bz = 0; bz < grid.nbz; ++bz)
            for (uint32_t by = 0; by < grid.nby; ++by)
                for (uint32_t bx = 0; bx < grid.nbx; ++bx) {
                    const int32_t first[3] = {int32_t(bx) * side, int32_t(by) * side, int32_t(bz) * side};
                    std::fill(bits.begin(), bits.end(), uint8_t(0));
                    simplify::markTriangleCellsInBlock(bits.data(), first, shift, box, origin, h, p0, p1, p2, outer,
                                                       inner, d, scratch);
                    const bool any = std::any_of(bits.begin(), bits.end(), [](uint8_t b) { return b != 0; });
                    const bool beyond = blocks.isBeyondBlock(0, first, side);
                    ++blocksSeen;
                    skipped += beyond;
                    marked += any;
                    wrong += beyond && any;
                }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(marked, 1000);
    EXPECT_GT(skipped, blocksSeen / 2);
}

// A piece inside one element's outline settles as passed by that element as long as each of its
// corners lies within the safe distance of the element's plane (d less a voxel's diagonal), level
// or tilted through the plane, and only inside the slab below when that is thinner; farther off,
// the element does not pass it (no other element is nearer), and a piece reaching past d is
// refused at once.
TEST(SurfaceBlocks, PiecesOffAnElementsPlaneSettleWithinTheSafeDistance) {
    TestMesh mesh = heightField(5, 0.0);
    const double d = 0.02;
    for (double inner : {-1.0, 0.3 * d}) {
        SCOPED_TRACE(inner);
        EnvelopeGrids whole, onDemand;
        ASSERT_EQ(build(whole, mesh, d, EnvelopeFill::kWhole, inner), 0);
        ASSERT_EQ(build(onDemand, mesh, d, EnvelopeFill::kOnDemand, inner), 0);
        // The settle also takes off the marking's rounding margin, small beside the cases' 5 % steps.
        const double safe = d - std::sqrt(3.0) * onDemand.h;
        const double safeBelow = (inner < 0.0 ? d : inner) - std::sqrt(3.0) * onDemand.h;
        ASSERT_GT(safeBelow, 0.05 * d);
        ASSERT_LT(1.1 * safe, d);
        struct Case {
            const char* name;
            double z[3];  // the corners' heights over the element's plane
            int answer;   // of settle: 1 passed, 0 refused, -1 left to the grid
        } cases[] = {
            {"on the plane", {0.0, 0.0, 0.0}, 1},
            {"level, well within", {0.5 * safe, 0.5 * safe, 0.5 * safe}, 1},
            {"level, just within", {0.95 * safe, 0.95 * safe, 0.95 * safe}, 1},
            {"level, just beyond", {1.05 * safe, 1.05 * safe, 1.05 * safe}, -1},
            {"one corner beyond", {0.2 * safe, 1.05 * safe, 0.2 * safe}, -1},
            {"last corner beyond", {0.2 * safe, 0.2 * safe, 1.1 * safe}, -1},
            {"tilted through the plane", {0.9 * safe, -0.9 * safeBelow, 0.0}, 1},
            {"below, within the slab", {-0.9 * safeBelow, -0.9 * safeBelow, -0.9 * safeBelow}, 1},
            {"below, beyond the slab", {-1.1 * safeBelow, -1.1 * safeBelow, -1.1 * safeBelow}, -1},
            {"level, just within reach", {0.97 * d, 0.97 * d, 0.97 * d}, -1},
            {"level, beyond reach", {1.2 * d, 1.2 * d, 1.2 * d}, 0},
            {"one corner beyond reach", {0.0, 1.3 * d, 0.0}, 0},
        };
        std::vector<simplify::SurfaceBlocks::Triangle> open;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // Inside the element (0.25, 0.25) (0.5, 0.25) (0.5, 0.5), away from its edges.
            Vector3 p[3] = {Vector3(0.375, 0.275, c.z[0]), Vector3(0.475, 0.275, c.z[1]), Vector3(0.475, 0.375, c.z[2])};
            const int answer = onDemand.surfaceBlocks->settle(p, open);
            EXPECT_EQ(answer, c.answer);
            if (answer >= 0) {
                EXPECT_EQ(answer, int(simplify::isTrianglePermittedCoarse(whole.h, whole.surface, whole.surfaceCubes,
                                                                         whole.surfaceOrigin, p, &whole.surfaceTiles)));
            }
        }
    }
}


// The columns' ranges of a steep plane are stepped sums of its crossings, which reach past the
// grid's own coordinates by up to the box's extents across the scan axis: here a plane leaning
// nearly 45 degrees on both of its column axes over a box ten units wide, whose crossings at the
// far corner reach nearly twice the box's largest coordinate. The magnitude found bounds the exact
// crossing of both planes at every column of the box (a rounding's width of room), and meets it at
// a corner.
TEST(SurfaceBlocks, ColumnRangeMagnitudeIsTheLargestCrossingOfTheBox) {
    const double h = 0.05, outer = 0.3, inner = 0.2;
    const struct {
        const char* name;
        Vector3 p[3];
        Vector3 origin;
    } cases[] = {
        {"steep, near the origin", {Vector3(0.0, 0.0, 0.0), Vector3(10.0, 0.0, -9.0), Vector3(0.0, 10.0, -9.5)}, Vector3(-0.5, -0.5, -20.0)},
        {"steep, the other way", {Vector3(0.0, 0.0, 0.0), Vector3(0.0, 10.0, 9.5), Vector3(10.0, 0.0, 9.0)}, Vector3(-0.5, -0.5, -1.0)},
        {"steep along x", {Vector3(0.0, 0.0, 0.0), Vector3(-9.0, 10.0, 0.0), Vector3(-9.5, 0.0, 10.0)}, Vector3(-20.0, -0.5, -0.5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Vector3 n = normalize(cross(c.p[1] - c.p[0], c.p[2] - c.p[0]));
        int m = 2;
        if (std::fabs(n.x) > std::fabs(n.z)) m = 0;
        if (std::fabs(n.y) > std::fabs(n[m])) m = 1;
        const int u = m == 0 ? 1 : 0, v = m == 2 ? 1 : 2;
        // The box of grid points over the triangle's corners, a few points wider.
        simplify::GridPointBox box;
        for (int a = 0; a < 3; ++a) {
            double lo = c.p[0][a], hi = lo;
            for (const Vector3& q : c.p) lo = std::min(lo, q[a]), hi = std::max(hi, q[a]);
            box.first[a] = int32_t(std::floor((lo - c.origin[a]) / h)) - 3;
            box.last[a] = int32_t(std::ceil((hi - c.origin[a]) / h)) + 3;
            box.count[a] = box.last[a] - box.first[a] + 1;
        }
        double exact = 0.0, grid = 0.0;
        for (int a = 0; a < 3; ++a)
            grid = std::max({grid, std::fabs(c.origin[a] + box.first[a] * h), std::fabs(c.origin[a] + box.last[a] * h)});
        for (const double offset : {outer, -inner})
            for (int32_t j = 0; j < box.count[v]; ++j)
                for (int32_t i = 0; i < box.count[u]; ++i) {
                    Vector3 at;
                    at[u] = c.origin[u] + (box.first[u] + i) * h;
                    at[v] = c.origin[v] + (box.first[v] + j) * h;
                    at[m] = 0.0;
                    // n . (at + t e_m - p0) = offset
                    exact = std::max(exact, std::fabs((offset - dot(n, at - c.p[0])) / n[m]));
                }
        const simplify::ColumnRanges ranges = simplify::columnRangesOf(box, c.origin, h, c.p[0], c.p[1], c.p[2], outer, inner);
        EXPECT_FALSE(ranges.steady);
        const double found = ranges.magnitude;
        EXPECT_GE(found, exact * (1.0 - 1e-5));
        EXPECT_LE(found, exact * (1.0 + 1e-5));
        EXPECT_GT(found, 1.5 * grid);  // the grid's magnitude would take too small a unit
    }
    // A plane square to the scan axis crosses every column at the same values.
    simplify::GridPointBox box;
    for (int a = 0; a < 3; ++a) box.first[a] = 0, box.last[a] = 40, box.count[a] = 41;
    const Vector3 flat[3] = {Vector3(0.1, 0.1, 0.3), Vector3(0.2, 0.1, 0.3), Vector3(0.1, 0.2, 0.3)};
    const simplify::ColumnRanges square = simplify::columnRangesOf(box, Vector3(0.0, 0.0, 0.0), 0.01, flat[0], flat[1], flat[2], 0.02, 0.01);
    EXPECT_TRUE(square.steady);
    EXPECT_NEAR(square.magnitude, 0.32, 1e-6);
}

// A cube of side 1 about `centre`: eight corners, two triangles per face, facing out.
TestMesh cube(const Vector3& centre) {
    TestMesh mesh;
    for (int k = 0; k < 8; ++k) mesh.add(centre + Vector3(k & 1 ? 0.5 : -0.5, k & 2 ? 0.5 : -0.5, k & 4 ? 0.5 : -0.5));
    const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& f : faces) {
        mesh.add(f[0], f[1], f[2]);
        mesh.add(f[0], f[2], f[3]);
    }
    return mesh;
}

// The marking's coordinates of a box's points are the box's first point plus h added once per
// step, whether a row is stepped point by point or jumped to (addRepeatedly): the stray measured
// for a box is the farthest any of its points lies from the exact grid point. Far from the origin
// the sums round by many voxels' worth of ulps, and the stray is there.
TEST(SurfaceBlocks, MeasuredStrayIsTheFarthestOfTheMarkingsCoordinates) {
    const Vector3 origin(-0.25, 1e3, 1e5);
    const double h = 3.7e-3;
    simplify::GridPointBox box;
    const int32_t firsts[3] = {0, 17, 1200}, counts[3] = {2900, 300, 1500};
    for (int c = 0; c < 3; ++c) {
        box.first[c] = firsts[c];
        box.count[c] = counts[c];
        box.last[c] = firsts[c] + counts[c] - 1;
    }
    const double ulpAt[3] = {std::ldexp(1.0, -24) * 16.0, std::ldexp(1.0, -23) * 1024.0, std::ldexp(1.0, -23) * 131072.0};
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        const float first = float(double(box.first[c]) * h + origin[c]);
        double farthest = 0.0;
        for (int32_t k = 0; k < box.count[c]; ++k) {
            const float at = simplify::addRepeatedly(first, float(h), k);
            farthest = std::max(farthest, std::fabs(double(at) - (double(box.first[c] + k) * h + origin[c])));
        }
        const double drift = simplify::steppedCoordinateDrift(box, origin, h, c);
        EXPECT_EQ(drift, farthest);
        // Never more than half an ulp per step (and the first point's own rounding).
        EXPECT_LE(drift, (double(box.count[c]) + 1.0) * 0.5 * ulpAt[c]);
    }
    EXPECT_GT(simplify::steppedCoordinateDrift(box, origin, h, 2), 10.0 * h);  // 10^5: many voxels
    box.count[1] = 0;
    EXPECT_EQ(simplify::steppedCoordinateDrift(box, origin, h, 1), 0.0);
}

// A cube's triangles at an envelope 0.05 % of its size have boxes of thousands of points a
// side, hundreds of blocks: by default the grid is filled where read, and a triangle over a face
// that reaches the face's edges and corners passes over the face's flat patch or by the geometry,
// a triangle lifted off a face or folded over an edge is refused, all without building a block.
// The rounding bound of so large a box (2.5 d at 0.05 %) would leave every one of them to the grid.
TEST(SurfaceBlocks, CubeFacesAtAFineEnvelopeAnswerWithoutBuildingBlocks) {
    TestMesh mesh = cube(Vector3(0.0));
    const double d = 0.0005;
    EnvelopeGrids grids;
    ASSERT_EQ(build(grids, mesh, d, EnvelopeFill::kAuto), 0);
    ASSERT_TRUE(grids.surfaceBlocks != nullptr);
    ASSERT_GT(1.0 / grids.h, double(int64_t(64) << grids.surface.shift));
    const double e = 0.5;
    const struct {
        const char* name;
        Vector3 p[3];
        bool permitted;
    } cases[] = {
        {"half a face", {Vector3(-e, -e, -e), Vector3(e, -e, e), Vector3(e, -e, -e)}, true},
        {"to a point of an edge", {Vector3(-e, -e, -e), Vector3(e / 3.0, -e, e), Vector3(e, -e, -e)}, true},
        {"from an edge's point", {Vector3(-e, -e, -e / 3.0), Vector3(e, -e, e), Vector3(e, -e, -e)}, true},
        {"small, at a corner", {Vector3(e, e, e), Vector3(e, e - 0.1, e), Vector3(e, e, e - 0.1)}, true},
        {"lifted off the face", {Vector3(-e, -e - 3 * d, -e), Vector3(e, -e - 3 * d, e), Vector3(e, -e - 3 * d, -e)}, false},
        {"folded over an edge", {Vector3(-e, -e, -e), Vector3(e, -e, e), Vector3(e, e, -e)}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(grids.isTrianglePermitted(c.p[0], c.p[1], c.p[2]), c.permitted);
    }
    EXPECT_EQ(grids.blocksBuilt(), 0u);
}

// Boxes of a few hundred points a side take their margins from their measured stray: what the
// geometry settles and what passes over the cube's flat patches is what the whole grid answers,
// on triangles near the faces, across edges and corners, on and off by up to one and a half times d.
TEST(SurfaceBlocks, LargeBoxesSettleAsTheWholeGridAnswers) {
    for (const Vector3& centre : {Vector3(0.0), Vector3(3.0, -2.0, 6.5)}) {
        SCOPED_TRACE(centre.x);
        TestMesh mesh = cube(centre);
        const double d = 0.02;
        EnvelopeGrids whole, onDemand;
        ASSERT_EQ(build(whole, mesh, d, EnvelopeFill::kWhole), 0);
        ASSERT_EQ(build(onDemand, mesh, d, EnvelopeFill::kOnDemand), 0);
        ASSERT_GE(1.0 / onDemand.h, 256.0);
        std::mt19937 random(13);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        int passed = 0, refused = 0, differ = 0;
        for (int trial = 0; trial < 1500; ++trial) {
            // Corners on the cube's surface, snapped to its edges now and then, moved off by up to 1.5 d.
            Vector3 p[3];
            const int face = int(random() % 6), axis = face / 2;
            const double off = (unit(random) - 0.5) * 3.0 * d * (trial % 4 == 0);
            for (Vector3& corner : p) {
                for (int c = 0; c < 3; ++c) corner[c] = unit(random) - 0.5;
                corner[axis] = face % 2 ? 0.5 : -0.5;
                if (trial % 3 == 0) corner[(axis + 1) % 3] = unit(random) < 0.5 ? 0.5 : -0.5;
                if (trial % 5 == 0) corner[(axis + 2) % 3] += (unit(random) - 0.5) * 0.1;  // past an edge now and then
                corner[axis] += off + (trial % 2 ? 0.0 : (unit(random) - 0.5) * d);
                corner += centre;
            }
            // The grid's own test, not the whole grid's fast paths: those take the same margins.
            const bool a = simplify::isTrianglePermittedCoarse(whole.h, whole.surface, whole.surfaceCubes,
                                                               whole.surfaceOrigin, p, &whole.surfaceTiles);
            differ += a != onDemand.isTrianglePermitted(p[0], p[1], p[2]);
            differ += a != whole.isTrianglePermitted(p[0], p[1], p[2]);
            (a ? passed : refused) += 1;
        }
        EXPECT_EQ(differ, 0);
        EXPECT_GT(passed, 200);
        EXPECT_GT(refused, 200);
        EXPECT_GT(onDemand.counts.settled + onDemand.counts.overPatch, 700u);
    }
}

// Small triangles about one large triangle's points (on its edges and corners half the time), up to
// 0.9 d off its plane: the fast paths of both fills answer as the grid's own test. Returns the
// wrong answers; `passed` and `refused` count the grid's.
int wrongAnswersNear(const Vector3 (&p)[3], double d, int& passed, int& refused, uint64_t* settled = nullptr) {
    TestMesh mesh;
    for (const Vector3& q : p) mesh.add(q);
    mesh.add(0, 1, 2);
    EnvelopeGrids whole, onDemand;
    EXPECT_EQ(build(whole, mesh, d, EnvelopeFill::kWhole), 0);
    EXPECT_EQ(build(onDemand, mesh, d, EnvelopeFill::kOnDemand), 0);
    EXPECT_TRUE(onDemand.surfaceBlocks != nullptr);
    const Vector3 n = normalize(cross(p[1] - p[0], p[2] - p[0]));
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int wrong = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        double a = unit(random), b = unit(random);
        if (a + b > 1.0) a = 1.0 - a, b = 1.0 - b;
        if (trial % 2 == 0) {
            const int edge = int(random() % 3);
            if (edge == 0) b = 0.0;
            else if (edge == 1) a = 0.0;
            else b = 1.0 - a;
        }
        if (trial % 7 == 0) a = double(random() % 2), b = a > 0.0 ? 0.0 : double(random() % 2);
        const Vector3 base = p[0] + (p[1] - p[0]) * a + (p[2] - p[0]) * b;
        const double off = (unit(random) - 0.5) * 1.8 * d;
        const double size = 0.02 + 0.3 * unit(random);
        Vector3 q[3];
        for (Vector3& c : q) {
            Vector3 r(unit(random) - 0.5, unit(random) - 0.5, unit(random) - 0.5);
            r = r - n * dot(r, n);
            c = base + r * size + n * (off + (unit(random) - 0.5) * 0.1 * d);
        }
        const bool truth = simplify::isTrianglePermittedCoarse(whole.h, whole.surface, whole.surfaceCubes,
                                                               whole.surfaceOrigin, q, &whole.surfaceTiles);
        wrong += onDemand.isTrianglePermitted(q[0], q[1], q[2]) != truth;
        wrong += whole.isTrianglePermitted(q[0], q[1], q[2]) != truth;
        (truth ? passed : refused) += 1;
    }
    if (settled != nullptr) *settled = onDemand.counts.settled + onDemand.counts.overPatch;
    return wrong;
}

// Far from the origin the marking's single-precision coordinates stray by many voxels, and the
// margins of large boxes must hold that stray: a plane square to the scan axis (its ranges are
// steady), on a voxel that is no short binary fraction, so the coordinates' sums round; and a
// tilted plane on a voxel of 2^-7 with its corners on the lattice, so the coordinates are exact and
// only the planes' stepped ranges round.
TEST(SurfaceBlocks, LargeBoxesFarFromTheOriginAnswerAsTheGrid) {
    struct Case {
        const char* name;
        Vector3 p[3];
        double d;
    };
    const Case cases[] = {
        {"square to the scan axis", {Vector3(1000.0, -900.0, 700.5), Vector3(1007.0, -900.0, 700.5), Vector3(1000.0, -894.0, 700.5)}, 0.03},
        {"tilted, exact coordinates",
         {Vector3(1000.0, 1000.0, 1000.0), Vector3(1007.0, 1000.0, 1002.5), Vector3(1000.0, 1006.0, 1001.25)},
         3.0 * std::sqrt(3.0) / 128.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int passed = 0, refused = 0;
        EXPECT_EQ(wrongAnswersNear(c.p, c.d, passed, refused), 0);
        EXPECT_GT(passed, 300);
        EXPECT_GT(refused, 300);
    }
}

// Every grid point of a triangle's box, marked as the grid marks it, against the exact envelope:
// a marked point lies within d + margin of the triangle, and a point at least margin inside the
// envelope (beside the triangle and between its planes) is marked. Small boxes and large, near the
// origin and far from it, where the points' coordinates stray by whole voxels, on steep, square
// and tilted planes, with and without a slab.
TEST(SurfaceBlocks, ElementMarginsHoldTheMarkingsStray) {
    enum Plane { kSteep, kSquare, kTilted };
    struct Case {
        double far;   // the triangle's distance from the origin, about
        double side;  // its size in voxels
        Plane plane;
        double h;
        bool slab;
    };
    const Case cases[] = {
        {0.0, 60.0, kSteep, 0.0123, false},    {0.0, 100.0, kTilted, 0.01, true},
        {0.0, 300.0, kSquare, 1.0 / 128.0, false},
        {1e3, 30.0, kTilted, 0.01, false},     {1e3, 120.0, kSteep, 0.0123, true},
        {1e3, 180.0, kSquare, 0.03, true},     {1e3, 300.0, kSquare, 0.0123, false},
        {7e4, 20.0, kSteep, 0.5, false},       {7e4, 60.0, kSteep, 1.0, true},
        {7e4, 100.0, kTilted, 2.0 / 3.0, false}, {7e4, 160.0, kSquare, 0.5, false},
        {7e4, 150.0, kTilted, 1.0, true},      {7e4, 300.0, kSquare, 1.0 / 3.0, true},
    };
    simplify::MarkingScratch scratch;
    simplify::DenseBitGrid grid;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "far " << c.far << " side " << c.side << " plane " << c.plane << " slab " << c.slab);
        const double h = c.h, d = 3.0 * std::sqrt(3.0) * h;
        const double outer = d, inner = c.slab ? 0.6 * d : d;
        const Vector3 base(c.far + 3.37, -0.7 * c.far + 1.91, 0.5 * c.far + 4.13);
        Vector3 r[3] = {Vector3(-0.41, -0.23, 0.17), Vector3(0.47, -0.12, -0.31), Vector3(-0.08, 0.44, 0.29)};
        for (Vector3& q : r) q.z = c.plane == kSteep ? -0.95 * (q.x + q.y) : (c.plane == kSquare ? 0.0 : q.z);
        Vector3 p[3];
        for (int k = 0; k < 3; ++k) p[k] = base + r[k] * (c.side * h);
        // The grid starts a little below the triangle, as the builder's does below the mesh.
        Vector3 origin;
        simplify::GridPointBox box;
        double magnitude = 0.0;
        for (int a = 0; a < 3; ++a) {
            const double lo = std::min({p[0][a], p[1][a], p[2][a]}), hi = std::max({p[0][a], p[1][a], p[2][a]});
            origin[a] = lo - d - 5.3 * h;
            box.first[a] = int32_t(std::floor((lo - d - 2.0 * h - origin[a]) / h));
            box.last[a] = int32_t(std::ceil((hi + d + 2.0 * h - origin[a]) / h));
            box.count[a] = box.last[a] - box.first[a] + 1;
            magnitude = std::max({magnitude, std::fabs(origin[a]), std::fabs(origin[a] + double(box.last[a] + 5) * h)});
        }
        const double margin = simplify::elementMargin(box, origin, h, magnitude, p[0], p[1], p[2], outer, inner);
        ASSERT_GT(margin, 0.0);
        grid.init(uint32_t(box.count[2]), uint32_t(box.count[1]), uint32_t(box.count[0]));
        std::fill(grid.bits.begin(), grid.bits.end(), uint8_t(0));
        simplify::markTrianglePoints(grid, box, origin, h, p[0], p[1], p[2], outer, inner, d, nullptr, scratch);
        const Vector3 n = normalize(cross(p[1] - p[0], p[2] - p[0]));
        int64_t marked = 0, strayOut = 0, strayIn = 0;
        for (int32_t k = 0; k < box.count[2]; ++k)
            for (int32_t j = 0; j < box.count[1]; ++j)
                for (int32_t i = 0; i < box.count[0]; ++i) {
                    const Vector3 x(origin.x + double(box.first[0] + i) * h, origin.y + double(box.first[1] + j) * h,
                                    origin.z + double(box.first[2] + k) * h);
                    const bool isMarked = grid.test(uint32_t(i), uint32_t(j), uint32_t(k));
                    marked += isMarked;
                    const double above = dot(n, x - p[0]);
                    // No point farther than d + margin from the plane is near the triangle.
                    if (std::fabs(above) > d + margin) {
                        strayOut += isMarked;
                        continue;
                    }
                    const double distance = std::sqrt(simplify::squaredDistanceToTriangle(x, p[0], p[1], p[2]));
                    if (isMarked)
                        strayOut += distance > d + margin;
                    else
                        strayIn += std::min({d - distance, outer - above, inner + above}) >= margin;
                }
        EXPECT_GT(marked, int64_t(c.side * c.side));
        EXPECT_EQ(strayOut, 0);
        EXPECT_EQ(strayIn, 0);
    }
}

// A box of about eighty points a side far from the origin, where the bound for its rounding
// passes the room left inside the envelope: its margin comes from its points' measured stray,
// and what the input's geometry settles must answer as the grid does.
TEST(SurfaceBlocks, SmallBoxesFarFromTheOriginSettleAsTheGridAnswers) {
    const Vector3 p[3] = {Vector3(1000.0, -900.0, 700.5), Vector3(1000.4, -900.0, 700.52), Vector3(1000.0, -899.6, 700.51)};
    int passed = 0, refused = 0;
    uint64_t settled = 0;
    EXPECT_EQ(wrongAnswersNear(p, 0.03, passed, refused, &settled), 0);
    EXPECT_GT(passed, 300);
    EXPECT_GT(refused, 300);
    EXPECT_GT(settled, 20u);
}

// A triangle far wider than 64 blocks, far from the origin and slightly tilted, is filled block by
// block where read, and the blocks hold the whole grid's voxels.
TEST(SurfaceBlocks, BoxesOfManyBlocksFilledWhereReadHoldTheWholeGrid) {
    TestMesh mesh;
    mesh.add(Vector3(1000.0, -900.0, 700.5));
    mesh.add(Vector3(1007.0, -900.0, 700.53));
    mesh.add(Vector3(1000.0, -894.0, 700.51));
    mesh.add(0, 1, 2);
    EnvelopeGrids whole, onDemand;
    ASSERT_EQ(build(whole, mesh, 0.012, EnvelopeFill::kWhole), 0);
    ASSERT_EQ(build(onDemand, mesh, 0.012, EnvelopeFill::kOnDemand), 0);
    ASSERT_TRUE(onDemand.surfaceBlocks != nullptr);
    ASSERT_GT(double(whole.surface.nx), double(int64_t(64) << onDemand.surface.shift));
    std::mt19937 random(3);
    int64_t permitted = 0;
    expectSameVoxels(whole, onDemand, random, permitted);
    EXPECT_GT(permitted, 100000);
}

}  // namespace
