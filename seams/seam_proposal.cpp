/*
 * Runs one seam proposal from an edit operation's mesh to the edges added to its selection.
 * proposeAtlasSeams imports the mesh, stops on empty or non-finite input, builds the
 * edge-to-polygon map, then either reads seams off the existing UV map or floods parts between
 * seed seams and hands them to segmentIntoCharts. That function splits the parts, numbers each
 * polygon's groupId by part, records part borders and irregular edges as seams, sets near-flat
 * parts aside and derives the fit-error scale. segmentPart then runs clustering and the merge
 * passes on each remaining part in a fixed order, followed by the check that splits charts that do
 * not flatten; chart borders reach the seam set through the shared ProposalContext.
 */
#include "seams/seam_proposal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <optional>
#include <unordered_map>
#include <utility>

#include "mathlib/geometry.h"
#include "mathlib/random.h"
#include "seams/chart_merging.h"
#include "seams/face_clustering.h"
#include "seams/proposal_context.h"
#include "seams/seam_tool_mesh.h"
#include "uvcore/atlas/atlas_stage_times.h"
#include "uvcore/mesh/depth_first_fill.h"
#include "uvcore/mesh/map_building.h"
#include "uvcore/mesh/patch_grouping.h"
#include "uvcore/mesh/seam_cutting.h"

