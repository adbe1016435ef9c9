// Writes one simplified result into the layer that is current: points, polygons with their
// surfaces and "PART"/"COLR" tags, and every vertex map the reader took: weight, morph,
// subpatch-weight and selection-set values per point; colour and UV values per point where they
// are continuous and per polygon corner where they are not.
#pragma once

#include <cstdint>
#include <vector>

#include "host/host_api.h"
#include "plugins/decimator/normalisation.h"
#include "simplify/records.h"

namespace decimator {

// Writes the alive triangles of `mesh.triangles` and then `mesh.preservedPolygons` (surfaces,
// tags, maps and tables of `mesh`) with the output copies of the vertices and channels (host
// units, see OutputVertices and makeOutputChannels). Each vertex a written polygon uses becomes one
// point, copied and made when the first such polygon is written. Returns 0 when written, 3 when no mesh edit could be opened (nothing written).
// Should anything fail half way (out of memory), the edit is ended with an error so that no half
// result is kept. No value beyond the float range is written: positions and map values beyond it
// are clamped to it (a value that is not a number becomes 0), and their number is added to
// *clampedValues when that is given.
int32_t writeSimplifiedMesh(CommandLocal* local, const SurfaceService* surfaces, const StateQueryService* stateQuery,
                            const simplify::SimplifyMesh& mesh, const OutputVertices& outVertices,
                            const std::vector<simplify::AttributeChannel>& outChannels,
                            size_t* clampedValues = nullptr);

}  // namespace decimator
