// The error envelope in the decimation loop: with the grids of the input, every point of the
// simplified surface stays within the outer and inner distance of the input and its boundary
// within reach of the input's boundary; without them the same goal goes beyond; a vertex of
// envelope weight 0 keeps its place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "envelope_fixtures.h"
#include "fixtures.h"
#include "simplify/envelope_builder.h"
#include "simplify/work.h"

namespace {

using envelope_test::distanceToSegment;
using mathlib::Vector3;

using Segment = std::pair<Vector3, Vector3>;

// The edges used by one living triangle.
std::vector<Segment> boundaryOf(const std::vector<simplify::SimplifyVertex>& vertices,
                                const std::vector<simplify::SimplifyTriangle>& triangles) {
    std::map<std::pair<int32_t, int32_t>, int> uses;
    for (const auto& t : triangles) {
        if (!t.alive) continue;
        for (int k = 0; k < 3; ++k) {
            const int32_t a = t.corners[k], b = t.corners[(k + 1) % 3];
            ++uses[{std::min(a, b), std::max(a, b)}];
        }
    }
    std::vector<Segment> out;
    for (const auto& [edge, count] : uses)
        if (count == 1) out.push_back({vertices[size_t(edge.first)].position, vertices[size_t(edge.second)].position});
    return out;
}

struct Distances {
    double surface = 0.0;   // largest distance of an output point from the input surface
    double boundary = 0.0;  // largest distance of an output boundary point from the input boundary
};

// Samples every living triangle (and boundary edge) of the output densely.
Distances measure(const simplify::SimplifyMesh& out, const simplify_test::Surface& input,
                  const std::vector<Segment>& inputBoundary) {
    const simplify_test::NearestTriangle nearest(input);
    Distances d;
    const int n = 10;
    for (const auto& t : out.triangles) {
        if (!t.alive) continue;
        const Vector3& a = out.vertices[size_t(t.corners[0])].position;
        const Vector3& b = out.vertices[size_t(t.corners[1])].position;
        const Vector3& c = out.vertices[size_t(t.corners[2])].position;
        for (int i = 0; i <= n; ++i)
            for (int j = 0; i + j <= n; ++j)
                d.surface = std::max(d.surface, nearest.distance(a + (b - a) * (double(i) / n) + (c - a) * (double(j) / n)));
    }
    for (const Segment& edge : boundaryOf(out.vertices, out.triangles))
        for (int s = 0; s <= 2 * n; ++s) {
            const Vector3 p = edge.first + (edge.second - edge.first) * (s / (2.0 * n));
            double closest = 1e300;
            for (const Segment& r : inputBoundary) closest = std::min(closest, distanceToSegment(p, r.first, r.second));
            d.boundary = std::max(d.boundary, closest);
        }
    return d;
}

envelope_test::TestMesh asTestMesh(const simplify_test::Surface& s) {
    envelope_test::TestMesh mesh;
    for (const Vector3& p : s.points) mesh.add(p);
    for (const auto& t : s.triangles) mesh.add(t[0], t[1], t[2]);
    return mesh;
}

// Simplifies the surface to `target` triangles, inside the envelope of reach e when asked.
simplify::SimplifyMesh simplified(const simplify_test::Surface& surface, int32_t target, double e, bool useEnvelope,
                                  const std::vector<float>& weights = {}) {
    simplify::SimplifyMesh mesh = simplify_test::buildMesh(surface);
    simplify::EnvelopeGrids grids;
    simplify::DecimationContext context;
    if (useEnvelope) {
        const envelope_test::TestMesh bounds = asTestMesh(surface);
        EXPECT_EQ(simplify::buildEnvelopeGrids(nullptr, grids, mesh.vertices, mesh.triangles, bounds.normals, bounds.lower(),
                                               bounds.upper(), e, e, 2.0, 0, 0, weights),
                  0);
        context.envelope = &grids;
    }
    auto work = simplify::createWork(mesh.vertices, mesh.channels, mesh.triangles,
                                     useEnvelope ? simplify_test::envelopeOptions() : simplify_test::plainOptions());
    EXPECT_EQ(simplify::decimateToTarget(*work, mesh.vertices, mesh.channels, mesh.triangles, target, context), 0);
    return mesh;
}

TEST(EnvelopeDecimation, OutputStaysWithinTheEnvelopeAndGoesBeyondWithout) {
    const simplify_test::Surface field = simplify_test::wavyField(25);
    const std::vector<Segment> rim = boundaryOf(simplify_test::buildMesh(field).vertices,
                                                simplify_test::buildMesh(field).triangles);
    const double e = 0.004;
    const simplify::SimplifyMesh inside = simplified(field, 60, e, true);
    const Distances within = measure(inside, field, rim);
    EXPECT_LE(within.surface, e);
    EXPECT_LE(within.boundary, e);
    EXPECT_LT(simplify_test::livingTriangles(inside), int32_t(field.triangles.size()) / 4);  // it does simplify

    const simplify::SimplifyMesh free = simplified(field, 60, e, false);
    EXPECT_EQ(simplify_test::livingTriangles(free), 60);
    const Distances beyond = measure(free, field, rim);
    EXPECT_GT(beyond.surface, e);
    EXPECT_GT(beyond.boundary, e);
}

TEST(EnvelopeDecimation, ClosedSurfaceStaysWithinTheEnvelope) {
    const simplify_test::Surface torus = simplify_test::torus(32, 16);
    const double e = 0.03;
    const simplify::SimplifyMesh inside = simplified(torus, 50, e, true);
    EXPECT_LE(measure(inside, torus, {}).surface, e);
    EXPECT_LT(simplify_test::livingTriangles(inside), int32_t(torus.triangles.size()) / 2);
    EXPECT_GT(measure(simplified(torus, 50, e, false), torus, {}).surface, e);
}

TEST(EnvelopeDecimation, AnEnvelopeFarBeyondTheMeshHoldsNothingBack) {
    const simplify_test::Surface field = simplify_test::wavyField(25);
    for (const double e : {10.0, 1e10, 1e25, 1e300}) {
        SCOPED_TRACE(e);
        EXPECT_EQ(simplify_test::livingTriangles(simplified(field, 60, e, true)), 60);
    }
}

TEST(EnvelopeDecimation, ZeroWeightHoldsItsVertex) {
    const simplify_test::Surface field = simplify_test::wavyField(21);
    std::vector<float> weights(field.points.size(), 1.0f);
    const int32_t held = 10 * 21 + 10;  // the middle point
    weights[size_t(held)] = 0.0f;
    const simplify::SimplifyMesh out = simplified(field, 40, 0.01, true, weights);
    int uses = 0;
    for (const auto& t : out.triangles)
        if (t.alive) uses += t.corners[0] == held || t.corners[1] == held || t.corners[2] == held;
    EXPECT_EQ(uses, 6);  // its whole ring is left as it was
    EXPECT_EQ(out.vertices[size_t(held)].position, field.points[size_t(held)]);
}

}  // namespace
