// Chart box packing: the two modes over the one skyline placement.
#include "uvcore/atlas/box_packing.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <set>
#include <utility>

#include "host/report.h"

namespace atlas {

namespace {

constexpr double kWall = DBL_MAX;

void moveChart(uvcore::PatchRecord& chart, double du, double dv) {
    for (auto& entry : chart.uv) {
        entry.second.x += du;
        entry.second.y += dv;
    }
}

// Grows the box [minU, maxU] x [minV, maxV] of `rect` (an ObstacleRect or a ChartBox) to hold p;
// while `first` is set, p starts the box and clears it.
template <class Rect>
void includePoint(Rect& rect, bool& first, const mathlib::Vector2& p) {
    if (first) {
        rect.minU = rect.maxU = p.x;
        rect.minV = rect.maxV = p.y;
        first = false;
        return;
    }
    rect.minU = std::min(rect.minU, p.x);
    rect.minV = std::min(rect.minV, p.y);
    rect.maxU = std::max(rect.maxU, p.x);
    rect.maxV = std::max(rect.maxV, p.y);
}

// Rectangles that the free charts must clear: each island's UV box, then each fixed chart's box.
std::vector<ObstacleRect> collectObstacles(const std::vector<mathlib::Vector2>& keptPoints,
                                           const std::vector<uvcore::TriangleList>& islands,
                                           const std::vector<ChartBox*>& fixedBoxes) {
    std::vector<ObstacleRect> rects;
    rects.reserve(islands.size() + fixedBoxes.size());
    for (const auto& island : islands) {
        bool first = true;
        ObstacleRect r;
        for (const auto& triangle : island) {
            for (int k = 0; k < 3; ++k) {
                const int index = triangle.vertices[k];
                if (index < 0 || size_t(index) >= keptPoints.size()) continue;
                includePoint(r, first, keptPoints[size_t(index)]);
            }
        }
        if (!first) rects.push_back(r);
    }
    for (const ChartBox* box : fixedBoxes) rects.push_back({box->minU, box->minV, box->maxU, box->maxV});
    return rects;
}

void packAroundObstacles(std::vector<ChartBox*>& freeBoxes, const std::vector<ChartBox*>& fixedBoxes,
                         const std::vector<mathlib::Vector2>& keptPoints,
                         const std::vector<uvcore::TriangleList>& islands, double gap) {
    const double half = gap / 2.0;
    for (ChartBox* box : freeBoxes) {
        box->cellWidth += gap;
        box->cellHeight += gap;
        if (box->chart->fixedCount == 0) moveChart(*box->chart, half - box->minU, half - box->minV);
    }
    for (ChartBox* box : fixedBoxes) {
        box->cellWidth += gap;
        box->cellHeight += gap;
    }

    double vLow = DBL_MAX, vHigh = -DBL_MAX;
    for (const mathlib::Vector2& p : keptPoints) {
        vLow = std::min(vLow, p.y);
        vHigh = std::max(vHigh, p.y);
    }
    for (const ChartBox* box : fixedBoxes) {
        vLow = std::min(vLow, box->minV);
        vHigh = std::max(vHigh, box->maxV);
    }
    if (vLow > vHigh) vLow = vHigh = 0.0;  // nothing to measure: keep the unit strip
    vLow -= half;
    vHigh += half;

    std::vector<ObstacleRect> rects = collectObstacles(keptPoints, islands, fixedBoxes);
    for (ObstacleRect& r : rects) {
        r.minU -= half;
        r.minV -= half;
        r.maxU += half;
        r.maxV += half;
    }
    std::stable_sort(rects.begin(), rects.end(),
                     [](const ObstacleRect& a, const ObstacleRect& b) { return a.maxU < b.maxU; });

    // Charts as long along v as the strip stand in a row beyond every obstacle, at their own v.
    // Without any rectangle the row starts at u = 0.
    double offset = rects.empty() ? 0.0 : rects.back().maxU;
    bool tookTall = false;
    std::vector<ChartBox*> remaining;
    remaining.reserve(freeBoxes.size());
    for (ChartBox* box : freeBoxes) {
        if (box->cellHeight >= 1.0) {
            moveChart(*box->chart, offset, 0.0);
            offset += box->cellWidth;
            tookTall = true;
        } else {
            remaining.push_back(box);
        }
    }

    Skyline skyline;
    if (!tookTall) {
        const double vStart = std::min(0.0, vLow);
        double vEnd = std::max(1.0, vHigh);
        for (const ChartBox* box : remaining) vEnd = std::max(vEnd, box->cellHeight);
        skyline = {{vStart - 1.0, kWall}, {vStart, 0.0}, {vEnd, kWall}};
        for (const ObstacleRect& r : rects) {
            if (r.maxU > 0.0 && r.maxV - r.minV > 0.0) raiseSkylineSpan(skyline, r.minV, r.maxV, r.maxU);
        }
    } else {
        skyline = {{-1.0, kWall}, {0.0, offset}, {1.0, kWall}};
    }

    placeBoxesOnSkyline(remaining, skyline);
    for (ChartBox* box : remaining) moveChart(*box->chart, box->placedU, box->placedV);
}

// The skyline and, beside it, its keys ordered by (height, position): the order in which the
// placement tries them. Keys found too short for every remaining box leave the order for good
// (see placeBoxesOnSkyline).
struct SkylineIndex {
    Skyline& skyline;
    std::set<std::pair<double, double>>* candidates;  // null: plain skyline edits

