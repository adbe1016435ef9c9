// The stand-in's mesh edit: transactions, identifiers, information records and vertex maps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "host/host_api.h"
#include "host/scan_callbacks.h"
#include "modeler/host.h"
#include "modeler/scene.h"

namespace {

using modeler::Host;
using modeler::Scene;

// Two triangles sharing an edge, a UV map with a seam value at point 1 seen from polygon 1.
Scene twoTriangles() {
  Scene scene;
  scene.addPoint(0, 0, 0);
  scene.addPoint(1, 0, 0, 1, true);
  scene.addPoint(0, 1, 0);
  scene.addPoint(1, 1, 0);
  scene.addPolygon({0, 1, 2});
  scene.addPolygon({1, 3, 2}, "Other", 1, true);
  modeler::VertexMap& uv = scene.map(kMapTypeUv, "UV", 2);
  const float a[2] = {0.25f, 0.5f}, b[2] = {0.75f, 0.125f};
  uv.setPointValue(1, a);
  uv.setPolygonValue(1, 1, b);
  return scene;
}

struct Scanned {
  std::vector<PointId> points;
  std::vector<PolygonId> polygons;
};

Scanned scanAll(EditOperation* edit) {
  Scanned scanned;
  EXPECT_EQ(edit->scanPoints(edit->state, host::collectPointId, &scanned.points, kScanForegroundLayers), 0);
  EXPECT_EQ(edit->scanPolygons(edit->state, host::collectPolygonId, &scanned.polygons, kScanForegroundLayers), 0);
  return scanned;
}

// Opens an edit on the host and adds the point (5, 5, 5): the scanned points and the new point.
struct OpenEdit {
  EditOperation* edit = nullptr;
  Scanned scanned;
  PointId added = nullptr;
};

OpenEdit openAndAddPoint(Host& host) {
  OpenEdit open;
  open.edit = host.beginEdit(kEditScopeAll);
  EXPECT_NE(open.edit, nullptr);
  if (open.edit == nullptr) return open;
  open.scanned = scanAll(open.edit);
  const double position[3] = {5, 5, 5};
  open.added = open.edit->addPoint(open.edit->state, position);
  EXPECT_NE(open.added, nullptr);
  return open;
}

TEST(MeshEdit, EditEndedWithAnErrorChangesNothing) {
  Host host(twoTriangles());
  Host::Scope scope(host);
  const OpenEdit open = openAndAddPoint(host);
  ASSERT_NE(open.added, nullptr);
  EditOperation* edit = open.edit;
  const Scanned& s = open.scanned;
  const PointId added = open.added;
  EXPECT_EQ(edit->selectPoint(edit->state, s.points[0], 1), 0);
  const float value[2] = {1, 2};
  EXPECT_EQ(edit->setPointValue(edit->state, s.points[2], kMapTypeUv, "New", 2, value), 0);
  const PointId corners[3] = {s.points[0], s.points[3], added};
  EXPECT_NE(edit->addPolygon(edit->state, "Default", 3, corners), nullptr);
  EXPECT_EQ(host.beginEdit(kEditScopeAll), nullptr);   // one edit at a time
  edit->end(edit->state, 9, 0);

  const Scene& scene = host.scene();
  EXPECT_EQ(scene.points.size(), 4u);
  EXPECT_EQ(scene.polygons.size(), 2u);
  EXPECT_FALSE(scene.points[0].selected);
  EXPECT_EQ(scene.findMap(kMapTypeUv, "New"), nullptr);
  ASSERT_EQ(host.edits.size(), 1u);
  EXPECT_EQ(host.edits[0].error, 9);
  EXPECT_FALSE(host.edits[0].committed);
  EXPECT_FALSE(host.editOpen());
}

// An edit that only adds points and polygons, with map values and tags of what it added, makes
// them in the host's scene without copying it; whatever way it ends (kept, dropped, left open, or a
// change of another kind after the adds), the scene is the one before the edit plus exactly what a
// kept edit made, and the edit sees its adds.
TEST(MeshEdit, AddsWithoutACopyAreKeptOrDroppedWhole) {
  enum After { kNothing, kSelect, kOldPointValue };   // a change of another kind after the adds
  struct Case {
    const char* name;
    bool valuesOfAdds;   // map values (one in a new map) and a tag of the added point and polygon
    After after;
    int32_t error;       // -1: left open, then abandoned
  };
  const Case cases[] = {{"adds kept", false, kNothing, 0},
                        {"adds dropped", false, kNothing, 3},
                        {"adds then select, kept", false, kSelect, 0},
                        {"adds then select, dropped", false, kSelect, 3},
                        {"adds left open", false, kNothing, -1},
                        {"adds with values kept", true, kNothing, 0},
                        {"adds with values dropped", true, kNothing, 3},
                        {"adds with values left open", true, kNothing, -1},
                        {"adds with values then an old point's value, kept", true, kOldPointValue, 0},
                        {"adds with values then an old point's value, dropped", true, kOldPointValue, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Scene before = twoTriangles();
    Host host(before);
    Host::Scope scope(host);
    const OpenEdit open = openAndAddPoint(host);
    ASSERT_NE(open.added, nullptr);
    EditOperation* edit = open.edit;
    const Scanned& s = open.scanned;
    const PointId corners[3] = {s.points[0], s.points[3], open.added};
    const PolygonId polygon = edit->addPolygon(edit->state, "Brand new", 3, corners);   // a new surface too
    ASSERT_NE(polygon, nullptr);
    const float value[2] = {0.5f, 0.75f};
    if (c.valuesOfAdds) {
      EXPECT_EQ(edit->setPointValue(edit->state, open.added, kMapTypeUv, "UV", 2, value), 0);
      EXPECT_EQ(edit->setPointValue(edit->state, open.added, kMapTypeWeight, "Fresh", 1, value), 0);
      EXPECT_EQ(edit->setPolygonOwnValue(edit->state, s.points[0], polygon, kMapTypeUv, "UV", 2, value), 0);
      EXPECT_EQ(edit->setPolygonTag(edit->state, polygon, kTagPart, "piece"), 0);
    }
    const Scanned seen = scanAll(edit);
    EXPECT_EQ(seen.points.size(), 5u);
    EXPECT_EQ(seen.polygons.size(), 3u);
    // No copy yet: the adds went straight into the host's scene.
    EXPECT_EQ(&host.visibleScene(), &host.scene());
    EXPECT_EQ(host.scene().points.size(), 5u);
    if (c.after != kNothing) {
      if (c.after == kSelect) EXPECT_EQ(edit->selectPoint(edit->state, s.points[0], 1), 0);
      else EXPECT_EQ(edit->setPointValue(edit->state, s.points[0], kMapTypeUv, "UV", 2, value), 0);
      EXPECT_EQ(scanAll(edit).polygons.size(), 3u);
      // The change copies; the copy keeps the adds and the host's scene gives them back.
      EXPECT_NE(&host.visibleScene(), &host.scene());
      EXPECT_EQ(host.scene().points.size(), 4u);
      EXPECT_EQ(host.scene().maps.size(), 1u);
      EXPECT_TRUE(host.scene().polygonTags.empty());
    }
    if (c.error >= 0) edit->end(edit->state, c.error, 0);
    else host.abandonEdit("left open");
    const Scene& scene = host.scene();
    const bool kept = c.error == 0;
    ASSERT_EQ(scene.points.size(), kept ? 5u : 4u);
    ASSERT_EQ(scene.polygons.size(), kept ? 3u : 2u);
    EXPECT_EQ(scene.corners.size(), kept ? 9u : 6u);
    EXPECT_EQ(scene.surfaces.size(), kept ? 3u : 2u);
    EXPECT_EQ(scene.points[0].selected, kept && c.after == kSelect);
    // The values of the adds come and go with them; the map values the scene had stay.
    const bool valuesKept = kept && c.valuesOfAdds;
    const modeler::VertexMap* uv = scene.findMap(kMapTypeUv, "UV");
    ASSERT_NE(uv, nullptr);
    EXPECT_EQ(scene.maps.size(), valuesKept ? 2u : 1u);
    EXPECT_EQ(uv->pointValueCount(), 1u + (valuesKept ? 1u : 0u) + (kept && c.after == kOldPointValue ? 1u : 0u));
    EXPECT_EQ(uv->polygonValueCount(), valuesKept ? 2u : 1u);
    EXPECT_EQ(scene.polygonTags.size(), valuesKept ? 1u : 0u);
    float out[2] = {0, 0};
    EXPECT_TRUE(uv->pointValue(1, out));
    EXPECT_EQ(out[0], 0.25f);
    EXPECT_TRUE(uv->polygonValue(1, 1, out));
    EXPECT_EQ(out[0], 0.75f);
    EXPECT_EQ(uv->hasPointValue(4), valuesKept);
    if (valuesKept) {
      EXPECT_TRUE(uv->polygonValue(2, 0, out));
      EXPECT_EQ(out[1], 0.75f);
      ASSERT_NE(scene.polygonTag(2, kTagPart), nullptr);
      EXPECT_EQ(*scene.polygonTag(2, kTagPart), "piece");
      ASSERT_NE(scene.findMap(kMapTypeWeight, "Fresh"), nullptr);
      EXPECT_TRUE(scene.findMap(kMapTypeWeight, "Fresh")->hasPointValue(4));
    }
    for (size_t p = 0; p < before.points.size(); ++p)
      EXPECT_EQ(scene.points[p].position[0], before.points[p].position[0]);
    EXPECT_EQ(std::vector<uint32_t>(scene.corners.begin(), scene.corners.begin() + 6),
              std::vector<uint32_t>(before.corners.begin(), before.corners.end()));
    if (kept) {
      EXPECT_EQ(scene.points[4].position[2], 5.0);
      EXPECT_EQ(scene.surfaces[scene.polygons[2].surface].name, "Brand new");
      EXPECT_EQ(std::vector<uint32_t>(scene.polygonCorners(2), scene.polygonCorners(2) + 3),
                (std::vector<uint32_t>{0, 3, 4}));
    }
    EXPECT_EQ(host.edits[0].committed, kept);
    EXPECT_EQ(host.edits[0].pointsAdded, 1u);
  }
}

TEST(MeshEdit, EditEndedWithZeroKeepsItsChangesAndASecondEndIsRecorded) {
  Host host(twoTriangles());
  Host::Scope scope(host);
  EditOperation* edit = host.beginEdit(kEditScopeAll);
  Scanned s = scanAll(edit);
  EXPECT_EQ(edit->selectPoint(edit->state, s.points[0], 1), 0);
  EXPECT_EQ(edit->selectPoint(edit->state, s.points[1], 0), 0);
  edit->end(edit->state, 0, 0);
  edit->end(edit->state, 0, 0);   // a faulty module: recorded, not a crash
  EXPECT_TRUE(host.scene().points[0].selected);
  EXPECT_FALSE(host.scene().points[1].selected);
  EXPECT_EQ(host.edits[0].endCount, 2);
  EXPECT_FALSE(host.hostErrors.empty());
}

TEST(MeshEdit, IdentifiersAreOpaqueAndInformationMatchesTheScene) {
  Scene scene;
  for (int i = 0; i < 64; ++i) scene.addPoint(i, 2 * i, 3 * i, 1, i % 3 == 0);
  Host host(scene);
  Host::Scope scope(host);
  EditOperation* edit = host.beginEdit(kEditScopeAll);
  Scanned s = scanAll(edit);
  ASSERT_EQ(s.points.size(), 64u);
  EXPECT_FALSE(std::is_sorted(s.points.begin(), s.points.end()));   // id order is not scan order
  for (size_t i = 0; i < s.points.size(); ++i) {
    const PointInfo* info = edit->pointInfo(edit->state, s.points[i]);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->id, s.points[i]);
    EXPECT_EQ(info->position[1], 2.0 * double(i));
    EXPECT_EQ((info->flags & kInfoSelected) != 0, i % 3 == 0);
    EXPECT_EQ(info->layer, 1);
  }
  EXPECT_EQ(edit->pointInfo(edit->state, reinterpret_cast<PointId>(uintptr_t(12345))), nullptr);
  edit->end(edit->state, 0, 0);
}

TEST(MeshEdit, PolygonInformationNormalAndTags) {
  Host host(twoTriangles());
  Host::Scope scope(host);
  EditOperation* edit = host.beginEdit(kEditScopeAll);
  Scanned s = scanAll(edit);
  const PolygonInfo* info = edit->polygonInfo(edit->state, s.polygons[1]);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->pointCount, 3);
  EXPECT_EQ(info->points[0], s.points[1]);
  EXPECT_EQ(info->points[1], s.points[3]);
  EXPECT_EQ(info->points[2], s.points[2]);
  EXPECT_STREQ(info->surface, "Other");
  EXPECT_EQ(info->flags & kInfoSelected, kInfoSelected);
  EXPECT_EQ(edit->polygonInfo(edit->state, reinterpret_cast<PolygonId>(s.points[0])), nullptr);   // a point id
  double normal[3];
  EXPECT_EQ(edit->polygonNormal(edit->state, s.polygons[0], normal), 1);
  EXPECT_DOUBLE_EQ(normal[2], -1.0) << "corners 0 1 2 run clockwise seen from -z: that is the front";
  EXPECT_EQ(edit->polygonTag(edit->state, s.polygons[0], kTagPart), nullptr);
  EXPECT_EQ(edit->setPolygonTag(edit->state, s.polygons[0], kTagPart, "left"), 0);
  EXPECT_STREQ(edit->polygonTag(edit->state, s.polygons[0], kTagPart), "left");
  EXPECT_STREQ(edit->polygonTag(edit->state, s.polygons[1], kTagSurface), "Other");
  EXPECT_EQ(edit->polygonCount(edit->state, kScanPrimaryLayer, 0), 2);
  edit->end(edit->state, 0, 0);
}

