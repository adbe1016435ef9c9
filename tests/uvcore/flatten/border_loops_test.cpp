// Orientation of a layout's border pieces: the outer border turns counter-clockwise, holes
// clockwise; a hole turned inside out or a second piece of layout counts again.
#include <gtest/gtest.h>

#include "uvcore/flatten/border_loops.h"

namespace {

uvcore::TriangleRecord tri(int a, int b, int c) {
    uvcore::TriangleRecord t;
    t.vertices[0] = a;
    t.vertices[1] = b;
    t.vertices[2] = c;
    return t;
}

// A square 0..3 (side 3) around a square hole 4..7 (side 1), as eight counter-clockwise triangles.
const uvcore::TriangleList kFrame = {tri(0, 1, 5), tri(0, 5, 4), tri(1, 2, 6), tri(1, 6, 5),
                                     tri(2, 3, 7), tri(2, 7, 6), tri(3, 0, 4), tri(3, 4, 7)};

uvcore::VertexUvMap frameUv(bool holeInsideOut) {
    uvcore::VertexUvMap uv = {{0, {0, 0}}, {1, {3, 0}}, {2, {3, 3}}, {3, {0, 3}},
                              {4, {1, 1}}, {5, {2, 1}}, {6, {2, 2}}, {7, {1, 2}}};
    // Mirroring the hole's corners across its middle reverses the way its border runs.
    if (holeInsideOut) std::swap(uv[5], uv[7]);
    return uv;
}

TEST(BorderLoops, CountsTheCounterClockwisePieces) {
    struct Case {
        const char* name;
        uvcore::VertexUvMap uv;
        uvcore::TriangleList triangles;
        int expected;
    };
    uvcore::TriangleList twoFrames = kFrame;
    for (const uvcore::TriangleRecord& t : kFrame) twoFrames.push_back(tri(t.vertices[0] + 10, t.vertices[1] + 10, t.vertices[2] + 10));
    uvcore::VertexUvMap twoFramesUv = frameUv(false);
    for (const auto& [v, p] : frameUv(false)) twoFramesUv[v + 10] = p + mathlib::Vector2(5, 0);
    uvcore::VertexUvMap mirrored = frameUv(false);
    for (auto& entry : mirrored) entry.second.x = -entry.second.x;
    const Case cases[] = {
        {"a frame", frameUv(false), kFrame, 1},
        {"a frame whose hole runs the wrong way", frameUv(true), kFrame, 2},
        {"two frames", twoFramesUv, twoFrames, 2},
        {"a mirrored frame, whose hole then turns counter-clockwise", mirrored, kFrame, 1},
        {"a mirrored triangle", mirrored, {tri(0, 1, 2)}, 0},
        {"one triangle", frameUv(false), {tri(0, 1, 2)}, 1},
        {"nothing", {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(uvcore::countCounterClockwiseBorderLoops(c.uv, c.triangles), c.expected);
    }
}

}  // namespace
