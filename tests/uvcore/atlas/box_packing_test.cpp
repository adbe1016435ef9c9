// Chart box packing: the unit-square mode, the obstacle mode and the skyline placement.
#include <gtest/gtest.h>

#include <cfloat>
#include <random>

#include "placement_fixtures.h"
#include "uvcore/atlas/box_packing.h"

namespace {

using atlas::ChartBox;
using atlas::Skyline;
using mathlib::Vector2;
using placement_test::boxOf;
using placement_test::interiorsOverlap;
using placement_test::UvBox;

// Height of the skyline's end keys at -1 and 1. No box can rest on them, and a run stops where it
// meets one, so the strip in use is v from 0 to 1.
constexpr double kWall = DBL_MAX;

// A chart that is just a UV rectangle of two triangles (vertices 0..3).
uvcore::PatchRecord rectangleChart(double u0, double v0, double width, double height, int fixedCount = 0) {
    // fixedCount is stored as given; the obstacle tests pass a nonzero count for a chart whose UVs
    // must not move. Triangles 0-1-2 and 0-2-3 split the rectangle along the diagonal from (u0,
    // v0).
    uvcore::PatchRecord chart;
    chart.fixedCount = fixedCount;
    chart.uv[0] = Vector2(u0, v0);
    chart.uv[1] = Vector2(u0 + width, v0);
    chart.uv[2] = Vector2(u0 + width, v0 + height);
    chart.uv[3] = Vector2(u0, v0 + height);
    chart.triangles.resize(2);
    chart.triangles[0].vertices[0] = 0, chart.triangles[0].vertices[1] = 1, chart.triangles[0].vertices[2] = 2;
    chart.triangles[1].vertices[0] = 0, chart.triangles[1].vertices[1] = 2, chart.triangles[1].vertices[2] = 3;
    return chart;
}

// A kept island given by its UV corners, as the layout hands it over: points and two triangles.
struct Island {
    // Every TriangleList indexes into points. When a second island's points are appended after the
    // first island's, its indices must be shifted by that many points.
    std::vector<Vector2> points;
    std::vector<uvcore::TriangleList> triangles;
};

// The corners run counter-clockwise from (u0, v0). v0 == v1 is allowed and gives an island with no
// extent along v.
Island rectangleIsland(double u0, double v0, double u1, double v1) {
    Island island;
    island.points = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
    uvcore::TriangleList list(2);
    list[0].vertices[0] = 0, list[0].vertices[1] = 1, list[0].vertices[2] = 2;
    list[1].vertices[0] = 0, list[1].vertices[1] = 2, list[1].vertices[2] = 3;
    island.triangles.push_back(list);
    return island;
}

// The pointers point into the vector's storage, so they stay valid only while boxes is not
// resized.
std::vector<ChartBox*> pointersTo(std::vector<ChartBox>& boxes) {
    std::vector<ChartBox*> pointers;
    for (ChartBox& box : boxes) pointers.push_back(&box);
    return pointers;
}

// The straightforward placement: every key re-sorted after every box, the box list scanned
// from the front. The fast placement must place every box exactly where this one does.
bool referencePlacement(std::vector<ChartBox*> boxes, Skyline& skyline) {
    // A stable sort keeps the given order among boxes of equal cellHeight, so ties are broken by
    // list position; the fast placement has to break ties the same way.
    std::stable_sort(boxes.begin(), boxes.end(),
                     [](const ChartBox* a, const ChartBox* b) { return a->cellHeight > b->cellHeight; });
    while (!boxes.empty()) {
        // The keys are rebuilt as (height, position) pairs and sorted before every box. The lowest
        // segment is tried first, and among equal heights the one at smaller v goes first.
        std::vector<std::pair<double, double>> keys;
        for (const auto& key : skyline) keys.push_back({key.second, key.first});
        std::sort(keys.begin(), keys.end());
        bool placed = false;
        for (const auto& key : keys) {
            const double h = key.first;
            auto c = skyline.find(key.second);
            auto left = c;
            // Walk left while the neighbouring key is no higher than h. Reaching the first key
            // ends the whole placement with false; with the wall keys in place, this happens only
            // when a wall key's own segment is tried.
            for (;;) {
                if (left == skyline.begin()) return false;
                if (std::prev(left)->second > h) break;
                --left;
            }
            // Walk right the same way: the run ends at the first key higher than h. A run with no
            // higher key to its right also fails.
            auto right = std::next(c);
            while (right != skyline.end() && right->second <= h) ++right;
            if (right == skyline.end()) return false;
            // The run's length along v is measured from its left key to its right key, so left at
            // 0 and right at 0.5 give 0.5. The first box in sorted order with cellHeight <=
            // length, which is the tallest box that fits, is taken.
            const double length = right->first - left->first;
            auto box = std::find_if(boxes.begin(), boxes.end(), [length](const ChartBox* b) { return b->cellHeight <= length; });
            // No box fits this run, so the next-lowest key is tried instead of failing.
            if (box == boxes.end()) continue;
            (*box)->placedU = h;
            (*box)->placedV = left->first;
            // The box rests on height h with its v side starting at the run's left end. That span
            // is then set to h + cellWidth; any lower keys inside the span are covered.
            atlas::raiseSkylineSpan(skyline, left->first, left->first + (*box)->cellHeight, h + (*box)->cellWidth);
            boxes.erase(box);
            placed = true;
            break;
        }
        if (!placed) return false;
    }
    return true;
}

// ---- Skyline

TEST(SkylineRaise, KeepsTheHeightBeyondTheSpanAndDropsInnerKeys) {
    // a and b bound the v span and t is its new height. after must keep a key at b carrying the
    // height that was in force at b before, and no key strictly inside the span. t replaces higher
    // heights too: in the last case the 5 becomes 0.5.
    struct Case {
        const char* name;
        Skyline before;
        double a, b, t;
        Skyline after;
    };
    const Case cases[] = {
        {"inside one segment", {{-1, kWall}, {0, 0}, {1, kWall}}, 0.2, 0.5, 3, {{-1, kWall}, {0, 0}, {0.2, 3}, {0.5, 0}, {1, kWall}}},
        {"from an existing key", {{-1, kWall}, {0, 0}, {1, kWall}}, 0, 0.5, 2, {{-1, kWall}, {0, 2}, {0.5, 0}, {1, kWall}}},
        {"up to an existing key", {{-1, kWall}, {0, 0}, {0.5, 4}, {1, kWall}}, 0.25, 0.5, 1, {{-1, kWall}, {0, 0}, {0.25, 1}, {0.5, 4}, {1, kWall}}},
        {"over inner keys", {{-1, kWall}, {0, 1}, {0.3, 5}, {0.6, 2}, {1, kWall}}, 0.1, 0.7, 0.5,
         {{-1, kWall}, {0, 1}, {0.1, 0.5}, {0.7, 2}, {1, kWall}}},
    };
    for (const Case& c : cases) {
        Skyline skyline = c.before;
        atlas::raiseSkylineSpan(skyline, c.a, c.b, c.t);
        EXPECT_EQ(skyline, c.after) << c.name;
    }
}

// Each box is 0.3 along v, so three fit at u = 0 (at v = 0, 0.3 and 0.6). The 0.1 left at u = 0 is
// too short for a fourth, so the next two rest on height 0.3, at v = 0 and then at v = 0.3.
TEST(SkylinePlacement, EqualBoxesFillTheStripAlongVBeforeTheNextRow) {
    std::vector<ChartBox> boxes(5);
    for (ChartBox& box : boxes) box.cellWidth = box.cellHeight = 0.3;
    ASSERT_TRUE(atlas::placeOnEmptySkyline(pointersTo(boxes)));
    const double expected[5][2] = {{0, 0}, {0, 0.3}, {0, 0.6}, {0.3, 0}, {0.3, 0.3}};
    for (size_t i = 0; i < boxes.size(); ++i) {
        EXPECT_DOUBLE_EQ(boxes[i].placedU, expected[i][0]) << "box " << i;
        EXPECT_DOUBLE_EQ(boxes[i].placedV, expected[i][1]) << "box " << i;
    }
}

TEST(SkylinePlacement, LongestFittingBoxGoesFirstAndFailureIsReported) {
    // A 0.7 box leaves a 0.3 run beside it: the 0.25 box (listed last) fills it before the 0.2 box.
    std::vector<ChartBox> boxes(3);
    boxes[0].cellWidth = 0.5, boxes[0].cellHeight = 0.7;
    boxes[1].cellWidth = 0.1, boxes[1].cellHeight = 0.2;
    boxes[2].cellWidth = 0.1, boxes[2].cellHeight = 0.25;
    ASSERT_TRUE(atlas::placeOnEmptySkyline(pointersTo(boxes)));
    EXPECT_DOUBLE_EQ(boxes[2].placedV, 0.7);
    EXPECT_DOUBLE_EQ(boxes[2].placedU, 0.0);
    EXPECT_DOUBLE_EQ(boxes[1].placedU, 0.1);  // on top of the 0.25 box, the lowest fitting run

    // 1.5 along v is longer than the strip, so no run can hold the box and false comes back; an
    // empty list places trivially and returns true.
    std::vector<ChartBox> tooLong(1);
    tooLong[0].cellWidth = 0.1, tooLong[0].cellHeight = 1.5;
    EXPECT_FALSE(atlas::placeOnEmptySkyline(pointersTo(tooLong)));
    EXPECT_TRUE(atlas::placeOnEmptySkyline({}));
}

TEST(SkylinePlacement, PlacesEveryBoxWhereTheSortEveryStepPlacementDoes) {
    // The fixed seed gives the same sizes, and so the same test, on every run.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> size(0.01, 0.3);
    std::uniform_int_distribution<int> pick(0, 3);
    for (int round = 0; round < 20; ++round) {
        const int count = 50 + round * 20;
        std::vector<ChartBox> fast(static_cast<size_t>(count));
        std::vector<ChartBox> reference;
        for (ChartBox& box : fast) {
            // A few repeated sizes make ties in heights and lengths, where order matters most.
            box.cellWidth = pick(random) == 0 ? 0.05 : size(random);
            box.cellHeight = pick(random) == 0 ? 0.1 : size(random);
        }
        // reference is copied after the sizes are drawn, so both lists hold the same boxes in the
        // same order.
        reference = fast;
        // Both placements start from equal copies of this skyline, so they must also end with
        // equal skylines.
        Skyline start{{-1.0, kWall}, {0.0, 0.0}, {1.0, kWall}};
        if (round % 2) {  // obstacles already on the skyline
            atlas::raiseSkylineSpan(start, 0.1, 0.35, 0.4);
            atlas::raiseSkylineSpan(start, 0.6, 0.62, 0.2);
        }
        Skyline a = start, b = start;
        const bool placedFast = atlas::placeBoxesOnSkyline(pointersTo(fast), a);
        const bool placedReference = referencePlacement(pointersTo(reference), b);
        // The outcomes must match even when both placements fail; the larger rounds have many
        // boxes.
        ASSERT_EQ(placedFast, placedReference) << "round " << round;
        ASSERT_EQ(a, b) << "round " << round;
        for (size_t i = 0; i < fast.size(); ++i) {
            // The comparison is exact, not approximate: the same choices in the same order give
            // the same floating-point sums.
            ASSERT_EQ(fast[i].placedU, reference[i].placedU) << "round " << round << " box " << i;
            ASSERT_EQ(fast[i].placedV, reference[i].placedV) << "round " << round << " box " << i;
        }
    }
}

// ---- Unit-square mode

TEST(UnitSquarePacking, SingleTwoByOneChartGivesTheKnownFigures) {
    uvcore::PatchList charts{rectangleChart(5.0, -3.0, 2.0, 1.0)};
    std::vector<ChartBox> boxes = atlas::buildChartBoxes(charts);
    // 0.01 is the gap. The packing also rewrites the chart's UVs through the box, and the checks
    // below read those UVs.
    atlas::packChartsInUnitSquare(pointersTo(boxes), 0.01);

    // Cell extents over the final scale: the cell ends exactly 1.0 along u.
    const double extent = boxes[0].placedU + boxes[0].cellWidth;
    // The cell's width equals the whole extent, so the single cell starts at placedU 0.
    EXPECT_DOUBLE_EQ(boxes[0].cellWidth / extent, 1.0);
    // The cell's v length is the chart's 0.49649 plus a 0.00351 margin on each side, 0.50351 in
    // all.
    EXPECT_NEAR(boxes[0].cellHeight / extent, 0.50351, 1e-5);

    const UvBox box = boxOf(charts[0].uv);
    // The margin is the same 0.00351 along u: 0.00351 + 0.99298 + 0.00351 = 1, and the chart's
    // 0.99298 along u is twice its 0.49649 along v.
    EXPECT_NEAR(box.minU, 0.00351, 1e-5);
    EXPECT_NEAR(box.maxU, 0.99649, 1e-5);
    EXPECT_NEAR(box.minV, 0.00351, 1e-5);
    EXPECT_NEAR(box.maxV, 0.5, 1e-5);
    EXPECT_NEAR(box.minU + box.maxU, 1.0, 1e-12);  // centred in its cell
    EXPECT_NEAR(box.maxU - box.minU, 2.0 * (box.maxV - box.minV), 1e-12);  // shape kept
}

// Fifty fan charts of random size and place are packed with no islands. Every UV must then lie in
// the unit square, and no two charts may overlap, by bounding box or by triangle.
TEST(UnitSquarePacking, FiftyRandomChartsLandDisjointInTheUnitSquare) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> size(0.05, 3.0), place(-10.0, 10.0), jitter(0.0, 1.0);
    uvcore::PatchList charts;
    for (int i = 0; i < 50; ++i) {
        // A fan of four triangles around an inner vertex: not a plain rectangle.
        const double w = size(random), h = size(random), u = place(random), v = place(random);
        uvcore::PatchRecord chart;
        // Each rim point lies on a different side of the w by h rectangle. The chart's bounding
        // box is therefore still exactly w by h, while its outline is not a rectangle.
        chart.uv[0] = Vector2(u, v + h * jitter(random));
        chart.uv[1] = Vector2(u + w * jitter(random), v);
        chart.uv[2] = Vector2(u + w, v + h * jitter(random));
        chart.uv[3] = Vector2(u + w * jitter(random), v + h);
        chart.uv[4] = Vector2(u + w / 2, v + h / 2);
        for (int k = 0; k < 4; ++k) {
            uvcore::TriangleRecord t;
            // Triangle (4, k, (k + 1) % 4) joins the centre to rim edge k.
            t.vertices[0] = 4, t.vertices[1] = k, t.vertices[2] = (k + 1) % 4;
            chart.triangles.push_back(t);
        }
        charts.push_back(chart);
    }
    // copy holds the charts as they were before packing; the cell checks below pack it a second
    // time.
    uvcore::PatchList copy = charts;
    atlas::packCharts(charts, {}, {}, 0.01);

