// Pieces the `modeler` tool's commands share: help and errors, the input's options (layers,
// selection, name, seed), host trouble, the output files and the listing of panels.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "modeler/cli.h"
#include "modeler/runner.h"
#include "modeler/scene_io.h"

namespace modeler::cli {

namespace {

// "0,4,7-9" -> indices below `count`.
bool parseIndexList(const std::string& text, size_t count, std::vector<size_t>* out, std::string* error) {
  // With "all", every index from 0 to count-1 is added, so an empty mesh (count 0) gives an empty
  // list and still succeeds.
  if (text == "all") {   // a script rarely knows the mesh's size
    for (size_t i = 0; i < count; ++i) out->push_back(i);
    return true;
  }
  size_t start = 0;
  // The loop takes one comma-separated item per pass. Using `<=` lets a trailing empty item, as in
  // "1,", be parsed and then rejected. An empty text gives a single empty item, which fails too.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    size_t dash = item.find('-');
    char* end = nullptr;
    // strtoull stops at the first non-digit, so for "4-7" `end` must land exactly on the dash.
    // "4x-7" and "4" followed by junk both fail. The leading-digit test rejects the signs and
    // blanks that strtoull would otherwise skip or accept.
    unsigned long long first = std::strtoull(item.c_str(), &end, 10);
    bool ok = !item.empty() && std::isdigit(static_cast<unsigned char>(item[0])) &&
              (dash == std::string::npos ? *end == 0 : end == item.c_str() + dash);
    unsigned long long last = first;
    if (ok && dash != std::string::npos) {
      std::string tail = item.substr(dash + 1);
      last = std::strtoull(tail.c_str(), &end, 10);
      // The upper bound must also be all digits and must not be below the lower one, so "7-4" and
      // "4-" are refused.
      ok = !tail.empty() && std::isdigit(static_cast<unsigned char>(tail[0])) && *end == 0 && last >= first;
    }
    if (!ok) {
      *error = "\"" + item + "\" is not an index or a range a-b";
      return false;
    }
    // Only `last` needs checking because first <= last. For example, with count 4, "2-5" stops
    // here with "index 5 is out of range (4)".
    if (last >= count) {
      *error = "index " + std::to_string(last) + " is out of range (" + std::to_string(count) + ")";
      return false;
    }
    // Repeats are kept as given: "1,1" pushes 1 twice, and a range is expanded index by index.
    for (unsigned long long i = first; i <= last; ++i) out->push_back(size_t(i));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return true;
}

// "1,3" or "2-4" -> layer numbers of the scene, in the order given, each once.
bool parseLayerList(const std::string& option, const std::string& text, const Scene& scene,
                    std::vector<int32_t>* layers, std::string* error) {
  std::vector<size_t> numbers;
  // The count is layerCount+1, so the accepted numbers are 0..layerCount, and 0 is then refused
  // because layers start at 1. Any parse error is replaced by this message naming the option. For
  // example, with 3 layers, "2-4" fails the range check and reports "1..3".
  if (!parseIndexList(text, size_t(scene.layerCount) + 1, &numbers, error) ||
      std::find(numbers.begin(), numbers.end(), 0) != numbers.end()) {
    *error = option + " takes layer numbers 1.." + std::to_string(scene.layerCount) + " (\"1,3\", \"2-4\"), not \"" +
             text + "\"";
    return false;
  }
  // This drops repeats but keeps first-seen order, so "3,1,3" gives 3,1. Numbers already in
  // *layers are not added again.
  for (size_t number : numbers)
    if (std::find(layers->begin(), layers->end(), int32_t(number)) == layers->end()) layers->push_back(int32_t(number));
  return true;
}

// Names what the failed list selects: "index 9 is out of range (4)" alone leaves a script guessing.
bool selectionError(const std::string& kind, std::string* error) {
  *error = "--select " + kind + ": " + *error;
  return false;
}

}  // namespace

// Scanning starts at argv[2], so argv[0] and argv[1] are never taken as a help request.
bool wantsHelp(int argc, char** argv) {
  for (int i = 2; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
  return false;
}

int usageError(const std::string& message, const char* help) {
  // The help text follows a blank line and is printed as given, with no newline added.
  std::fprintf(stderr, "modeler: %s\n\n%s", message.c_str(), help);
  return kExitUsage;
}

bool applySelection(Scene& scene, const std::vector<std::string>& selections, std::string* error) {
  // Each kind is cleared only at its first list in this call, so several lists of the same kind
  // add up: "points:1" then "points:3" selects both. A kind that no option names keeps the
  // selection read from the file.
  bool pointsCleared = false, polygonsCleared = false;
  for (const std::string& selection : selections) {
    size_t colon = selection.find(':');
    std::string kind = selection.substr(0, colon);
    // Without a colon the rest is empty. "points" then fails as an empty item, and "surface" looks
    // for a surface with an empty name.
    std::string rest = colon == std::string::npos ? std::string() : selection.substr(colon + 1);
    std::vector<size_t> indices;
    if (kind == "points") {
      // The list is parsed before clearing, so a bad list leaves this kind's flags alone. Earlier
      // selections in this call have already been applied, though; prepareInput works on a local
      // scene, so its caller's scene is untouched.
      if (!parseIndexList(rest, scene.points.size(), &indices, error)) return selectionError(kind, error);
      if (!pointsCleared)
        for (ScenePoint& point : scene.points) point.selected = false;
      pointsCleared = true;
      for (size_t i : indices) scene.points[i].selected = true;
    } else if (kind == "polygons" || kind == "surface") {
      if (kind == "polygons") {
        if (!parseIndexList(rest, scene.polygons.size(), &indices, error)) return selectionError(kind, error);
      } else {
        int32_t surface = -1;
        // If two surfaces share a name, the last one in the list is used.
        for (size_t s = 0; s < scene.surfaces.size(); ++s)
          if (scene.surfaces[s].name == rest) surface = int32_t(s);
        if (surface < 0) {
          *error = "no surface is named \"" + rest + "\"";
          return false;
        }
        for (size_t p = 0; p < scene.polygons.size(); ++p)
          if (scene.polygons[p].surface == uint32_t(surface)) indices.push_back(p);
      }
      if (!polygonsCleared)
        for (ScenePolygon& polygon : scene.polygons) polygon.selected = false;
      polygonsCleared = true;
      for (size_t i : indices) scene.polygons[i].selected = true;
    } else {
      *error = "--select takes points:LIST, polygons:LIST or surface:NAME, not \"" + selection + "\"";
      return false;
    }
  }
  return true;
}

void reportHostTrouble(const Host& host) {
  for (const std::string& problem : host.hostErrors) std::fprintf(stderr, "host: %s\n", problem.c_str());
}

int inputError(const std::string& message) {
  std::fprintf(stderr, "modeler: %s\n", message.c_str());
  return kExitUsage;
}

bool prepareInput(const InputOptions& options, Scene* scene, std::string* error) {
  Scene input;
  if (!readSceneFile(options.path, &input, error)) return false;
  if (!options.foreground.empty()) {
    std::vector<int32_t> layers;
    if (!parseLayerList("--foreground", options.foreground, input, &layers, error)) return false;
    input.foregroundLayers = layers;
    // Layers just made foreground are removed from the background list, so the two lists stay
    // apart unless a later --background adds them back.
    auto& background = input.backgroundLayers;   // as the host's SETLAYER does
    background.erase(std::remove_if(background.begin(), background.end(),
                                    [&](int32_t layer) { return input.isForeground(layer); }),
                     background.end());
  }
  // backgroundGiven tells an empty --background value, which clears the list, apart from no option
  // at all, which keeps the file's background layers.
  if (options.backgroundGiven) {
    std::vector<int32_t> layers;
    if (!options.background.empty() && !parseLayerList("--background", options.background, input, &layers, error))
      return false;
    input.backgroundLayers = layers;
  }
  // This catches an overlap whether it came from --background or from the file's own lists after
  // --foreground.
  for (int32_t layer : input.backgroundLayers)
    if (input.isForeground(layer)) {
      *error = "layer " + std::to_string(layer) + " cannot be both a foreground and a background layer";
      return false;
    }
  if (!applySelection(input, options.selections, error)) return false;
  if (options.unnamed) input.name.clear();
  *scene = std::move(input);
  return true;
}

// This only validates the text; it does not return the number.
bool parseSeed(const std::string& text, std::string* error) {
  // Digits only: a sign, blanks or a value above 32 bits would be read as another seed or none.
  bool digits = !text.empty() && text.size() <= 10;
  for (char c : text) digits = digits && std::isdigit(static_cast<unsigned char>(c));
  if (!digits || std::strtoull(text.c_str(), nullptr, 10) > 4294967295ull) {
    *error = "--seed takes a whole number 0..4294967295, not \"" + text + "\"";
    return false;
  }
  return true;
}

int writeResultFiles(const std::string& path, const OutputLayers& layers, const Scene& scene,
                     const std::vector<std::string>& uvMapsWritten) {
  // When uvMapForOutput gives a name, a notice goes to stderr and that same name is passed on to
  // writeOutput.
  const std::string uvMap = uvMapForOutput(scene, uvMapsWritten);
  if (!uvMap.empty())
    std::fprintf(stderr, "modeler: the command wrote UV map \"%s\" but did not make it current; an OBJ holds it\n",
                 uvMap.c_str());
  std::vector<WrittenFile> written;
  std::string error;
  OutputFailure failure = OutputFailure::None;
  const bool ok = writeOutput(path, layers, scene, uvMap, &written, &error, &failure);
  // Every file written is listed even when writing fails partway, so partial output is reported.
  for (const WrittenFile& file : written) std::fprintf(stderr, "wrote %s\n", describeWrittenFile(file).c_str());
  if (ok) return kExitOk;
  inputError(error);
  // A failure of kind Value exits with kExitResult; every other failure uses the usage exit code.
  return failure == OutputFailure::Value ? kExitResult : kExitUsage;
}

bool printPanels(const Host& host) {
  bool any = false;
  for (const PanelRecord& panel : host.panels) {
    // Panels that were never opened are skipped; the result is true only if at least one panel was
    // printed.
    if (!panel.opened) continue;
    any = true;
    std::printf("panel \"%s\":\n", panel.title.c_str());
    for (const ControlRecord& control : panel.controls) {
      std::printf("  \"%s\" (%s)", control.label.c_str(), control.kind.c_str());
      // Buttons, borders and vButtons carry no value, so only other kinds print ` = "value"`.
      const bool valued = control.kind != "ButtonControl" && control.kind != "BorderControl" && control.kind != "vButton";
      if (valued) std::printf(" = \"%s\"", control.initialValue.c_str());
      if (!control.items.empty()) {
        std::printf("  items:");
        for (size_t i = 0; i < control.items.size(); ++i) std::printf("%s \"%s\"", i ? "," : "", control.items[i].c_str());
      }
      std::printf("\n");
      // A control that ends a group is followed by a "--" separator line.
      if (control.groupEnd) std::printf("  --\n");
    }
  }
  return any;
}

}  // namespace modeler::cli
