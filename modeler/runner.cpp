#include "modeler/runner.h"

#include <set>
#include <utility>

namespace modeler {

RunChanges changesBefore(const Host& host) {
  RunChanges changes;
  const Scene& before = host.scene();
  changes.pointsBefore = before.points.size();
  changes.polygonsBefore = before.polygons.size();
  changes.selectedPointsBefore = before.selectedPointCount();
  changes.selectedPolygonsBefore = before.selectedPolygonCount();
  return changes;
}

void changesAfter(const Host& host, size_t firstEdit, RunChanges* changes) {
  const Scene& after = host.scene();
  changes->pointsAfter = after.points.size();
  changes->polygonsAfter = after.polygons.size();
  changes->selectedPointsAfter = after.selectedPointCount();
  changes->selectedPolygonsAfter = after.selectedPolygonCount();
  std::set<std::pair<uint32_t, std::string>> written;
  for (size_t i = firstEdit; i < host.edits.size(); ++i)
    if (host.edits[i].committed) written.insert(host.edits[i].mapsWritten.begin(), host.edits[i].mapsWritten.end());
  changes->mapsWritten.clear();
  for (const auto& map : written) {
    char type[5];
    typeCodeText(map.first, type);
    changes->mapsWritten.push_back(std::string(type) + " \"" + map.second + "\"");
  }
}

RunChanges runModule(Host& host, const Module& module, const std::string& argument) {
  RunChanges changes = changesBefore(host);
  const size_t firstEdit = host.edits.size();
  changes.result = host.activate(module, argument);
  changesAfter(host, firstEdit, &changes);
  return changes;
}

std::string describeChanges(const std::string& name, const RunChanges& c) {
  auto delta = [](size_t before, size_t after) {
    long long d = (long long)after - (long long)before;
    return std::string(d >= 0 ? "+" : "") + std::to_string(d);
  };
  std::string maps;
  for (const std::string& map : c.mapsWritten) maps += (maps.empty() ? "" : ", ") + map;
  return name + ": result " + std::to_string(c.result) + "; points " + std::to_string(c.pointsAfter) + " (" +
         delta(c.pointsBefore, c.pointsAfter) + "), polygons " + std::to_string(c.polygonsAfter) + " (" +
         delta(c.polygonsBefore, c.polygonsAfter) + "); maps written: " + (maps.empty() ? "none" : maps) +
         "; selected points " + std::to_string(c.selectedPointsAfter) + " (was " +
         std::to_string(c.selectedPointsBefore) + "), selected polygons " + std::to_string(c.selectedPolygonsAfter) +
         " (was " + std::to_string(c.selectedPolygonsBefore) + ")";
}

bool loadAndRun(Host& host, const std::string& nameOrPath, const std::string& argument, RunChanges* changes,
                std::string* error) {
  std::unique_ptr<Module> module = Module::load(modulePath(nameOrPath), error);
  if (!module) return false;
  *changes = runModule(host, *module, argument);
  return true;
}

}  // namespace modeler
