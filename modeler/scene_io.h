// Reading and writing scene files: OBJ and OFF in, OBJ out, and a lossless JSON scene both ways.
//
// A reader either fills the whole scene or fails with a message "<file>:<line>: <what>" (JSON
// errors name the file and the line, or the file and the entry); it never returns part of a file.
// A writer writes to a temporary file beside the target and renames it, so a failed write leaves
// no partial output.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>
#include <utility>

#include "modeler/scene.h"

namespace modeler {

// The name of the UV map that OBJ texture coordinates become.
constexpr const char* kObjUvMapName = "UV Texture";
// The name of the colour map that OBJ and OFF vertex colours become ("RGB ", or "RGBA" for OFF colours
// with alpha).
constexpr const char* kObjColourMapName = "Vertex Color";
// OBJ files keep layers as objects: "o Layer N" starts layer N (1..kMaxLayer) for the points and faces
// that follow. Any other object or group name is a part name.
constexpr const char* kObjLayerMarker = "Layer";
constexpr int32_t kMaxLayer = 1 << 20;
// The surface channel that a mesh file's texture goes to: the colour channel.
constexpr const char* kImportedTextureChannel = "BaseColor";

// Corner order. Mesh files (OBJ, OFF) list a face's corners counter-clockwise seen from its front;
// the host keeps them clockwise seen from the front. Readers and the OBJ writer convert with this
// (an involution that keeps the first corner first), and the sample meshes are built through it.
template <typename Corner>
void flipCornerOrder(Corner* corners, size_t count) {
  if (count < 3) return;
  for (size_t i = 1, j = count - 1; i < j; ++i, --j) std::swap(corners[i], corners[j]);
}

// Links a just-read mesh file's surfaces to its attributes, as a modeler does when it imports a mesh
// with a diffuse texture and vertex colours: a surface with a polygon whose every corner has texture
// coordinates gets an image layer in its colour channel (kImportedTextureChannel) projected through the
// kObjUvMapName map, and every surface gets the kObjColourMapName map as its colour map when the
// file has one.
void linkImportedAttributes(Scene& scene);
// Asks for large pages under the room a mesh file reader reserved for the scene's points, polygons
// and corners, as far as the file's `points`, `polygons` and `corners` will fill it.
void adviseSceneLargePages(const Scene& scene, size_t points, size_t polygons, size_t corners);

// Reads a scene by the file's extension (.obj, .off, .json); false with *error on failure.
bool readSceneFile(const std::string& path, Scene* scene, std::string* error);
// Writes a scene by the file's extension (.obj, .json); false with *error on failure. `uvMap` names the
// "TXUV" map an OBJ's texture coordinates come from (empty: the current map, else the first). A value
// the readers would refuse (not finite, or beyond the float range) is not written: false, nothing
// written, and *badValue set when given.
bool writeSceneFile(const std::string& path, const Scene& scene, std::string* error,
                    const std::string& uvMap = std::string(), bool* badValue = nullptr);
// The content writeSceneFile writes, without writing it; false as there (*error names the path).
bool sceneFileText(const std::string& path, const Scene& scene, const std::string& uvMap, std::string* content,
                   std::string* error, bool* badValue = nullptr);
// Whether a coordinate or map value can be written: finite and within the float range the host keeps
// values in (what the readers take).
inline bool isWritableValue(double value) { return std::isfinite(value) && !std::isinf(static_cast<float>(value)); }
// Why a coordinate or map value cannot be written ("nan is not a finite number", "6.5e+38 is beyond
// the float range"); empty when it can.
std::string unwritableValue(double value);

// Checks, before anything is computed, that a scene can be written to `path`: a file name of a known
// type (.obj, .json), an existing folder that can be written, and no folder, device or pipe at the
// path itself. False with *error.
bool checkWritablePath(const std::string& path, std::string* error);

// OBJ: points from "v" (with vertex colours when every point has one), polygons from "f", surfaces
// from "usemtl", layers from "o Layer N", "PART" tags from the other "o"/"g" names. Faces of fewer
// than three corners, lines and points are not read; material libraries are not opened. Texture
// coordinates become point values of the "TXUV" map where a point has one UV, and per-polygon values
// where it has several. The first layer holding anything is the foreground layer.
bool readObj(const std::string& path, Scene* scene, std::string* error);
// OFF: points and polygons ("OFF", counts, points, faces "n i1 .. in" with an optional face colour,
// which is not read). The variants "[ST][C][N]OFF" carry per point normals (not read), a colour (3 or
// 4 components, 0..1, or 0..255 when any is above 1) that becomes the kObjColourMapName map, and
// texture coordinates that become point values of the kObjUvMapName map.
bool readOff(const std::string& path, Scene* scene, std::string* error);
// readOff of a file open for reading (`path` names it in messages). A read error fails the whole
// file ("cannot read the file: <reason>"), wherever it falls, even after the last face.
bool readOffFile(std::FILE* file, const std::string& path, Scene* scene, std::string* error);
bool readJsonScene(const std::string& path, Scene* scene, std::string* error);

// OBJ out (objText): every point and polygon, layer by layer ("o Layer N" unless layer 1 is the only one),
// faces with their "usemtl" surface and "g" part; "vt" per corner from the `uvMap` map (empty: the
// current, else the first "TXUV" map of two floats): the polygon's own value where present, else
// the point value; faces with a corner without any value are written without texture coordinates.
// With a colour map (the first a surface names, else the first "RGB " or "RGBA" map) every point
// carries "r g b": its point value, else a polygon's own value at it, else white; alpha is not
// written.
// The writers refuse a value that is not finite or beyond the float range (unwritableValue): false
// with *problem naming it, nothing built.
bool objText(const Scene& scene, const std::string& uvMap, std::string* content, std::string* problem);
// JSON out: everything the scene holds.
bool jsonSceneText(const Scene& scene, std::string* content, std::string* problem);

// Writes `content` to `path` through a temporary file and a rename; refuses to replace anything but a
// regular file. A symbolic link is followed (it stays a link, to the new content); a replaced file
// keeps its permissions.
bool writeFileAtomically(const std::string& path, const std::string& content, std::string* error);
// The first half of writeFileAtomically: writes `content` to a new file of a unique name (created
// exclusively) beside the file `path` names, and names it in *temporary and the file to replace in
// *target (`path` with its symbolic links followed); false with *error, no temporary left (a link
// to no file is refused). Renaming *temporary over *target completes the write.
bool writeTemporaryFile(const std::string& path, const std::string& content, std::string* temporary,
                        std::string* target, std::string* error);

// Sample meshes the project makes itself: "plane-with-holes" (a grid with two square holes),
// "cube" (closed), "cube-uv" (the cube with a UV map, one island per face), "two-rims" (an open
// tube), "torus" (closed, of quads), "attributes" (a small grid carrying every kind of attribute:
// two surfaces with "RGB " and "RGBA" colour maps and UV-projected texture layers, two UV maps with a
// seam each, weight, morph, absolute morph, subpatch-weight and selection-set maps, "PART" and "COLR"
// tags, one quad among triangles). False for an unknown name.
bool makeSampleScene(const std::string& name, Scene* scene);
// The names makeSampleScene knows, blank-separated.
const char* sampleSceneNames();

}  // namespace modeler
