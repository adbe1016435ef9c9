/*
 * Finds what lies under the cursor by casting the view line of the last recorded event through the
 * tree of pick boxes and keeping the polygon hit nearest along the axis. Each candidate's plane
 * crossing is tested against its corners, flattened into a frame in its own plane, and bent
 * polygons are retried by their triangles. pickPoint and pickEdge each run pickPolygon again, then
 * measure the hit against the picked polygon's corners or edges and accept only within a reach
 * scaled by the polygon's size. Every test reads normals and corners from the host through op, so
 * polygons the host no longer knows are skipped. The handle tests read the pick data's per-edge
 * and per-point polygon lists and call facesViewer only when Ignore Backface is on.
 */
#include "plugins/seamtool/picking.h"

#include <cfloat>
#include <cmath>

#include "mathlib/geometry.h"
#include "mathlib/triangulation.h"
#include "mathlib/vector2.h"
#include "mathlib/vector4.h"

namespace seamtool {

namespace {

constexpr double kEdgeOnLimit = 0.001;     // |cos| of the view against a polygon's normal
// Flatness is the largest corner offset from the plane over size: a quad of size 1 whose corners
// leave its plane by 0.02 has flatness 0.02 and is retried by its triangles.
constexpr double kFlatnessLimit = 0.01;    // above it a missed polygon is tried by its triangles
// A polygon of size 2 gives a reach of 0.3 for point and edge picks.
constexpr double kPickReach = 0.15;        // of the polygon's size
// Compared with the hit's parameter along the edge from its first corner: on an edge of length 10
// the hit must project between 2 and 8 from that corner.
constexpr double kEdgeMiddleLow = 0.2;     // an edge is picked strictly inside (0.2, 0.8)
constexpr double kEdgeMiddleHigh = 0.8;

using mathlib::Vector2;
using mathlib::Vector3;
using mathlib::Vector4;

struct ViewLine {
  Vector3 origin, axis;
  // cross passes origin and origin + axis as the line's two points, so a zero axis gives no line.
  explicit ViewLine(const SeamToolInstance& tool) : origin(tool.eventPosition), axis(tool.eventAxis) {}
  // The line's crossing with a plane; false when parallel.
  bool cross(const Vector4& plane, Vector3& point) const {
    return mathlib::intersectLinePlane(nullptr, point, origin, origin + axis, plane);
  }
};

bool polygonNormal(EditOperation* op, PolygonId polygon, Vector3& normal) {
  double n[3] = {0.0, 0.0, 0.0};
  // A zero return from the host or any non-finite component counts as no normal, and every caller
  // then skips the polygon.
  if (op->polygonNormal(op->state, polygon, n) == 0) return false;
  normal = Vector3(n);
  return std::isfinite(normal.x) && std::isfinite(normal.y) && std::isfinite(normal.z);
}

// The polygon's corners from the host; false when it no longer knows the polygon or a corner.
bool readCorners(EditOperation* op, PolygonId polygon, std::vector<PointId>& ids, std::vector<Vector3>& corners) {
  const PolygonInfo* info = op->polygonInfo(op->state, polygon);
  if (info == nullptr || info->pointCount <= 0 || info->points == nullptr) return false;
  ids.assign(info->points, info->points + info->pointCount);   // valid only until the next host call
  corners.clear();
  for (PointId id : ids) {
    const PointInfo* point = op->pointInfo(op->state, id);
    if (point == nullptr) return false;
    corners.emplace_back(point->position);
  }
  return true;
}

// Whether the line crosses the triangle a b c (its barycentric coordinates in [0, 1], summing to
// at most 1).
bool lineHitsTriangle(const ViewLine& line, const Vector3& a, const Vector3& b, const Vector3& c) {
  const Vector3 n = mathlib::triangleNormal(a, b, c);
  Vector3 p;
  if (!line.cross(mathlib::planeFromNormal(n, a), p)) return false;
  // Solves q = s·e1 + t·e2 through the Gram matrix: for a=(0,0,0), b=(1,0,0), c=(0,1,0),
  // p=(0.25,0.25,0) it gives det 1 and s = t = 0.25, a hit.
  const Vector3 e1 = b - a, e2 = c - a, q = p - a;
  const double d11 = dot(e1, e1), d12 = dot(e1, e2), d22 = dot(e2, e2);
  const double det = d11 * d22 - d12 * d12;
  // Collinear corners give det 0; the negated test also rejects a NaN det.
  if (!(det != 0.0)) return false;
  const double q1 = dot(q, e1), q2 = dot(q, e2);
  const double s = (d22 * q1 - d12 * q2) / det;
  const double t = (d11 * q2 - d12 * q1) / det;
  return s >= 0.0 && s <= 1.0 && t >= 0.0 && t <= 1.0 && s + t <= 1.0;
}

// Tests one polygon against the line; on a hit fills hit, size and returns true.
bool hitPolygon(const ViewLine& line, const Vector3& n, const std::vector<Vector3>& corners, Vector3& hit,
                double& size) {
  // hit is the crossing with the plane through the first corner along the host's normal; the
  // inside tests below judge that point.
  if (!line.cross(mathlib::planeFromNormal(n, corners[0]), hit)) return false;
  // A frame in the polygon's plane, from its first corner.
  const Vector3 x = mathlib::normalize(mathlib::anyPerpendicular(n));
  const Vector3 y = cross(n, x);
  const size_t count = corners.size();
  std::vector<Vector2> flat(count);
  // height keeps the farthest corner offset along n, used only for the flatness test.
  double lo[2] = {DBL_MAX, DBL_MAX}, hi[2] = {-DBL_MAX, -DBL_MAX}, height = 0.0;
  for (size_t k = 0; k < count; ++k) {
    const Vector3 d = corners[k] - corners[0];
    flat[k] = Vector2(dot(d, x), dot(d, y));
    lo[0] = std::fmin(lo[0], flat[k].x);
    lo[1] = std::fmin(lo[1], flat[k].y);
    hi[0] = std::fmax(hi[0], flat[k].x);
    hi[1] = std::fmax(hi[1], flat[k].y);
    height = std::fmax(height, std::fabs(dot(d, n)));
  }
  size = std::fmax(hi[0] - lo[0], hi[1] - lo[1]);
  const Vector3 h = hit - corners[0];
  if (mathlib::isInsidePolygon(Vector2(dot(h, x), dot(h, y)), int(count), flat.data())) return true;
  // A bent polygon may still be hit on one of its triangles.
  const double flatness = height / size;
  // A triangle is planar, so the flat test is already exact for it; only four or more corners are
  // retried.
  if (count < 4 || !(flatness > kFlatnessLimit)) return false;
  // triangulatePolygon takes interleaved x, y coordinates.
  std::vector<double> xy(2 * count);
  for (size_t k = 0; k < count; ++k) {
    xy[2 * k] = flat[k].x;
    xy[2 * k + 1] = flat[k].y;
  }
  std::vector<std::vector<int>> triangles;
  mathlib::triangulatePolygon(triangles, int(count), xy.data());
  for (const std::vector<int>& t : triangles)
    if (t.size() == 3 && lineHitsTriangle(line, corners[size_t(t[0])], corners[size_t(t[1])], corners[size_t(t[2])]))
      return true;
  return false;
}

// Distance from the line's crossing with the plane through a, b, c to the segment s0-s1 (or to
// the point s0 when s1 is null); DBL_MAX when the line misses the plane.
double crossingDistance(const ViewLine& line, const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& s0,
                        const Vector3* s1) {
  Vector3 p;
  // The plane of a corner and its two neighbours gives a second measure for bent polygons, whose
  // plane there differs from the one the hit lies on.
  const Vector4 plane = mathlib::planeFromPoints(a, b, c);
  if (!line.cross(plane, p)) return DBL_MAX;
  const double d = s1 != nullptr ? mathlib::distanceToSegment(nullptr, p, s0, *s1) : mathlib::length(p - s0);
  return std::isfinite(d) ? d : DBL_MAX;
}

}  // namespace

PolygonPick pickPolygon(EditOperation* op, const SeamToolInstance& tool) {
  PolygonPick best;
  const PickData& pick = tool.pick;
  // Unbuilt pick data yields an empty pick with a null polygon.
  if (!pick.built) return best;
  // The first pick after a rebuild makes the boxes here.
  const PickBoxes& boxes = pick.pickBoxes();
  if (boxes.items.empty()) return best;
  const ViewLine line(tool);
  double bestDepth = DBL_MAX;
  int32_t bestScanIndex = -1;
  std::vector<PointId> ids;
  std::vector<Vector3> corners;
  // The tree returns only polygons whose boxes the line meets; each is then tested exactly.
  for (const seams::BoxItem3* item : boxes.tree.queryLine(tool.eventPosition, tool.eventAxis)) {
    Vector3 n;
    if (!polygonNormal(op, item->polygon, n)) continue;
    const double facing = dot(n, line.axis);
    if (std::fabs(facing) < kEdgeOnLimit) continue;
    // A non-negative facing means the normal points along the axis, away from the viewer, the same
    // sign rule facesViewer uses.
    if (tool.ignoreBackface != 0 && facing >= 0.0) continue;
    if (!readCorners(op, item->polygon, ids, corners) || corners.size() < 3) continue;
    Vector3 hit;
    double size = 0.0;
    if (!hitPolygon(line, n, corners, hit, size)) continue;
    // The nearest wins; of equal depths the first in scan order.
    const double depth = dot(hit, line.axis);
    // The item's offset in items is its index into itemPolygon, which gives the scan index.
    const int32_t scanIndex = boxes.itemPolygon[size_t(item - boxes.items.data())];
    // Two coplanar hits at depth 3.0 with scan indices 7 and 4 leave 4 however the tree ordered
    // them; a NaN depth never wins.
    if (!(depth < bestDepth || (depth == bestDepth && scanIndex < bestScanIndex))) continue;
    bestDepth = depth;
    bestScanIndex = scanIndex;
    best.polygon = item->polygon;
    best.hit = hit;
    best.cornerIds = ids;
    best.corners = corners;
    best.size = size;
  }
  return best;
}

PointHandle pickPoint(EditOperation* op, const SeamToolInstance& tool) {
  PointHandle none;
  const PolygonPick picked = pickPolygon(op, tool);
  if (picked.polygon == nullptr) return none;
  const size_t count = picked.corners.size();
  size_t nearest = 0;
  double d = DBL_MAX;
  for (size_t k = 0; k < count; ++k) {
    const double dk = mathlib::length(picked.corners[k] - picked.hit);
    if (dk < d) {
      d = dk;
      nearest = k;
    }
  }
  const Vector3& corner = picked.corners[nearest];
  const ViewLine line(tool);
  // (nearest + count - 1) % count wraps without unsigned underflow: with four corners and nearest
  // 0 the previous corner is 3.
  d = std::fmin(d, crossingDistance(line, picked.corners[(nearest + count - 1) % count], corner,
                                    picked.corners[(nearest + 1) % count], corner, nullptr));
  // Size 2 and distance 0.25 are accepted (0.3 ≥ 0.25); a NaN distance is rejected.
  if (!(kPickReach * picked.size >= d)) return none;
  PointHandle point;
  point.id = picked.cornerIds[nearest];
  point.position[0] = float(corner.x);
  point.position[1] = float(corner.y);
  point.position[2] = float(corner.z);
  return point;
}

seams::PointPairKey pickEdge(EditOperation* op, const SeamToolInstance& tool) {
  const PolygonPick picked = pickPolygon(op, tool);
  if (picked.polygon == nullptr) return {};
  const size_t count = picked.corners.size();
  // count marks that no edge with length was found.
  size_t best = count;
  double distance = DBL_MAX, bestT = 0.0;
  for (size_t k = 0; k < count; ++k) {
    const Vector3& a = picked.corners[k];
    const Vector3& b = picked.corners[(k + 1) % count];
    if (!(mathlib::lengthSquared(b - a) > 0.0)) continue;   // no length: no middle to pick
    double t = 0.0;
    const double dk = mathlib::distanceToSegment(&t, picked.hit, a, b);
    if (dk < distance) {
      distance = dk;
      bestT = t;
      best = k;
    }
  }
  // Only reached when every edge of the picked polygon has zero length.
  if (best == count) return {};
  const ViewLine line(tool);
  const Vector3& a = picked.corners[best];
  const Vector3& b = picked.corners[(best + 1) % count];
  distance = std::fmin(distance, crossingDistance(line, picked.corners[(best + count - 1) % count], a, b, a, &b));
  // On a triangle (best + 2) % count is the previous corner, so both calls measure the same plane.
  distance = std::fmin(distance, crossingDistance(line, a, b, picked.corners[(best + 2) % count], a, &b));
  // t 0.5, size 1 and distance 0.1 pick the edge; t 0.85 does not, whatever the distance.
  if (!(bestT > kEdgeMiddleLow && bestT < kEdgeMiddleHigh && kPickReach * picked.size >= distance)) return {};
  const PointId first = picked.cornerIds[best], second = picked.cornerIds[(best + 1) % count];
  // A polygon listing the same point twice in a row has an edge with no key.
  if (first == second) return {};
  return seams::PointPairKey(first, second);
}

bool facesViewer(EditOperation* op, const SeamToolInstance& tool, PolygonId polygon) {
  Vector3 n;
  if (!polygonNormal(op, polygon, n)) return false;
  // Fails closed: a polygon without a usable normal never faces the viewer.
  return dot(Vector3(tool.eventAxis), n) < 0.0;
}

seams::PointPairKey handleEdgeKey(const SeamToolInstance& tool, EditOperation* op) {
  const PickData& pick = tool.pick;
  if (tool.handleIndex < 0 || size_t(tool.handleIndex) >= pick.edgeHandles.size()) return {};
  const size_t e = size_t(tool.handleIndex);
  const EdgeHandle& handle = pick.edgeHandles[e];
  seams::PointPairKey key;
  key.first = pick.idOf(handle.firstIndex);
  key.second = pick.idOf(handle.secondIndex);
  // With Ignore Backface off no host call is made.
  if (tool.ignoreBackface == 0) return key;
  // One facing polygon keeps the edge; an edge without polygons yields a null key.
  for (int32_t i = pick.edgePolygonStart[e]; i < pick.edgePolygonStart[e + 1]; ++i)
    if (facesViewer(op, tool, pick.polygonIds[size_t(pick.edgePolygons[size_t(i)])])) return key;
  return {};
}

bool isPointHandleVisible(const SeamToolInstance& tool, EditOperation* op) {
  const PickData& pick = tool.pick;
  if (tool.handleIndex < 0 || size_t(tool.handleIndex) >= pick.pointHandles.size()) return false;
  if (tool.ignoreBackface == 0) return true;
  // pointHandlePoint turns the handle index into the point index that pointPolygonStart is laid
  // out by.
  const size_t p = size_t(pick.pointHandlePoint[size_t(tool.handleIndex)]);
  for (int32_t i = pick.pointPolygonStart[p]; i < pick.pointPolygonStart[p + 1]; ++i)
    if (facesViewer(op, tool, pick.polygonIds[size_t(pick.pointPolygons[size_t(i)])])) return true;
  return false;
}

}  // namespace seamtool
