// The text log of a run: the mesh as the simplification sees it, written once after reading, and
// the value lines of the contraction records.
#pragma once

#include <cstdio>
#include <string>

#include "mathlib/vector3.h"
#include "mathlib/vectorn.h"
#include "simplify/records.h"
#include "simplify/work.h"

namespace decimator {

// Writes the object name, every vertex (position, weight-map values by map name, morph values by
// map key; subpatch weights are not shown), every channel's values, every triangle and every
// preserved polygon with its surface, tags and value indices; numbers as read, before
// normalisation. Throws std::invalid_argument, writing nothing, unless mesh.polygonNumbers holds
// one number per triangle.
void dumpSimplificationMesh(std::FILE* file, const std::string& objectName, const simplify::SimplifyMesh& mesh);

// What the normalisation multiplied in, divided out again in a contraction record: the scale of the
// positions and the factors of the colour, UV and morph values; and the centre it moved the mesh
// from, added back to positions (and, scaled, to absolute morphs).
struct LogDivisors {
  double scale = 1.0, colour = 0.0, uv = 0.0, morph = 0.0;
  mathlib::Vector3 centre{0.0, 0.0, 0.0};
};

// Writes the record of one contraction: which vertex goes into which, the new position in the
// host's units, the new weight-map and morph values (morphs divided by the morph factor only, so
// they stay in the scale of the normalised mesh; absolute morphs about the host's origin, as
// scaling alone would give them), then per channel the value indices that the
// contraction replaces, keeps or merges, each with its new value divided by its kind's factor.
void writeContractionRecord(std::FILE* file, const simplify::SimplifyMesh& mesh, const LogDivisors& divisors,
                            const simplify::VertexPair& pair);

// The decimation loop's log: a contraction record for every contraction, into an open file.
class ContractionRecordLog : public simplify::ContractionLog {
 public:
  ContractionRecordLog(std::FILE* file, const simplify::SimplifyMesh& mesh, const LogDivisors& divisors)
      : file_(file), mesh_(mesh), divisors_(divisors) {}
  void writeContraction(const simplify::VertexPair& pair) override {
    writeContractionRecord(file_, mesh_, divisors_, pair);
  }

 private:
  std::FILE* file_;
  const simplify::SimplifyMesh& mesh_;
  LogDivisors divisors_;
};

// Writes "  value:" and every component of `value` divided by `divisor` (undivided when the divisor
// is 0) as " %g", then a line end.
void writeValueLine(std::FILE* file, const mathlib::VectorN& value, double divisor);

}  // namespace decimator
