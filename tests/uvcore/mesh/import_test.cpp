// Import through the stand-in host: small scenes, one mesh edit, the command's scans.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/scan_callbacks.h"
#include "modeler/host.h"
#include "modeler/ids.h"
#include "modeler/scene.h"
#include "uvcore/mesh/mesh_import.h"

namespace {

using uvcore::PolygonRecord;

// The working records of one import, with the identifiers the scans collected.
struct Imported {
  uvcore::PointList points;
  uvcore::PolygonStorage storage;
  uvcore::PolygonList polygons;
  uvcore::PointIndex pointIndex;
  uvcore::SurfaceNameSet surfaces;
  std::vector<PointId> pointIds;
  std::vector<PolygonId> polygonIds;
};

// Scans the primary layer and imports it; `select` picks the selected polygons by scan position
// (empty: all), `extraPolygonIds` are appended to the scanned polygon list.
void importScene(Imported& out, const modeler::Scene& scene, const std::vector<size_t>& select = {},
                 const std::vector<PolygonId>& extraPolygonIds = {}, bool repeatFirstPoint = false) {
  modeler::Host host(scene);
  modeler::Host::Scope scope(host);
  EditOperation* op = host.beginEdit(kEditScopeAll);
  ASSERT_NE(op, nullptr);
  ASSERT_EQ(op->scanPoints(op->state, host::collectPointId, &out.pointIds, kScanPrimaryLayer), 0);
  ASSERT_EQ(op->scanPolygons(op->state, host::collectPolygonId, &out.polygonIds, kScanPrimaryLayer), 0);
  out.polygonIds.insert(out.polygonIds.end(), extraPolygonIds.begin(), extraPolygonIds.end());
  if (repeatFirstPoint) out.pointIds.push_back(out.pointIds.front());
  std::vector<PolygonId> selectedIds;
  for (size_t j : select) selectedIds.push_back(out.polygonIds[j]);
  if (select.empty()) selectedIds = out.polygonIds;
  const uvcore::PolygonIdSet selected(std::move(selectedIds));
  uvcore::importHostMesh(op, out.points, out.storage, out.polygons, out.pointIndex, out.surfaces, out.pointIds,
                         out.polygonIds, selected);
  op->end(op->state, 0, 0);
}

struct CornerCase {
  const char* name;
  std::vector<uint32_t> hostCorners;   // indices of points A=0, B=1, C=2, D=3
  std::vector<int32_t> expected;       // stored corners; empty: skipped
};

TEST(ImportHostMesh, CleansCornersAndKeepsSerials) {
  const std::vector<CornerCase> cases = {
      {"reversed", {0, 1, 2}, {2, 1, 0}},
      {"ABCC drops the repeat", {0, 1, 2, 2}, {2, 1, 0}},
      {"ABCA drops the closing repeat", {0, 1, 2, 0}, {0, 2, 1}},
      {"AAA is skipped", {0, 0, 0}, {}},
      {"ABA is skipped", {0, 1, 0}, {}},
      {"ABAC keeps non-neighbouring repeats", {0, 1, 0, 2}, {2, 0, 1, 0}},
      {"AABBCCA", {0, 0, 1, 1, 2, 2, 0}, {0, 2, 1}},
      {"quad", {0, 1, 2, 3}, {3, 2, 1, 0}},
  };
  modeler::Scene scene;
  for (int i = 0; i < 4; ++i) scene.addPoint(i, i * i, 0.5 * i);
  for (const CornerCase& c : cases) scene.addPolygon(c.hostCorners);
  Imported m;
  importScene(m, scene);

  ASSERT_EQ(m.points.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(m.points[i].hostId, m.pointIds[i]);
    EXPECT_EQ(m.points[i].position.y, double(i * i));
    EXPECT_EQ(m.pointIndex.at(m.pointIds[i]), int32_t(i));
  }
  ASSERT_EQ(m.storage.size(), cases.size());
  size_t listed = 0;
  for (size_t j = 0; j < cases.size(); ++j) {
    SCOPED_TRACE(cases[j].name);
    if (cases[j].expected.empty()) {
      EXPECT_EQ(m.storage[j].serial, -1);  // the slot keeps its initial record
      continue;
    }
    ASSERT_LT(listed, m.polygons.size());
    const PolygonRecord* p = m.polygons[listed++];
    EXPECT_EQ(p, &m.storage[j]);
    EXPECT_EQ(p->serial, int32_t(j));
    EXPECT_EQ(p->hostId, m.polygonIds[j]);
    EXPECT_EQ(p->corners, cases[j].expected);
    EXPECT_EQ(p->groupId, -1);
    EXPECT_EQ(p->selected, 1);
  }
  EXPECT_EQ(listed, m.polygons.size());
}

TEST(ImportHostMesh, NormalAreaSurfacesAndSelection) {
  modeler::Scene scene;
  const uint32_t a = scene.addPoint(0, 0, 0), b = scene.addPoint(2, 0, 0), c = scene.addPoint(2, 3, 0),
                 d = scene.addPoint(0, 3, 0);
  scene.addPolygon({a, b, c}, "Skin");
  scene.addPolygon({a, c, d}, "Cloth");
  scene.addPolygon({a, b, c, d}, "Skin");
  Imported m;
  importScene(m, scene, {0, 2});
  ASSERT_EQ(m.polygons.size(), 3u);
  // Counter-clockwise host corners seen from +z are stored reversed: the normal follows the
  // stored order and points to -z.
  EXPECT_DOUBLE_EQ(m.polygons[0]->normal.z, -1.0);
  EXPECT_DOUBLE_EQ(m.polygons[0]->area, 3.0);
  EXPECT_DOUBLE_EQ(m.polygons[2]->area, 6.0);
  EXPECT_EQ(std::string(m.polygons[0]->surfaceName), "Skin");
  EXPECT_EQ(std::string(m.polygons[1]->surfaceName), "Cloth");
  EXPECT_EQ(m.polygons[0]->surfaceName, m.polygons[2]->surfaceName);  // interned
  EXPECT_EQ(m.surfaces.size(), 2u);
  EXPECT_EQ(m.polygons[0]->selected, 1);
  EXPECT_EQ(m.polygons[1]->selected, 0);
  EXPECT_EQ(m.polygons[2]->selected, 1);
}

// A strip of thousands of points: every corner finds its own vertex and every polygon its own
// selection, however the identifiers fall in the lookup tables.
TEST(ImportHostMesh, LargeImportMapsEveryCornerAndSelection) {
  modeler::Scene scene;
  constexpr uint32_t kColumns = 1500;
  for (uint32_t k = 0; k < kColumns; ++k) {
    scene.addPoint(double(k), 0, 0);
    scene.addPoint(double(k), 1, 0);
  }
  for (uint32_t k = 0; k + 1 < kColumns; ++k) scene.addPolygon({2 * k, 2 * k + 2, 2 * k + 3, 2 * k + 1});
  std::vector<size_t> select;
  for (size_t j = 0; j + 1 < kColumns; j += 3) select.push_back(j);
  Imported m;
  importScene(m, scene, select);
  ASSERT_EQ(m.polygons.size(), size_t(kColumns - 1));
  for (uint32_t k = 0; k + 1 < kColumns; ++k) {
    const int32_t v = int32_t(2 * k);
    EXPECT_EQ(m.polygons[k]->corners, (std::vector<int32_t>{v + 1, v + 3, v + 2, v})) << k;
    EXPECT_EQ(m.polygons[k]->selected, k % 3 == 0 ? 1 : 0) << k;
  }
}

TEST(ImportHostMesh, UnknownCornerOrPolygonIsSkippedWithItsSlot) {
  modeler::Scene scene;
  const uint32_t a = scene.addPoint(0, 0, 0), b = scene.addPoint(1, 0, 0), c = scene.addPoint(0, 1, 0);
  const uint32_t far = scene.addPoint(5, 5, 5, /*layer=*/2);  // not scanned with the primary layer
  scene.addPolygon({a, b, far});
  scene.addPolygon({a, b, c});
  Imported m;
  // An identifier the host does not know at the end of the polygon list.
  importScene(m, scene, {}, {reinterpret_cast<PolygonId>(uintptr_t(0xdead0))});
  ASSERT_EQ(m.points.size(), 3u);
  ASSERT_EQ(m.storage.size(), 3u);
  ASSERT_EQ(m.polygons.size(), 1u);
  EXPECT_EQ(m.polygons[0]->serial, 1);
  EXPECT_EQ(m.polygons[0]->corners, (std::vector<int32_t>{2, 1, 0}));
  EXPECT_EQ(m.pointIndex.size(), 3u);  // the unknown corner did not enter the index
}

TEST(ImportHostMesh, StaleIndexEntryDoesNotMakeACorner) {
  // The caller's index already names a point that this import does not scan, at a vertex far
  // beyond the new point list: a polygon using it is skipped, never read out of range.
  modeler::Scene scene;
  const uint32_t a = scene.addPoint(0, 0, 0), b = scene.addPoint(1, 0, 0), c = scene.addPoint(0, 1, 0);
  const uint32_t far = scene.addPoint(5, 5, 5, /*layer=*/2);
  scene.addPolygon({a, b, far});
  scene.addPolygon({a, b, c});
  Imported m;
  const PointId farId = modeler::idToHandle<PointId>(modeler::kPointTag, far);
  m.pointIndex[farId] = 500;
  importScene(m, scene);
  ASSERT_EQ(m.polygons.size(), 1u);
  EXPECT_EQ(m.polygons[0]->serial, 1);
  EXPECT_EQ(m.pointIndex.at(farId), 500);  // entries are added, never removed
  EXPECT_EQ(m.pointIndex.size(), 4u);
}

TEST(ImportHostMesh, IdentifierListedTwiceMapsToItsLastPosition) {
  modeler::Scene scene;
  const uint32_t a = scene.addPoint(0, 0, 0), b = scene.addPoint(1, 0, 0), c = scene.addPoint(0, 1, 0);
  scene.addPolygon({a, b, c});
  Imported m;
  importScene(m, scene, {}, {}, /*repeatFirstPoint=*/true);
  ASSERT_EQ(m.points.size(), 4u);
  EXPECT_EQ(m.points[3].hostId, m.points[0].hostId);
  EXPECT_EQ(m.pointIndex.at(m.pointIds[0]), 3);
  ASSERT_EQ(m.polygons.size(), 1u);
  EXPECT_EQ(m.polygons[0]->corners, (std::vector<int32_t>{2, 1, 3}));
}

TEST(CleanPolygonCorners, RemovesRunsButNotSeparatedRepeats) {
  auto id = [](int i) { return reinterpret_cast<PointId>(uintptr_t(16 * (i + 1))); };
  std::vector<PointId> corners = {id(0), id(1), id(1), id(2), id(0), id(3), id(0)};
  uvcore::cleanPolygonCorners(corners);
  // Reversed: 0 3 0 2 1 1 0 -> runs removed: 0 3 0 2 1 0 -> closing repeat removed: 0 3 0 2 1.
  EXPECT_EQ(corners, (std::vector<PointId>{id(0), id(3), id(0), id(2), id(1)}));
}

}  // namespace