TEST(MeshEdit, MapReadsFollowTheSelectedMapWithPolygonValuesFirst) {
  Host host(twoTriangles());
  Host::Scope scope(host);
  EditOperation* edit = host.beginEdit(kEditScopeAll);
  Scanned s = scanAll(edit);
  float out[2] = {-1, -1};
  EXPECT_EQ(edit->readPointValue(edit->state, s.points[1], out), 0);   // nothing selected yet
  VertexMapId handle = edit->selectMap(edit->state, nullptr, kMapTypeUv, "UV");
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(edit->selectMap(edit->state, handle, 0, ""), handle);   // again by handle
  EXPECT_EQ(edit->readPointValue(edit->state, s.points[1], out), 1);
  EXPECT_EQ(out[0], 0.25f);
  EXPECT_EQ(edit->readPolygonOwnValue(edit->state, s.points[1], s.polygons[0], out), 0);
  EXPECT_EQ(edit->readValueSeenFromPolygon(edit->state, s.points[1], s.polygons[0], out), 1);
  EXPECT_EQ(out[0], 0.25f);   // no own value: the point's value
  EXPECT_EQ(edit->readValueSeenFromPolygon(edit->state, s.points[1], s.polygons[1], out), 1);
  EXPECT_EQ(out[0], 0.75f);   // its own value
  EXPECT_EQ(edit->readPointValue(edit->state, s.points[0], out), 0);

  // Writes: a removed own value falls back to the point value; a wrong dimension is refused.
  EXPECT_EQ(edit->setPolygonOwnValue(edit->state, s.points[1], s.polygons[1], kMapTypeUv, "UV", 2, nullptr), 0);
  EXPECT_EQ(edit->readValueSeenFromPolygon(edit->state, s.points[1], s.polygons[1], out), 1);
  EXPECT_EQ(out[0], 0.25f);
  const float three[3] = {1, 2, 3};
  EXPECT_NE(edit->setPointValue(edit->state, s.points[0], kMapTypeUv, "UV", 3, three), 0);
  EXPECT_NE(edit->setPolygonOwnValue(edit->state, s.points[0], s.polygons[1], kMapTypeUv, "UV", 2, three), 0);
  // A "PICK" set holds presence only.
  EXPECT_EQ(edit->setPointValue(edit->state, s.points[2], kMapTypePick, "Rim", 0, nullptr), 0);
  EXPECT_NE(edit->selectMap(edit->state, nullptr, kMapTypePick, "Rim"), nullptr);
  EXPECT_EQ(edit->readPointValue(edit->state, s.points[2], out), 1);
  EXPECT_EQ(edit->readPointValue(edit->state, s.points[3], out), 0);
  EXPECT_EQ(edit->selectMap(edit->state, nullptr, kMapTypeUv, "Missing"), nullptr);
  edit->end(edit->state, 0, 0);
  EXPECT_EQ(host.scene().findMap(kMapTypeUv, "UV")->polygonValueCount(), 0u);
}

