// The per-polygon tables shared by the passes of the seam proposal and its plane-fit measure:
// second and first moments of each polygon, its two triangulations, and the moment sums of a
// cluster or chart with the plane that fits them best.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "mathlib/matrix3.h"
#include "mathlib/vector3.h"
#include "uvcore/mesh/mesh_records.h"
#include "uvcore/mesh/patch_triangulation.h"

namespace seams {

// A polygon's second-moment matrix (the integral of x x^T over it) and its centroid.
struct PolygonMoment {
  mathlib::Matrix3 second;
  mathlib::Vector3 centroid;
};
// Indexed by the polygon record's serial.
using PolygonMoments = std::vector<PolygonMoment>;

// A polygon's overlapping fan triangulation and its planar triangulation, as runs of corner
// triples. A polygon of more than uvcore::kFanCornerLimit corners has its planar triangulation as
// its fan, so that the table grows linearly with the corner count.
struct PolygonTriangulation {
  uvcore::CornerTriangleRun fan;
  uvcore::CornerTriangleRun planar;
};

// Both triangulations of polygons by the polygon record's serial, filled for the polygons that are
// segmented. One flat list of triples holds them all (16 bytes of index a polygon besides): a
// triangle stores none, as both its triangulations are the triangle itself, and a polygon whose fan
// is its planar triangulation stores it once.
class PolygonTriangulations {
 public:
  // Makes room for `serials` polygons; entries not set since hold no triangle.
  void resize(size_t serials) { ranges_.resize(serials); }
  size_t size() const { return ranges_.size(); }
  // Both runs of the serial's polygon; valid until the next set.
  PolygonTriangulation operator[](size_t serial) const;
  // Sets the serial's triangulations from index lists (lists of fewer than three entries make no
  // triangle); a null fan is the planar one. A serial set again takes new room, the old stays.
  // Throws std::length_error past 2^32 - 2 triples in all.
  void set(size_t serial, const uvcore::CornerTriangles& planar, const uvcore::CornerTriangles* fan);
  // Sets the serial's polygon as a triangle: both runs are the one triple (0, 1, 2).
  void setTriangle(size_t serial) { ranges_[serial] = Range{kTriangle, 1, kTriangle, 1}; }

 private:
  static constexpr uint32_t kTriangle = UINT32_MAX;  // the shared triple (0, 1, 2)
  struct Range {
    uint32_t planar = 0, planarCount = 0, fan = 0, fanCount = 0;
  };
  uint32_t append(const uvcore::CornerTriangles& lists, uint32_t& count);
  uvcore::CornerTriangleRun run(uint32_t first, uint32_t count) const;

  std::vector<Range> ranges_;
  std::vector<uvcore::CornerTriple> triples_;
};

namespace detail {
// Polygons per task of the moments, and the list size from which the tasks go to several threads:
// below it, starting threads costs more than the moments themselves.
constexpr size_t kMomentRange = 16384;
constexpr size_t kThreadedMoments = 65536;
}  // namespace detail

// Resizes `moments` to `serialCount` and fills the entry of every listed polygon (others are
// zero); from detail::kThreadedMoments polygons on several threads, with the same bytes whatever
// their number. Each polygon must be listed once: its slot is written by one task only.
void computePolygonMoments(PolygonMoments& moments, size_t serialCount, const uvcore::PointList& points,
                           const uvcore::PolygonList& polygons);

// Fills both triangulations of every listed polygon (the table must hold its serial).
void computePolygonTriangulations(PolygonTriangulations& triangulations, const uvcore::PointList& points,
                                  const uvcore::PolygonList& polygons);

// Mean squared distance of a surface to its least-squares plane, from its summed second moments
// M, summed first moments m (area x centroid) and area W; the plane's unit normal (the eigenvector
// of the smallest eigenvalue of the covariance M / W - c c^T, c = m / W) goes to `normalOut`. W = 0
// gives NaN.
double planeFitError(mathlib::Vector3& normalOut, const mathlib::Matrix3& M, const mathlib::Vector3& m, double W);

// The moment sums of a cluster or chart.
struct MomentSums {
  mathlib::Matrix3 second;        // M: sum of the polygons' second-moment matrices
  mathlib::Vector3 first;         // m: sum of area x centroid
  mathlib::Matrix3 normalSecond;  // N: sum of area x n n^T over the polygon normals n
  mathlib::Vector3 normalSum;     // S: sum of area x n
  double area = 0.0;              // W

  void addPolygon(const uvcore::PolygonRecord& polygon, const PolygonMoment& moment);
  void add(const MomentSums& o);
};

// The plane of a moment sum: its unit normal turned to agree with S (kept as found when S is
// zero), the plane-fit error and the direction error (n^T N n - 2 n.S + W) / W x 0.25, the
// area-weighted mean of (1 - n_i.n)^2 / 4.
struct PlaneFit {
  mathlib::Vector3 normal;
  double fitError = 0.0;
  double directionError = 0.0;
};
PlaneFit fitPlane(const MomentSums& sums);

// A cost as the merge queues may order it: NaN (a zero-area union) becomes +infinity, so it is
// merged last instead of breaking the queue's order.
inline double orderableCost(double cost) { return cost == cost ? cost : std::numeric_limits<double>::infinity(); }

// True when a polygon's normal is usable for angle tests: a polygon of zero area has none and
// agrees with every direction.
inline bool hasDirection(const mathlib::Vector3& normal) { return mathlib::lengthSquared(normal) > 0.0; }

}  // namespace seams
