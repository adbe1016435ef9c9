// Scene files by extension, imported attributes and atomic writes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <stdexcept>

#include "host/host_api.h"
#include "host/platform.h"
#include "modeler/scene_io.h"
#include "modeler/text_fields.h"

namespace modeler {

namespace {

// Takes the text after the last '/' (the whole path when there is none, since npos + 1 wraps to
// 0), then after that name's last '.', lowercased: "dir.v2/Mesh.OBJ" gives "obj", and
// "dir.v2/mesh" gives "" because a dot in a folder name is never looked at.
std::string extensionOf(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  size_t dot = name.rfind('.');
  std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

// True, with the message, when `path` names something that is not a regular file (a pipe, a
// device, a folder); false when it names a regular file or nothing yet.
bool namesOtherThanRegularFile(const std::string& path, std::string* error) {
  struct stat status;
  // A failed stat (nothing there yet) counts as "not other". stat follows symbolic links, so a
  // link to a regular file passes as regular.
  if (::stat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode)) return false;
  *error = path + ": not a regular file";
  return true;
}

}  // namespace

void linkImportedAttributes(Scene& scene) {
  const VertexMap* uvs = scene.findMap(kMapTypeUv, kObjUvMapName);
  const VertexMap* colours = scene.findMap(kMapTypeRgb, kObjColourMapName);
  // An "RGB " map is preferred; an "RGBA" map of the same name is used only when no "RGB " map
  // exists.
  if (colours == nullptr) colours = scene.findMap(kMapTypeRgba, kObjColourMapName);
  std::vector<uint8_t> textured(scene.surfaces.size(), 0);
  if (uvs != nullptr)
    for (uint32_t p = 0; p < scene.polygons.size(); ++p) {
      const ScenePolygon& polygon = scene.polygons[p];
      // Once one polygon has marked its surface textured, the surface's remaining polygons are
      // skipped, so a flag only ever goes from false to true.
      if (textured[polygon.surface]) continue;
      const uint32_t* corners = scene.polygonCorners(p);
      // A polygon with no corners never counts as textured.
      bool seen = polygon.cornerCount > 0;   // every corner sees a UV, as a face with "vt" does
      for (uint32_t c = 0; c < polygon.cornerCount && seen; ++c)
        seen = uvs->hasPolygonValue(p, corners[c]) || uvs->hasPointValue(corners[c]);
      textured[polygon.surface] = seen;
    }
  for (size_t s = 0; s < scene.surfaces.size(); ++s) {
    Surface& surface = scene.surfaces[s];
    // Any colour map the surface already named is overwritten.
    if (colours != nullptr) surface.colourMap = kObjColourMapName;
    // Assignment replaces every layer the channel held with this single image layer.
    if (textured[s]) surface.textures[kImportedTextureChannel] = {TextureLayer{kTextureLayerImage, kProjectionUv, kObjUvMapName}};
  }
}

void adviseSceneLargePages(const Scene& scene, size_t points, size_t polygons, size_t corners) {
  // Each range is capped at the vector's capacity, so advice never reaches past reserved storage:
  // 1000 points asked with room for 800 gives 800 * sizeof(ScenePoint) bytes.
  host::platform::adviseLargePages(scene.points.data(), std::min(points, scene.points.capacity()) * sizeof(ScenePoint));
  host::platform::adviseLargePages(scene.polygons.data(),
                                   std::min(polygons, scene.polygons.capacity()) * sizeof(ScenePolygon));
  host::platform::adviseLargePages(scene.corners.data(), std::min(corners, scene.corners.capacity()) * sizeof(uint32_t));
}

bool readSceneFile(const std::string& path, Scene* scene, std::string* error) {
  std::string extension = extensionOf(path);
  // The reader is chosen first, so an unknown type is reported before anything touches the file
  // system.
  bool (*reader)(const std::string&, Scene*, std::string*) = extension == "obj"    ? readObj
                                                             : extension == "off"  ? readOff
                                                             : extension == "json" ? readJsonScene
                                                                                   : nullptr;
  if (reader == nullptr) {
    *error = path + ": unknown file type (expected .obj, .off or .json)";
    return false;
  }
  // A device or a pipe could be read without end (or block): only regular files are read.
  if (namesOtherThanRegularFile(path, error)) return false;
  // Only allocation failures become messages; any other exception leaves this function.
  try {
    return reader(path, scene, error);
  } catch (const std::bad_alloc&) {
    *error = path + ": out of memory while reading the file";
  } catch (const std::length_error&) {
    *error = path + ": out of memory while reading the file";
  }
  return false;
}

std::string unwritableValue(double value) {
  if (!std::isfinite(value)) return shortestNumberText(value) + " is not a finite number";
  // A double can be finite yet overflow a float: 1e39 cast to float is infinity, so it is refused
  // here.
  if (std::isinf(static_cast<float>(value))) return shortestNumberText(value) + " is beyond the float range";
  return std::string();
}

bool sceneFileText(const std::string& path, const Scene& scene, const std::string& uvMap, std::string* content,
                   std::string* error, bool* badValue) {
  const std::string extension = extensionOf(path);
  std::string problem;
  bool built = false;
  if (extension == "obj") {
    built = objText(scene, uvMap, content, &problem);
  } else if (extension == "json") {
    built = jsonSceneText(scene, content, &problem);
  } else {
    *error = path + ": cannot write this file type (expected .obj or .json)";
    return false;
  }
  if (!built) {
    *error = path + ": not written: " + problem;
    // *badValue is set only when building the text fails, never on an unknown extension, and is
    // never reset to false.
    if (badValue != nullptr) *badValue = true;
  }
  return built;
}

bool writeSceneFile(const std::string& path, const Scene& scene, std::string* error, const std::string& uvMap,
                    bool* badValue) {
  std::string content;
  // The && short-circuits: when the text cannot be built, no temporary file is created.
  return sceneFileText(path, scene, uvMap, &content, error, badValue) && writeFileAtomically(path, content, error);
}

bool checkWritablePath(const std::string& path, std::string* error) {
  const std::string name = path.substr(path.find_last_of('/') + 1);
  // A path ending in '/' ("out/") yields an empty name.
  if (name.empty()) {
    *error = "\"" + path + "\" names no file";
    return false;
  }
  const std::string extension = extensionOf(path);
  if (extension != "obj" && extension != "json") {
    *error = path + ": cannot write this file type (expected .obj or .json)";
    return false;
  }
  // "mesh.obj" checks "."; "out/mesh.obj" checks "out/"; "/mesh.obj" checks "/".
  const std::string folder = path.find('/') == std::string::npos ? "." : path.substr(0, path.find_last_of('/') + 1);
  struct stat status;
  if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    *error = path + ": the folder does not exist";
    return false;
  }
  // Write and search permission on the folder are what creating the temporary file and renaming it
  // there need.
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    *error = path + ": the folder cannot be written";
    return false;
  }
  if (namesOtherThanRegularFile(path, error)) return false;
  return true;
}