TEST(MeshEdit, CopiedPointTakesPositionAndPointValues) {
  Host host(twoTriangles());
  Host::Scope scope(host);
  EditOperation* edit = host.beginEdit(kEditScopeUser);
  Scanned s = scanAll(edit);
  PointId copy = edit->addInterpolatedPoint(edit->state, nullptr, 1, &s.points[1], nullptr);
  ASSERT_NE(copy, nullptr);
  const PolygonId polygon = s.polygons[1];
  const PointId corners[3] = {copy, s.points[3], s.points[2]};
  EXPECT_EQ(edit->setPolygonPoints(edit->state, polygon, 3, corners), 0);
  edit->end(edit->state, 0, 0);
  const Scene& scene = host.scene();
  ASSERT_EQ(scene.points.size(), 5u);
  EXPECT_EQ(scene.points[4].position[0], 1.0);
  float value[2];
  ASSERT_TRUE(scene.findMap(kMapTypeUv, "UV")->pointValue(4, value));
  EXPECT_EQ(value[1], 0.5f);
  EXPECT_EQ(scene.polygonCorners(1)[0], 4u);
}

// A faulty module ends the edit from inside a scan callback: the scan stops with an error instead
// of walking the scene the end handed over.
TEST(MeshEdit, ScanStopsWhenItsCallbackEndsTheEdit) {
  Host host(twoTriangles());
  Host::Scope scope(host);
  EditOperation* edit = host.beginEdit(kEditScopeAll);
  struct Visit {
    EditOperation* edit;
    int visited;
  } visit{edit, 0};
  auto endOnFirstPoint = [](void* data, const PointInfo*) -> int32_t {
    Visit* v = static_cast<Visit*>(data);
    if (v->visited++ == 0) v->edit->end(v->edit->state, 0, 0);
    return 0;
  };
  auto endOnFirstPolygon = [](void* data, const PolygonInfo*) -> int32_t {
    Visit* v = static_cast<Visit*>(data);
    if (v->visited++ == 0) v->edit->end(v->edit->state, 0, 0);
    return 0;
  };
  EXPECT_NE(edit->scanPoints(edit->state, endOnFirstPoint, &visit, kScanForegroundLayers), 0);
  EXPECT_EQ(visit.visited, 1);
  EXPECT_TRUE(host.edits[0].committed);

  edit = host.beginEdit(kEditScopeAll);
  visit = {edit, 0};
  EXPECT_NE(edit->scanPolygons(edit->state, endOnFirstPolygon, &visit, kScanForegroundLayers), 0);
  EXPECT_EQ(visit.visited, 1);
}