    std::vector<UvBox> boxes;
    for (const auto& chart : charts) {
        for (const auto& entry : chart.uv) {
            EXPECT_GE(entry.second.x, 0.0);
            EXPECT_LE(entry.second.x, 1.0);
            EXPECT_GE(entry.second.y, 0.0);
            EXPECT_LE(entry.second.y, 1.0);
        }
        boxes.push_back(boxOf(chart.uv));
    }
    for (size_t i = 0; i < charts.size(); ++i) {
        for (size_t j = i + 1; j < charts.size(); ++j) {
            ASSERT_FALSE(interiorsOverlap(boxes[i], boxes[j])) << i << " " << j;
            for (const auto& ti : charts[i].triangles) {
                for (const auto& tj : charts[j].triangles) {
                    const Vector2 a[3] = {charts[i].uv.at(ti.vertices[0]), charts[i].uv.at(ti.vertices[1]),
                                          charts[i].uv.at(ti.vertices[2])};
                    const Vector2 b[3] = {charts[j].uv.at(tj.vertices[0]), charts[j].uv.at(tj.vertices[1]),
                                          charts[j].uv.at(tj.vertices[2])};
                    ASSERT_FALSE(placement_test::trianglesIntersect(a, b)) << i << " " << j;
                }
            }
        }
    }

