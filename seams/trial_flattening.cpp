/*
 * Trial flattenings of candidate charts, and the measures the seam passes judge layouts by.
 * flattenCandidate cuts the shared point list along the candidate's seams, flattens with
 * atlas::flattenChart, rescales the layout to the candidate's surface area and scores it with
 * chartDistortion; a CutRestorer puts points and corners back on every way out. flattenChartTrial
 * does the same on a local copy made by makeLocalChart, so the caller's records are only read.
 * countHandles lets a trial be refused before any flattening, and findCollapsedTriangle,
 * layoutOverlapsItself and uvHalvesOverlap inspect finished layouts. A failed trial scores
 * DBL_MAX, which acceptsDistortion never accepts.
 */
#include "seams/trial_flattening.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <set>

#include "mathlib/geometry.h"
#include "mathlib/union_find.h"
#include "mathlib/random.h"
#include "uvcore/flatten/trial_stop.h"
#include "seams/box_tree.h"
#include "uvcore/atlas/bowtie_vertices.h"
#include "uvcore/atlas/chart_flatten.h"
#include "uvcore/mesh/border_crossing.h"
#include "uvcore/mesh/patch_grouping.h"
#include "uvcore/mesh/seam_cutting.h"
#include "uvcore/mesh/triangle_list.h"

namespace seams {

namespace {

// Counts, per thread, the trials flattenCandidate refused because the candidate has a handle; it
// only grows, and handleRefusals reads it.
thread_local unsigned long long refusedForHandles = 0;

// Puts the point records and the polygons' corners back as they were before a trial's cut.
class CutRestorer {
 public:
  // Remembers the point count at construction, so it must be built before the cut appends the
  // split copies.
  CutRestorer(uvcore::PointList& points, const uvcore::PolygonList& polygons)
      : points_(points), polygons_(polygons), pointCount_(points.size()) {}
  // Corners are mapped back through the substitution before the appended points are dropped; being
  // a destructor, this runs on every return, the DBL_MAX ones included, and when an exception
  // leaves.
  ~CutRestorer() {
    uvcore::remapPolygonCorners(polygons_, substitution);
    points_.resize(pointCount_);
  }
  CutRestorer(const CutRestorer&) = delete;
  CutRestorer& operator=(const CutRestorer&) = delete;
  // Filled by splitSeamVertices during the cut; the destructor hands it to remapPolygonCorners.
  uvcore::VertexSubstitutionMap substitution;