// An edit reads the host's scene until its first change: a change made by a scan's callback is
// seen by the rest of the scan and by later reads, and the host's scene stays as it was until the
// edit ends with 0.
TEST(MeshEdit, AChangeInTheMiddleOfAScanIsSeenByWhatFollows) {
  Host host(twoTriangles());
  Host::Scope scope(host);
  EditOperation* edit = host.beginEdit(kEditScopeAll);
  const Scanned s = scanAll(edit);
  struct Visit {
    EditOperation* edit;
    PointId third;
    std::vector<bool> selected;
  } visit{edit, s.points[2], {}};
  auto selectThirdAndAdd = [](void* data, const PointInfo* info) -> int32_t {
    Visit* v = static_cast<Visit*>(data);
    if (v->selected.empty()) {
      v->edit->selectPoint(v->edit->state, v->third, 1);
      const double position[3] = {2, 2, 2};
      v->edit->addPoint(v->edit->state, position);
    }
    v->selected.push_back((info->flags & kInfoSelected) != 0);
    return 0;
  };
  ASSERT_EQ(edit->scanPoints(edit->state, selectThirdAndAdd, &visit, kScanForegroundLayers), 0);
  EXPECT_EQ(visit.selected, (std::vector<bool>{false, true, true, false}));   // the added point is not visited
  EXPECT_EQ(host.scene().points.size(), 4u);
  EXPECT_FALSE(host.scene().points[2].selected);
  edit->end(edit->state, 0, 0);
  EXPECT_EQ(host.scene().points.size(), 5u);
  EXPECT_TRUE(host.scene().points[2].selected);
}

