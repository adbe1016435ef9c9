// The run's normalised space: positions brought to unit size and attributes multiplied by the
// weight of their kind before the simplification, both undone on output copies after each goal;
// and the switch to the empty layer that a goal's result is written into.
#pragma once

#include <cstdint>
#include <vector>

#include "host/host_api.h"
#include "mathlib/vector3.h"
#include "mathlib/vectorn.h"
#include "simplify/records.h"

namespace decimator {

// The weights of the attribute kinds in the normalised space (per-cent option / 100).
struct AttributeWeights {
  double colour = 0.1, uv = 0.1, morph = 0.1, subpatch = 0.1;
};

// The factor an attribute weight is applied with: the weight itself, or kZeroWeight for a weight
// that is not above 0. A zero factor would wipe the values out of the normalised space and the
// result would lose them; a tiny one keeps them, weighs next to nothing in the metric and divides
// back to the same float32 values.
constexpr double kZeroWeight = 1e-6;
double attributeFactor(double weight);
// Every weight replaced by its attributeFactor.
AttributeWeights attributeFactors(const AttributeWeights& weights);

// Where the normalised space lies in the host's: a host position p is (p - centre) * scale there.
struct NormalisedSpace {
  double scale = 1.0;
  mathlib::Vector3 centre{0.0, 0.0, 0.0};
};

// The centre a mesh is moved from: per axis, the middle of the box rounded to a multiple of the
// largest power of two not above the largest extent, where that middle lies at least three times the
// largest extent from the origin; 0 elsewhere. Rounded so, the centre subtracts exactly from every
// coordinate of the box (both lie within a factor of two), and a mesh near the origin is not moved.
mathlib::Vector3 normalisationCentre(const mathlib::Vector3& boundsMin, const mathlib::Vector3& boundsMax);

// Moves the mesh by its normalisationCentre and scales it to unit size: scale = 1 / the largest
// extent of boundsMin..boundsMax, or 1.0 when that extent is 0 (then nothing is scaled). Centring
// keeps the digits of a mesh far from the origin: at 1e6 units the quadrics' sums lose what tells
// one small contraction from another, and the envelope's float32 steps keep a tenth of a unit.
// Positions, both bounds and absolute morph ("SPOT") values are moved and scaled; morph values
// (0 .. morphValueCount-1) are then multiplied by scale × the morph factor,
// subpatch weights (the rest of `values`) by the subpatch factor, colour and UV values by their
// factor. Weight-map values are not touched.
NormalisedSpace normaliseMesh(simplify::SimplifyMesh& mesh, const AttributeWeights& weights);

// A host position's coordinate from its normalised one: x / scale, moved back by the centre (a
// centre of 0 adds nothing, so that the output of a mesh centred at the origin is what scaling
// alone gives, signed zeros and all).
mathlib::Vector3 hostPosition(const mathlib::Vector3& normalised, const NormalisedSpace& space);

// A vertex as the writer puts it into a result layer: what a point carries, in the host's units.
// (A copy of the whole working record would carry its quadrics too, doubling the vertices' memory
// on a big mesh for nothing.)
struct OutputVertex {
  mathlib::Vector3 position;
  mathlib::VectorN weights;            // weight-map values, at the maps' indices
  mathlib::VectorN values;             // morph components, then subpatch weights
  std::vector<int32_t> selectionSets;  // ids into SimplifyMesh::selectionSetNames
};

// The working vertices back in the host's units, each copied when the writer asks for it (a result
// keeps a tenth of the vertices or fewer: copies of all would be made, and their memory touched, for
// nothing). Preserved vertices come back at exactly their input positions, the others at
// hostPosition(position); morph values divided by scale × morph factor (absolute morphs also moved
// back by the centre), subpatch weights by the subpatch factor. Reads `mesh` when asked: it must
// outlive this and not change in between.
class OutputVertices {
 public:
  OutputVertices(const simplify::SimplifyMesh& mesh, const NormalisedSpace& space, const AttributeWeights& weights);
  size_t size() const;
  // The copy of working vertex i (< size()) into `out`, whose lists keep their storage.
  void copy(size_t i, OutputVertex& out) const;

 private:
  const simplify::SimplifyMesh& mesh_;
  NormalisedSpace space_;
  double morphFactor_, subpatchFactor_;
  std::vector<int32_t> absolute_;   // offsets of the absolute morphs' first components
};

// Copies of the working channels in the host's units: values divided by their kind's factor (copies
// carry values only, no quadrics).
void makeOutputChannels(std::vector<simplify::AttributeChannel>& outChannels, const simplify::SimplifyMesh& mesh,
                        const AttributeWeights& weights);

// Makes the object's first empty layer the foreground layer with "SETLAYER" (the host command
// wrapper must be initialised). Returns false, and leaves the layers alone, when the object has no
// empty layer or the host refuses the command: the caller must not write then, or the result
// would land in the layer being simplified.
bool selectFirstEmptyLayer(const StateQueryService* stateQuery);

}  // namespace decimator
