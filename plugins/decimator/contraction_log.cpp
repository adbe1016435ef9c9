/*
 * Writes the plain-text log of a decimation run. dumpSimplificationMesh prints the mesh once, as
 * read: vertices with their weight and morph values, each channel's values, then triangles and
 * preserved polygons with their tags and value indices. writeContractionRecord prints one block
 * per contraction, and ContractionRecordLog calls it from the decimation loop. The record undoes
 * the normalisation through LogDivisors: positions are divided by the scale and moved back by the
 * centre, and values are divided by their kind's factor, where a factor of 0 leaves a value as it
 * is. Both parts share the helpers for tags, channel titles and value lines, so their fields read
 * the same way.
 */
#include "plugins/decimator/contraction_log.h"

#include <stdexcept>

namespace decimator {

using simplify::SimplifyMesh;

namespace {

// x moved by offset; a zero offset leaves x as it is, -0 included.
double moved(double x, double offset) { return offset != 0.0 ? x + offset : x; }

// The surface is always written; the part and colour tags are written only when they are nonzero.
void writeTags(std::FILE* file, const SimplifyMesh& mesh, int32_t surface, int32_t partTag, int32_t colourTag) {
  std::fprintf(file, " surface %s\n", mesh.texts.text(surface).c_str());
  if (partTag != 0) std::fprintf(file, " polyset %s\n", mesh.texts.text(partTag).c_str());
  if (colourTag != 0) std::fprintf(file, " sketch color %s\n", mesh.texts.text(colourTag).c_str());
}

void writeChannelTitle(std::FILE* file, const simplify::AttributeChannel& channel) {
  // A colour channel writes " color:"; any other channel is a UV channel with its name and layer,
  // and the line is left open for the indices that follow.
  if (channel.kind == simplify::kColourChannel) std::fputs(" color:", file);
  else std::fprintf(file, " uv channel: %s layer: %d ", channel.name.c_str(), channel.layer);
}

// The weight-map values of a vertex by map name, then its morph values by map key (a subpatch weight
// is not shown), each morph component divided by `morphDivisor` unless that is 0, an absolute
// morph's then moved by `spotOffset`.
void writeWeightsAndMorphs(std::FILE* file, const SimplifyMesh& mesh, const mathlib::VectorN& weights,
                           const mathlib::VectorN& values, double morphDivisor,
                           const mathlib::Vector3& spotOffset = mathlib::Vector3(0.0, 0.0, 0.0)) {
  // Each weight map's value is found at index map.second in the vertex's weights.
  for (const auto& map : mesh.weightMaps)
    std::fprintf(file, " bone_weight: \"%s\" %g\n", map.first.c_str(), weights[map.second]);
  // A divisor of 0 means no division; the dump passes 0, so morphs print as read.
  const double d = morphDivisor != 0.0 ? morphDivisor : 1.0;
  for (const auto& map : mesh.morphMaps) {
    if (map.first.type == kMapTypeSubpatch) continue;
    std::fputs(map.first.type == kMapTypeMorph ? " EndoMorph_relative: \"" : " EndoMorph_absolute: \"", file);
    // Each morph map takes three consecutive values from offset o, for x, y and z.
    const int32_t o = map.second;
    // Only absolute (spot) morphs are moved; a relative morph is a difference, and the same offset
    // on both ends would cancel out.
    const mathlib::Vector3 offset = map.first.type == kMapTypeSpot ? spotOffset : mathlib::Vector3(0.0, 0.0, 0.0);
    // Example: a spot value of 0.5, a divisor of 2 and an offset x of 3 print 3.25.
    std::fprintf(file, "%s\" %g %g %g\n", map.first.name.c_str(), moved(values[o] / d, offset.x),
                 moved(values[o + 1] / d, offset.y), moved(values[o + 2] / d, offset.z));
  }
}

// The indices and new values of one channel's merge.
void writeChannelMerge(std::FILE* file, const simplify::ChannelMerge& merge, double divisor) {
  // Replaced indices print as "index => target" with their new value, then the indices kept from
  // the first and the second vertex, and last a merge line, only when isMerge().
  for (const simplify::ChannelMerge::Replaced& r : merge.replaced) {
    std::fprintf(file, "  attribute: %d => %d", r.index, r.target);
    writeValueLine(file, r.value, divisor);
  }
  for (const auto* kept : {&merge.keptFirst, &merge.keptSecond})
    for (const simplify::ChannelMerge::Kept& k : *kept) {
      std::fprintf(file, "  attribute: %d", k.index);
      writeValueLine(file, k.value, divisor);
    }
  if (!merge.isMerge()) return;
  std::fputs("  attribute:", file);
  // Merged sources and then the other merged indices are listed together, before the one index
  // they all become.
  for (int32_t i : merge.mergedSources) std::fprintf(file, " %d", i);
  for (int32_t i : merge.mergedOthers) std::fprintf(file, " %d", i);
  std::fprintf(file, " => %d", merge.mergedIndex);
  writeValueLine(file, merge.mergedValue, divisor);
}

}  // namespace

void dumpSimplificationMesh(std::FILE* file, const std::string& objectName, const SimplifyMesh& mesh) {
  // Checked before the first line: a log that names the wrong polygons is worse than none.
  if (mesh.polygonNumbers.size() != mesh.triangles.size())
    throw std::invalid_argument("the log needs the polygon number of every triangle: " +
                                std::to_string(mesh.polygonNumbers.size()) + " numbers for " +
                                std::to_string(mesh.triangles.size()) + " triangles");
  std::fprintf(file, "%s\n\n", objectName.c_str());
  // Each section starts with its count in "num[ n ]" form, and the channel, triangle and
  // preserved-polygon sections follow this pattern.
  std::fprintf(file, "vertex num[ %d ]\n", int(mesh.vertices.size()));
  for (size_t i = 0; i < mesh.vertices.size(); ++i) {
    const simplify::SimplifyVertex& v = mesh.vertices[i];
    std::fprintf(file, "vertex %d {\n", int(i));
    std::fprintf(file, " position: %g %g %g\n", v.position.x, v.position.y, v.position.z);
    // A divisor of 0 and the default zero offset write the morphs exactly as read.
    writeWeightsAndMorphs(file, mesh, v.attributes().weights, v.attributes().values, 0.0);
    std::fputs("}\n", file);
  }
  for (const simplify::AttributeChannel& channel : mesh.channels) {
    std::fputs("\n", file);
    if (channel.kind == simplify::kColourChannel) std::fputs("vertex_color", file);
    else std::fprintf(file, "vertex_uv channel: %s layer: %d", channel.name.c_str(), channel.layer);
    std::fprintf(file, " num[ %d ]\n", int(channel.values.size()));
    for (size_t j = 0; j < channel.values.size(); ++j) {
      std::fprintf(file, "%d:", int(j));
      for (double component : channel.values[j].value) std::fprintf(file, " %g", component);
      std::fputs("\n", file);
    }
  }
  std::fprintf(file, "\ntriangle num[ %d ]\n", int(mesh.triangles.size()));
  for (size_t t = 0; t < mesh.triangles.size(); ++t) {
    const simplify::SimplifyTriangle& triangle = mesh.triangles[t];
    std::fprintf(file, "triangle %d (original polygon number %d) {\n", int(t), int(mesh.polygonNumbers[t]));
    std::fprintf(file, " vertex:  %d %d %d\n", triangle.corners[0], triangle.corners[1], triangle.corners[2]);
    writeTags(file, mesh, triangle.surface, triangle.partTag, triangle.colourTag);
    for (size_t c = 0; c < mesh.channels.size(); ++c) {
      writeChannelTitle(file, mesh.channels[c]);
      // cornerValue(c, j) is the value index of corner j in channel c.
      for (int j = 0; j < 3; ++j) std::fprintf(file, " %d", triangle.cornerValue(int(c), j));
      std::fputs("\n", file);
    }
    std::fputs("}\n", file);
  }
  std::fprintf(file, "\npreserved polygon num[ %d ]\n", int(mesh.preservedPolygons.size()));
  for (size_t p = 0; p < mesh.preservedPolygons.size(); ++p) {
    const simplify::PreservedPolygon& polygon = mesh.preservedPolygons[p];
    std::fprintf(file, "polygon %d (original polygon number %d) {\n", int(p), polygon.polygonNumber);
    std::fputs(" vertex: ", file);
    for (int32_t corner : polygon.corners) std::fprintf(file, " %d", corner);
    std::fputs("\n", file);
    writeTags(file, mesh, polygon.surface, polygon.partTag, polygon.colourTag);
    // Both sizes bound the loop, so a polygon with fewer value lists than the mesh has channels
    // prints only the lists it has.
    for (size_t c = 0; c < mesh.channels.size() && c < polygon.cornerValues.size(); ++c) {
      writeChannelTitle(file, mesh.channels[c]);
      for (int32_t value : polygon.cornerValues[c]) std::fprintf(file, " %d", value);
      std::fputs("\n", file);
    }
    std::fputs("}\n", file);
  }
  std::fputs("\n", file);
}

void writeContractionRecord(std::FILE* file, const SimplifyMesh& mesh, const LogDivisors& divisors,
                            const simplify::VertexPair& pair) {
  std::fprintf(file, "contract %d => %d {\n", pair.first, pair.second);
  // Example: scale 2, centre (1,0,0) and a normalised position (4,0,0) give p = (2,0,0), printed
  // as 3 0 0.
  const mathlib::Vector3 p = pair.position / divisors.scale;
  const mathlib::Vector3& c = divisors.centre;
  std::fprintf(file, " position: %g %g %g\n", moved(p.x, c.x), moved(p.y, c.y), moved(p.z, c.z));
  // Spot morphs are not divided by the scale, so the centre is multiplied by the scale to bring it
  // to their size before it is added.
  writeWeightsAndMorphs(file, mesh, pair.weights, pair.values, divisors.morph, divisors.centre * divisors.scale);
  for (size_t c = 0; c < mesh.channels.size() && c < pair.channels.size(); ++c) {
    const simplify::AttributeChannel& channel = mesh.channels[c];
    // Colour channels use the colour factor and every other channel uses the UV factor.
    double divisor = divisors.colour;
    if (channel.kind == simplify::kColourChannel) {
      std::fputs(" color:\n", file);
    } else {
      std::fprintf(file, " uv channel: %s layer: %d\n", channel.name.c_str(), channel.layer);
      divisor = divisors.uv;
    }
    writeChannelMerge(file, pair.channels[c], divisor);
  }
  std::fputs("}\n", file);
}

void writeValueLine(std::FILE* file, const mathlib::VectorN& value, double divisor) {
  std::fputs("  value:", file);
  // With a divisor of 255, a component of 127.5 prints as 0.5.
  for (double component : value) std::fprintf(file, " %g", divisor != 0.0 ? component / divisor : component);
  std::fputs("\n", file);
}

}  // namespace decimator