    // The padded cells themselves are disjoint, and every chart sits strictly inside its cell.
    std::vector<ChartBox> cells = atlas::buildChartBoxes(copy);
    // Fresh boxes are built from the untouched copy and packed with the same 0.01 gap. The packing
    // rewrites copy's UVs, just as it rewrote the chart in the single-chart test.
    atlas::packChartsInUnitSquare(pointersTo(cells), 0.01);
    const Vector2 extent = atlas::measurePlacedExtent(pointersTo(cells));
    // Both axes are divided by the larger extent, which maps the cells into the unit square and
    // keeps their shape.
    const double e = std::max(extent.x, extent.y);
    for (size_t i = 0; i < cells.size(); ++i) {
        const UvBox cell{cells[i].placedU / e, cells[i].placedV / e, (cells[i].placedU + cells[i].cellWidth) / e,
                         (cells[i].placedV + cells[i].cellHeight) / e};
        const UvBox chart = boxOf(copy[i].uv);
        // The bounds are strict: the padding leaves room between each chart and its cell on all
        // four sides.
        EXPECT_GT(chart.minU, cell.minU);
        EXPECT_GT(chart.minV, cell.minV);
        EXPECT_LT(chart.maxU, cell.maxU);
        EXPECT_LT(chart.maxV, cell.maxV);
        for (size_t j = i + 1; j < cells.size(); ++j) {
            const UvBox other{cells[j].placedU / e, cells[j].placedV / e, (cells[j].placedU + cells[j].cellWidth) / e,
                              (cells[j].placedV + cells[j].cellHeight) / e};
            ASSERT_FALSE(interiorsOverlap(cell, other)) << i << " " << j;
        }
    }
}

