// Aiming a tool's mouse events: a target (a position, a point or an edge of the scene) and the
// session's view direction become a view line, and the host finds the polygon the line meets.
#include <cmath>
#include <cstdio>
#include <limits>

#include "modeler/tool_session.h"

namespace modeler {

namespace {

// With 0.01, the aim point moves 1% of the way from the point, or the edge's midpoint, toward the
// chosen polygon's centroid.
constexpr double kNudge = 0.01;   // how far into its polygon a point or an edge is aimed at

double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The plain average of the corner positions. Callers pass only polygons with at least three
// corners, so the division is never by zero.
void centroidOf(const Scene& scene, uint32_t polygon, double out[3]) {
  const ScenePolygon& face = scene.polygons[polygon];
  const uint32_t* corner = scene.polygonCorners(polygon);
  out[0] = out[1] = out[2] = 0.0;
  for (uint32_t c = 0; c < face.cornerCount; ++c)
    for (int k = 0; k < 3; ++k) out[k] += scene.points[corner[c]].position[k];
  for (int k = 0; k < 3; ++k) out[k] /= double(face.cornerCount);
}

// Whether `hit` (on the polygon's plane) lies inside the polygon or on its outline, seen along
// the normal's largest axis: the crossing number, with points within a hair of an edge inside.
bool insidePolygon(const Scene& scene, uint32_t polygon, const double normal[3], const double hit[3]) {
  // The axis where the normal is largest is dropped, and the test runs in the other two. This
  // keeps the projected polygon from collapsing: a normal of (0,0,1) drops z and tests in x and y.
  int drop = 0;
  for (int k = 1; k < 3; ++k)
    if (std::fabs(normal[k]) > std::fabs(normal[drop])) drop = k;
  const int u = (drop + 1) % 3, v = (drop + 2) % 3;
  const ScenePolygon& face = scene.polygons[polygon];
  const uint32_t* corner = scene.polygonCorners(polygon);
  double extent = 0.0;
  for (uint32_t c = 0; c < face.cornerCount; ++c) {
    const double* p = scene.points[corner[c]].position;
    extent = std::fmax(extent, std::fmax(std::fabs(p[u] - hit[u]), std::fabs(p[v] - hit[v])));
  }
  // The tolerance scales with the polygon's extent around the hit, so the outline test behaves the
  // same at any model scale.
  const double tolerance = 1e-9 * extent;
  bool inside = false;
  for (uint32_t c = 0; c < face.cornerCount; ++c) {
    const double* a = scene.points[corner[c]].position;
    const double* b = scene.points[corner[(c + 1) % face.cornerCount]].position;
    const double au = a[u] - hit[u], av = a[v] - hit[v], bu = b[u] - hit[u], bv = b[v] - hit[v];
    // A ray from hit along +u crosses the side when its ends lie on opposite sides of v = 0 and
    // the crossing has positive u. An odd number of crossings means inside.
    if ((av > 0) != (bv > 0) && au + (bu - au) * (0 - av) / (bv - av) > 0) inside = !inside;
    const double eu = bu - au, ev = bv - av, length2 = eu * eu + ev * ev;
    // t picks the point of the side nearest the hit, clamped to the segment; a side of zero length
    // uses its first corner.
    double t = length2 > 0 ? -(au * eu + av * ev) / length2 : 0.0;
    t = std::fmin(1.0, std::fmax(0.0, t));
    // A hit this close to any side counts as inside at once, so clicks on the outline are never
    // lost to the crossing count.
    if (std::hypot(au + t * eu, av + t * ev) <= tolerance) return true;
  }
  return inside;
}

std::string pointText(const double p[3]) {
  char text[96];
  std::snprintf(text, sizeof text, "(%g, %g, %g)", p[0], p[1], p[2]);
  return text;
}

}  // namespace

ToolTarget ToolTarget::at(double x, double y, double z) {
  ToolTarget target;
  target.kind = Position;
  target.position[0] = x;
  target.position[1] = y;
  target.position[2] = z;
  return target;
}

ToolTarget ToolTarget::point(uint32_t index) {
  ToolTarget target;
  target.kind = Point;
  target.first = index;
  return target;
}

ToolTarget ToolTarget::edge(uint32_t a, uint32_t b) {
  ToolTarget target;
  target.kind = Edge;
  target.first = a;
  target.second = b;
  return target;
}

// Returns the foreground polygon of at least three corners whose plane the line meets at the
// smallest depth and which contains that hit, or -1 when none does.
int32_t pickPolygon(const Scene& scene, const double position[3], const double direction[3]) {
  int32_t best = -1;
  double bestDepth = std::numeric_limits<double>::infinity();
  for (uint32_t p = 0; p < scene.polygons.size(); ++p) {
    if (scene.polygons[p].cornerCount < 3 || !scene.isForeground(scene.polygons[p].layer)) continue;
    double normal[3], centre[3];
    if (!scene.polygonNormal(p, normal)) continue;
    const double facing = dot(normal, direction);
    // When the line runs nearly parallel to the plane, the depth division below would blow up, so
    // such polygons are skipped.
    if (std::fabs(facing) < 1e-12) continue;   // seen edge-on
    centroidOf(scene, p, centre);
    const double toCentre[3] = {centre[0] - position[0], centre[1] - position[1], centre[2] - position[2]};
    // Solves normal · (position + depth · direction − centre) = 0 for depth; the centroid serves
    // as a point on the plane.
    const double depth = dot(normal, toCentre) / facing;
    const double hit[3] = {position[0] + depth * direction[0], position[1] + depth * direction[1],
                           position[2] + depth * direction[2]};
    // depth is compared first, so the costlier inside test runs only for nearer candidates.
    if (depth < bestDepth && insidePolygon(scene, p, normal, hit)) {
      best = int32_t(p);
      bestDepth = depth;
    }
  }
  return best;
}

bool ToolSession::aim(const ToolTarget& target, int32_t flags, ToolEvent* event) {
  const Scene& scene = host_.scene();
  *event = baseEvent(flags);
  if (target.kind == ToolTarget::Position) {
    // NaN or infinite coordinates are refused before they reach the depth arithmetic.
    if (!std::isfinite(target.position[0]) || !std::isfinite(target.position[1]) || !std::isfinite(target.position[2]))
      return refuse("a position must be three finite numbers");
    for (int k = 0; k < 3; ++k) event->position[k] = target.position[k];
    // The view line passes through the given position along the event's direction.
    event->picked = pickPolygon(scene, event->position, event->direction);
    if (event->picked < 0)
      return refuse("the view line through " + pointText(event->position) + " along " + pointText(event->direction) +
                    " meets no polygon: the click hits nothing");
    return true;
  }
  const bool isEdge = target.kind == ToolTarget::Edge;
  const std::string name = isEdge ? "edge " + std::to_string(target.first) + "-" + std::to_string(target.second)
                                  : "point " + std::to_string(target.first);
  // For a point target the same index is checked twice, so one loop serves both kinds.
  for (uint32_t index : {target.first, isEdge ? target.second : target.first}) {
    if (index >= scene.points.size())
      return refuse("point " + std::to_string(index) + " is out of range (" + std::to_string(scene.points.size()) +
                    " points)");
    if (!scene.isForeground(scene.points[index].layer))
      return refuse("point " + std::to_string(index) + " is not in a foreground layer");
  }
  // This runs after the range checks, so an out-of-range index is reported first.
  if (isEdge && target.first == target.second) return refuse("an edge needs two different points");
  // The first polygon at the point or edge that faces the view, else the first at all.
  int32_t chosen = -1;
  for (uint32_t p = 0; p < scene.polygons.size(); ++p) {
    const ScenePolygon& face = scene.polygons[p];
    if (face.cornerCount < 3 || !scene.isForeground(face.layer)) continue;
    const uint32_t* corner = scene.polygonCorners(p);
    bool holds = false;
    for (uint32_t c = 0; c < face.cornerCount && !holds; ++c) {
      // Corners are taken in order, with the last wrapping to the first, so an edge matches a
      // polygon side in either orientation.
      const uint32_t here = corner[c], next = corner[(c + 1) % face.cornerCount];
      holds = isEdge ? (here == target.first && next == target.second) || (here == target.second && next == target.first)
                     : here == target.first;
    }
    if (!holds) continue;
    double normal[3];
    // A negative dot product means the normal points against the view, so the polygon faces it; a
    // polygon with no normal counts as not facing.
    const bool faces = scene.polygonNormal(p, normal) && dot(normal, event->direction) < 0;
    // The first polygon holding the target is kept as a fallback; the first facing one replaces it
    // and ends the search.
    if (chosen < 0 || faces) chosen = int32_t(p);
    if (faces) break;
  }
  if (chosen < 0) return refuse(name + " lies on no polygon: the click hits nothing");
  double anchor[3], centre[3];
  const double* a = scene.points[target.first].position;
  const double* b = scene.points[isEdge ? target.second : target.first].position;
  // For a point, a and b are the same point, so the anchor is the point itself; for an edge it is
  // the midpoint.
  for (int k = 0; k < 3; ++k) anchor[k] = 0.5 * (a[k] + b[k]);
  centroidOf(scene, uint32_t(chosen), centre);
  // Example: an anchor of (0,0,0) and a centroid of (1,0,0) give a position of (0.01,0,0), just
  // inside the chosen polygon rather than on an outline that neighbouring polygons share.
  for (int k = 0; k < 3; ++k) event->position[k] = anchor[k] + kNudge * (centre[k] - anchor[k]);
  // For point and edge targets, picked comes from the search above; pickPolygon is not run.
  event->picked = chosen;
  return true;
}

}  // namespace modeler