// A run of value writes to one map, then a write to another map of the same name but another type
// and a write with the wrong dimension: each lands in its own map or is refused.
TEST(MeshEdit, RunsOfMapWritesLandInTheMapNamed) {
  Host host(twoTriangles());
  Host::Scope scope(host);
  EditOperation* edit = host.beginEdit(kEditScopeAll);
  Scanned s = scanAll(edit);
  const float uv[2] = {0.5f, 0.25f}, weight[1] = {0.75f};
  for (PointId point : s.points) EXPECT_EQ(edit->setPointValue(edit->state, point, kMapTypeUv, "UV", 2, uv), 0);
  EXPECT_EQ(edit->setPointValue(edit->state, s.points[0], kMapTypeWeight, "UV", 1, weight), 0);
  EXPECT_NE(edit->setPointValue(edit->state, s.points[1], kMapTypeWeight, "UV", 2, uv), 0);
  EXPECT_EQ(edit->setPointValue(edit->state, s.points[2], kMapTypeUv, "UV", 2, nullptr), 0);
  edit->end(edit->state, 0, 0);
  const Scene& scene = host.scene();
  ASSERT_NE(scene.findMap(kMapTypeWeight, "UV"), nullptr);
  EXPECT_EQ(scene.findMap(kMapTypeWeight, "UV")->pointValueCount(), 1u);
  EXPECT_EQ(scene.findMap(kMapTypeUv, "UV")->pointValueCount(), 3u);
  EXPECT_EQ(host.edits[0].mapsWritten.size(), 2u);
}

