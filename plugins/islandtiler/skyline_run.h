// One run of the skyline placement (packAtScale or packAroundFixed): the charts still to place, the
// lane vectors, and the placement steps: the main placement, the left gaps, the regions between a
// floor and a ceiling, and the bays of placed charts.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "plugins/islandtiler/chart_list.h"
#include "plugins/islandtiler/skyline_packing.h"
#include "plugins/islandtiler/window_search.h"

namespace islandtiler {

class SkylineRun {
 public:
  // The charts must be rasterised; `lanes` holds n lanes (empty, or left by fixed charts).
  SkylineRun(const std::vector<TileWork*>& charts, int32_t rotations, LaneVectors lanes);

  // Without fixed charts: the left gaps of lanes [0, maxLane], then the next main placement, until
  // every chart is placed.
  void packFree();
  // Around fixed charts: passes of left gaps over the lane intervals, then the next main placement.
  void packAroundFixed();

  // Makes the run stop, incomplete, as soon as a main placement reaches past `cells` along u: the
  // extent only grows, so the rest would not change that the layout is too wide.
  void stopPast(int32_t cells) { stopPast_ = cells; }
  // False when a chart could not be placed at all (it had more lanes than the grid), or the run
  // stopped at its limit.
  bool complete() const { return complete_; }
  // Charts placed so far.
  int64_t placements() const { return placements_; }
  // One past the farthest occupied cell along u of the placed charts.
  int32_t extent() const;

 private:
  struct Cell {
    int32_t u = 0, v = 0;
  };
  // A lane-indexed view of a vector whose first entry is lane `base`.
  struct Lanes {
    int32_t* data;
    int32_t base;
    int32_t& operator[](int32_t lane) const { return data[lane - base]; }
    int32_t* at(int32_t lane) const { return data + (lane - base); }
  };
  struct MainPlacement {
    int32_t lane = 0, lanes = 0;   // lanes == 0: nothing placed
    std::vector<int32_t> floorBefore, nearSide;
  };
  struct GapChoice {
    int32_t rotation = 0, lane = 0;
    LaneFit fit;
  };

  const LaneProfile& profile(int32_t index, int32_t rotation, bool acrossRows);
  void setFirstLeft(int32_t lane, int32_t value);
  void place(int32_t index, int32_t rotation, Cell cell);
  MainPlacement placeFirstChart(int32_t index);

  bool fillLeftGaps(int32_t lo, int32_t hi);
  bool fillFreeLeftGaps();
  int32_t placeFirstInLeftGap(int32_t from, int32_t end, const std::vector<RowInterval>& around,
                              const std::vector<RowInterval>& near, int32_t lo, int32_t hi);
  bool leftGapFit(int32_t index, const std::vector<RowInterval>& around, int32_t lo, int32_t hi,
                  const LeftGapSearch& search, GapChoice& choice);
  void placeInLeftGap(int32_t index, const GapChoice& choice);
  void fillRegion(int32_t start, Lanes floor, Lanes ceiling, Cell origin, int32_t s, int32_t e, bool acrossRows, int depth);
  void fillBays(int32_t start, const TileWork& host, bool acrossRows, int depth);

  ChartList list_;
  int32_t rotations_;
  LaneVectors lanes_;
  LaneMaxTree firstLeftMax_;
  MainPlacementSearch mainSearch_;
  std::vector<std::unique_ptr<LaneProfile>> profiles_;   // per chart, rotation and orientation, made when needed
  int32_t largestSide_ = 0;                              // of all charts: no chart spans more lanes
  int32_t maxRight_ = 0;
  int32_t stopPast_ = std::numeric_limits<int32_t>::max();
  int64_t placements_ = 0;
  int32_t maxLane_ = 0;
  bool complete_ = true;
  // Left gaps without fixed charts: charts before gapsCleanUpTo_ fit no gap outside the lanes of
  // gapsDirty_ (set by main placements since), charts before gapsDirtyFrom_ fit none at all.
  int32_t gapsCleanUpTo_ = 0, gapsDirtyFrom_ = 0;
  std::vector<RowInterval> gapsDirty_;
  // Left gaps around fixed charts: per lane interval, the chart to go on from until the next main
  // placement (the first cells only move towards u = 0 in between).
  std::vector<std::pair<RowInterval, int32_t>> gapsResume_;
};

}  // namespace islandtiler