TEST(UnitSquarePacking, ChartsWithNonFiniteUvsStillPackTheFiniteOnes) {
    uvcore::PatchList charts{rectangleChart(0, 0, 1, 1), rectangleChart(3, 3, 2, 2)};
    // Vertex 7 belongs to no triangle, since the triangles use only vertices 0 to 3, and it is
    // given a NaN u.
    charts[1].uv[7] = Vector2(std::nan(""), 1.0);
    atlas::packCharts(charts, {}, {}, 0.01);
    for (const auto& chart : charts) {
        for (const auto& entry : chart.uv) {
            // Only the finite entries are required to come out finite and inside the square.
            if (entry.first == 7) continue;
            EXPECT_TRUE(std::isfinite(entry.second.x) && std::isfinite(entry.second.y));
            EXPECT_LE(entry.second.x, 1.0);
            EXPECT_LE(entry.second.y, 1.0);
        }
    }
    // Corners 0 and 2 are opposite corners of each rectangle, so these two entries give each
    // chart's box without touching the NaN entry.
    EXPECT_FALSE(interiorsOverlap(boxOf({{0, charts[0].uv[0]}, {2, charts[0].uv[2]}}),
                                  boxOf({{0, charts[1].uv[0]}, {2, charts[1].uv[2]}})));
}

