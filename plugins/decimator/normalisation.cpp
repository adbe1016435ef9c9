#include "plugins/decimator/normalisation.h"

#include <algorithm>
#include <string>

#include "hostwrap/host_commands.h"

namespace decimator {

double attributeFactor(double weight) { return weight > 0.0 ? weight : kZeroWeight; }

AttributeWeights attributeFactors(const AttributeWeights& w) {
  return {attributeFactor(w.colour), attributeFactor(w.uv), attributeFactor(w.morph), attributeFactor(w.subpatch)};
}

namespace {

double channelFactor(const simplify::AttributeChannel& channel, const AttributeWeights& factors) {
  return channel.kind == simplify::kUvChannel ? factors.uv : factors.colour;
}

}  // namespace

double normaliseMesh(simplify::SimplifyMesh& mesh, const AttributeWeights& weights) {
  const AttributeWeights f = attributeFactors(weights);
  const mathlib::Vector3 extent = mesh.boundsMax - mesh.boundsMin;
  const double largest = std::max(extent.x, std::max(extent.y, extent.z));
  double scale = 1.0;
  if (largest != 0.0) {
    scale = 1.0 / largest;
    for (simplify::SimplifyVertex& v : mesh.vertices) v.position *= scale;
    mesh.boundsMin *= scale;
    mesh.boundsMax *= scale;
  }
  const int m = mesh.morphValueCount;
  const double morphFactor = scale * f.morph;
  for (simplify::SimplifyVertex& v : mesh.vertices) {
    const int n = std::min(mesh.valueCount, v.values.size());
    for (int k = 0; k < std::min(m, n); ++k) v.values[k] *= morphFactor;
    for (int k = m; k < n; ++k) v.values[k] *= f.subpatch;
  }
  for (simplify::AttributeChannel& channel : mesh.channels) {
    const double factor = channelFactor(channel, f);
    for (simplify::AttributeValue& value : channel.values) value.value *= factor;
  }
  return scale;
}

void makeOutputRecords(std::vector<OutputVertex>& outVertices,
                       std::vector<simplify::AttributeChannel>& outChannels, const simplify::SimplifyMesh& mesh,
                       double scale, const AttributeWeights& weights) {
  const AttributeWeights f = attributeFactors(weights);
  const int m = mesh.morphValueCount;
  const double morphFactor = scale * f.morph;
  outVertices.resize(mesh.vertices.size());
  for (size_t i = 0; i < mesh.vertices.size(); ++i) {
    const simplify::SimplifyVertex& working = mesh.vertices[i];
    OutputVertex& out = outVertices[i];
    out.weights = working.weights;
    out.selectionSets = working.selectionSets;
    out.position = working.preserved != 0 && i < mesh.inputPositions.size() ? mesh.inputPositions[i]
                                                                           : working.position / scale;
    out.values = working.values;
    const int n = std::min(mesh.valueCount, out.values.size());
    for (int k = 0; k < std::min(m, n); ++k) out.values[k] /= morphFactor;
    for (int k = m; k < n; ++k) out.values[k] /= f.subpatch;
  }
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
      out.values[j].value /= factor;
      out.values[j].quadric.clear();
    }
  }
}

bool selectFirstEmptyLayer(const StateQueryService* stateQuery) {
  const char* list = stateQuery != nullptr ? stateQuery->layerList(kLayersEmpty, nullptr) : nullptr;
  const std::string text = list != nullptr ? list : "";
  const size_t begin = text.find_first_not_of(' ');
  if (begin == std::string::npos) return false;
  const std::string first = text.substr(begin, text.find(' ', begin) - begin);
  return hostwrap::runSetLayerCommand(first.c_str());
}

}  // namespace decimator
