// What the modeler tool prints about scenes and runs: the summary of a scene file, and plain advice
// when a command's messages say that it could not do its job.
#include "host/host_api.h"
#include "modeler/cli.h"
#include "modeler/runner.h"

namespace modeler::cli {

namespace {

std::string codeText(uint32_t code) {
  // typeCodeText fills this five-char buffer, and the result is read back as a C string.
  char text[5];
  typeCodeText(code, text);
  return text;
}

std::string layerList(const std::vector<int32_t>& layers) {
  std::string text;
  // Layers are joined with single spaces, and an empty list reads "none".
  for (int32_t layer : layers) text += (text.empty() ? "" : " ") + std::to_string(layer);
  return text.empty() ? std::string("none") : text;
}

std::string describeTextureLayer(const TextureLayer& layer) {
  // Only image layers get a word; other types show their number. UV projection names its map, and
  // any other projection shows its number.
  std::string text = layer.type == kTextureLayerImage ? "image" : "layer type " + std::to_string(layer.type);
  if (layer.projection == kProjectionUv) return text + " through UV map \"" + layer.uvMap + "\"";
  return text + ", projection " + std::to_string(layer.projection);
}

// What a command's message means for the user, and what to do about it.
struct Advice {
  const char* message;
  const char* advice;
};
// Each message is compared with a whole command message for exact equality, not as a substring.
constexpr Advice kAdvice[] = {
    {"This mesh can not be developed",
     "nothing was mapped: the mesh cannot be flattened in one piece (a closed mesh has no border to open it "
     "along). Cut it open first: mark seams with the seam tool (seamtool) and save them as an edge data file, "
     "then run again with --set \"Separate Edge=on\" --set \"Edge Data=FILE\"."},
    {"There are some charts which can not be developed",
     "some charts were not mapped and keep no new UVs (closed pieces cannot be flattened in one piece). Cut "
     "them open with the seam tool (seamtool), or give an edge data file: --set \"Separate Edge=on\" "
     "--set \"Edge Data=FILE\"."},
    {"cannot open file",
     "a file the command needs could not be opened (for unfolder, the \"Edge Data\" file): check the path."},
};

}  // namespace

std::string describeScene(const Scene& scene) {
  std::string out;
  auto line = [&out](const std::string& text) { out += text + "\n"; };
  line("scene: " + (scene.name.empty() ? std::string("(no name)") : scene.name));
  line("layers: " + std::to_string(scene.layerCount) + " (foreground " + layerList(scene.foregroundLayers) +
       "; background " + layerList(scene.backgroundLayers) + ")");
  // Both counters are indexed by layer number 0..layerCount. Items whose layer is above layerCount
  // are not counted, which keeps the index in range.
  std::vector<size_t> selectedPoints(size_t(scene.layerCount) + 1, 0), selectedPolygons(selectedPoints);
  for (const ScenePoint& point : scene.points)
    if (point.selected && point.layer <= scene.layerCount) ++selectedPoints[size_t(point.layer)];
  for (const ScenePolygon& polygon : scene.polygons)
    if (polygon.selected && polygon.layer <= scene.layerCount) ++selectedPolygons[size_t(polygon.layer)];
  // Each row from countLayers is matched to the selected counts by its layer number.
  for (const LayerCount& layer : countLayers(scene))
    line("layer " + std::to_string(layer.layer) + ": " + std::to_string(layer.points) + " points (selected " +
         std::to_string(selectedPoints[size_t(layer.layer)]) + "), " + std::to_string(layer.polygons) +
         " polygons (selected " + std::to_string(selectedPolygons[size_t(layer.layer)]) + ")");
  line("points: " + std::to_string(scene.points.size()) + " (selected " + std::to_string(scene.selectedPointCount()) + ")");
  line("polygons: " + std::to_string(scene.polygons.size()) + " (selected " +
       std::to_string(scene.selectedPolygonCount()) + ")");

  std::vector<size_t> perSurface(scene.surfaces.size(), 0);
  // polygon.surface is used directly as an index into the per-surface counts.
  for (const ScenePolygon& polygon : scene.polygons) ++perSurface[polygon.surface];
  for (size_t s = 0; s < scene.surfaces.size(); ++s) {
    const Surface& surface = scene.surfaces[s];
    std::string text = "surface \"" + surface.name + "\": " + std::to_string(perSurface[s]) + " polygons";
    if (!surface.colourMap.empty()) {
      // An RGBA map is looked for before an RGB one. If neither exists, no type code is shown and
      // "(no such map)" is added.
      const VertexMap* map = scene.findMap(kMapTypeRgba, surface.colourMap);
      if (map == nullptr) map = scene.findMap(kMapTypeRgb, surface.colourMap);
      text += "; colour map " + (map != nullptr ? codeText(map->type) + " " : std::string()) + "\"" +
              surface.colourMap + "\"" + (map == nullptr ? " (no such map)" : "");
    }
    line(text);
    for (const auto& channel : surface.textures)
      for (size_t l = 0; l < channel.second.size(); ++l)
        line("  texture " + channel.first + " layer " + std::to_string(l + 1) + ": " +
             describeTextureLayer(channel.second[l]));
  }
  for (const VertexMap& map : scene.maps)
    line("map " + codeText(map.type) + " \"" + map.name + "\" (dimension " + std::to_string(map.dimension) +
         "): " + std::to_string(map.pointValueCount()) + " point values, " + std::to_string(map.polygonValueCount()) +
         " polygon values");
  // Each current-map entry pairs a type code with a map name.
  for (const auto& current : scene.currentMaps)
    line("current " + codeText(current.first) + " map: \"" + current.second + "\"");
  std::string selected;
  for (size_t i = 0; i < scene.points.size(); ++i)
    if (scene.points[i].selected) selected += " " + std::to_string(i);
  line("selected points:" + (selected.empty() ? std::string(" none") : selected));
  selected.clear();
  for (size_t i = 0; i < scene.polygons.size(); ++i)
    if (scene.polygons[i].selected) selected += " " + std::to_string(i);
  line("selected polygons:" + (selected.empty() ? std::string(" none") : selected));
  return out;
}

// Advice comes out in kAdvice order, not message order. The break gives each piece of advice once,
// even if its message appears several times.
std::vector<std::string> adviceForMessages(const std::vector<MessageRecord>& messages) {
  std::vector<std::string> advice;
  for (const Advice& known : kAdvice)
    for (const MessageRecord& message : messages)
      if (message.text == known.message) {
        advice.push_back(known.advice);
        break;
      }
  return advice;
}

}  // namespace modeler::cli