// ---- Obstacle mode

TEST(ObstaclePacking, SmallChartIsPlacedBesideTheIslandAtItsPaddedCorner) {
    // expectedStart is where the packed chart's lowest corner must land, and gap is the gap passed
    // to packCharts.
    struct Case {
        const char* name;
        Island island;
        double gap;
        Vector2 expectedStart;
    };
    const double g = 0.01;
    // Along u, the island's padded right side lies at 0.5 + g/2, and the chart's own half gap
    // brings it to 0.5 + g. An island wholly at u <= 0 leaves only that half gap, g/2. An island
    // with no extent along v, packed with no gap, leaves the chart at the origin.
    const Case cases[] = {
        {"island u 0..0.5, v 0..1", rectangleIsland(0, 0, 0.5, 1), g, {0.5 + g, 0.0}},
        {"island wholly at u <= 0", rectangleIsland(-2, 0, -1, 1), g, {g / 2, 0.0}},
        {"island without extent along v", rectangleIsland(0, 0.5, 0.5, 0.5), 0.0, {0.0, 0.0}},
    };
    // The 0.2 by 0.1 chart starts far outside the unit square, so its final place comes only from
    // the packing.
    for (const Case& c : cases) {
        uvcore::PatchList charts{rectangleChart(7.0, 9.0, 0.2, 0.1)};
        atlas::packCharts(charts, c.island.points, c.island.triangles, c.gap);
        const UvBox box = boxOf(charts[0].uv);
        EXPECT_NEAR(box.minU, c.expectedStart.x, 1e-12) << c.name;
        EXPECT_NEAR(box.minV, c.expectedStart.y, 1e-12) << c.name;
        EXPECT_NEAR(box.maxU - box.minU, 0.2, 1e-12) << c.name << ": no scaling in this mode";
    }
}