TEST(MeshEdit, FailedScanAnswersItsCodeAndScansOnlyTheLayersAsked) {
  Scene scene = twoTriangles();
  scene.addPoint(9, 9, 9, 2);
  scene.backgroundLayers = {2};
  Host host(scene);
  Host::Scope scope(host);
  EditOperation* edit = host.beginEdit(kEditScopeAll);
  std::vector<PointId> points;
  EXPECT_EQ(edit->scanPoints(edit->state, host::collectPointId, &points, kScanPrimaryLayer), 0);
  EXPECT_EQ(points.size(), 4u);   // layer 2 is background
  host.failPolygonScan = 17;
  std::vector<PolygonId> polygons;
  EXPECT_EQ(edit->scanPolygons(edit->state, host::collectPolygonId, &polygons, kScanPrimaryLayer), 17);
  EXPECT_TRUE(polygons.empty());
  edit->end(edit->state, 17, 0);
}

}  // namespace

// Replacing a polygon's corners drops the polygon's own values at the corners it no longer has, in
// every map; the corners it keeps keep theirs.
TEST(MeshEdit, SettingCornersDropsTheOwnValuesOfRemovedCorners) {
  Scene scene = twoTriangles();   // polygon 1 = {1, 3, 2} with an own UV at point 1
  const float colour[3] = {1, 0, 0}, green[3] = {0, 1, 0};
  scene.map(kMapTypeRgb, "Paint", 3).setPolygonValue(1, 1, colour);
  scene.map(kMapTypeRgb, "Paint", 3).setPolygonValue(1, 3, green);
  Host host(scene);
  Host::Scope scope(host);
  EditOperation* edit = host.beginEdit(kEditScopeAll);
  Scanned s = scanAll(edit);
  const PointId corners[3] = {s.points[0], s.points[3], s.points[2]};   // point 1 leaves, point 0 comes
  ASSERT_EQ(edit->setPolygonPoints(edit->state, s.polygons[1], 3, corners), 0);
  edit->end(edit->state, 0, 0);
  const Scene& after = host.scene();
  EXPECT_FALSE(after.findMap(kMapTypeUv, "UV")->hasPolygonValue(1, 1));
  EXPECT_FALSE(after.findMap(kMapTypeRgb, "Paint")->hasPolygonValue(1, 1));
  EXPECT_TRUE(after.findMap(kMapTypeRgb, "Paint")->hasPolygonValue(1, 3));
  EXPECT_TRUE(after.findMap(kMapTypeUv, "UV")->hasPointValue(1));   // point values are not the polygon's
}

