// `islandtiler`: packs the charts (UV islands) of a UV map into the unit square. Charts holding a
// selected polygon are turned by quarter turns, scaled and placed; the others stay where they are.
#pragma once

#include <cstdint>

#include "host/host_api.h"

namespace islandtiler {

// The command's options; they keep their values between activations while the module is loaded.
struct TilerOptions {
  int32_t adjustScaling = 0;     // "Adjust Scaling to 3D Mesh": UV area of each chart = its 3D area
  double gapSize = 128.0;        // "Gap Size": below 1 a length in UV units, else 1 / value
  int32_t rotateChart = 1;       // "Rotate Chart": try four quarter turns per chart
  int32_t optimizeScaling = 1;   // "Optimize Scaling": search the common scale that fills the square
};
TilerOptions& tilerOptions();

// The gap limits the options are clamped to.
constexpr double kSmallestGapSize = 1.0 / 8192.0;
constexpr double kLargestGapSize = 8192.0;

// Activation of the "CommandSequence" server. With an argument text the options come from it
// (map name, adjust, gap, rotate, optimize; a missing value ends with 3); without, from the panel.
// Results: 1 wrong version, 2 a missing service, 3 a missing argument, no panel, no edit, an unknown
// map or no memory, the scan's error code, else 0 (also "No UV map selected" and a cancelled panel).
int32_t activateIslandTiler(int32_t version, GlobalLookup global, void* local, void* serverData);

}  // namespace islandtiler