TEST(ObstaclePacking, ChartsAvoidEveryIslandAndFixedChartsStay) {
    const double g = 0.01;
    Island islands = rectangleIsland(0, 0, 0.4, 0.3);
    const Island second = rectangleIsland(0, 0.5, 0.9, 0.8);
    // The second island's triangles index its own four points, so they are shifted by 4 once its
    // points follow the first island's.
    for (const Vector2& p : second.points) islands.points.push_back(p);
    uvcore::TriangleList list = second.triangles[0];
    for (auto& t : list)
        for (int& v : t.vertices) v += 4;
    islands.triangles.push_back(list);

    uvcore::PatchList charts;
    std::mt19937 random(3);
    std::uniform_real_distribution<double> size(0.05, 0.25);
    // Twelve free charts of random size, spread far apart along u before packing.
    for (int i = 0; i < 12; ++i) charts.push_back(rectangleChart(i * 10.0, 0, size(random), size(random)));
    charts.push_back(rectangleChart(0.45, 0.0, 0.1, 0.2, 2));  // fitted to kept UVs: an obstacle
    const uvcore::VertexUvMap fixedBefore = charts.back().uv;

    atlas::packCharts(charts, islands.points, islands.triangles, g);

    // The fixed chart's UVs must come back unchanged; it counts as a third obstacle.
    EXPECT_EQ(charts.back().uv, fixedBefore);
    std::vector<UvBox> obstacles{{0, 0, 0.4, 0.3}, {0, 0.5, 0.9, 0.8}, boxOf(fixedBefore)};
    for (size_t i = 0; i + 1 < charts.size(); ++i) {
        const UvBox box = boxOf(charts[i].uv);
        for (const UvBox& o : obstacles) {
            // Obstacles are grown by just under g, so a chart exactly g away passes and one that
            // is closer fails.
            const UvBox grown{o.minU - g * 0.999, o.minV - g * 0.999, o.maxU + g * 0.999, o.maxV + g * 0.999};
            EXPECT_FALSE(interiorsOverlap(box, grown)) << "chart " << i;
        }
        // Free charts must also keep g between one another. The j + 1 bound leaves out the fixed
        // chart, which is already checked as an obstacle.
        for (size_t j = i + 1; j + 1 < charts.size(); ++j) {
            const UvBox other = boxOf(charts[j].uv);
            const UvBox grown{other.minU - g * 0.999, other.minV - g * 0.999, other.maxU + g * 0.999,
                              other.maxV + g * 0.999};
            EXPECT_FALSE(interiorsOverlap(box, grown)) << "charts " << i << " " << j;
        }
    }
}

TEST(ObstaclePacking, ChartAsLongAsTheStripStandsInARowBeyondTheObstacles) {
    const double g = 0.01;
    const Island island = rectangleIsland(0, 0, 0.5, 1);
    // The first and third charts are longer than the strip along v (1.5 and 2.0), and the 0.3 by
    // 0.1 chart lies between them in the list.
    uvcore::PatchList charts{rectangleChart(3, 3, 0.2, 1.5), rectangleChart(8, 8, 0.3, 0.1),
                             rectangleChart(4, 0, 0.1, 2.0)};
    atlas::packCharts(charts, island.points, island.triangles, g);

    const UvBox tall = boxOf(charts[0].uv), small = boxOf(charts[1].uv), taller = boxOf(charts[2].uv);
    const double rowStart = 0.5 + g / 2;  // the island's padded right side
    EXPECT_NEAR(tall.minU, rowStart + g / 2, 1e-12);
    EXPECT_NEAR(tall.minV, g / 2, 1e-12);  // its own v, moved to the padded corner
    // Each long chart starts g plus the previous chart's width beyond it. With g = 0.01, rowStart
    // is 0.505, tall starts at 0.51, taller at 0.72, and the small chart after both at 0.83.
    EXPECT_NEAR(taller.minU, rowStart + (0.2 + g) + g / 2, 1e-12);
    EXPECT_NEAR(taller.minV, g / 2, 1e-12);
    // The other charts start beyond the row.
    EXPECT_NEAR(small.minU, rowStart + (0.2 + g) + (0.1 + g) + g / 2, 1e-12);
    EXPECT_NEAR(small.minV, g / 2, 1e-12);
}

TEST(ObstaclePacking, FixedChartAloneSendsFreeChartsAroundIt) {
    // The second chart is fixed and covers 0 to 0.5 in both u and v; with no islands, it is the
    // only obstacle.
    uvcore::PatchList charts{rectangleChart(0, 0, 0.3, 0.3), rectangleChart(0.0, 0.0, 0.5, 0.5, 1)};
    const uvcore::VertexUvMap fixedBefore = charts[1].uv;
    atlas::packCharts(charts, {}, {}, 0.01);
    EXPECT_EQ(charts[1].uv, fixedBefore);
    // The lowest free run is the strip's part above the fixed chart's padded box.
    EXPECT_NEAR(boxOf(charts[0].uv).minU, 0.005, 1e-12);
    // The fixed chart's top at 0.5 plus a half gap for each of the two charts gives 0.51, while
    // along u the free chart keeps only its own half gap, 0.005.
    EXPECT_NEAR(boxOf(charts[0].uv).minV, 0.5 + 0.01, 1e-12);
}

}  // namespace
