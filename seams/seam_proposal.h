// The seam proposal: "Make Atlas" cuts the selected polygons into charts that each flatten with
// little distortion and proposes the edges between them (and the cuts inside them) as seams;
// "Make Atlas from UV" proposes the borders of the islands of an existing UV map. Either adds its
// edges to the tool's selected edges.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/host_api.h"
#include "seams/proposal_context.h"
#include "seams/selected_edges.h"
#include "uvcore/mesh/mesh_records.h"
#include "uvcore/mesh/patch_grouping.h"

namespace seams {

enum class ProposalStatus {
  Proposed,            // the seams (possibly none) were added
  NoPolygons,          // the mesh has no polygon of three or more corners: nothing to segment
  NonFinitePositions,  // a polygon has a corner at a non-finite position: nothing was changed
};

struct ProposalResult {
  ProposalStatus status = ProposalStatus::Proposed;
  size_t seamEdges = 0;  // edges in the proposal's seam set
  size_t newEdges = 0;   // of these, edges that were not selected before
};

// The text the tool shows for a proposal that could not run; null for Proposed.
const char* proposalFailureText(ProposalStatus status);

// "Make Atlas" (fromUv false) and "Make Atlas from UV" (fromUv true) inside the build's open edit,
// on the scanned points and polygons. Make Atlas segments the selected polygons (all when none is
// selected), with the entries of `selectedEdges` as seeds that already divide the mesh;
// `checkLimit` (a fraction, clamped to [0, 1]; not a number counts as the default 0.1) bounds the
// polygons of a trial flattening to checkLimit x the scanned polygon count, and `errorLimit` the
// distortion a trial may have. Make
// Atlas from UV reads the "TXUV" map the caller selected for reading on `op`. New entries are
// added to `selectedEdges`; existing ones stay. The generator of the two-chart pass is seeded at
// the start (mathlib::seedRandom, so MESHTOOLS_SEED makes proposals repeatable). Out of memory
// leaves by std::bad_alloc. `stats` (optional) receives timings and counts. `layouts` (optional)
// receives the layouts of the charts the last check accepted (ProposalContext::layouts).
ProposalResult proposeAtlasSeams(EditOperation* op, SelectedEdgeMap& selectedEdges,
                                 const std::vector<PointId>& pointIds, const std::vector<PolygonId>& polygonIds,
                                 bool fromUv, bool divideBySurface, double checkLimit, double errorLimit,
                                 ProposalStats* stats = nullptr, atlas::ChartLayoutStore* layouts = nullptr);

// The borders of the UV islands that are not borders of the mesh: every edge of a counted polygon
// (one whose every corner has a finite value seen from it in the selected map) whose UV edge only
// that polygon uses, where the mesh edge has a number of polygons other than one. So the border
// between polygons with and without UVs is included.
void seamsFromUvMap(EditOperation* op, uvcore::EdgeKeySet& seams, const uvcore::PointList& points,
                    const uvcore::PolygonList& polygons, const uvcore::EdgePolygonMap& edgePolygons);

// Segments the parts (selected or not; each a flood fill of the mesh bounded by the seed seams)
// into charts and adds the seams between and inside them. `polygons` are all polygon records (the
// moments are taken over the whole mesh); `edgePolygons` is their edge map; the seed seams (when
// given) count as cuts where the last check flattens the charts. The parts' polygon lists are
// taken over (a caller that moves them in holds no second copy through the proposal).
void segmentIntoCharts(uvcore::EdgeKeySet& seams, uvcore::PointList& points, const uvcore::PolygonList& polygons,
                       uvcore::PatchList parts, const uvcore::EdgePolygonMap& edgePolygons, bool divideBySurface,
                       int32_t sizeLimit, bool limitIsWhole, double errorLimit, ProposalStats* stats = nullptr,
                       const uvcore::EdgeKeySet* seedSeams = nullptr, atlas::ChartLayoutStore* layouts = nullptr);

// Runs the passes (clustering, normal-cone, developable, ring merging, two-chart joining,
// absorption unless limitIsWhole, border smoothing) on every part and adds the edges between the
// resulting charts to the seam set. `hints` may name the edge map of the whole polygon list the
// parts come from, used for a part that holds all of it. `release` (optional) is the vector behind
// context.moments: it is emptied once the last part's passes are done, before its check, which
// reads no moments (96 bytes a polygon of the whole mesh, freed for the check's flattenings).
void segmentPart(const uvcore::PatchList& parts, ProposalContext& context,
                 const uvcore::GroupingHints& hints = uvcore::GroupingHints(), PolygonMoments* release = nullptr);

// The check limit as the proposal uses it: clamped to [0, 1], not a number counts as 0.1.
double clampCheckLimit(double checkLimit);

}  // namespace seams
