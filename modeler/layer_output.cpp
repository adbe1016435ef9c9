#include "modeler/layer_output.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "modeler/scene_io.h"

namespace modeler {

namespace {

// The path with every "%L" replaced by the layer number.
std::string pathOfLayer(const std::string& pattern, int32_t layer) {
  std::string path = pattern;
  const std::string number = std::to_string(layer);
  for (size_t at = path.find(kLayerPattern); at != std::string::npos; at = path.find(kLayerPattern, at + number.size()))
    path.replace(at, 2, number);
  return path;
}

bool writeOne(const std::string& path, const std::vector<int32_t>& layers, const Scene& scene, const std::string& uvMap,
              std::vector<WrittenFile>* written, std::string* error) {
  // The whole scene when it holds nothing but these layers: no copy.
  const bool whole = layersInUse(scene) == layers;
  const Scene part = whole ? Scene() : extractLayers(scene, layers);
  const Scene& out = whole ? scene : part;
  if (!writeSceneFile(path, out, error, uvMap)) return false;
  written->push_back({path, layers, out.points.size(), out.polygons.size()});
  return true;
}

}  // namespace

bool parseOutputLayers(const std::string& text, OutputLayers* layers, std::string* error) {
  if (text == "all") {
    layers->kind = OutputLayers::All;
    return true;
  }
  char* end = nullptr;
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
  std::sort(chosen.begin(), chosen.end());
  chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
  return chosen;
}

bool writeOutput(const std::string& path, const OutputLayers& layers, const Scene& scene, const std::string& uvMap,
                 std::vector<WrittenFile>* written, std::string* error) {
  const std::vector<int32_t> chosen = outputLayers(scene, layers);
  if (path.find(kLayerPattern) == std::string::npos) return writeOne(path, chosen, scene, uvMap, written, error);
  for (int32_t layer : chosen)
    if (!writeOne(pathOfLayer(path, layer), {layer}, scene, uvMap, written, error)) return false;
  return true;
}

std::string describeWrittenFile(const WrittenFile& file) {
  std::string layers;
  for (int32_t layer : file.layers) layers += " " + std::to_string(layer);
  return file.path + ": layer" + (file.layers.size() == 1 ? "" : "s") + (layers.empty() ? " none" : layers) + ", " +
         std::to_string(file.points) + " points, " + std::to_string(file.polygons) + " polygons";
}

}  // namespace modeler