namespace seams {

namespace {

using EdgeLookup = uvcore::detail::EdgeLookup<uvcore::EdgePolygonMap>;

// Gives a stage timer the stats field to add to, or null when the proposal keeps no statistics.
double* timerTarget(ProposalStats* stats, double ProposalStats::*field) {
  return stats != nullptr ? &(stats->*field) : nullptr;
}

// One NaN or infinite coordinate anywhere stops the proposal before any moment or triangulation is
// computed.
bool hasNonFiniteCorner(const uvcore::PointList& points, const uvcore::PolygonList& polygons) {
  for (const uvcore::PolygonRecord* polygon : polygons)
    for (int32_t v : polygon->corners) {
      const mathlib::Vector3& p = points[size_t(v)].position;
      if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return true;
    }
  return false;
}

// Flood fill of all polygons over edges that are not seed seams, last in first out; each edge's
// polygons are walked once however many share it.
uvcore::PatchList floodFillParts(const uvcore::PolygonList& polygons, const EdgeLookup& lookup,
                                 const uvcore::EdgeKeySet& seedSeams) {
  uvcore::PatchList parts;
  // The flag is cleared before the fill and again after it, so later code that uses it finds every
  // polygon unvisited.
  for (uvcore::PolygonRecord* polygon : polygons) polygon->visited = 0;
  // A seed seam edge yields no neighbour set, so the fill never crosses it and each part is
  // bounded by seeds and mesh borders.
  auto edgeSet = [&](const uvcore::PolygonRecord* q, size_t k) -> const uvcore::PolygonSet* {
    const std::vector<int32_t>& c = q->corners;
    const uvcore::EdgeKey key(c[k], c[(k + 1) % c.size()]);
    return seedSeams.count(key) ? nullptr : lookup.find(key.packed);
  };
  auto anyPolygon = [](const uvcore::PolygonRecord*) -> int64_t { return 0; };
  uvcore::DepthFirstFill fill;
  for (uvcore::PolygonRecord* start : polygons) {
    // Polygons reached by an earlier fill are skipped, so each polygon lands in one part.
    if (start->visited) continue;
    parts.emplace_back();
    uvcore::PolygonList& part = parts.back().polygons;
    fill.fill(start, edgeSet, anyPolygon, [&](uvcore::PolygonRecord* q) { part.push_back(q); });
  }
  for (uvcore::PolygonRecord* polygon : polygons) polygon->visited = 0;
  return parts;
}

// A part whose polygons all face within 89 degrees of its area-weighted mean normal needs no cut.
bool isNearlyFlat(const uvcore::PatchRecord& part) {
  mathlib::Vector3 sum;
  for (const uvcore::PolygonRecord* polygon : part.polygons) sum += polygon->normal * polygon->area;
  const mathlib::Vector3 mean = mathlib::normalize(sum);
  // The negated comparison makes a NaN angle count as not flat; polygons of zero area are not
  // tested.
  const double limit = mathlib::degreesToRadians(89.0);
  for (const uvcore::PolygonRecord* polygon : part.polygons)
    if (hasDirection(polygon->normal) && !(mathlib::angleBetween(polygon->normal, mean) <= limit)) return false;
  return true;
}

// Every edge of the part between two polygons of different charts.
void addChartBorders(ProposalContext& context, const uvcore::EdgePolygonMap& partEdges) {
  std::vector<uvcore::EdgeKey> borders;
  for (const auto& [key, set] : partEdges)
    if (set.size() >= 2 && set[0]->groupId != set[1]->groupId) borders.push_back(key);
  context.addSeams(borders.begin(), borders.end());
}

size_t serialCount(const uvcore::PolygonList& polygons) {
  size_t count = 0;
  // Serials need not be dense: serials 0, 5 and 2 give 6, so tables indexed by serial reach every
  // polygon.
  for (const uvcore::PolygonRecord* polygon : polygons) count = std::max(count, size_t(polygon->serial) + 1);
  return count;
}

// A UV corner: a host point with one UV value (-0 and 0 are one value).
struct UvCornerKey {
  PointId point;
  // u and v hold the raw float bit patterns of the UV value, compared exactly.
  uint32_t u, v;
  bool operator==(const UvCornerKey& o) const { return point == o.point && u == o.u && v == o.v; }
};
struct UvCornerHash {
  size_t operator()(const UvCornerKey& k) const {
    // Mixes the point's address with both bit patterns; equality alone decides a match, so a
    // collision costs time, not correctness.
    uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(k.point)) * 0x9E3779B97F4A7C15ull;
    h ^= (uint64_t(k.u) << 32 | k.v) + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
    return size_t(h);
  }
};

uint32_t floatBits(float value) {
  // Adding +0 turns -0 into +0, so both signs of zero give the same bits and the same corner.
  value += 0.0f;
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

}  // namespace

// Proposed has no failure text and yields null, as does any value not listed.
const char* proposalFailureText(ProposalStatus status) {
  switch (status) {
    case ProposalStatus::Proposed:
      return nullptr;
    case ProposalStatus::NoPolygons:
      return "The mesh has no polygons to cut";
    case ProposalStatus::NonFinitePositions:
      return "The mesh has points at positions that are not numbers";
  }
  return nullptr;
}

double clampCheckLimit(double checkLimit) {
  // NaN falls back to 0.1; other values are clamped to [0, 1], so 1.5 gives 1.0 and -0.2 gives 0.
  if (std::isnan(checkLimit)) return 0.1;
  return std::min(1.0, std::max(0.0, checkLimit));
}

ProposalResult proposeAtlasSeams(EditOperation* op, SelectedEdgeMap& selectedEdges,
                                 const std::vector<PointId>& pointIds, const std::vector<PolygonId>& polygonIds,
                                 bool fromUv, bool divideBySurface, double checkLimit, double errorLimit,
                                 ProposalStats* stats, atlas::ChartLayoutStore* layouts) {
  ProposalResult result;
  SeamToolMesh mesh;
  {
    atlas::StageTimer timer(timerTarget(stats, &ProposalStats::importSeconds));
    importSeamToolMesh(mesh, op, pointIds, polygonIds);
  }
  // The selection set is read by the import alone; on a mesh without a selection it names every
  // polygon (8 bytes a polygon) for the whole proposal.
  uvcore::PolygonIdSet().swap(mesh.selectedPolygons);
  // An empty mesh returns before any table is built.
  if (mesh.polygons.empty()) {
    result.status = ProposalStatus::NoPolygons;
    return result;
  }
  if (hasNonFiniteCorner(mesh.points, mesh.polygons)) {
    result.status = ProposalStatus::NonFinitePositions;
    return result;
  }

  uvcore::EdgePolygonMap edgePolygons;
  // The map covers every polygon; both branches read it, and segmentIntoCharts passes it on as the
  // whole mesh's edges.
  uvcore::buildPolygonAdjacency(nullptr, nullptr, &edgePolygons, mesh.polygons);
  uvcore::EdgeKeySet seams;
  if (fromUv) {
    seamsFromUvMap(op, seams, mesh.points, mesh.polygons, edgePolygons);
  } else {
    uvcore::EdgeKeySet seedSeams;
    seamEdgesFromSelection(seedSeams, selectedEdges, mesh.pointIndex);
    uvcore::PointIndex().swap(mesh.pointIndex);  // not read again
    uvcore::PatchList parts;
    {
      // The fill's hash table (64 MiB at a million polygons) goes before the charts are made.
      const EdgeLookup lookup(edgePolygons);
      parts = floodFillParts(mesh.polygons, lookup, seedSeams);
    }
    const double limit = clampCheckLimit(checkLimit);
    // The limit counts polygon ids: a limit of 0.1 with 5000 ids gives 500.
    const int32_t sizeLimit = int32_t(limit * double(polygonIds.size()));
    // The generator is seeded here because the check draws from it when no layout store supplies a
    // seed.
    mathlib::seedRandom();
    segmentIntoCharts(seams, mesh.points, mesh.polygons, std::move(parts), edgePolygons, divideBySurface, sizeLimit,
                      limit == 1.0, errorLimit, stats, &seedSeams, layouts);
  }
  // seamEdges counts the whole seam set, not only the edges the selection gains.
  result.seamEdges = seams.size();
  result.newEdges = addEdgeKeysToSelection(op, selectedEdges, mesh.points, seams);
  if (stats != nullptr) stats->seams = seams.size();
  return result;
}

void seamsFromUvMap(EditOperation* op, uvcore::EdgeKeySet& seams, const uvcore::PointList& points,
                    const uvcore::PolygonList& polygons, const uvcore::EdgePolygonMap& edgePolygons) {
  // Each distinct point and UV pair gets the next number in order of first sight; emplace keeps a
  // number already given.
  std::unordered_map<UvCornerKey, int32_t, UvCornerHash> cornerNumbers;
  struct UvEdge {
    int32_t uses = 0;
    uvcore::EdgeKey mesh;
  };
  std::unordered_map<uint64_t, UvEdge> uvEdges;
  std::vector<int32_t> uvCorners;
  for (const uvcore::PolygonRecord* polygon : polygons) {
    uvCorners.clear();
    // A polygon with any unreadable or non-finite UV is left out entirely, so its edges add no
    // uses.
    bool counted = true;
    for (int32_t v : polygon->corners) {
      float uv[2];
      const PointId point = points[size_t(v)].hostId;
      if (!op->readValueSeenFromPolygon(op->state, point, polygon->hostId, uv) || !std::isfinite(uv[0]) ||
          !std::isfinite(uv[1])) {
        counted = false;
        break;
      }
      const UvCornerKey key{point, floatBits(uv[0]), floatBits(uv[1])};
      uvCorners.push_back(cornerNumbers.emplace(key, int32_t(cornerNumbers.size())).first->second);
    }
    if (!counted) continue;
    const std::vector<int32_t>& c = polygon->corners;
    for (size_t k = 0, n = c.size(); k < n; ++k) {
      // Keyed by the unordered pair of UV corner numbers, so two polygons meeting along an edge
      // with the same UVs at both ends hit one entry and count two uses.
      UvEdge& edge = uvEdges[unorderedPairKey(uvCorners[k], uvCorners[(k + 1) % n])];
      ++edge.uses;
      edge.mesh = uvcore::EdgeKey(c[k], c[(k + 1) % n]);
    }
  }
  for (const auto& entry : uvEdges) {
    // A UV edge used once is a UV border; it becomes a seam only when its mesh edge has more than
    // one polygon. Two polygons whose UVs differ at one end make two such UV edges naming one mesh
    // edge, which the set holds once.
    if (entry.second.uses != 1) continue;
    const auto mesh = edgePolygons.find(entry.second.mesh);
    if (mesh != edgePolygons.end() && mesh->second.size() != 1) seams.insert(entry.second.mesh);
  }
}

void segmentIntoCharts(uvcore::EdgeKeySet& seams, uvcore::PointList& points, const uvcore::PolygonList& polygons,
                       uvcore::PatchList parts, const uvcore::EdgePolygonMap& edgePolygons, bool divideBySurface,
                       int32_t sizeLimit, bool limitIsWhole, double errorLimit, ProposalStats* stats,
                       const uvcore::EdgeKeySet* seedSeams, atlas::ChartLayoutStore* layouts) {
  PolygonMoments moments;
  PolygonTriangulations triangulations;
  uvcore::PatchList work, flat;
  double scale = 1.0;
  // A part that holds every polygon (a closed mesh of one piece) uses the whole mesh's edge map
  // instead of a copy of its own, while the corners stand as that map was built.
  uvcore::GroupingHints whole;
  whole.wholeEdges = &edgePolygons;
  whole.polygonCount = polygons.size();
  {
    atlas::StageTimer timer(timerTarget(stats, &ProposalStats::setupSeconds));
    for (uvcore::PatchRecord& part : parts) {
      work.emplace_back();
      work.back().polygons = std::move(part.polygons);
    }
    // Swapping with an empty list frees the parts' storage; their polygons now live in work.
    uvcore::PatchList().swap(parts);
    {
      // The splits regroup and label a part that holds every polygon over the whole map: they
      // share one lookup table and its corner rows, where each would build a table of its own.
      const bool onePart = work.size() == 1 && work.front().polygons.size() == polygons.size();
      // The shared lookup lives only while the two splits run and goes at the closing brace.
      std::optional<uvcore::SharedEdgeLookup> shared;
      if (onePart) shared.emplace(edgePolygons);
      if (divideBySurface) uvcore::splitPatchesBySurface(work, whole);
      uvcore::splitPatchesByConnectivity(work, whole);
    }
    // Only the parts' polygons carry chart numbers; the others are one outside.
    for (uvcore::PolygonRecord* polygon : polygons)
      if (!polygon->selected) polygon->groupId = -1;
    for (size_t k = 0; k < work.size(); ++k)
      for (uvcore::PolygonRecord* polygon : work[k].polygons) polygon->groupId = int32_t(k);
    // Only edges with exactly two polygons in different parts become seams here.
    for (const auto& [key, set] : edgePolygons)
      if (set.size() == 2 && set[0]->groupId != set[1]->groupId) seams.insert(key);

    uvcore::EdgeKeySet irregular;
    uvcore::findIrregularEdges(irregular, work, whole);
    // Splitting along irregular edges renumbers corners, so the whole-map hint no longer matches
    // and is dropped.
    if (!irregular.empty()) {
      whole = uvcore::GroupingHints();  // the splits change corners
      uvcore::VertexAdjacency irregularAdjacency;
      uvcore::addEdgesToAdjacency(irregularAdjacency, irregular);
      uvcore::VertexSubstitutionMap substitution;
      uvcore::splitPatchesAlongSeams(points, work, substitution, irregularAdjacency);
      seams.insert(irregular.begin(), irregular.end());
    }
    // Near-flat parts need no cuts; they only go through the last check that every chart flattens.
    const auto firstFlat = std::stable_partition(work.begin(), work.end(),
                                                 [](const uvcore::PatchRecord& part) { return !isNearlyFlat(part); });
    flat.assign(std::make_move_iterator(firstFlat), std::make_move_iterator(work.end()));
    work.erase(firstFlat, work.end());

    computePolygonMoments(moments, serialCount(polygons), points, polygons);
    // This sum shadows the grouping hints until the block ends; only the fit error is needed, so
    // the normal sums stay zero.
    MomentSums whole;
    for (const uvcore::PolygonRecord* polygon : polygons) {
      whole.second += moments[size_t(polygon->serial)].second;
      whole.first += moments[size_t(polygon->serial)].centroid * polygon->area;
      whole.area += polygon->area;
    }
    mathlib::Vector3 normal;
    const double D = planeFitError(normal, whole.second, whole.first, whole.area);
    // The scale is the inverse of the whole mesh's fit error, floored: an error of 0.002 gives
    // 500, a flat mesh gives 1e6.
    scale = D > 1e-6 ? 1.0 / D : 1.0 / 1e-6;
    triangulations.resize(moments.size());
  }
  // Brace order follows the fields: seedSeams starts null and setSeeds fills it with the
  // seam-and-seed set next.
  ProposalContext context{points,       moments,    triangulations, scale,   sizeLimit,
                          limitIsWhole, errorLimit, seams,          nullptr, stats};
  context.setSeeds(seedSeams);
  context.layouts = layouts;
  // Passing the moments lets segmentPart free them before the last part's check.
  segmentPart(work, context, whole, &moments);
  // This timer runs until the function returns, covering every near-flat part's check.
  atlas::StageTimer timer(timerTarget(stats, &ProposalStats::checkSeconds));
  for (const uvcore::PatchRecord& part : flat) {
    // Near-flat parts skipped segmentPart, so their triangulations are filled here.
    computePolygonTriangulations(context.triangulations, context.points, part.polygons);
    uvcore::EdgePolygonMap own;
    const uvcore::EdgePolygonMap& partEdges = uvcore::patchEdgeMap(part, whole, own);
    splitUnflattenableCharts(part.polygons, partEdges, context, false);  // no further cuts for distortion
    addChartBorders(context, partEdges);
  }
}

void segmentPart(const uvcore::PatchList& parts, ProposalContext& context, const uvcore::GroupingHints& hints,
                 PolygonMoments* release) {
  ProposalStats* stats = context.stats;
  {
    atlas::StageTimer timer(timerTarget(stats, &ProposalStats::setupSeconds));
    // Every part is triangulated before the loop starts.
    for (const uvcore::PatchRecord& part : parts)
      computePolygonTriangulations(context.triangulations, context.points, part.polygons);
  }
  // clusterFaces returns the next free number, so charts of different parts never share one.
  int32_t chart = 0;
  for (size_t k = 0; k < parts.size(); ++k) {
    const uvcore::PolygonList& part = parts[k].polygons;
    mathlib::debugTrace("%d/%d npoly:%d\n", int(k), int(parts.size()), int(part.size()));
    uvcore::EdgePolygonMap own;
    const uvcore::EdgePolygonMap& partEdges = uvcore::patchEdgeMap(parts[k], hints, own);
    // The merging passes regroup the part's charts over one lookup table; it goes before the
    // check's flattenings, which need the memory more.
    std::optional<uvcore::SharedEdgeLookup> sharedLookup(std::in_place, partEdges);
    {
      atlas::StageTimer timer(timerTarget(stats, &ProposalStats::clusteringSeconds));
      const int32_t before = chart;
      chart = clusterFaces(context.points, context.moments, part, context.scale, 100.0, chart);
      if (stats != nullptr) stats->clusters += size_t(chart - before);
    }
    {
      atlas::StageTimer timer(timerTarget(stats, &ProposalStats::normalConeSeconds));
      mergeNormalCone(part, partEdges, context);
    }
    {
      atlas::StageTimer timer(timerTarget(stats, &ProposalStats::developableSeconds));
      mergeDevelopable(part, partEdges, context);
    }
    {
      atlas::StageTimer timer(timerTarget(stats, &ProposalStats::ringSeconds));
      mergeRings(part, partEdges, context);
    }
    {
      atlas::StageTimer timer(timerTarget(stats, &ProposalStats::joiningSeconds));
      joinTwoCharts(part, partEdges, context);
      joinClosedTwoCharts(part, partEdges, context);
    }
    // With the limit at the whole mesh, absorption is left out.
    if (!context.limitIsWhole) {
      atlas::StageTimer timer(timerTarget(stats, &ProposalStats::absorptionSeconds));
      mergeAbsorb(part, partEdges, context);
    }
    {
      atlas::StageTimer timer(timerTarget(stats, &ProposalStats::smoothingSeconds));
      smoothBorders(part, partEdges, context.points);
    }
    // The lookup goes before the check's flattenings, which need the memory more.
    sharedLookup.reset();
    // Clustering of each part reads the moments, so they are freed only once the last part's
    // merging and smoothing are done.
    if (release != nullptr && k + 1 == parts.size()) PolygonMoments().swap(*release);
    {
      atlas::StageTimer timer(timerTarget(stats, &ProposalStats::checkSeconds));
      splitUnflattenableCharts(part, partEdges, context);
    }
    // Borders are added after the check, so splits it makes become seams too.
    addChartBorders(context, partEdges);
    if (stats != nullptr) {
      // Counts the distinct chart numbers left in the part after the check.
      std::vector<int32_t> groups;
      for (const uvcore::PolygonRecord* polygon : part) groups.push_back(polygon->groupId);
      std::sort(groups.begin(), groups.end());
      stats->charts += size_t(std::unique(groups.begin(), groups.end()) - groups.begin());
      ++stats->parts;
    }
  }
}

}  // namespace seams
