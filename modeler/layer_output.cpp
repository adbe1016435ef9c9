/*
 * Turns a finished scene into one or more output files. writeOutput picks the layers through
 * outputLayers and makes one Target for a plain path, or one per layer when the path holds "%L".
 * It checks every target's path, then for each one builds its text with buildTarget, writes it to
 * a temporary file and frees the text, and only then renames each temporary over its path.
 * parseOutputLayers and checkOutput run before the command, so a bad --layer or an unwritable path
 * is caught early. describeWrittenFile formats the WrittenFile records that writeOutput appends.
 */
#include "modeler/layer_output.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "modeler/scene_io.h"

namespace modeler {

namespace {

// The path with every "%L" replaced by the layer number.
std::string pathOfLayer(const std::string& pattern, int32_t layer) {
  std::string path = pattern;
  const std::string number = std::to_string(layer);
  // The search resumes just past the inserted number, so its digits are never scanned again, and 2
  // is the length of "%L". For example, "out-%L-%L.obj" with layer 12 gives "out-12-12.obj", and a
  // path without "%L" comes back unchanged.
  for (size_t at = path.find(kLayerPattern); at != std::string::npos; at = path.find(kLayerPattern, at + number.size()))
    path.replace(at, 2, number);
  return path;
}

// One file to write: its path, its layers and its content.
struct Target {
  std::string path;
  std::vector<int32_t> layers;
  std::string content;
  // Counted when the target is built, so the report needs no second pass over the scene.
  size_t points = 0, polygons = 0;
  // Empty while no temporary file belongs to this target, and removeTemporaries deletes only
  // non-empty names.
  std::string temporary;
  std::string replaced;   // the file the temporary is renamed over (path, links followed)
};

bool buildTarget(Target& target, const Scene& scene, const std::string& uvMap, std::string* error, bool* badValue) {
  // The whole scene when it holds nothing but these layers: no copy.
  const bool whole = layersInUse(scene) == target.layers;
  // When `whole` is true, `part` stays an empty Scene and `out` refers to the caller's scene
  // instead.
  const Scene part = whole ? Scene() : extractLayers(scene, target.layers);
  const Scene& out = whole ? scene : part;
  target.points = out.points.size();
  target.polygons = out.polygons.size();
  return sceneFileText(target.path, out, uvMap, &target.content, error, badValue);
}

}  // namespace

bool parseOutputLayers(const std::string& text, OutputLayers* layers, std::string* error) {
  if (text == "all") {
    layers->kind = OutputLayers::All;
    return true;
  }
  char* end = nullptr;
  // strtol alone would accept " 3", "+3" or "-1", so the first character must be a digit. `*end !=
  // 0` rejects "3x", and `number < 1` rejects "0". An overflowing number is clamped by strtol and
  // then fails the kMaxLayer test.
  const long number = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])) || *end != 0 || number < 1 ||
      number > kMaxLayer) {
    *error = "--layer takes a layer number or \"all\", not \"" + text + "\"";
    return false;
  }
  layers->kind = OutputLayers::One;
  layers->layer = int32_t(number);
  return true;
}

bool checkOutput(const std::string& path, const OutputLayers& layers, const Scene& input, std::string* error) {
  if (path.empty()) {
    *error = "the output file name is empty";
    return false;
  }
  // A pattern is checked as its first file would be named.
  if (!checkWritablePath(pathOfLayer(path, 1), error)) return false;
  // Only a single chosen layer can be checked against the input here. All and Foreground depend on
  // the scene the command leaves behind.
  if (layers.kind == OutputLayers::One && layers.layer > input.layerCount) {
    *error = "--layer " + std::to_string(layers.layer) + ": the scene has layers 1.." + std::to_string(input.layerCount);
    return false;
  }
  return true;
}

std::vector<int32_t> outputLayers(const Scene& scene, const OutputLayers& layers) {
  std::vector<int32_t> chosen;
  if (layers.kind == OutputLayers::All) chosen = layersInUse(scene);
  else if (layers.kind == OutputLayers::One) chosen = {layers.layer};
  else chosen = scene.foregroundLayers;
  // Sorting and removing duplicates makes the list ascending and unique. For example, foreground
  // layers {3, 1, 3} give {1, 3}.
  std::sort(chosen.begin(), chosen.end());
  chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
  return chosen;
}