bool writeTemporaryFile(const std::string& path, const std::string& content, std::string* temporary,
                        std::string* target, std::string* error) {
  if (namesOtherThanRegularFile(path, error)) return false;
  // A symbolic link stays a link: the file it names is the one replaced.
  *target = path;
  struct stat status;
  const bool exists = ::stat(path.c_str(), &status) == 0;
  struct stat link;
  // lstat sees the link itself while stat followed it; for a dangling link stat failed, so exists
  // is false and the link is refused below.
  if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    // realpath resolves the whole chain of links, so the temporary file lands beside the final
    // file and the later rename stays within that folder.
    char* resolved = exists ? ::realpath(path.c_str(), nullptr) : nullptr;
    if (resolved == nullptr) {
      *error = path + ": a symbolic link to no file";
      return false;
    }
    *target = resolved;
    std::free(resolved);
  }
  // A name of our own beside the target, created with O_EXCL: nothing there is truncated or
  // followed, and two runs writing beside one another never share one.
  int fd = -1;
  // Up to 100 names are tried, "<target>.tmp<pid>-0" through "-99", moving on only while the name
  // is taken; any other error stops at once and its errno goes into the message.
  for (unsigned attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    *temporary = *target + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(attempt);
    fd = ::open(temporary->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    *error = path + ": cannot write the file (" + std::strerror(errno) + ")";
    return false;
  }
  // The replaced file's permissions carry over to its new content.
  bool written = !exists || ::fchmod(fd, status.st_mode & 07777) == 0;
  for (size_t done = 0; written && done < content.size();) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    // An interrupted write is retried; a partial write continues from `done`.
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write counts as failure, so the loop cannot spin without progress.
    written = n > 0;
    if (written) done += size_t(n);
  }
  // close is called even after a failed write, so the descriptor is released on every path that
  // opened it.
  written = ::close(fd) == 0 && written;   // a full disk may show only when the last block is written
  if (!written) {
    std::remove(temporary->c_str());
    *error = path + ": writing failed";
    return false;
  }
  return true;
}

bool writeFileAtomically(const std::string& path, const std::string& content, std::string* error) {
  std::string temporary, target;
  if (!writeTemporaryFile(path, content, &temporary, &target, error)) return false;
  // On POSIX, rename swaps the new file in in one step; readers see the old content or the new,
  // never a mix.
  if (std::rename(temporary.c_str(), target.c_str()) != 0) {
    // The temporary is removed so a failed replace leaves only the untouched target.
    std::remove(temporary.c_str());
    *error = path + ": cannot replace the file";
    return false;
  }
  return true;
}

}  // namespace modeler
