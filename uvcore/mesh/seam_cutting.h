// Cutting patches along seam edges: every seam vertex of a patch gets one new vertex per group of
// its polygons that the seams separate, the polygons' corners are rewritten, and the patch is
// regrouped; afterwards one run of copies per split vertex can get its imported index back.
#pragma once

#include <cstddef>
#include <vector>

#include "uvcore/mesh/mesh_records.h"

namespace uvcore {

// A seam vertex of a patch and the other ends of its seam edges that are interior edges of the
// patch (ascending).
struct SeamVertexEntry {
  int32_t vertex = -1;
  std::vector<int32_t> seamNeighbours;
};

// The polygons around a seam vertex that stay connected without crossing a seam edge, and the
// new vertex made for them.
struct FanGroup {
  int32_t vertex = -1;
  int32_t copy = -1;
  PolygonSet polygons;
};

// Per patch: builds its vertexPolygons and edge map, collects its seam vertices, splits them, and
// regroups it; the new patch list replaces the old one (new patches have empty vertexPolygons, uv
// and triangles). Split copies are appended to `points`, copy indices handed out patch by patch,
// seam vertex by seam vertex (ascending), group by group; each copy is entered in `substitution`.
// `wholeEdges`, when given, is the edge map of the polygon list the patches were grouped from and
// `wholeCount` that list's length: a patch holding every polygon of it takes that map over (the
// caller's is left empty) instead of building its own.
void splitPatchesAlongSeams(PointList& points, PatchList& patches, VertexSubstitutionMap& substitution,
                            const VertexAdjacency& seams, EdgePolygonMap* wholeEdges = nullptr,
                            size_t wholeCount = 0);

// The split of one patch without the regrouping, on maps the caller keeps: collects the seam
// vertices from `edgePolygons` and splits them, updating both maps and the polygons' corners.
// Each copy is entered in `substitution` with the vertex it was split from, or, when that vertex is
// itself a key of `substitution` (a copy of a copy), with the vertex that key maps to. So a caller
// that cuts, works and restores (a trial flattening) passes an empty map per cut: remapPolygonCorners
// with it then undoes exactly this cut, also on polygons that an earlier cut left with copies; the
// caller shrinks `points` back to its former size itself.
void cutPatchAlongSeams(PointList& points, VertexSubstitutionMap& substitution,
                        VertexPolygonMap& vertexPolygons, EdgePolygonMap& edgePolygons,
                        const VertexAdjacency& seams);

// Appends an entry for every seam vertex s (ascending) that the patch must split:
// - s with one seam neighbour t: only when s is on the patch boundary and s-t is an interior edge
//   of the patch (so a seam ending inside the patch does not split its end vertex);
// - otherwise: when at least one seam edge s-t is an interior edge; all such t are listed.
// An interior edge is a key of the edge map whose polygon set does not hold exactly one polygon.
void collectPatchSeamVertices(std::vector<SeamVertexEntry>& entries, const EdgePolygonMap& edgePolygons,
                              const VertexAdjacency& seams);

// Gives every entry's vertex one new vertex per fan group of its polygons (also when there is only
// one group), then rewrites the groups' polygons: their edges in the edge map, their membership in
// the vertex map, and their corners.
void splitSeamVertices(VertexSubstitutionMap& substitution, PointList& points,
                       VertexPolygonMap& vertexPolygons, EdgePolygonMap& edgePolygons,
                       const std::vector<SeamVertexEntry>& entries);

// Depth-first fill among the polygons around one vertex: adds `start` to the group and removes it
// from `remaining`, then for each edge of it in corner order that is not a seam edge, continues
// from the edge's other polygon when that one is still remaining.
void collectFanGroup(PolygonSet& group, PolygonSet& remaining, const EdgeKeySet& seamEdges,
                     const EdgePolygonMap& edgePolygons, PolygonRecord* start);

// Gives one run of copies per imported vertex its old index back: walks the copies in ascending
// order, each walk claiming (depth-first, neighbours ascending) the copies whose imported vertex is
// still unclaimed, then rewrites the claimed copies' corners to their imported vertex.
void applyVertexSubstitution(const PolygonList& polygons, const VertexSubstitutionMap& substitution);

// One claiming walk from `vertex` (see applyVertexSubstitution); keeps its own stack, so a walk as
// long as a seam does not nest calls.
void claimSplitCopies(VertexSet& claimed, VertexSet& unclaimed, const VertexSubstitutionMap& substitution,
                      const VertexAdjacency& adjacency, int32_t vertex);

// Clears `vertexPolygons` and fills it as buildPolygonAdjacency did before the cuts that
// `substitution` records (a driver's map: every copy maps to an uncut vertex): a corner that is a
// key of the map counts as the vertex it maps to. Lets a caller build the uncut mesh's map only
// when it needs it instead of keeping it through the whole run.
void buildVertexPolygonsBeforeCuts(VertexPolygonMap& vertexPolygons, const PolygonList& polygons,
                                   const VertexSubstitutionMap& substitution);

// Replaces every corner that is a key of the map by its value: with the map of one cut, the
// corners before that cut; with the driver's map, the imported corners.
void remapPolygonCorners(const PolygonList& polygons, const VertexSubstitutionMap& substitution);

// Adds every edge of the set to the adjacency, both ways.
void addEdgesToAdjacency(VertexAdjacency& adjacency, const EdgeKeySet& edges);

}  // namespace uvcore
