// Scene files by extension, imported attributes and atomic writes.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <new>
#include <stdexcept>

#include "host/host_api.h"
#include "modeler/scene_io.h"

namespace modeler {

namespace {

std::string extensionOf(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  size_t dot = name.rfind('.');
  std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

}  // namespace

void linkImportedAttributes(Scene& scene) {
  const VertexMap* uvs = scene.findMap(kMapTypeUv, kObjUvMapName);
  const VertexMap* colours = scene.findMap(kMapTypeRgb, kObjColourMapName);
  if (colours == nullptr) colours = scene.findMap(kMapTypeRgba, kObjColourMapName);
  std::vector<uint8_t> textured(scene.surfaces.size(), 0);
  if (uvs != nullptr)
    for (uint32_t p = 0; p < scene.polygons.size(); ++p) {
      const ScenePolygon& polygon = scene.polygons[p];
      if (textured[polygon.surface]) continue;
      const uint32_t* corners = scene.polygonCorners(p);
      bool seen = polygon.cornerCount > 0;   // every corner sees a UV, as a face with "vt" does
      for (uint32_t c = 0; c < polygon.cornerCount && seen; ++c)
        seen = uvs->hasPolygonValue(p, corners[c]) || uvs->hasPointValue(corners[c]);
      textured[polygon.surface] = seen;
    }
  for (size_t s = 0; s < scene.surfaces.size(); ++s) {
    Surface& surface = scene.surfaces[s];
    if (colours != nullptr) surface.colourMap = kObjColourMapName;
    if (textured[s]) surface.textures[kImportedTextureChannel] = {TextureLayer{kTextureLayerImage, kProjectionUv, kObjUvMapName}};
  }
}

bool readSceneFile(const std::string& path, Scene* scene, std::string* error) {
  std::string extension = extensionOf(path);
  bool (*reader)(const std::string&, Scene*, std::string*) = extension == "obj"    ? readObj
                                                             : extension == "off"  ? readOff
                                                             : extension == "json" ? readJsonScene
                                                                                   : nullptr;
  if (reader == nullptr) {
    *error = path + ": unknown file type (expected .obj, .off or .json)";
    return false;
  }
  // A device or a pipe could be read without end (or block): only regular files are read.
  struct stat status;
  if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    *error = path + ": not a regular file";
    return false;
  }
  try {
    return reader(path, scene, error);
  } catch (const std::bad_alloc&) {
    *error = path + ": out of memory while reading the file";
  } catch (const std::length_error&) {
    *error = path + ": out of memory while reading the file";
  }
  return false;
}

bool writeSceneFile(const std::string& path, const Scene& scene, std::string* error, const std::string& uvMap) {
  std::string extension = extensionOf(path);
  if (extension == "obj") return writeObj(path, scene, error, uvMap);
  if (extension == "json") return writeJsonScene(path, scene, error);
  *error = path + ": cannot write this file type (expected .obj or .json)";
  return false;
}

bool checkWritablePath(const std::string& path, std::string* error) {
  const std::string name = path.substr(path.find_last_of('/') + 1);
  if (name.empty()) {
    *error = "\"" + path + "\" names no file";
    return false;
  }
  const std::string extension = extensionOf(path);
  if (extension != "obj" && extension != "json") {
    *error = path + ": cannot write this file type (expected .obj or .json)";
    return false;
  }
  const std::string folder = path.find('/') == std::string::npos ? "." : path.substr(0, path.find_last_of('/') + 1);
  struct stat status;
  if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    *error = path + ": the folder does not exist";
    return false;
  }
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    *error = path + ": the folder cannot be written";
    return false;
  }
  if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    *error = path + ": not a regular file";
    return false;
  }
  return true;
}

bool writeFileAtomically(const std::string& path, const std::string& content, std::string* error) {
  struct stat status;
  if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    *error = path + ": not a regular file";
    return false;
  }
  std::string temporary = path + ".tmp" + std::to_string(getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) {
      *error = path + ": cannot write the file";
      return false;
    }
    out.write(content.data(), std::streamsize(content.size()));
    out.flush();
    if (!out) {
      out.close();
      std::remove(temporary.c_str());
      *error = path + ": writing failed";
      return false;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    *error = path + ": cannot replace the file";
    return false;
  }
  return true;
}

}  // namespace modeler
