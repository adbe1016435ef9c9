// Envelope builder: voxel size and start shift, which edges are border edges, what the two grids
// guarantee (anything they permit stays within reach of the input), weights, the progress monitor
// and its stop, and the refusal of sizes the grids cannot hold.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

#include "envelope_fixtures.h"
#include "modeler/host.h"
#include "simplify/envelope_builder.h"

namespace {

using envelope_test::distanceToSegment;
using envelope_test::heightField;
using envelope_test::TestMesh;
using mathlib::Vector3;
using simplify::EnvelopeGrids;

// Runs the builder over the mesh through the stand-in host's monitor.
struct BuildRun {
    modeler::Host host;
    EnvelopeGrids grids;
    int32_t result = 99;

    int32_t build(TestMesh& mesh, double outer, double inner, double precision,
                  const std::vector<float>& weights = {}, int32_t uvChannels = 0,
                  uint64_t byteLimit = simplify::kEnvelopeByteLimit) {
        modeler::Host::Scope scope(host);
        const auto* monitors =
            static_cast<const MonitorService*>(modeler::Host::globalLookup()(kServiceMonitor, 0));
        result = simplify::buildEnvelopeGrids(monitors, grids, mesh.vertices, mesh.triangles, mesh.normals, mesh.lower(),
                                              mesh.upper(), outer, inner, precision, uvChannels, 0, weights,
                                              byteLimit);
        return result;
    }
    // The total the monitor was given, or -1 without one.
    int64_t monitorTotal() const {
        for (const auto& e : host.monitorEvents)
            if (e.kind == modeler::MonitorEvent::Init) return e.count;
        return -1;
    }
    int countEvents(modeler::MonitorEvent::Kind kind) const {
        int n = 0;
        for (const auto& e : host.monitorEvents) n += e.kind == kind;
        return n;
    }
};

int countFeatures(const TestMesh& mesh) {
    int n = 0;
    for (const auto& v : mesh.vertices) n += v.envelopeFeature;
    return n;
}

TEST(EnvelopeBuilder, VoxelSizeAndStartShift) {
    struct Case {
        double outer, inner, precision, h;
        uint32_t shift;
    } cases[] = {
        {1.0, 1.0, 3.0, 0.19245008972987526, 3},
        {2.0, 0.0, 1.0, 0.57735026918962584, 3},  // c = 4: floor(log2 4) = 2 is raised to 3
        {1.0, 1.0, 1000.0, 5.773502691896258e-4, 10},  // c = 1733
        {1.0, 1.0, 1e12, 5.773502691896258e-13, 31},  // c beyond 2^31
    };
    for (const Case& c : cases) {
        const double h = simplify::envelopeVoxelSize(c.outer, c.inner, c.precision);
        EXPECT_NEAR(h, c.h, c.h * 1e-12);
        EXPECT_EQ(simplify::envelopeStartShift(std::max(c.outer, c.inner), h), c.shift);
    }
}

// The border edges a mesh has, as the builder finds them: the number of them (monitor total
// minus triangles) and the vertices it marks.
TEST(EnvelopeBuilder, FindsTheBorderEdges) {
    struct Case {
        const char* name;
        TestMesh mesh;
        int borderEdges;
        int features;
    };
    std::vector<Case> cases;
    {
        TestMesh octahedron;  // closed, one surface, no seams, no folds
        const Vector3 p[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
        for (const Vector3& q : p) octahedron.add(q * 0.5);
        const int f[8][3] = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4}, {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
        for (const auto& t : f) octahedron.add(t[0], t[1], t[2]);
        cases.push_back({"closed octahedron", octahedron, 0, 0});
        TestMesh twoSurfaces = octahedron;
        twoSurfaces.triangles[0].surface = 2;  // its three edges lie between surfaces
        cases.push_back({"one face of another surface", twoSurfaces, 3, 3});
    }
    {
        TestMesh single;
        single.add(Vector3(0, 0, 0)), single.add(Vector3(1, 0, 0)), single.add(Vector3(0, 1, 0));
        single.add(0, 1, 2);
        cases.push_back({"single triangle", single, 3, 3});
    }
    auto pair = [](const Vector3& n0, const Vector3& n1) {
        TestMesh m;
        m.add(Vector3(0, 0, 0)), m.add(Vector3(1, 0, 0)), m.add(Vector3(0, 1, 0)), m.add(Vector3(1, 1, 0.1));
        m.add(0, 1, 2);
        m.add(1, 3, 2);
        m.normals = {n0, n1};
        return m;
    };
    cases.push_back({"fold: opposite host normals", pair({0, 0, 1}, {0, 0, -1}), 5, 4});
    cases.push_back({"dot exactly -0.99 is no fold", pair({0, 0, 1}, {std::sqrt(1 - 0.99 * 0.99), 0, -0.99}), 4, 4});
    {
        TestMesh fin = pair({0, 0, 1}, {0, 0, 1});
        fin.add(Vector3(0.5, 0.5, 1.0));
        fin.add(1, 4, 2);  // a third triangle on edge 1-2, same surface
        cases.push_back({"edge of three triangles", fin, 6, 5});
    }
    for (int seam = 0; seam < 2; ++seam) {
        TestMesh uv = pair({0, 0, 1}, {0, 0, 1});
        uv.triangles[0].cornerValues = {0, 1, 2};
        uv.triangles[1].cornerValues = {seam ? 4 : 1, 3, seam ? 5 : 2};  // corners 1, 3, 2
        cases.push_back({seam ? "UV seam" : "UV values shared", uv, seam ? 5 : 4, 4});
    }
    for (Case& c : cases) {
        BuildRun run;
        ASSERT_EQ(run.build(c.mesh, 0.1, 0.1, 2.0, {}, 1), 0) << c.name;
        EXPECT_EQ(run.monitorTotal(), int64_t(c.mesh.triangles.size()) + c.borderEdges) << c.name;
        EXPECT_EQ(countFeatures(c.mesh), c.features) << c.name;
        if (c.borderEdges == 0) {
            EXPECT_EQ(run.grids.border.nx * run.grids.border.ny * run.grids.border.nz, 1u) << c.name;
            EXPECT_TRUE(run.grids.border.bits.empty()) << c.name;
        }
    }
}

// Points spread over a triangle, corners and edges included.
std::vector<Vector3> samplesOf(const Vector3& a, const Vector3& b, const Vector3& c, int n = 12) {
    std::vector<Vector3> out;
    for (int i = 0; i <= n; ++i)
        for (int j = 0; i + j <= n; ++j) out.push_back(a + (b - a) * (double(i) / n) + (c - a) * (double(j) / n));
    return out;
}

TEST(EnvelopeBuilder, PermittedTrianglesAndBorderSegmentsStayWithinReach) {
    TestMesh mesh = heightField(9, 0.08);
    const double d = 0.04;
    BuildRun run;
    ASSERT_EQ(run.build(mesh, d, d, 2.0), 0);
    const EnvelopeGrids& g = run.grids;

    // The input itself is inside both envelopes.
    std::vector<std::pair<int32_t, int32_t>> boundary;
    for (const auto& t : mesh.triangles) {
        const Vector3 c[3] = {mesh.vertices[t.corners[0]].position, mesh.vertices[t.corners[1]].position,
                              mesh.vertices[t.corners[2]].position};
        EXPECT_TRUE(g.isTrianglePermitted(c[0], c[1], c[2]));
        for (int k = 0; k < 3; ++k) {
            const int32_t a = t.corners[k], b = t.corners[(k + 1) % 3];
            const Vector3& pa = mesh.vertices[a].position;
            const Vector3& pb = mesh.vertices[b].position;
            const bool onRim = (pa.x == pb.x && (pa.x == 0 || pa.x == 1)) || (pa.y == pb.y && (pa.y == 0 || pa.y == 1));
            if (!onRim) continue;
            boundary.push_back({a, b});
            EXPECT_TRUE(g.isSegmentPermitted(pa, pb));
        }
    }
    EXPECT_EQ(boundary.size(), 32u);
    for (size_t v = 0; v < mesh.vertices.size(); ++v) {
        const Vector3& p = mesh.vertices[v].position;
        EXPECT_EQ(mesh.vertices[v].envelopeFeature, (p.x == 0 || p.x == 1 || p.y == 0 || p.y == 1) ? 1 : 0);
    }

    // Triangles moved off the input: those permitted lie within d of it everywhere.
    std::mt19937 random(8);
    std::uniform_real_distribution<double> offset(-1.5 * d, 1.5 * d);
    int permitted = 0, refused = 0;
    for (int trial = 0; trial < 800; ++trial) {
        const auto& t = mesh.triangles[size_t(random() % mesh.triangles.size())];
        Vector3 c[3];
        for (int k = 0; k < 3; ++k)
            c[k] = mesh.vertices[t.corners[k]].position + Vector3(offset(random), offset(random), offset(random));
        if (!g.isTrianglePermitted(c[0], c[1], c[2])) {
            ++refused;
            continue;
        }
        ++permitted;
        for (const Vector3& p : samplesOf(c[0], c[1], c[2])) ASSERT_LT(mesh.distance(p), d + 1e-9) << "trial " << trial;
    }
    EXPECT_GT(permitted, 30);
    EXPECT_GT(refused, 30);

    // Segments moved off the rim: those permitted lie within d of a rim edge.
    std::uniform_real_distribution<double> shift(-0.8 * d, 0.8 * d);
    permitted = refused = 0;
    for (int trial = 0; trial < 600; ++trial) {
        const auto& e = boundary[size_t(random() % boundary.size())];
        const Vector3 a = mesh.vertices[e.first].position + Vector3(shift(random), shift(random), shift(random));
        const Vector3 b = mesh.vertices[e.second].position + Vector3(shift(random), shift(random), shift(random));
        if (!g.isSegmentPermitted(a, b)) {
            ++refused;
            continue;
        }
        ++permitted;
        for (int s = 0; s <= 20; ++s) {
            const Vector3 p = a + (b - a) * (s / 20.0);
            double nearest = 1e300;
            for (const auto& r : boundary)
                nearest = std::min(nearest, distanceToSegment(p, mesh.vertices[r.first].position,
                                                              mesh.vertices[r.second].position));
            ASSERT_LT(nearest, d + 1e-9) << "trial " << trial;
        }
    }
    EXPECT_GT(permitted, 30);
    EXPECT_GT(refused, 30);
}

TEST(EnvelopeBuilder, WeightsShapeTheReach) {
    TestMesh plain = heightField(6, 0.05);
    TestMesh ones = plain, zero = plain;
    const double d = 0.06;
    BuildRun a, b, c;
    ASSERT_EQ(a.build(plain, d, d, 2.0), 0);
    ASSERT_EQ(b.build(ones, d, d, 2.0, std::vector<float>(plain.vertices.size(), 1.0f)), 0);
    // Weights of 1 everywhere: the same grid as no weights (the bounds given are exact here).
    EXPECT_EQ(a.grids.surfaceOrigin, b.grids.surfaceOrigin);
    ASSERT_EQ(a.grids.surface.nx, b.grids.surface.nx);
    int differ = 0, set = 0;
    for (uint32_t z = 0; z < a.grids.surface.nz; ++z)
        for (uint32_t y = 0; y < a.grids.surface.ny; ++y)
            for (uint32_t x = 0; x < a.grids.surface.nx; ++x) {
                set += a.grids.surface.isPermitted(z, y, x);
                differ += a.grids.surface.isPermitted(z, y, x) != b.grids.surface.isPermitted(z, y, x);
            }
    EXPECT_GT(set, 100);
    EXPECT_EQ(differ, 0);

    // A vertex of weight 0 in the middle: nothing beside it is permitted any more, also where the
    // unweighted envelope permits it.
    std::vector<float> weights(plain.vertices.size(), 1.0f);
    const int32_t middle = 2 * 6 + 2;
    weights[size_t(middle)] = 0.0f;
    ASSERT_EQ(c.build(zero, d, d, 2.0, weights), 0);
    const Vector3 above = plain.vertices[size_t(middle)].position + Vector3(0, 0, 0.6 * d);
    EXPECT_TRUE(a.grids.isTrianglePermitted(above, above, above));
    EXPECT_FALSE(c.grids.isTrianglePermitted(above, above, above));
    // The envelope pinches to nothing there: even the input's own triangles at that vertex leave it,
    // while those two rings away stay inside.
    for (const auto& t : plain.triangles) {
        const Vector3 p[3] = {plain.vertices[t.corners[0]].position, plain.vertices[t.corners[1]].position,
                              plain.vertices[t.corners[2]].position};
        const bool atMiddle = t.corners[0] == middle || t.corners[1] == middle || t.corners[2] == middle;
        const double far = std::min({length(p[0] - above), length(p[1] - above), length(p[2] - above)});
        EXPECT_TRUE(a.grids.isTrianglePermitted(p[0], p[1], p[2]));
        if (atMiddle) {
            EXPECT_FALSE(c.grids.isTrianglePermitted(p[0], p[1], p[2]));
        } else if (far > 0.45) {
            EXPECT_TRUE(c.grids.isTrianglePermitted(p[0], p[1], p[2]));
        }
    }
    // NaN and negative weights reach nothing and break nothing.
    std::vector<float> odd(plain.vertices.size(), 1.0f);
    odd[0] = NAN;
    odd[1] = -2.0f;
    TestMesh other = plain;
    BuildRun e;
    EXPECT_EQ(e.build(other, d, d, 2.0, odd), 0);
}

TEST(EnvelopeBuilder, RefusesWhatItCannotHold) {
    struct Case {
        double outer, inner, precision;
        uint64_t byteLimit;
        const char* why;
    } cases[] = {
        {0.05, 0.05, 1e9, simplify::kEnvelopeByteLimit, "precision 1e9: counts beyond 2^31"},
        {0.05, 0.05, 1e5, simplify::kEnvelopeByteLimit, "precision 1e5: more than the byte limit"},
        {0.05, 0.05, INFINITY, simplify::kEnvelopeByteLimit, "infinite precision: voxel size 0"},
        {0.05, 0.05, 3.0, 4096, "a small byte limit"},
        {0.0, 0.0, 3.0, simplify::kEnvelopeByteLimit, "no distance at all"},
        {NAN, 0.05, 3.0, simplify::kEnvelopeByteLimit, "NaN outer distance"},
        {INFINITY, 0.05, 3.0, simplify::kEnvelopeByteLimit, "infinite outer distance"},
    };
    for (const Case& c : cases) {
        TestMesh mesh = heightField(6, 0.05);
        BuildRun run;
        EXPECT_EQ(run.build(mesh, c.outer, c.inner, c.precision, {}, 0, c.byteLimit), -1) << c.why;
        EXPECT_EQ(run.countEvents(modeler::MonitorEvent::Create), run.countEvents(modeler::MonitorEvent::Destroy))
            << c.why;
    }
    // Precision 0 (or NaN) counts as 1, the least precise grid.
    TestMesh mesh = heightField(6, 0.05);
    BuildRun zero, one;
    ASSERT_EQ(zero.build(mesh, 0.05, 0.05, 0.0), 0);
    ASSERT_EQ(one.build(mesh, 0.05, 0.05, 1.0), 0);
    EXPECT_EQ(zero.grids.h, one.grids.h);
}

// A normal list that does not match the triangles is refused before anything is built: no
// progress monitor, no grid, no vertex marked as a feature.
TEST(EnvelopeBuilder, RefusesANormalListOfTheWrongLength) {
    TestMesh mesh = heightField(6, 0.05);
    ASSERT_FALSE(mesh.normals.empty());
    mesh.normals.pop_back();
    BuildRun run;
    EXPECT_THROW(run.build(mesh, 0.05, 0.05, 2.0), std::invalid_argument);
    EXPECT_TRUE(run.host.monitorEvents.empty());
    EXPECT_EQ(run.grids.h, 0.0);
    EXPECT_EQ(countFeatures(mesh), 0);
    // The same mesh with its normals whole builds, and marks its rim.
    TestMesh whole = heightField(6, 0.05);
    BuildRun again;
    ASSERT_EQ(again.build(whole, 0.05, 0.05, 2.0), 0);
    EXPECT_GT(again.grids.h, 0.0);
    EXPECT_GT(countFeatures(whole), 0);
}

TEST(EnvelopeBuilder, BuildsAGridThatItsElementsBoxesOverstate) {
    // One large tilted triangle: its box holds the whole grid, its envelope a thin sheet of it. A
    // byte limit below what the box would occupy at every block size, but well above what the
    // sheet takes, still builds the grids, and they permit what they permit without the limit.
    TestMesh mesh;
    const int32_t a = mesh.add(Vector3(0, 0, 0)), b = mesh.add(Vector3(1, 0, 1)), c = mesh.add(Vector3(0, 1, 1));
    mesh.add(a, b, c);
    const double d = 0.01;
    const uint64_t limit = 400 * 1024;
    uint64_t occupied = 0, bytes = 0;
    {
        BuildRun unlimited;
        ASSERT_EQ(unlimited.build(mesh, d, d, 1.0), 0);
        std::vector<simplify::GridPointBox> boxes(1);
        const Vector3 lo = mesh.lower() - Vector3(d), hi = mesh.upper() + Vector3(d);
        const Vector3 origin = unlimited.grids.surfaceOrigin;
        const uint32_t counts[3] = {unlimited.grids.surface.nx, unlimited.grids.surface.ny,
                                    unlimited.grids.surface.nz};
        for (int k = 0; k < 3; ++k) {
            boxes[0].first[k] = int32_t(std::ceil((lo[k] - origin[k]) / unlimited.grids.h));
            boxes[0].last[k] = int32_t(std::floor((hi[k] - origin[k]) / unlimited.grids.h));
            boxes[0].count[k] = boxes[0].last[k] - boxes[0].first[k] + 1;
        }
        ASSERT_EQ(simplify::chooseBlockShift(occupied, boxes, counts, 3, limit, &bytes), -1)
            << "the box fits the limit: the case is not shown";
        ASSERT_LT(unlimited.grids.surface.byteSize() + unlimited.grids.border.byteSize(), limit);

        TestMesh again = mesh;
        BuildRun limited;
        ASSERT_EQ(limited.build(again, d, d, 1.0, {}, 0, limit), 0);
        const simplify::PermissionGrid& x = unlimited.grids.surface;
        const simplify::PermissionGrid& y = limited.grids.surface;
        ASSERT_EQ(x.nx, y.nx);
        ASSERT_EQ(x.ny, y.ny);
        ASSERT_EQ(x.nz, y.nz);
        int permitted = 0, differing = 0;
        for (uint32_t z = 0; z < x.nz; ++z)
            for (uint32_t yy = 0; yy < x.ny; ++yy)
                for (uint32_t xx = 0; xx < x.nx; ++xx) {
                    permitted += x.isPermitted(z, yy, xx);
                    differing += x.isPermitted(z, yy, xx) != y.isPermitted(z, yy, xx);
                }
        EXPECT_GT(permitted, 1000);
        EXPECT_EQ(differing, 0);
        EXPECT_TRUE(limited.grids.isTrianglePermitted(mesh.vertices[0].position, mesh.vertices[1].position,
                                                      mesh.vertices[2].position));
        EXPECT_TRUE(limited.grids.isSegmentPermitted(mesh.vertices[0].position, mesh.vertices[1].position));
    }
    // A limit below what the sheet itself takes is still refused.
    BuildRun tight;
    EXPECT_EQ(tight.build(mesh, d, d, 1.0, {}, 0, 16 * 1024), -1);
}

TEST(EnvelopeBuilder, StopsCleanlyWhenAsked) {
    for (uint32_t stopAt : {1u, 40u, 65u}) {
        TestMesh mesh = heightField(6, 0.05);  // 50 triangles, 20 rim edges
        BuildRun run;
        run.host.monitorStopAtStep = stopAt;
        EXPECT_EQ(run.build(mesh, 0.05, 0.05, 2.0), 1) << stopAt;
        EXPECT_EQ(run.countEvents(modeler::MonitorEvent::Step), int(stopAt)) << stopAt;
        EXPECT_EQ(run.countEvents(modeler::MonitorEvent::Done), 1) << stopAt;
        EXPECT_EQ(run.countEvents(modeler::MonitorEvent::Destroy), 1) << stopAt;
        ASSERT_FALSE(run.host.monitorEvents.empty());
        EXPECT_EQ(run.host.monitorEvents.front().text, "initializing envelope|") << stopAt;
    }
    // A full run steps once per marked triangle and border edge.
    TestMesh mesh = heightField(6, 0.05);
    BuildRun run;
    ASSERT_EQ(run.build(mesh, 0.05, 0.05, 2.0), 0);
    EXPECT_EQ(run.monitorTotal(), 70);
    EXPECT_EQ(run.countEvents(modeler::MonitorEvent::Step), 70);
}

TEST(EnvelopeBuilder, DegenerateTrianglesStandInAsBorderSegments) {
    // Two collinear triangles on the same three points close each other's edges, far from the only
    // border edges: their segments lie outside the border grid, which keeps what lies inside it.
    TestMesh mesh = heightField(4, 0.0);
    const int32_t a = mesh.add(Vector3(3, 3, 3)), b = mesh.add(Vector3(4, 3, 3)), c = mesh.add(Vector3(5, 3, 3));
    mesh.add(a, c, b);
    mesh.add(a, b, c);
    BuildRun run;
    ASSERT_EQ(run.build(mesh, 0.05, 0.05, 2.0), 0);
    EXPECT_EQ(mesh.vertices[size_t(b)].envelopeFeature, 0);  // substitutes mark no vertex
    EXPECT_FALSE(run.grids.isSegmentPermitted(Vector3(3.2, 3, 3), Vector3(4.8, 3, 3)));
    // The same segment inside the border frame is permitted.
    TestMesh near = heightField(4, 0.0);
    const int32_t p = near.add(Vector3(0.2, 0.5, 0)), q = near.add(Vector3(0.5, 0.5, 0)),
                  r = near.add(Vector3(0.8, 0.5, 0));
    near.add(p, r, q);
    near.add(p, q, r);
    BuildRun nearRun;
    ASSERT_EQ(nearRun.build(near, 0.05, 0.05, 2.0), 0);
    EXPECT_TRUE(nearRun.grids.isSegmentPermitted(Vector3(0.25, 0.5, 0), Vector3(0.75, 0.5, 0)));
}

}  // namespace
