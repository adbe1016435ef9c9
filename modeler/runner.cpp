/*
 * Runs one command module against a host and reports how the scene moved. runModule snapshots the
 * scene with changesBefore and notes how many edits the host already holds. It then activates the
 * module, and changesAfter reads the scene again, looking only at edits appended after that mark.
 * describeChanges and describeLayers turn a RunChanges into one summary line, uvMapForOutput picks
 * the UV map an output should carry, and loadAndRun goes from a name or path to a finished run.
 */
#include "modeler/runner.h"

#include <map>
#include <set>
#include <utility>

namespace modeler {

std::vector<LayerCount> countLayers(const Scene& scene) {
  // Points and polygons come in long runs of one layer: the count of the last layer is kept at hand.
  std::map<int32_t, LayerCount> layers;
  LayerCount* last = nullptr;
  int32_t lastLayer = 0;
  auto countOf = [&](int32_t layer) -> LayerCount& {
    // A pointer into a std::map stays valid while other keys are inserted, so the cache survives
    // new layers. For points in layers 1, 1, 1, 2 there are two lookups, not four.
    if (last == nullptr || lastLayer != layer) last = &layers[layer], lastLayer = layer;
    return *last;
  };
  for (const ScenePoint& point : scene.points) ++countOf(point.layer).points;
  for (const ScenePolygon& polygon : scene.polygons) ++countOf(polygon.layer).polygons;
  std::vector<LayerCount> counts;
  // std::map walks its keys in ascending order, which gives the promised ascending list; the layer
  // field is filled here because operator[] created each entry with layer 0.
  for (auto& entry : layers) {
    entry.second.layer = entry.first;
    counts.push_back(entry.second);
  }
  return counts;
}

RunChanges changesBefore(const Host& host) {
  RunChanges changes;
  const Scene& before = host.scene();
  changes.pointsBefore = before.points.size();
  changes.polygonsBefore = before.polygons.size();
  changes.selectedPointsBefore = before.selectedPointCount();
  changes.selectedPolygonsBefore = before.selectedPolygonCount();
  changes.foregroundBefore = before.foregroundLayers;
  changes.backgroundBefore = before.backgroundLayers;
  changes.currentMapsBefore = before.currentMaps;
  return changes;
}

void changesAfter(const Host& host, size_t firstEdit, RunChanges* changes) {
  const Scene& after = host.scene();
  changes->pointsAfter = after.points.size();
  changes->polygonsAfter = after.polygons.size();
  changes->selectedPointsAfter = after.selectedPointCount();
  changes->selectedPolygonsAfter = after.selectedPolygonCount();
  // Only layer and current-map differences are counted so far; the kept edits below can still set
  // it.
  changes->changed = after.foregroundLayers != changes->foregroundBefore ||
                     after.backgroundLayers != changes->backgroundBefore || after.currentMaps != changes->currentMapsBefore;
  // A set merges the same map written by several edits and orders the list by type code, then
  // name.
  std::set<std::pair<uint32_t, std::string>> written;
  // Only edits appended during this run and actually committed contribute maps or changes.
  for (size_t i = firstEdit; i < host.edits.size(); ++i)
    if (host.edits[i].committed) {
      written.insert(host.edits[i].mapsWritten.begin(), host.edits[i].mapsWritten.end());
      changes->changed = changes->changed || host.edits[i].changes > 0;
    }
  // Cleared so that filling the same RunChanges twice does not repeat entries.
  changes->mapsWritten.clear();
  changes->uvMapsWritten.clear();
  for (const auto& map : written) {
    char type[5];
    typeCodeText(map.first, type);
    changes->mapsWritten.push_back(std::string(type) + " \"" + map.second + "\"");
    if (map.first == kMapTypeUv) changes->uvMapsWritten.push_back(map.second);
  }
  changes->layersAfter = countLayers(after);
  changes->foregroundAfter = after.foregroundLayers;
}

RunChanges runModule(Host& host, const Module& module, const std::string& argument) {
  RunChanges changes = changesBefore(host);
  // Taken before activation, so changesAfter sees only the edits this run appends.
  const size_t firstEdit = host.edits.size();
  changes.result = host.activate(module, argument);
  changesAfter(host, firstEdit, &changes);
  return changes;
}

std::string uvMapForOutput(const Scene& scene, const std::vector<std::string>& uvMapsWritten) {
  auto current = scene.currentMaps.find(kMapTypeUv);
  // Empty as soon as any written name is the current UV map. With "A" and "B" written and "B"
  // current the result is empty; with "C" current it is "A".
  for (const std::string& name : uvMapsWritten)
    if (current != scene.currentMaps.end() && current->second == name) return std::string();
  return uvMapsWritten.empty() ? std::string() : uvMapsWritten.front();
}

std::string describeLayers(const std::vector<LayerCount>& layers, const std::vector<int32_t>& foreground) {
  std::string text = "; layers";
  for (size_t i = 0; i < layers.size(); ++i)
    text += std::string(i == 0 ? " " : ", ") + std::to_string(layers[i].layer) + " (" +
            std::to_string(layers[i].points) + " points, " + std::to_string(layers[i].polygons) + " polygons)";
  if (layers.empty()) text += " none";
  text += "; foreground";
  for (int32_t layer : foreground) text += " " + std::to_string(layer);
  return text;
}

std::string describeChanges(const std::string& name, const RunChanges& c) {
  auto delta = [](size_t before, size_t after) {
    // The difference is taken in signed long long so a shrink shows as "-3" instead of a wrapped
    // size_t; zero prints as "+0".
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
         " (was " + std::to_string(c.selectedPolygonsBefore) + ")" + describeLayers(c.layersAfter, c.foregroundAfter);
}

bool loadAndRun(Host& host, const std::string& nameOrPath, const std::string& argument, RunChanges* changes,
                std::string* error) {
  std::unique_ptr<Module> module = Module::load(modulePath(nameOrPath), error);
  // On failure *error is left to Module::load and *changes is untouched.
  if (!module) return false;
  *changes = runModule(host, *module, argument);
  return true;
}

}  // namespace modeler