bool writeOutput(const std::string& path, const OutputLayers& layers, const Scene& scene, const std::string& uvMap,
                 std::vector<WrittenFile>* written, std::string* error, OutputFailure* failure) {
  // With no caller-supplied slot, failures are written to a local, so every later step can set
  // *failure without a null test.
  OutputFailure ignored;
  if (failure == nullptr) failure = &ignored;
  *failure = OutputFailure::Request;
  // This test runs on the result scene, since a layer that held something in the input may be
  // empty once the command ends.
  if (layers.kind == OutputLayers::One && scene.layerIsEmpty(layers.layer)) {
    *error = "--layer " + std::to_string(layers.layer) + ": the layer holds nothing (layers in use:";
    for (int32_t layer : layersInUse(scene)) *error += " " + std::to_string(layer);
    *error += "); nothing was written";
    return false;
  }
  const std::vector<int32_t> chosen = outputLayers(scene, layers);
  std::vector<Target> targets;
  // A plain path puts every chosen layer in one file. A pattern with no chosen layers makes no
  // targets, so the call returns true with nothing written or appended.
  if (path.find(kLayerPattern) == std::string::npos) targets.push_back({path, chosen, {}, 0, 0, {}, {}});
  else
    for (int32_t layer : chosen) targets.push_back({pathOfLayer(path, layer), {layer}, {}, 0, 0, {}, {}});
  // Every target is checked before any is built; each is built and written to its temporary file
  // (one content in memory at a time), and only when all are there do they take their names.
  for (Target& target : targets)
    if (!checkWritablePath(target.path, error)) return false;
  auto removeTemporaries = [&]() {
    for (Target& target : targets)
      if (!target.temporary.empty()) std::remove(target.temporary.c_str());
  };
  for (Target& target : targets) {
    bool badValue = false;
    if (!buildTarget(target, scene, uvMap, error, &badValue)) {
      if (badValue) *failure = OutputFailure::Value;
      removeTemporaries();
      return false;
    }
    if (!writeTemporaryFile(target.path, target.content, &target.temporary, &target.replaced, error)) {
      // This target's temporary name is dropped before the cleanup runs, so removeTemporaries
      // removes only the files of the targets written before it.
      target.temporary.clear();
      removeTemporaries();
      return false;
    }
    // Swapping with an empty string releases the text's memory, which clear() would keep; only one
    // target's content is then held at a time.
    std::string().swap(target.content);
  }
  for (size_t i = 0; i < targets.size(); ++i) {
    // Renames run in order, so a failure at index i leaves targets 0 to i-1 already in place. For
    // example, if the second of three renames fails, the message says "1 of the 3 files were
    // written" and the temporaries at indexes 1 and 2 are removed.
    if (std::rename(targets[i].temporary.c_str(), targets[i].replaced.c_str()) != 0) {
      *error = targets[i].path + ": cannot replace the file";
      for (size_t j = i; j < targets.size(); ++j) std::remove(targets[j].temporary.c_str());
      if (i > 0) *error += " (" + std::to_string(i) + " of the " + std::to_string(targets.size()) + " files were written)";
      return false;
    }
    targets[i].temporary.clear();
    written->push_back({targets[i].path, targets[i].layers, targets[i].points, targets[i].polygons});
  }
  *failure = OutputFailure::None;
  return true;
}

std::string describeWrittenFile(const WrittenFile& file) {
  std::string layers;
  for (int32_t layer : file.layers) layers += " " + std::to_string(layer);
  // The word is "layer" only for exactly one layer. An empty list reads "layers none".
  return file.path + ": layer" + (file.layers.size() == 1 ? "" : "s") + (layers.empty() ? " none" : layers) + ", " +
         std::to_string(file.points) + " points, " + std::to_string(file.polygons) + " polygons";
}

}  // namespace modeler
