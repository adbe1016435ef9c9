/*
 * Brings the working mesh into a normalised space before the simplification and carries results
 * back out of it. normaliseMesh moves positions, bounds and absolute morphs by a rounded centre,
 * scales them to unit size and multiplies the attribute values by their factors. OutputVertices
 * and makeOutputChannels undo this on copies, in the reverse order, using the same factors from
 * attributeFactors and the same offsets from absoluteMorphOffsets. The NormalisedSpace that
 * normaliseMesh returns is what OutputVertices needs to undo the move and the scale.
 * selectFirstEmptyLayer parses the host's empty-layer list to choose the layer a result is written
 * into.
 */
#include "plugins/decimator/normalisation.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "hostwrap/host_commands.h"

namespace decimator {

double attributeFactor(double weight) { return weight > 0.0 ? weight : kZeroWeight; }

AttributeWeights attributeFactors(const AttributeWeights& w) {
  return {attributeFactor(w.colour), attributeFactor(w.uv), attributeFactor(w.morph), attributeFactor(w.subpatch)};
}

namespace {

// Any channel kind other than UV takes the colour factor.
double channelFactor(const simplify::AttributeChannel& channel, const AttributeWeights& factors) {
  return channel.kind == simplify::kUvChannel ? factors.uv : factors.colour;
}

}  // namespace

// Offsets of the absolute morph maps' first components in `values`.
std::vector<int32_t> absoluteMorphOffsets(const simplify::SimplifyMesh& mesh) {
  std::vector<int32_t> offsets;
  // A map counts only when its three components fit below morphValueCount: an offset of 6 passes
  // with a count of 9 and is dropped with a count of 8.
  for (const auto& map : mesh.morphMaps)
    if (map.first.type == kMapTypeSpot && map.second + 3 <= mesh.morphValueCount) offsets.push_back(map.second);
  return offsets;
}

mathlib::Vector3 normalisationCentre(const mathlib::Vector3& boundsMin, const mathlib::Vector3& boundsMax) {
  const mathlib::Vector3 extent = boundsMax - boundsMin;
  const double largest = std::max(extent.x, std::max(extent.y, extent.z));
  mathlib::Vector3 centre(0.0, 0.0, 0.0);
  // A zero, NaN or infinite extent leaves the centre at 0, so ilogb is never given 0 or a
  // non-finite value.
  if (!(largest > 0.0) || !std::isfinite(largest)) return centre;
  const double grid = std::ldexp(1.0, std::ilogb(largest));   // the largest power of two <= largest
  for (int k = 0; k < 3; ++k) {
    const double middle = 0.5 * boundsMin[k] + 0.5 * boundsMax[k];
    // Example: bounds 1000..1003 give largest 3 and grid 2, and the middle 1001.5 is at least 9,
    // so 1001.5 / 2 = 500.75 rounds to 501 and the centre is 1002.
    if (std::fabs(middle) >= 3.0 * largest) centre[k] = std::nearbyint(middle / grid) * grid;
  }
  return centre;
}

NormalisedSpace normaliseMesh(simplify::SimplifyMesh& mesh, const AttributeWeights& weights) {
  const AttributeWeights f = attributeFactors(weights);
  NormalisedSpace space;
  const mathlib::Vector3 extent = mesh.boundsMax - mesh.boundsMin;
  const double largest = std::max(extent.x, std::max(extent.y, extent.z));
  // With a zero extent the scale stays 1.0, so positions are only moved.
  if (largest != 0.0) space.scale = 1.0 / largest;
  space.centre = normalisationCentre(mesh.boundsMin, mesh.boundsMax);
  const mathlib::Vector3 c = space.centre;
  const double scale = space.scale;
  // Subtracting a zero centre changes nothing, -0 included.
  for (simplify::SimplifyVertex& v : mesh.vertices) v.position = (v.position - c) * scale;
  mesh.boundsMin = (mesh.boundsMin - c) * scale;
  mesh.boundsMax = (mesh.boundsMax - c) * scale;
  const std::vector<int32_t> absolute = absoluteMorphOffsets(mesh);
  const int m = mesh.morphValueCount;
  const double morphFactor = scale * f.morph;
  for (simplify::SimplifyVertex& v : mesh.vertices) {
    if (!v.hasAttributes()) continue;
    mathlib::VectorN& values = v.attributes().values;
    // n is bounded by this vertex's own value count as well, so a shorter list is scaled only as
    // far as it reaches.
    const int n = std::min(mesh.valueCount, values.size());
    // The centre is subtracted before the multiply, because morphFactor already includes the
    // scale; copy divides first and then adds the centre back.
    for (int32_t o : absolute)
      if (o + 3 <= n)
        for (int k = 0; k < 3; ++k) values[o + k] -= c[k];
    for (int k = 0; k < std::min(m, n); ++k) values[k] *= morphFactor;
    for (int k = m; k < n; ++k) values[k] *= f.subpatch;
  }
  for (simplify::AttributeChannel& channel : mesh.channels) {
    const double factor = channelFactor(channel, f);
    for (simplify::AttributeValue& value : channel.values) value.value *= factor;
  }
  return space;
}

mathlib::Vector3 hostPosition(const mathlib::Vector3& normalised, const NormalisedSpace& space) {
  // Dividing comes first, then the centre is added only on nonzero axes, which reverses (p - c) *
  // scale.
  mathlib::Vector3 p = normalised / space.scale;
  for (int k = 0; k < 3; ++k)
    if (space.centre[k] != 0.0) p[k] += space.centre[k];
  return p;
}

OutputVertices::OutputVertices(const simplify::SimplifyMesh& mesh, const NormalisedSpace& space,
                               const AttributeWeights& weights)
    : mesh_(mesh), space_(space), absolute_(absoluteMorphOffsets(mesh)) {
  const AttributeWeights f = attributeFactors(weights);
  morphFactor_ = space.scale * f.morph;
  subpatchFactor_ = f.subpatch;
}

size_t OutputVertices::size() const { return mesh_.vertices.size(); }

void OutputVertices::copy(size_t i, OutputVertex& out) const {
  const simplify::SimplifyVertex& working = mesh_.vertices[i];
  const simplify::VertexAttributes& attributes = working.attributes();
  out.weights = attributes.weights;
  out.selectionSets = attributes.selectionSets;
  // A preserved vertex falls back to hostPosition when inputPositions has no entry at i.
  out.position = working.preserved != 0 && i < mesh_.inputPositions.size() ? mesh_.inputPositions[i]
                                                                          : hostPosition(working.position, space_);
  out.values = attributes.values;
  const int m = mesh_.morphValueCount;
  const int n = std::min(mesh_.valueCount, out.values.size());
  for (int k = 0; k < std::min(m, n); ++k) out.values[k] /= morphFactor_;
  for (int k = m; k < n; ++k) out.values[k] /= subpatchFactor_;
  for (int32_t o : absolute_)
    if (o + 3 <= n)
      for (int k = 0; k < 3; ++k)
        if (space_.centre[k] != 0.0) out.values[o + k] += space_.centre[k];
}

void makeOutputChannels(std::vector<simplify::AttributeChannel>& outChannels, const simplify::SimplifyMesh& mesh,
                        const AttributeWeights& weights) {
  const AttributeWeights f = attributeFactors(weights);
  outChannels.resize(mesh.channels.size());
  for (size_t c = 0; c < mesh.channels.size(); ++c) {
    const simplify::AttributeChannel& working = mesh.channels[c];
    simplify::AttributeChannel& out = outChannels[c];
    out.kind = working.kind;
    out.borderWeight = working.borderWeight;
    out.name = working.name;
    out.layer = working.layer;
    const double factor = channelFactor(working, f);
    out.values.resize(working.values.size());
    for (size_t j = 0; j < working.values.size(); ++j) {
      out.values[j].value = working.values[j].value;
      // The copy is divided in place, so the working channel keeps its normalised values.
      out.values[j].value /= factor;
      out.values[j].quadric.clear();
    }
  }
}

bool selectFirstEmptyLayer(const StateQueryService* stateQuery) {
  // A null service or a null list reads as empty text, and the function returns false.
  const char* list = stateQuery != nullptr ? stateQuery->layerList(kLayersEmpty, nullptr) : nullptr;
  const std::string text = list != nullptr ? list : "";
  const size_t begin = text.find_first_not_of(' ');
  if (begin == std::string::npos) return false;
  // The first space-separated name: when no space follows it, find gives npos and substr takes the
  // rest of the text.
  const std::string first = text.substr(begin, text.find(' ', begin) - begin);
  return hostwrap::runSetLayerCommand(first.c_str());
}

}  // namespace decimator
