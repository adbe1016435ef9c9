// The developability and overlap tests of the seam proposal: a trial flattening of a candidate
// chart, its distortion, and whether the two halves of a flattened merge candidate overlap in UV.
#pragma once

#include <utility>
#include <vector>

#include "seams/proposal_context.h"
#include "seams/proposal_measures.h"
#include "uvcore/atlas/local_chart.h"
#include "uvcore/mesh/mesh_records.h"

namespace seams {

// The last check's trial of one chart, flattened as "Make UV" will flatten it: cut along the seams
// inside it and at the vertices where it touches itself across its border, numbered on its own
// (atlas::LocalChart), from the chart's own random stream, with the atlas's settings of a trial
// (Fill Hole on, nothing else). Works on copies: it touches no shared record, so trials of
// different charts may run at once.
struct ChartTrial {
  atlas::LocalChart chart;                // the cut chart, numbered on its own
  std::vector<int32_t> callerVertex;      // its vertex -> the caller's vertex, -1 for a copy the cut made
  atlas::LocalLayout layout;              // the flattening, as "Make UV" takes it
  uvcore::VertexUvMap uv;                 // the layout brought to the chart's 3D area (chart vertices)
  uvcore::TriangleList measured;          // the chart's own triangles (chart vertices)
  double error = 0.0;                     // chartDistortion, or the largest double when it failed
  std::uint32_t stream = 0;               // the random stream it started from
};

// The settings a check trial flattens with.
atlas::LocalFlattenSettings checkTrialSettings();

// Runs the trial of `polygons` (records and points are only read): `seams` are the cuts (the
// seam set and seeds), `borderSeams` the chart's edges shared with the rest of its part. Draws
// from `stream` only. Returns trial.error.
double flattenChartTrial(ChartTrial& trial, const uvcore::PolygonList& polygons, const uvcore::PointList& points,
                         const uvcore::EdgeKeySet& seams, const uvcore::EdgeKeySet& borderSeams,
                         std::uint32_t stream);

// A trial of one of the passes: flattenCandidate on the proposal's records and tables, counted in
// the proposal's figures.
double trialFlatten(uvcore::VertexUvMap& uv, ProposalContext& context, const uvcore::PolygonList& polygons,
                    const uvcore::EdgeKeySet& seams, uvcore::TriangleList* measured = nullptr,
                    const uvcore::EdgeKeySet* borderSeams = nullptr);

// trialFlatten for a trial on a random stream of its own: it draws from `stream` only (the
// generator is left as it was), and a candidate whose cut still has a handle is refused before it
// is flattened (flattenCandidate's refuseHandles), as no later trial continues its draws.
double trialFlattenOnStream(uvcore::VertexUvMap& uv, ProposalContext& context, const uvcore::PolygonList& polygons,
                            const uvcore::EdgeKeySet& seams, std::uint32_t stream,
                            uvcore::TriangleList* measured = nullptr);

// Flattens the polygons (a merge candidate: the first chart's polygons, then the second's) cut
// along the seam edges inside them, with the chart flattening of the atlas (Fill Hole on, no fixed
// points, nothing else). Returns the distortion of the layout brought to the candidate's 3D area,
// or the largest double when the flattening fails; it runs as a trial (uvcore::TrialStopScope), so
// a flattening whose ABF++ soars after its restart gives up and fails. `uv` receives the layout
// (keyed by the vertices of the uncut polygons when there are no seams). The point records and the
// polygons' corners are left as they were found, also when an exception leaves the call.
// `measured` (optional) receives the triangles that were measured, with the vertices of the cut.
// `borderSeams` (optional): seam edges on the candidate's border, between it and the rest of its
// part. The atlas cuts the whole part, so a vertex on one of them where the candidate touches
// itself (its polygons there form separate fans) becomes one vertex per fan; with the edges given,
// the trial cuts those vertices too, instead of flattening them as bow-ties.
// With `refuseHandles`, a candidate whose cut still has a handle (countHandles above 0) is refused
// (the largest double, `uv` left empty) before anything is flattened and without a random draw: a
// planar region has no handle, so its layout cannot lie flat without overlapping itself. Only for
// trials on a random stream of their own, whose draws no later trial continues.
double flattenCandidate(uvcore::VertexUvMap& uv, uvcore::PointList& points, const uvcore::PolygonList& polygons,
                        const PolygonTriangulations& triangulations, const uvcore::EdgeKeySet& seams,
                        uvcore::TriangleList* measured = nullptr, const uvcore::EdgeKeySet* borderSeams = nullptr,
                        bool refuseHandles = false);

// The handles (the genus) of a chart of triangles given with its incidence maps: (2c - V + E - F -
// b) / 2 over its c connected pieces, V vertices, E edges, F triangles and b border loops. Hole
// filling and the flatteners keep it. -1 where that count does not hold for what the flattening
// sees: an edge of more than two triangles, a border vertex on other than two border edges (where
// gaps may be closed), a vertex whose triangles form more than one fan (the chart touches itself
// there: V counts it once where the flattening sees one vertex per fan), or a triangle of no 3D
// area (erased before flattening).
int32_t countHandles(const uvcore::TriangleList& triangles, const uvcore::VertexTriangleMap& vertexTriangles,
                     const uvcore::EdgeTriangleMap& edgeTriangles, const uvcore::PointList& points);

// Trials refused for a handle (flattenCandidate with refuseHandles) in this thread so far, for
// tests and benchmarks.
unsigned long long handleRefusals();

// flattenCandidate with a layout of its own; only the distortion.
double flattenCandidateError(uvcore::PointList& points, const uvcore::PolygonList& polygons,
                             const PolygonTriangulations& triangulations, const uvcore::EdgeKeySet& seams);

// The 3D-area-weighted mean over the triangles of D / e (q / e + e / q) - 4, where e is twice the
// signed UV area, q twice the 3D area and D the UV edge lengths squared weighted by the 3D
// cotangents of the opposite corners: 0 for a triangle mapped without distortion at its own
// scale. A triangle with e <= 0 (flipped, collapsed) or a vertex without a finite UV makes the
// whole result the largest double; triangles of zero 3D area carry no weight and are skipped; an
// empty list (or one of only such triangles) gives NaN.
double chartDistortion(const uvcore::TriangleList& triangles, const uvcore::VertexUvMap& uv,
                       const uvcore::PointList& points);

// True when a UV triangle of one half overlaps one of the other half (touching counts). The
// triangles are the planar triangulations of the halves' polygons; those of the half with fewer
// triangles (the first on equal counts) that have a corner on an end of a shared edge are not
// tested, so halves that meet only along their shared border do not overlap. A vertex without a
// UV counts as an overlap.
bool uvHalvesOverlap(const uvcore::VertexUvMap& uv, const uvcore::PolygonList& firstHalf,
                     const uvcore::PolygonList& secondHalf, const std::vector<uvcore::EdgeKey>& sharedEdges,
                     const PolygonTriangulations& triangulations);

// uvHalvesOverlap with the shared edges = the edges in both (sorted) border lists.
bool halvesOverlap(const uvcore::VertexUvMap& uv, const uvcore::PolygonList& firstHalf,
                   const std::vector<uvcore::EdgeKey>& firstBorders, const uvcore::PolygonList& secondHalf,
                   const std::vector<uvcore::EdgeKey>& secondBorders, const PolygonTriangulations& triangulations);

// True when two triangles of the layout overlap in UV beyond touching: interiors that overlap by
// more than a hair (1e-9 of the layout's size) on every edge direction of both. A vertex without
// a finite UV counts as an overlap. `pair` (optional) receives the indices of the first two
// overlapping triangles found (-1 for a missing UV).
bool layoutOverlapsItself(const uvcore::VertexUvMap& uv, const uvcore::TriangleList& triangles,
                          std::pair<int32_t, int32_t>* pair = nullptr);
// Tree leaf entries layoutOverlapsItself's queries read in this thread so far: its work, for
// tests and benchmarks.
unsigned long long layoutOverlapWork();

// A triangle of a trial layout counts as collapsed when the layout shrinks some direction of it
// below this fraction of its 3D length, with the layout brought to the candidate's 3D area (as
// flattenCandidate leaves it): a texture there is stretched over fourfold along that direction.
// Measured by length, not area: a layout can keep a triangle's area while it squashes it to a
// sliver. A conformal layout of a long closed-ended tube (a leg with its hoof, a horn) shrinks the
// far end exponentially with its depth, without a flip or an overlap.
constexpr double kCollapsedLengthRatio = 0.25;

// The smallest ratio of UV length to 3D length over the directions of a triangle (the smaller
// singular value of its map from 3D to UV): 0 when the UV triangle is flipped or flat, or the 3D
// triangle has no area.
double smallestLengthRatio(const mathlib::Vector3& P0, const mathlib::Vector3& P1, const mathlib::Vector3& P2,
                           const mathlib::Vector2& U0, const mathlib::Vector2& U1, const mathlib::Vector2& U2);

// The index of the triangle of the layout with the smallest length ratio (smallestLengthRatio)
// when that ratio is below kCollapsedLengthRatio, else -1. Triangles whose 3D area is below 1e-12
// of the layout's total carry no measurable share and are skipped; a vertex without a finite UV
// collapses.
int32_t findCollapsedTriangle(const uvcore::VertexUvMap& uv, const uvcore::TriangleList& triangles,
                              const uvcore::PointList& points);

// Whether a trial's distortion is accepted under the limit: a failed flattening (the largest
// double), NaN and anything at or above the limit are rejected, whatever the limit.
bool acceptsDistortion(double distortion, double errorLimit);

// Appends the triangles of the given triangulation kind of every polygon.
void appendFanTriangles(uvcore::TriangleList& triangles, const uvcore::PolygonList& polygons,
                        const PolygonTriangulations& triangulations);
void appendPlanarTriangles(uvcore::TriangleList& triangles, const uvcore::PolygonList& polygons,
                           const PolygonTriangulations& triangulations);

}  // namespace seams
