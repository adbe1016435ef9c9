// Running one command module over a host's scene and describing what changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "modeler/host.h"
#include "modeler/module.h"

namespace modeler {

struct RunChanges {
  int32_t result = 0;
  size_t pointsBefore = 0, pointsAfter = 0;
  size_t polygonsBefore = 0, polygonsAfter = 0;
  size_t selectedPointsBefore = 0, selectedPointsAfter = 0;
  size_t selectedPolygonsBefore = 0, selectedPolygonsAfter = 0;
  std::vector<std::string> mapsWritten;   // "TXUV \"UV Texture\"", from edits that were kept
};

// The "before" half of a RunChanges: the host's scene now.
RunChanges changesBefore(const Host& host);
// Fills the "after" half: the host's scene now and the maps written by the edits kept since the
// edit numbered `firstEdit` (an index into host.edits).
void changesAfter(const Host& host, size_t firstEdit, RunChanges* changes);

// Activates the module's command with the argument text and compares the scene before and after.
RunChanges runModule(Host& host, const Module& module, const std::string& argument = std::string());

// One line: "<name>: result R; points A (+n), polygons B (+m); maps written: ...; selected points S (was s), ..."
std::string describeChanges(const std::string& name, const RunChanges& changes);

// Loads the module found by name or path (modulePath) and runs its command; false with *error when
// the module cannot be loaded.
bool loadAndRun(Host& host, const std::string& nameOrPath, const std::string& argument, RunChanges* changes,
                std::string* error);

}  // namespace modeler