 private:
  uvcore::PointList& points_;
  const uvcore::PolygonList& polygons_;
  size_t pointCount_;
};

// A vertex without a UV and one with a non-finite coordinate are alike: both give null.
const mathlib::Vector2* findUv(const uvcore::VertexUvMap& uv, int32_t vertex) {
  auto it = uv.find(vertex);
  if (it == uv.end() || !std::isfinite(it->second.x) || !std::isfinite(it->second.y)) return nullptr;
  return &it->second;
}

// Scales the layout so that its UV area equals the 3D area of the candidate's own triangles.
void matchUvToSurfaceArea(uvcore::VertexUvMap& uv, const uvcore::TriangleList& triangles,
                          const uvcore::PointList& points) {
  // Example: a summed UV area of 4 against a surface area of 16 gives s = 2; every UV doubles and
  // the UV area becomes 16.
  double uvArea = 0.0, surfaceArea = 0.0;
  for (const uvcore::TriangleRecord& t : triangles) {
    uvArea += std::fabs(uvcore::computeTriangleUvArea(uv, t));
    surfaceArea +=
        mathlib::triangleArea(nullptr, points[size_t(t.vertices[0])].position, points[size_t(t.vertices[1])].position,
                              points[size_t(t.vertices[2])].position);
  }
  // Zero or NaN totals leave the layout unscaled.
  if (!(uvArea > 0.0) || !(surfaceArea > 0.0)) return;
  const double s = std::sqrt(surfaceArea / uvArea);
  if (!std::isfinite(s)) return;
  for (auto& entry : uv) entry.second = entry.second * s;
}

// True when two or more of the polygons share a seam edge. The cut splits a vertex only when one
// of its seam edges is such an edge of the candidate, so without one there is nothing to cut.
bool hasSeamInside(const uvcore::PolygonList& polygons, const uvcore::EdgeKeySet& seams) {
  // Example: a seam edge whose corners appear in polygons 3 and 7 gives two entries with one
  // packed key and so returns true; a seam edge on a single polygon of the candidate (its border)
  // stays alone and does not count.
  if (seams.empty()) return false;
  std::vector<std::pair<int64_t, int32_t>> uses;  // (seam edge, polygon serial)
  for (const uvcore::PolygonRecord* polygon : polygons) {
    const std::vector<int32_t>& c = polygon->corners;
    for (size_t k = 0, n = c.size(); k < n; ++k) {
      const uvcore::EdgeKey key(c[k], c[(k + 1) % n]);
      if (seams.count(key)) uses.emplace_back(key.packed, polygon->serial);
    }
  }
  std::sort(uses.begin(), uses.end());
  // One polygon that lists an edge twice leaves one entry, so only two different polygons on a
  // seam edge make a match.
  uses.erase(std::unique(uses.begin(), uses.end()), uses.end());
  for (size_t i = 0; i + 1 < uses.size(); ++i)
    if (uses[i].first == uses[i + 1].first) return true;
  return false;
}

// Adds an entry (without seam neighbours of its own) for every vertex on a border seam where the
// candidate's polygons form more than one fan, so that the cut gives each fan its own vertex.
// Fans are found as the cut will find them, across the interior seams of the entries already there.
void addPinchedVertices(std::vector<uvcore::SeamVertexEntry>& entries, const uvcore::VertexPolygonMap& vertexPolygons,
                        const uvcore::EdgePolygonMap& edgePolygons, const uvcore::EdgeKeySet& borderSeams) {
  // The vertices that already have entries, kept sorted for the binary searches below.
  std::vector<int32_t> cut;
  uvcore::EdgeKeySet innerSeams;
  for (const uvcore::SeamVertexEntry& entry : entries) {
    cut.push_back(entry.vertex);
    for (int32_t t : entry.seamNeighbours) innerSeams.insert(uvcore::EdgeKey(entry.vertex, t));
  }
  std::sort(cut.begin(), cut.end());
  const size_t before = entries.size();
  for (const uvcore::EdgeKey& edge : borderSeams)
    for (int32_t v : {edge.first, edge.second}) {
      const auto around = vertexPolygons.find(v);
      if (around == vertexPolygons.end() || std::binary_search(cut.begin(), cut.end(), v)) continue;
      // collectFanGroup takes the fan reached from the first polygon out of remaining, crossing no
      // inner seam; polygons left over form another fan, so the vertex is pinched and gets its own
      // entry.
      uvcore::PolygonSet remaining = around->second, fan;
      uvcore::collectFanGroup(fan, remaining, innerSeams, edgePolygons, remaining.front());
      if (remaining.empty()) continue;
      uvcore::SeamVertexEntry entry;
      entry.vertex = v;
      entries.push_back(std::move(entry));
      // Inserted in order, so a vertex that ends two border seams gets a single entry.
      cut.insert(std::upper_bound(cut.begin(), cut.end(), v), v);
    }
  // Only when something was appended is the list sorted back into vertex order.
  if (entries.size() == before) return;
  std::sort(entries.begin(), entries.end(),
            [](const uvcore::SeamVertexEntry& a, const uvcore::SeamVertexEntry& b) { return a.vertex < b.vertex; });
}

}  // namespace

double trialFlatten(uvcore::VertexUvMap& uv, ProposalContext& context, const uvcore::PolygonList& polygons,
                    const uvcore::EdgeKeySet& seams, uvcore::TriangleList* measured,
                    const uvcore::EdgeKeySet* borderSeams) {
  // Counted for the stats before the flattening, so failed and refused trials are counted too.
  if (context.stats != nullptr) ++context.stats->trialFlattenings;
  return flattenCandidate(uv, context.points, polygons, context.triangulations, seams, measured, borderSeams);
}

double trialFlattenOnStream(uvcore::VertexUvMap& uv, ProposalContext& context, const uvcore::PolygonList& polygons,
                            const uvcore::EdgeKeySet& seams, std::uint32_t stream, uvcore::TriangleList* measured) {
  if (context.stats != nullptr) ++context.stats->trialFlattenings;
  // The random generator draws from the given stream while the scope lives, and handles are
  // refused on this path.
  mathlib::RandomStreamScope scope(stream);
  return flattenCandidate(uv, context.points, polygons, context.triangulations, seams, measured, nullptr, true);
}

void appendFanTriangles(uvcore::TriangleList& triangles, const uvcore::PolygonList& polygons,
                        const PolygonTriangulations& triangulations) {
  // Triangulations are indexed by polygon serial; each polygon adds its fan triangles.
  for (uvcore::PolygonRecord* polygon : polygons)
    uvcore::appendPolygonTriangles(triangles, *polygon, triangulations[size_t(polygon->serial)].fan);
}

void appendPlanarTriangles(uvcore::TriangleList& triangles, const uvcore::PolygonList& polygons,
                           const PolygonTriangulations& triangulations) {
  for (uvcore::PolygonRecord* polygon : polygons)
    uvcore::appendPolygonTriangles(triangles, *polygon, triangulations[size_t(polygon->serial)].planar);
}

unsigned long long handleRefusals() { return refusedForHandles; }

// Counts the handles (the genus) of the triangles as a surface: with V vertices, E edges and F
// triangles, handles = (2 pieces - (V - E + F) - border loops) / 2. Returns -1 when the triangles
// do not form such a surface: a triangle of zero 3D area, an edge with more than two triangles, a
// vertex whose triangles form more than one fan, or a vertex on one border edge or on more than
// two.
int32_t countHandles(const uvcore::TriangleList& triangles, const uvcore::VertexTriangleMap& vertexTriangles,
                     const uvcore::EdgeTriangleMap& edgeTriangles, const uvcore::PointList& points) {
  for (const uvcore::TriangleRecord& t : triangles)
    if (mathlib::triangleArea(nullptr, points[size_t(t.vertices[0])].position, points[size_t(t.vertices[1])].position,
                              points[size_t(t.vertices[2])].position) == 0.0)
      return -1;
  // Vertices by their rank in the (ordered) incidence map; one union-find joins them along the
  // triangles' edges, another along the border edges only.
  std::vector<int32_t> vertices;
  vertices.reserve(vertexTriangles.size());
  for (const auto& entry : vertexTriangles) vertices.push_back(entry.first);
  // vertexTriangles is an ordered map, so vertices is ascending and a vertex's rank is found by
  // binary search.
  auto rank = [&](int32_t v) { return size_t(std::lower_bound(vertices.begin(), vertices.end(), v) - vertices.begin()); };
  std::vector<size_t> piece(vertices.size()), loop(vertices.size());
  std::vector<uint8_t> borderEdges(vertices.size(), 0);
  for (size_t i = 0; i < vertices.size(); ++i) piece[i] = loop[i] = i;
  // Triangle corners (3 t + c), joined at both ends of every edge of two triangles: one group per
  // fan, so as many groups as vertices when no vertex is where the chart touches itself.
  std::vector<size_t> fan(3 * triangles.size());
  for (size_t i = 0; i < fan.size(); ++i) fan[i] = i;
  for (const auto& [edge, around] : edgeTriangles) {
    if (around.size() > 2) return -1;
    const size_t a = rank(edge.first), b = rank(edge.second);
    if (a >= vertices.size() || b >= vertices.size()) return -1;
    // Every edge joins its ends in piece, so piece ends with one group per connected piece.
    piece[mathlib::findRoot(piece, a)] = mathlib::findRoot(piece, b);
    if (around.size() == 2) {
      const int32_t t0 = around[0], t1 = around[1];
      for (int32_t v : {edge.first, edge.second})
        fan[mathlib::findRoot(fan, 3 * size_t(t0) + size_t(atlas::cornerIndex(triangles[size_t(t0)], v)))] =
            mathlib::findRoot(fan, 3 * size_t(t1) + size_t(atlas::cornerIndex(triangles[size_t(t1)], v)));
      continue;
    }
    loop[mathlib::findRoot(loop, a)] = mathlib::findRoot(loop, b);
    // Only a border edge reaches here; a border vertex must end exactly two of them, so each
    // border loop is a simple cycle and one loop group.
    if (++borderEdges[a] > 2 || ++borderEdges[b] > 2) return -1;
  }
  size_t fans = 0;
  for (size_t i = 0; i < fan.size(); ++i) fans += fan[i] == i;
  // Each vertex must keep all its triangle corners in one fan group; a vertex where two fans touch
  // leaves more groups than vertices.
  if (fans != vertices.size()) return -1;
  int64_t pieces = 0, loops = 0;
  for (size_t i = 0; i < vertices.size(); ++i) {
    if (borderEdges[i] == 1) return -1;
    if (piece[i] == i) ++pieces;
    // A border loop's root is one of its own vertices, all of which end two border edges, so each
    // loop counts once; interior vertices are their own roots but end no border edge.
    if (borderEdges[i] == 2 && loop[i] == i) ++loops;
  }
  const int64_t euler = int64_t(vertices.size()) - int64_t(edgeTriangles.size()) + int64_t(triangles.size());
  // Example: a disc has V - E + F = 1, one piece and one loop, so (2 - 1 - 1) / 2 = 0; a torus
  // with one hole has V - E + F = -1, so (2 + 1 - 1) / 2 = 1.
  return int32_t((2 * pieces - euler - loops) / 2);
}

// Returns the candidate's distortion, or DBL_MAX when it is refused for a handle or the flattening
// fails; measured, when given, receives the scored triangles only on success.
double flattenCandidate(uvcore::VertexUvMap& uv, uvcore::PointList& points, const uvcore::PolygonList& polygons,
                        const PolygonTriangulations& triangulations, const uvcore::EdgeKeySet& seams,
                        uvcore::TriangleList* measured, const uvcore::EdgeKeySet* borderSeams, bool refuseHandles) {
  // Cleared first, so a failed trial leaves an empty layout rather than an older one.
  uv.clear();
  CutRestorer restorer(points, polygons);
  const bool seamInside = hasSeamInside(polygons, seams);
  // The point list is cut only when a seam runs inside the candidate or border seams are given;
  // otherwise the candidate is flattened as it stands.
  if (seamInside || (borderSeams != nullptr && !borderSeams->empty())) {
    uvcore::VertexPolygonMap vertexPolygons;
    uvcore::EdgePolygonMap edgePolygons;
    uvcore::buildPolygonAdjacency(nullptr, &vertexPolygons, &edgePolygons, polygons);
    std::vector<uvcore::SeamVertexEntry> entries;
    if (seamInside) {
      uvcore::VertexAdjacency seamAdjacency;
      uvcore::addEdgesToAdjacency(seamAdjacency, seams);
      uvcore::collectPatchSeamVertices(entries, edgePolygons, seamAdjacency);
    }
    // Pinched border vertices are added after the inner-seam entries, because addPinchedVertices
    // follows the fans across those entries' seams.
    if (borderSeams != nullptr) addPinchedVertices(entries, vertexPolygons, edgePolygons, *borderSeams);
    // Appends the split copies to points and records the replacements in the restorer, which
    // undoes both when this function returns.
    uvcore::splitSeamVertices(restorer.substitution, points, vertexPolygons, edgePolygons, entries);
  }

  uvcore::TriangleList chartTriangles;
  appendPlanarTriangles(chartTriangles, polygons, triangulations);
  uvcore::VertexTriangleMap vertexTriangles;
  uvcore::EdgeTriangleMap edgeTriangles;
  uvcore::buildTriangleIncidence(vertexTriangles, edgeTriangles, chartTriangles);
  // A handle stays through the hole filling and every flattening stage; the trial ends here, at
  // a fraction of what the stages would cost.
  if (refuseHandles && countHandles(chartTriangles, vertexTriangles, edgeTriangles, points) > 0) {
    ++refusedForHandles;
    return DBL_MAX;
  }

  // The fan triangles (the search mesh of the pins and the hole filling) are the chart triangles
  // themselves when every polygon's two triangulations agree (a triangle mesh): then the chart's
  // list and edge map serve as both, instead of a second copy of each.
  const bool fanIsPlanar = std::all_of(polygons.begin(), polygons.end(), [&](const uvcore::PolygonRecord* p) {
    const PolygonTriangulation& t = triangulations[size_t(p->serial)];
    return t.fan == t.planar;
  });
  uvcore::TriangleList fanTriangles;
  uvcore::VertexAdjacency fanAdjacency;
  uvcore::EdgeTriangleMap fanEdges;
  if (fanIsPlanar) {
    uvcore::buildAdjacencyFromEdgeMap(fanAdjacency, edgeTriangles);
  } else {
    appendFanTriangles(fanTriangles, polygons, triangulations);
    uvcore::buildAdjacencyFromTriangles(fanAdjacency, fanEdges, fanTriangles);
  }

  // No vertex is pinned in the flattening.
  const std::set<int> noFixedPoints;
  // Only whether the candidate passes counts (a failed trial and a refused one are alike to
  // every pass), so its flattening may give up early.
  const uvcore::TrialStopScope mayGiveUp;
  if (!atlas::flattenChart(uv, chartTriangles, vertexTriangles, edgeTriangles,
                           fanIsPlanar ? chartTriangles : fanTriangles, fanAdjacency,
                           fanIsPlanar ? edgeTriangles : fanEdges, points, noFixedPoints, 1, 0, 0.0, 0.0, 0.0, 0))
    return DBL_MAX;

  // The flattening may add triangles that close holes; only the candidate's own are measured.
  chartTriangles.erase(std::remove_if(chartTriangles.begin(), chartTriangles.end(),
                                      [](const uvcore::TriangleRecord& t) { return t.sourcePolygon == nullptr; }),
                       chartTriangles.end());
  // The flatteners leave their layouts at their own scale; the measure compares with 3D sizes.
  matchUvToSurfaceArea(uv, chartTriangles, points);
  const double distortion = chartDistortion(chartTriangles, uv, points);
  // Swapped only after scoring, so measured receives the triangles the distortion was taken over.
  if (measured != nullptr) measured->swap(chartTriangles);
  return distortion;
}

// Settings of the check's trial flattenings: hole filling turned on, everything else at the
// defaults of LocalFlattenSettings.
atlas::LocalFlattenSettings checkTrialSettings() {
  atlas::LocalFlattenSettings settings;
  settings.fillHole = 1;
  return settings;
}

double flattenChartTrial(ChartTrial& trial, const uvcore::PolygonList& polygons, const uvcore::PointList& points,
                         const uvcore::EdgeKeySet& seams, const uvcore::EdgeKeySet& borderSeams,
                         std::uint32_t stream) {
  // Reset first, so an unflattened chart leaves an empty layout, no measured triangles and DBL_MAX
  // as the error.
  trial.uv.clear();
  trial.measured.clear();
  trial.error = DBL_MAX;
  // The chart's copy, cut as the atlas cuts it: the edges of the copy are local, the seams are
  // looked up by the caller's vertices.
  atlas::LocalChart uncut;
  atlas::makeLocalChart(uncut, polygons, points);
  uvcore::EdgeKeySet innerSeams, outerSeams;
  for (const uvcore::PolygonRecord& polygon : uncut.polygons) {
    const std::vector<int32_t>& c = polygon.corners;
    for (size_t k = 0, n = c.size(); k < n; ++k) {
      // Each local edge is mapped back to the caller's vertices, where the seam sets are keyed,
      // and kept in local numbering.
      const uvcore::EdgeKey caller(uncut.vertices[size_t(c[k])], uncut.vertices[size_t(c[(k + 1) % n])]);
      if (seams.count(caller)) innerSeams.insert(uvcore::EdgeKey(c[k], c[(k + 1) % n]));
      if (borderSeams.count(caller)) outerSeams.insert(uvcore::EdgeKey(c[k], c[(k + 1) % n]));
    }
  }
  uvcore::PolygonList copies;
  copies.reserve(uncut.polygons.size());
  for (uvcore::PolygonRecord& polygon : uncut.polygons) copies.push_back(&polygon);
  // Local vertices at or past this count are copies the cut appended and have no caller vertex;
  // they map to -1 below.
  const size_t uncutCount = uncut.points.size();
  if (hasSeamInside(copies, innerSeams) || !outerSeams.empty()) {
    uvcore::VertexPolygonMap vertexPolygons;
    uvcore::EdgePolygonMap edgePolygons;
    uvcore::buildPolygonAdjacency(nullptr, &vertexPolygons, &edgePolygons, copies);
    std::vector<uvcore::SeamVertexEntry> entries;
    if (hasSeamInside(copies, innerSeams)) {
      uvcore::VertexAdjacency seamAdjacency;
      uvcore::addEdgesToAdjacency(seamAdjacency, innerSeams);
      uvcore::collectPatchSeamVertices(entries, edgePolygons, seamAdjacency);
    }
    addPinchedVertices(entries, vertexPolygons, edgePolygons, outerSeams);
    uvcore::VertexSubstitutionMap substitution;
    // The cut splits uncut's own points and polygon copies; the caller's point list is taken const
    // and stays as it was.
    uvcore::splitSeamVertices(substitution, uncut.points, vertexPolygons, edgePolygons, entries);
  }
  // Numbered again after the cut, as the atlas numbers its cut chart.
  atlas::makeLocalChart(trial.chart, copies, uncut.points);
  trial.chart.callerPolygons = polygons;
  // The caller's polygons are kept in serial order; a layout triangle's polygon index is looked up
  // in this list below.
  std::stable_sort(trial.chart.callerPolygons.begin(), trial.chart.callerPolygons.end(),
                   [](const uvcore::PolygonRecord* a, const uvcore::PolygonRecord* b) { return a->serial < b->serial; });
  trial.callerVertex.resize(trial.chart.vertices.size());
  for (size_t k = 0; k < trial.chart.vertices.size(); ++k) {
    const int32_t v = trial.chart.vertices[k];
    trial.callerVertex[k] = size_t(v) < uncutCount ? uncut.vertices[size_t(v)] : -1;
  }

  // The stream state is handed to the scope and read back after it closes, giving the state after
  // the flattening as streamAfter.
  std::uint32_t state = stream;
  {
    mathlib::RandomStreamScope scope(state);
    atlas::flattenLocalChart(trial.layout, trial.chart, checkTrialSettings(), std::set<int>());
  }
  trial.layout.streamAfter = state;
  if (!trial.layout.flattened) return trial.error;
  // Only a vertex with both coordinates NaN is left out; indices rise, so each insertion goes at
  // the end through the hint.
  for (size_t k = 0; k < trial.layout.uv.size(); ++k)
    if (!std::isnan(trial.layout.uv[k].x) || !std::isnan(trial.layout.uv[k].y))
      trial.uv.emplace_hint(trial.uv.end(), int32_t(k), trial.layout.uv[k]);
  // Only the chart's own triangles are measured, not those that close its holes.
  for (const atlas::LocalTriangle& t : trial.layout.triangles) {
    // A negative polygon index marks a triangle that closes a hole.
    if (t.polygon < 0) continue;
    uvcore::TriangleRecord record;
    std::copy(t.vertices, t.vertices + 3, record.vertices);
    record.sourcePolygon = trial.chart.callerPolygons[size_t(t.polygon)];
    trial.measured.push_back(record);
  }
  // Scaled and scored on the chart's local points, since the measured triangles are in local
  // numbering.
  matchUvToSurfaceArea(trial.uv, trial.measured, trial.chart.points);
  trial.error = chartDistortion(trial.measured, trial.uv, trial.chart.points);
  return trial.error;
}

double flattenCandidateError(uvcore::PointList& points, const uvcore::PolygonList& polygons,
                             const PolygonTriangulations& triangulations, const uvcore::EdgeKeySet& seams) {
  uvcore::VertexUvMap uv;
  // The layout is discarded; only the score is returned.
  return flattenCandidate(uv, points, polygons, triangulations, seams);
}

// Area-weighted mean of a per-triangle distortion that is 0 for an isometric layout. Here q is
// twice the 3D area, e is twice the signed UV area, and D is the sum of the squared UV edge
// lengths, each weighted by the cotangent of the opposite 3D angle. Each triangle scores D / e (q
// / e + e / q) - 4. A missing UV or a flipped or collapsed UV triangle makes the whole chart
// DBL_MAX.
double chartDistortion(const uvcore::TriangleList& triangles, const uvcore::VertexUvMap& uv,
                       const uvcore::PointList& points) {
  double weighted = 0.0, weights = 0.0;
  for (const uvcore::TriangleRecord& t : triangles) {
    const mathlib::Vector3& P0 = points[size_t(t.vertices[0])].position;
    const mathlib::Vector3& P1 = points[size_t(t.vertices[1])].position;
    const mathlib::Vector3& P2 = points[size_t(t.vertices[2])].position;
    const double q = mathlib::length(mathlib::cross(P1 - P0, P2 - P0));
    if (!(q > 0.0)) continue;  // no area, no weight (and no direction to be flipped against)
    const mathlib::Vector2* U0 = findUv(uv, t.vertices[0]);
    const mathlib::Vector2* U1 = findUv(uv, t.vertices[1]);
    const mathlib::Vector2* U2 = findUv(uv, t.vertices[2]);
    if (!U0 || !U1 || !U2) return DBL_MAX;
    const double e = mathlib::cross(*U1 - *U0, *U2 - *U0);
    if (!(e > 0.0)) return DBL_MAX;
    const double cot0 = 1.0 / std::tan(mathlib::angleBetween(P1 - P0, P2 - P0));
    const double cot1 = 1.0 / std::tan(mathlib::angleBetween(P2 - P1, P0 - P1));
    const double cot2 = 1.0 / std::tan(mathlib::angleBetween(P0 - P2, P1 - P2));
    const double D = mathlib::lengthSquared(*U1 - *U0) * cot2 + mathlib::lengthSquared(*U0 - *U2) * cot1 +
                     mathlib::lengthSquared(*U2 - *U1) * cot0;
    // Example: an isometric copy has D = 2 q = 2 e, so 2 x 2 - 4 = 0; the same triangle scaled by
    // 2 in UV still has D = 2 e but q / e = 1/4, so 2 x (1/4 + 4) - 4 = 4.5.
    const double distortion = D / e * (q / e + e / q) - 4.0;
    weighted += distortion * q;
    weights += q;
  }
  return weighted / weights;
}

// Returns the smallest stretch the UV map gives any direction of the triangle's plane (the smaller
// singular value of J), or 0 when the 3D triangle is degenerate or the UV one is flipped or
// collapsed.
double smallestLengthRatio(const mathlib::Vector3& P0, const mathlib::Vector3& P1, const mathlib::Vector3& P2,
                           const mathlib::Vector2& U0, const mathlib::Vector2& U1, const mathlib::Vector2& U2) {
  // The triangle in a frame of its own plane: P0 at the origin, P1 on the x axis.
  const mathlib::Vector3 e1 = P1 - P0, e2 = P2 - P0;
  const double l1 = mathlib::length(e1);
  if (!(l1 > 0.0)) return 0.0;
  const double x2 = mathlib::dot(e2, e1) / l1, y2 = mathlib::length(mathlib::cross(e1, e2)) / l1;
  if (!(y2 > 0.0)) return 0.0;
  // J maps the frame to UV: J (l1, 0) = U1 - U0, J (x2, y2) = U2 - U0.
  const mathlib::Vector2 d1 = U1 - U0, d2 = U2 - U0;
  const double j11 = d1.x / l1, j21 = d1.y / l1;
  const double j12 = (d2.x - j11 * x2) / y2, j22 = (d2.y - j21 * x2) / y2;
  const double det = j11 * j22 - j12 * j21;
  if (!(det > 0.0)) return 0.0;  // flipped or collapsed to a line
  const double a = j11 * j11 + j21 * j21, b = j11 * j12 + j21 * j22, c = j12 * j12 + j22 * j22;
  // a, b and c are the entries of J transposed times J, so largest is the larger singular value;
  // det is the product of both, so det / largest is the smaller one. Example: UVs at half the 3D
  // size give J = 0.5 I, det = 0.25, largest = 0.5 and a ratio of 0.5.
  const double largest = std::sqrt(0.5 * (a + c + std::sqrt((a - c) * (a - c) + 4.0 * b * b)));
  return det / largest;
}

// Returns the triangle whose smallest length ratio lies furthest below kCollapsedLengthRatio, or
// -1 when none lies below it. Triangles with 1e-12 of the total 3D area or less are passed over,
// and a missing UV corner counts as a ratio of -1.
int32_t findCollapsedTriangle(const uvcore::VertexUvMap& uv, const uvcore::TriangleList& triangles,
                              const uvcore::PointList& points) {
  std::vector<double> surface(triangles.size());
  double total = 0.0;
  for (size_t i = 0; i < triangles.size(); ++i) {
    const uvcore::TriangleRecord& t = triangles[i];
    surface[i] = mathlib::triangleArea(nullptr, points[size_t(t.vertices[0])].position,
                                       points[size_t(t.vertices[1])].position, points[size_t(t.vertices[2])].position);
    total += surface[i];
  }
  int32_t worst = -1;
  double worstRatio = kCollapsedLengthRatio;
  for (size_t i = 0; i < triangles.size(); ++i) {
    if (!(surface[i] > 1e-12 * total)) continue;
    const uvcore::TriangleRecord& t = triangles[i];
    const mathlib::Vector2* U0 = findUv(uv, t.vertices[0]);
    const mathlib::Vector2* U1 = findUv(uv, t.vertices[1]);
    const mathlib::Vector2* U2 = findUv(uv, t.vertices[2]);
    const double ratio = U0 && U1 && U2 ? smallestLengthRatio(points[size_t(t.vertices[0])].position,
                                                              points[size_t(t.vertices[1])].position,
                                                              points[size_t(t.vertices[2])].position, *U0, *U1, *U2)
                                        : -1.0;
    // Only a strictly smaller ratio replaces the current one, so of equal ratios the earlier
    // triangle is returned.
    if (!(ratio >= worstRatio)) {  // NaN collapses too
      worst = int32_t(i);
      worstRatio = std::isnan(ratio) ? -1.0 : ratio;
    }
  }
  return worst;
}

namespace {
// Per-thread total of the box-tree query work of layoutOverlapsItself; layoutOverlapWork reads it.
thread_local unsigned long long overlapWork = 0;
}  // namespace

unsigned long long layoutOverlapWork() { return overlapWork; }

// Reports whether any two triangles of the layout overlap in their interiors and, when pair is
// given, the first such pair in triangle order, or (-1, -1). A corner without a usable UV counts
// as an overlap at once; an empty list never overlaps.
bool layoutOverlapsItself(const uvcore::VertexUvMap& uv, const uvcore::TriangleList& triangles,
                          std::pair<int32_t, int32_t>* pair) {
  if (pair != nullptr) *pair = {-1, -1};
  std::vector<mathlib::Vector2> corners(3 * triangles.size());
  std::vector<BoxItem2> items(triangles.size());
  double lower[2] = {DBL_MAX, DBL_MAX}, upper[2] = {-DBL_MAX, -DBL_MAX};
  for (size_t i = 0; i < triangles.size(); ++i) {
    for (int k = 0; k < 3; ++k) {
      const mathlib::Vector2* p = findUv(uv, triangles[i].vertices[k]);
      if (p == nullptr) return true;
      corners[3 * i + size_t(k)] = *p;
    }
    const mathlib::Vector2* c = &corners[3 * i];
    items[i].lower[0] = std::min({c[0].x, c[1].x, c[2].x});
    items[i].lower[1] = std::min({c[0].y, c[1].y, c[2].y});
    items[i].upper[0] = std::max({c[0].x, c[1].x, c[2].x});
    items[i].upper[1] = std::max({c[0].y, c[1].y, c[2].y});
    items[i].triangle = int32_t(i);
    for (int k = 0; k < 2; ++k) {
      lower[k] = std::min(lower[k], items[i].lower[k]);
      upper[k] = std::max(upper[k], items[i].upper[k]);
    }
  }
  if (triangles.empty()) return false;
  // Projections within 1e-9 of the layout's larger extent count as separated, so triangles that
  // only share an edge or corner are not an overlap.
  const double hair = 1e-9 * std::max(upper[0] - lower[0], upper[1] - lower[1]);
  // Triangles that all turn counter-clockwise under a border winding at most once round any point
  // cover no point twice, so no pair overlaps (and the projections below, rounded far under the
  // hair while the layout lies within 1024 of its sizes of the origin, would separate every pair).
  const double reach = std::max({-lower[0], -lower[1], upper[0], upper[1]});
  if (reach <= 1024.0 * std::max(upper[0] - lower[0], upper[1] - lower[1]) &&
      uvcore::layoutCoversNoPointTwice(uv, triangles))
    return false;
  // Interiors overlap when no edge direction of either triangle separates them by more than the hair.
  auto interiorsOverlap = [&](const mathlib::Vector2* a, const mathlib::Vector2* b) {
    for (const mathlib::Vector2* t : {a, b})
      for (int k = 0; k < 3; ++k) {
        const mathlib::Vector2 edge = t[(k + 1) % 3] - t[k];
        const double length = std::sqrt(edge.x * edge.x + edge.y * edge.y);
        if (length == 0.0) continue;
        const mathlib::Vector2 axis(-edge.y / length, edge.x / length);
        double lo1 = DBL_MAX, hi1 = -DBL_MAX, lo2 = DBL_MAX, hi2 = -DBL_MAX;
        for (int c = 0; c < 3; ++c) {
          const double p = a[c].x * axis.x + a[c].y * axis.y, q = b[c].x * axis.x + b[c].y * axis.y;
          lo1 = std::min(lo1, p);
          hi1 = std::max(hi1, p);
          lo2 = std::min(lo2, q);
          hi2 = std::max(hi2, q);
        }
        if (hi1 <= lo2 + hair || hi2 <= lo1 + hair) return false;
      }
    return true;
  };
  BoxTree2 tree;
  tree.build(items);
  std::vector<const BoxItem2*> found;
  std::vector<int32_t> candidates;
  for (size_t i = 0; i < triangles.size(); ++i) {
    tree.queryBox(found, items[i].lower, items[i].upper);
    candidates.clear();
    for (const BoxItem2* item : found)
      if (size_t(item->triangle) > i) candidates.push_back(item->triangle);
    std::sort(candidates.begin(), candidates.end());  // the first pair in triangle order, whatever the tree
    for (int32_t j : candidates)
      if (interiorsOverlap(&corners[3 * i], &corners[3 * size_t(j)])) {
        if (pair != nullptr) *pair = {int32_t(i), j};
        // The query work is added on both ways out once the tree is built; the earlier returns add
        // nothing.
        overlapWork += tree.queryWork();
        return true;
      }
  }
  overlapWork += tree.queryWork();
  return false;
}

// A failed trial's DBL_MAX never passes, and a distortion equal to the limit fails too.
bool acceptsDistortion(double distortion, double errorLimit) { return distortion < DBL_MAX && distortion < errorLimit; }

// Reports whether the two halves' planar triangles overlap in the layout. Triangles of the
// querying half that touch a vertex of a shared edge are left out, since they meet the other half
// there by construction. A missing UV on any triangle tested counts as an overlap.
bool uvHalvesOverlap(const uvcore::VertexUvMap& uv, const uvcore::PolygonList& firstHalf,
                     const uvcore::PolygonList& secondHalf, const std::vector<uvcore::EdgeKey>& sharedEdges,
                     const PolygonTriangulations& triangulations) {
  std::vector<int32_t> sharedVertices;
  sharedVertices.reserve(2 * sharedEdges.size());
  for (const uvcore::EdgeKey& e : sharedEdges) {
    sharedVertices.push_back(e.first);
    sharedVertices.push_back(e.second);
  }
  std::sort(sharedVertices.begin(), sharedVertices.end());
  sharedVertices.erase(std::unique(sharedVertices.begin(), sharedVertices.end()), sharedVertices.end());
  auto isShared = [&](int32_t v) { return std::binary_search(sharedVertices.begin(), sharedVertices.end(), v); };

  uvcore::TriangleList first, second;
  appendPlanarTriangles(first, firstHalf, triangulations);
  appendPlanarTriangles(second, secondHalf, triangulations);
  // The smaller half queries a tree built over the larger: 10 triangles against 1000 make 10
  // queries into a tree of 1000.
  const bool firstQueries = first.size() <= second.size();
  const uvcore::TriangleList& queries = firstQueries ? first : second;
  const uvcore::TriangleList& others = firstQueries ? second : first;

  auto corners = [&](const uvcore::TriangleRecord& t, mathlib::Vector2 out[3]) {
    for (int k = 0; k < 3; ++k) {
      const mathlib::Vector2* p = findUv(uv, t.vertices[k]);
      if (!p) return false;
      out[k] = *p;
    }
    return true;
  };
  auto boxOf = [](const mathlib::Vector2 c[3], double lower[2], double upper[2]) {
    lower[0] = std::min({c[0].x, c[1].x, c[2].x});
    lower[1] = std::min({c[0].y, c[1].y, c[2].y});
    upper[0] = std::max({c[0].x, c[1].x, c[2].x});
    upper[1] = std::max({c[0].y, c[1].y, c[2].y});
  };

  std::vector<BoxItem2> items(others.size());
  std::vector<mathlib::Vector2> otherCorners(3 * others.size());
  for (size_t i = 0; i < others.size(); ++i) {
    // A missing UV on a target triangle counts as an overlap before any query is made.
    if (!corners(others[i], &otherCorners[3 * i])) return true;
    boxOf(&otherCorners[3 * i], items[i].lower, items[i].upper);
    items[i].triangle = int32_t(i);
  }
  BoxTree2 tree;
  tree.build(items);

  std::vector<const BoxItem2*> found;
  for (const uvcore::TriangleRecord& t : queries) {
    // Only the querying half is filtered; a triangle of the other half that touches a shared
    // vertex is still a target.
    if (isShared(t.vertices[0]) || isShared(t.vertices[1]) || isShared(t.vertices[2])) continue;
    mathlib::Vector2 c[3];
    if (!corners(t, c)) return true;
    double lower[2], upper[2];
    boxOf(c, lower, upper);
    tree.queryBox(found, lower, upper);
    for (const BoxItem2* item : found) {
      const mathlib::Vector2* o = &otherCorners[3 * size_t(item->triangle)];
      if (trianglesOverlap2(c[0], c[1], c[2], o[0], o[1], o[2])) return true;
    }
  }
  return false;
}

bool halvesOverlap(const uvcore::VertexUvMap& uv, const uvcore::PolygonList& firstHalf,
                   const std::vector<uvcore::EdgeKey>& firstBorders, const uvcore::PolygonList& secondHalf,
                   const std::vector<uvcore::EdgeKey>& secondBorders, const PolygonTriangulations& triangulations) {
  // set_intersection needs both border lists sorted; the edges they have in common are taken as
  // the shared edges.
  std::vector<uvcore::EdgeKey> shared;
  std::set_intersection(firstBorders.begin(), firstBorders.end(), secondBorders.begin(), secondBorders.end(),
                        std::back_inserter(shared));
  return uvHalvesOverlap(uv, firstHalf, secondHalf, shared, triangulations);
}

}  // namespace seams
