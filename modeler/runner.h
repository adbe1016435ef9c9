// Running one command module over a host's scene and describing what changed.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "modeler/host.h"
#include "modeler/module.h"

namespace modeler {

// Points and polygons of one layer.
struct LayerCount {
  int32_t layer = 0;
  size_t points = 0, polygons = 0;
  bool operator==(const LayerCount& other) const {
    return layer == other.layer && points == other.points && polygons == other.polygons;
  }
};

struct RunChanges {
  int32_t result = 0;
  // False when the command left the scene as it was: no kept edit changed anything, and the layers
  // and current maps are those it started with.
  bool changed = false;
  size_t pointsBefore = 0, pointsAfter = 0;
  size_t polygonsBefore = 0, polygonsAfter = 0;
  size_t selectedPointsBefore = 0, selectedPointsAfter = 0;
  size_t selectedPolygonsBefore = 0, selectedPolygonsAfter = 0;
  std::vector<std::string> mapsWritten;     // "TXUV \"UV Texture\"", from edits that were kept
  std::vector<std::string> uvMapsWritten;   // the names of the "TXUV" maps among them
  std::vector<LayerCount> layersAfter;      // the layers that hold anything, ascending
  std::vector<int32_t> foregroundAfter;
  // The layers and current maps the run started with.
  std::vector<int32_t> foregroundBefore, backgroundBefore;
  std::map<uint32_t, std::string> currentMapsBefore;
};

// Points and polygons per layer, for the layers that hold anything, ascending.
std::vector<LayerCount> countLayers(const Scene& scene);

// The "before" half of a RunChanges: the host's scene now.
RunChanges changesBefore(const Host& host);
// Fills the "after" half: the host's scene now, the maps written by the edits kept since the edit
// numbered `firstEdit` (an index into host.edits), and whether anything changed.
void changesAfter(const Host& host, size_t firstEdit, RunChanges* changes);

// The UV map an output carries: the current one, unless the command wrote UV maps (names as in
// RunChanges::uvMapsWritten) and left none of them current (as when a name it cannot select was asked for); then the first it wrote, so
// that the output holds what the summary names. Empty for the current map.
std::string uvMapForOutput(const Scene& scene, const std::vector<std::string>& uvMapsWritten);

// Activates the module's command with the argument text and compares the scene before and after.
RunChanges runModule(Host& host, const Module& module, const std::string& argument = std::string());

// "; layers 1 (P points, Q polygons), 2 (...); foreground 1 2": the tail of the summary line.
std::string describeLayers(const std::vector<LayerCount>& layers, const std::vector<int32_t>& foreground);

// One line: "<name>: result R; points A (+n), polygons B (+m); maps written: ...; selected points S (was s),
// ...; layers 1 (P points, Q polygons), 2 (...); foreground 2"
std::string describeChanges(const std::string& name, const RunChanges& changes);

// Loads the module found by name or path (modulePath) and runs its command; false with *error when
// the module cannot be loaded.
bool loadAndRun(Host& host, const std::string& nameOrPath, const std::string& argument, RunChanges* changes,
                std::string* error);

}  // namespace modeler