    void forget(double position, double height) {
        if (candidates) candidates->erase({height, position});
    }
    void remember(double position, double height) {
        if (candidates) candidates->insert({height, position});
    }

    void raise(double a, double b, double t) {
        auto atB = skyline.lower_bound(b);
        if (atB == skyline.end() || atB->first != b) {
            // The segment that holds b keeps its height beyond the span. A b below every key has
            // no such segment; the span then starts the skyline.
            const double below = atB == skyline.begin() ? t : std::prev(atB)->second;
            skyline.emplace_hint(atB, b, below);
            remember(b, below);
        }
        auto atA = skyline.lower_bound(a);
        if (atA != skyline.end() && atA->first == a) {
            forget(a, atA->second);
            atA->second = t;
        } else {
            atA = skyline.emplace_hint(atA, a, t);
        }
        remember(a, t);
        auto it = std::next(atA);
        while (it != skyline.end() && it->first < b) {
            forget(it->first, it->second);
            it = skyline.erase(it);
        }
    }
};

}  // namespace

std::vector<ChartBox> buildChartBoxes(uvcore::PatchList& charts) {
    std::vector<ChartBox> boxes(charts.size());
    for (size_t i = 0; i < charts.size(); ++i) {
        ChartBox& box = boxes[i];
        box.chart = &charts[i];
        bool first = true;
        for (const auto& entry : charts[i].uv) {
            const mathlib::Vector2& p = entry.second;
            // A non-finite UV would poison every size and skyline key derived from the box.
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
            includePoint(box, first, p);
        }
        box.width = box.maxU - box.minU;
        box.height = box.maxV - box.minV;
        box.cellWidth = box.width;
        box.cellHeight = box.height;
    }
    return boxes;
}

void packCharts(uvcore::PatchList& charts, const std::vector<mathlib::Vector2>& keptPoints,
                const std::vector<uvcore::TriangleList>& islands, double gap) {
    std::ofstream& diagnostics = host::diagnosticStream();
    diagnostics << "pack_chart\n";
    for (const auto& chart : charts) diagnostics << "npoly " << chart.polygons.size() << '\n';

    std::vector<ChartBox> boxes = buildChartBoxes(charts);
    std::vector<ChartBox*> freeBoxes, fixedBoxes;
    for (ChartBox& box : boxes) (box.chart->fixedCount < 1 ? freeBoxes : fixedBoxes).push_back(&box);

    if (keptPoints.empty() && fixedBoxes.empty()) {
        packChartsInUnitSquare(freeBoxes, gap);
        return;
    }
    packAroundObstacles(freeBoxes, fixedBoxes, keptPoints, islands, gap);
}

void packChartsInUnitSquare(const std::vector<ChartBox*>& boxes, double gap) {
    double area = 0.0;
    for (const ChartBox* box : boxes) area += box->cellWidth * box->cellHeight;
    double margin = gap * std::sqrt(area);
    if (margin == 0.0) margin = 0.01;

    double paddedArea = 0.0;
    for (ChartBox* box : boxes) {
        box->cellWidth += margin;
        box->cellHeight += margin;
        paddedArea += box->cellWidth * box->cellHeight;
    }
    double scale = 1.0;
    if (paddedArea > 0.0) {
        scale = 1.0 / std::sqrt(paddedArea);
        scaleCells(boxes, scale);
    }

    // No cell may be longer than the strip; 0.999 keeps the longest just inside it.
    double longest = 0.0;
    for (const ChartBox* box : boxes) longest = std::max({longest, box->cellWidth, box->cellHeight});
    if (longest > 1.0) {
        const double f = (1.0 / longest) * 0.999;
        scale *= f;
        scaleCells(boxes, f);
    }

    placeOnEmptySkyline(boxes);

    // One squaring pass when the layout runs longer along u than along v.
    const mathlib::Vector2 extent = measurePlacedExtent(boxes);
    if (extent.x != 0.0 && extent.x > extent.y) {
        const double f = std::sqrt(extent.y / extent.x);
        scale *= f;
        scaleCells(boxes, f);
        placeOnEmptySkyline(boxes);
    }

    const double centring = scale * margin / 2.0;
    for (const ChartBox* box : boxes) {
        for (auto& entry : box->chart->uv) {
            mathlib::Vector2& p = entry.second;
            p.x = (p.x - box->minU) * scale + box->placedU + centring;
            p.y = (p.y - box->minV) * scale + box->placedV + centring;
        }
    }

    const mathlib::Vector2 finalExtent = measurePlacedExtent(boxes);
    const double longestSide = std::max(finalExtent.x, finalExtent.y);
    if (longestSide == 0.0) return;
    const double toUnit = 1.0 / longestSide;
    for (const ChartBox* box : boxes) {
        for (auto& entry : box->chart->uv) entry.second *= toUnit;
    }
}

bool placeOnEmptySkyline(const std::vector<ChartBox*>& boxes) {
    Skyline skyline{{-1.0, kWall}, {0.0, 0.0}, {1.0, kWall}};
    return placeBoxesOnSkyline(boxes, skyline);
}

bool placeBoxesOnSkyline(const std::vector<ChartBox*>& boxes, Skyline& skyline) {
    if (boxes.empty()) return true;
    std::vector<ChartBox*> order(boxes);
    std::stable_sort(order.begin(), order.end(),
                     [](const ChartBox* a, const ChartBox* b) { return a->cellHeight > b->cellHeight; });
    const size_t n = order.size();

    // nextAlive[i]: the first box at or after i that is not placed yet (n: none); path-halving
    // keeps each lookup near constant time.
    std::vector<size_t> nextAlive(n + 1);
    for (size_t i = 0; i <= n; ++i) nextAlive[i] = i;
    auto firstAliveFrom = [&nextAlive](size_t i) {
        while (nextAlive[i] != i) {
            nextAlive[i] = nextAlive[nextAlive[i]];
            i = nextAlive[i];
        }
        return i;
    };

    // Heights only grow while boxes of positive width are placed, and the shortest remaining box
    // only grows too, so a key whose run holds none of the remaining boxes never will: it leaves
    // the candidate order for good, which spares the scan over dead gaps at every step. With a
    // box of zero or unknown width that reasoning fails, and every key is tried every time.
    bool dropDeadKeys = true;
    for (const ChartBox* box : order) {
        if (!(box->cellWidth > 0.0)) dropDeadKeys = false;
    }

    std::set<std::pair<double, double>> candidates;
    for (const auto& key : skyline) candidates.insert({key.second, key.first});
    SkylineIndex index{skyline, &candidates};

    for (size_t remaining = n; remaining > 0; --remaining) {
        bool placed = false;
        for (auto candidate = candidates.begin(); candidate != candidates.end();) {
            const double h = candidate->first;
            const auto c = skyline.find(candidate->second);

            // The run: the keys around c no higher than c, bounded by strictly higher keys.
            auto left = c;
            for (;;) {
                if (left == skyline.begin()) return false;
                if (std::prev(left)->second > h) break;
                --left;
            }
            auto right = std::next(c);
            while (right != skyline.end() && right->second <= h) ++right;
            if (right == skyline.end()) return false;
            const double start = left->first;
            const double runLength = right->first - start;

            const size_t firstFit = size_t(
                std::partition_point(order.begin(), order.end(),
                                     [runLength](const ChartBox* b) { return b->cellHeight > runLength; }) -
                order.begin());
            const size_t chosen = firstAliveFrom(firstFit);
            if (chosen == n) {
                candidate = dropDeadKeys ? candidates.erase(candidate) : std::next(candidate);
                continue;
            }

            ChartBox* box = order[chosen];
            box->placedU = h;
            box->placedV = start;
            nextAlive[chosen] = chosen + 1;
            index.raise(start, start + box->cellHeight, h + box->cellWidth);
            placed = true;
            break;
        }
        if (!placed) return false;
    }
    return true;
}

void raiseSkylineSpan(Skyline& skyline, double a, double b, double t) {
    SkylineIndex{skyline, nullptr}.raise(a, b, t);
}

mathlib::Vector2 measurePlacedExtent(const std::vector<ChartBox*>& boxes) {
    mathlib::Vector2 extent(0.0, 0.0);
    for (const ChartBox* box : boxes) {
        if (box->chart && box->chart->fixedCount >= 1) continue;
        extent.x = std::max(extent.x, box->placedU + box->cellWidth);
        extent.y = std::max(extent.y, box->placedV + box->cellHeight);
    }
    return extent;
}

void scaleCells(const std::vector<ChartBox*>& boxes, double factor) {
    for (ChartBox* box : boxes) {
        box->cellWidth *= factor;
        box->cellHeight *= factor;
    }
}

}  // namespace atlas