// A map made with more floats than its type has (by a faulty writer or an old scene) never makes a
// read write past what the reader's buffer holds for that type.
TEST(MeshEdit, ReadsWriteNoMoreFloatsThanTheMapTypeHas) {
  struct Case {
    uint32_t type;
    int32_t wide;     // the map's own dimension
    int32_t written;  // floats a reader of the type receives
  };
  const Case cases[] = {{kMapTypeUv, 3, 2}, {kMapTypePick, 6, 0}, {kMapTypeRgb, 4, 3}, {kMapTypeWeight, 2, 1}};
  for (const Case& c : cases) {
    Scene scene = twoTriangles();
    const float values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    modeler::VertexMap& map = scene.map(c.type, "Wide", c.wide);
    map.setPointValue(0, values);
    map.setPolygonValue(0, 0, values);
    Host host(scene);
    Host::Scope scope(host);
    EditOperation* edit = host.beginEdit(kEditScopeAll);
    Scanned s = scanAll(edit);
    ASSERT_NE(edit->selectMap(edit->state, nullptr, c.type, "Wide"), nullptr);
    for (int read = 0; read < 3; ++read) {
      float out[8];
      std::fill(out, out + 8, -1.0f);
      const int32_t found = read == 0   ? edit->readPointValue(edit->state, s.points[0], out)
                            : read == 1 ? edit->readPolygonOwnValue(edit->state, s.points[0], s.polygons[0], out)
                                        : edit->readValueSeenFromPolygon(edit->state, s.points[0], s.polygons[0], out);
      EXPECT_EQ(found, 1);
      for (int k = 0; k < 8; ++k) EXPECT_EQ(out[k], k < c.written ? values[k] : -1.0f) << "read " << read << " float " << k;
    }
    edit->end(edit->state, 0, 0);
  }
}

// A polygon's own value goes only to its corners, for polygons past the size where the corners are
// looked up in a sorted copy too: the copy follows the polygon asked about and its corners' changes.
TEST(MeshEdit, OwnValuesOfLargePolygonsGoOnlyToTheirCorners) {
  Scene scene;
  for (int i = 0; i <= 100; ++i) scene.addPoint(std::cos(i * 0.0628), std::sin(i * 0.0628), 0);
  std::vector<uint32_t> first(100), second(100);
  for (uint32_t i = 0; i < 100; ++i) {
    first[i] = i;        // points 0 .. 99
    second[i] = i + 1;   // points 1 .. 100
  }
  scene.addPolygon(first);
  scene.addPolygon(second);
  Host host(scene);
  Host::Scope scope(host);
  EditOperation* edit = host.beginEdit(kEditScopeAll);
  Scanned s = scanAll(edit);
  const float uv[2] = {0.5f, 0.25f};
  auto set = [&](int point, int polygon) {
    return edit->setPolygonOwnValue(edit->state, s.points[size_t(point)], s.polygons[size_t(polygon)], kMapTypeUv,
                                    "UV", 2, uv);
  };
  EXPECT_EQ(set(50, 0), 0);
  EXPECT_NE(set(100, 0), 0);
  EXPECT_EQ(set(100, 1), 0);
  EXPECT_NE(set(0, 1), 0);
  EXPECT_NE(set(100, 0), 0);
  // Polygon 0 trades point 0 for point 100.
  ASSERT_EQ(edit->setPolygonPoints(edit->state, s.polygons[0], 100, s.points.data() + 1), 0);
  EXPECT_EQ(set(100, 0), 0);
  EXPECT_NE(set(0, 0), 0);
  edit->end(edit->state, 0, 0);
  const modeler::VertexMap* map = host.scene().findMap(kMapTypeUv, "UV");
  ASSERT_NE(map, nullptr);
  EXPECT_TRUE(map->hasPolygonValue(0, 50));
  EXPECT_TRUE(map->hasPolygonValue(0, 100));
  EXPECT_TRUE(map->hasPolygonValue(1, 100));
  EXPECT_FALSE(map->hasPolygonValue(0, 0));
  EXPECT_FALSE(map->hasPolygonValue(1, 0));
}
