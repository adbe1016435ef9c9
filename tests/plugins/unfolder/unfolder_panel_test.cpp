// The panel of `unfolder` through the stand-in host: controls, options that persist while the
// module is loaded, the pop-down, the About text, the final command text, and kept UVs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "unfolder_test_support.h"

namespace {

using namespace unfolder_test;

// Fixes the seed and points USERPROFILE at a fresh temporary folder, where the default Edge Data
// path is expected to lie. It loads the module once per test, so options confirmed in one host
// remain in effect for later hosts in the same test; grid is a curved grid of size 2.
class UnfolderPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("MESHTOOLS_SEED", "11", 1);
    folder = makeTempFolder();
    setenv("USERPROFILE", folder.c_str(), 1);
    module = loadUnfolder();
    ASSERT_NE(module, nullptr);
    addCurvedGrid(grid, 2, 0.0, 0.0);
  }

  // Label -> value offered when the last panel opened.
  static std::map<std::string, std::string> offered(const modeler::Host& host) {
    std::map<std::string, std::string> values;
    // With no panel opened, the result is an empty map.
    if (host.panels.empty()) return values;
    for (const modeler::ControlRecord& control : host.panels.back().controls) values[control.label] = control.initialValue;
    return values;
  }
  // Looks only in the last panel opened, so callers need at least one panel. It returns null when
  // no control has the label.
  static const modeler::ControlRecord* control(const modeler::Host& host, const std::string& label) {
    for (const modeler::ControlRecord& c : host.panels.back().controls) {
      if (c.label == label) return &c;
    }
    return nullptr;
  }

  std::string folder;
  std::unique_ptr<modeler::Module> module;
  modeler::Scene grid;
};

TEST_F(UnfolderPanel, OffersThirteenControlsWithTheirDefaults) {
  modeler::Scene scene = grid;
  // Only UV maps appear in the "Select UV Map" list. "Specify Boundary" lists "(none)" first and
  // then the pick maps, as the item checks at the end of this test expect.
  scene.map(kMapTypeUv, "Alpha", 2);
  scene.map(kMapTypePick, "Rim", 0);
  modeler::Host host(scene);
  ASSERT_EQ(host.activate(*module), 0);
  ASSERT_EQ(host.panels.size(), 1u);
  EXPECT_EQ(host.panels[0].title, "unfolder");

  struct Expected {
    const char* label;
    const char* kind;
    int32_t type;
    const char* value;
  };
  const std::string edgeData = folder + "/edge_data";
  const Expected expected[] = {
      {"UV Map", "EditControl", kControlText, "UV Texture"},
      {"Select UV Map", "PopDownControl", kControlList, "Alpha"},
      {"Make Fast", "BoolControl", kControlBoolean, "off"},
      {"Divide by Surface", "BoolControl", kControlBoolean, "on"},
      {"Separate Edge", "BoolControl", kControlBoolean, "off"},
      {"Edge Data", "LoadControl", kControlText, edgeData.c_str()},
      {"Remake Existing UV", "BoolControl", kControlBoolean, "off"},
      {"Approximation", "PercentControl", kControlRange, "0"},
      {"Boundary Preservation Weight", "FloatControl", kControlFloat, "10"},
      {"Relaxation Iteration", "NumControl", kControlInteger, "40"},
      {"Specify Boundary", "PopupControl", kControlList, "(none)"},
      {"Fill Hole", "BoolControl", kControlBoolean, "on"},
      {"About Plugin", "ButtonControl", kControlInteger, "0"},
  };
  const auto& controls = host.panels[0].controls;
  ASSERT_EQ(controls.size(), 13u);
  for (size_t i = 0; i < 13; ++i) {
    EXPECT_EQ(controls[i].label, expected[i].label);
    EXPECT_EQ(controls[i].kind, expected[i].kind) << expected[i].label;
    EXPECT_EQ(controls[i].descriptionType, expected[i].type) << expected[i].label;
    EXPECT_EQ(controls[i].initialValue, expected[i].value) << expected[i].label;
  }
  // Checks the widths of the text field and the load field, and the percent control's upper bound.
  EXPECT_EQ(controls[0].width, 55);
  EXPECT_EQ(controls[5].width, 80);
  EXPECT_EQ(controls[7].maximum, 100);
  EXPECT_EQ(controls[1].items, std::vector<std::string>({"Alpha"}));
  EXPECT_EQ(controls[10].items, std::vector<std::string>({"(none)", "Rim"}));
}

// The first host confirms every answer. The second cancels with different answers. The third is
// unscripted, so it must be offered the first host's answers, which shows the cancel kept nothing.
TEST_F(UnfolderPanel, ConfirmedOptionsPersistWhileTheModuleIsLoaded) {
  modeler::Scene scene = grid;
  // "Rim" must exist in this scene for "Specify Boundary" to accept it as an answer.
  scene.map(kMapTypePick, "Rim", 0).setPointValue(0, nullptr);
  const std::vector<std::pair<std::string, std::string>> answers = {
      {"UV Map", "First Map"},        {"Make Fast", "on"},         {"Divide by Surface", "off"},
      {"Edge Data", "/somewhere/e"},   {"Approximation", "25"},     {"Boundary Preservation Weight", "4.5"},
      {"Relaxation Iteration", "3"},  {"Specify Boundary", "Rim"}, {"Fill Hole", "off"},
  };
  {
    modeler::Host host(scene);
    host.panelScript.answers = answers;
    ASSERT_EQ(host.activate(*module), 0);
    EXPECT_TRUE(host.scriptErrors.empty());
    // Confirming a new UV map name creates that map in the scene.
    EXPECT_NE(host.scene().findMap(kMapTypeUv, "First Map"), nullptr);
  }
  {
    // A cancelled panel changes nothing.
    modeler::Host host(scene);
    host.panelScript.answers = {{"UV Map", "Never"}, {"Make Fast", "off"}};
    host.panelScript.cancel = true;
    ASSERT_EQ(host.activate(*module), 0);
  }
  modeler::Host host(scene);
  ASSERT_EQ(host.activate(*module), 0);
  std::map<std::string, std::string> values = offered(host);
  for (const auto& answer : answers) EXPECT_EQ(values[answer.first], answer.second) << answer.first;

  // The host's current UV map wins over the previous run's name.
  modeler::Scene withCurrent = grid;
  withCurrent.map(kMapTypeUv, "Current", 2);
  // Marks "Current" as the host's current UV map. This scene has no "Rim" map, which also drives
  // the boundary fallback checked next.
  withCurrent.currentMaps[kMapTypeUv] = "Current";
  modeler::Host current(withCurrent);
  ASSERT_EQ(current.activate(*module), 0);
  values = offered(current);
  EXPECT_EQ(values["UV Map"], "Current");
  // A kept boundary set that no longer exists falls back to "(none)".
  EXPECT_EQ(values["Specify Boundary"], "(none)");
}

// Picking "Beta" in the pop-down fills the "UV Map" field. The final command then selects "Beta",
// and every grid polygon gets UVs in that map.
TEST_F(UnfolderPanel, PopDownCopiesTheChosenMapName) {
  modeler::Scene scene = grid;
  scene.map(kMapTypeUv, "Alpha", 2);
  scene.map(kMapTypeUv, "Beta", 2);
  modeler::Host host(scene);
  host.panelScript.answers = {{"Select UV Map", "Beta"}};
  ASSERT_EQ(host.activate(*module), 0);
  EXPECT_EQ(control(host, "UV Map")->finalValue, "Beta");
  EXPECT_EQ(host.commands.back().text, "SELECTVMAP TXUV \"Beta\"");
  EXPECT_EQ(checkUvs(host.scene(), "Beta").mappedPolygons, grid.polygons.size());
}

// A panel service that, when the panel opens, fires the "Select UV Map" event with an index the
// list does not have (a host with no UV map at all).
namespace outOfRange {
// The host's real panel service, a copy of it with two entries replaced, and the pop-down control
// caught while controls are added.
PanelService* g_real = nullptr;
PanelService g_wrapped;
PanelControl* g_popDown = nullptr;

// Forwards to the real service and remembers the control labelled "Select UV Map".
PanelControl* addControl(PanelId panel, const char* kind, const ControlDescription* description, const char* label) {
  PanelControl* control = g_real->addControl(panel, kind, description, label);
  if (std::strcmp(label, "Select UV Map") == 0) g_popDown = control;
  return control;
}
// Before the real open, this sets the pop-down's value to 3 and calls its event callback with its
// user data, as a user pick would. The grid has no UV maps, so index 3 is outside the list.
int32_t open(PanelId panel, int32_t flags) {
  if (g_popDown != nullptr) {
    CommandValue value{};
    value.type = kValueInteger;
    value.intValue = 3;
    g_popDown->set(g_popDown, kControlValue, &value);
    CommandValue event{}, data{};
    g_popDown->get(g_popDown, kControlEvent, &event);
    g_popDown->get(g_popDown, kControlUserData, &data);
    if (event.pointer != nullptr) reinterpret_cast<ControlEventFunc>(event.pointer)(g_popDown, data.pointer);
  }
  return g_real->open(panel, flags);
}
// Returns every service unchanged except the panel service, which is swapped for the wrapped copy;
// a null panel service is passed through as it is.
void* lookup(const char* name, int32_t mode) {
  void* service = modeler::Host::globalLookup()(name, mode);
  if (std::strcmp(name, kServicePanels) != 0 || service == nullptr) return service;
  g_real = static_cast<PanelService*>(service);
  g_wrapped = *g_real;
  g_wrapped.addControl = &addControl;
  g_wrapped.open = &open;
  return &g_wrapped;
}
}  // namespace outOfRange

// The out-of-range index is ignored: "UV Map" keeps its default, and that default is what gets
// selected.
TEST_F(UnfolderPanel, PopDownIndexOutsideAnEmptyListIsIgnored) {
  modeler::Host host(grid);
  ASSERT_EQ(activateWithLookup(host, *module, &outOfRange::lookup), 0);
  EXPECT_EQ(control(host, "UV Map")->finalValue, "UV Texture");
  EXPECT_EQ(host.commands.back().text, "SELECTVMAP TXUV \"UV Texture\"");
}

// Presses the About button and then cancels the panel, so the only message comes from About: a
// single-line information message.
TEST_F(UnfolderPanel, AboutShowsTheTwoPapers) {
  modeler::Host host(grid);
  host.panelScript.answers = {{"About Plugin", ""}};
  host.panelScript.cancel = true;
  ASSERT_EQ(host.activate(*module), 0);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].kind, modeler::MessageRecord::Info);
  EXPECT_FALSE(host.messages[0].hasSecondText);
  EXPECT_NE(host.messages[0].text.find("Least Squares Conformal Maps"), std::string::npos);
  EXPECT_NE(host.messages[0].text.find("ABF++"), std::string::npos);
  EXPECT_NE(host.messages[0].text.find("21(3)"), std::string::npos);
  EXPECT_NE(host.messages[0].text.find("24(2)"), std::string::npos);
}

// The command text is "SELECTVMAP TXUV \"" (17 characters), then the name, then a closing quote. A
// 493-character name makes 511 characters and is accepted; 494 makes 512 and is refused. Quotes
// and tabs are refused too, while an empty name is accepted.
TEST_F(UnfolderPanel, MapNamesThatCannotBeSelectedAreRefusedBeforeAnythingIsWritten) {
  struct Case {
    std::string name;
    bool accepted;
  };
  const Case cases[] = {
      {"Plain Name", true},
      {"", true},
      {std::string(493, 'n'), true},
      {"say \"cheese\"", false},
      {"tab\there", false},
      {std::string(494, 'n'), false},   // the closing quote would not fit the command text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.size());
    // Each case gets a fresh host over the unchanged grid.
    modeler::Host host(grid);
    host.panelScript.answers = {{"UV Map", c.name}};
    ASSERT_EQ(host.activate(*module), 0);
    if (c.accepted) {
      EXPECT_NE(host.scene().findMap(kMapTypeUv, c.name), nullptr) << c.name;
      ASSERT_EQ(host.commands.size(), 1u);
      EXPECT_EQ(host.commands[0].text, "SELECTVMAP TXUV \"" + c.name + "\"");
      EXPECT_EQ(host.commands[0].result, 0);
      EXPECT_TRUE(host.messages.empty());
    } else {
      // Nothing written, nothing selected, one plain error.
      EXPECT_EQ(host.scene().findMap(kMapTypeUv, c.name), nullptr) << c.name;
      // A refused name adds no map of any kind, not just none under that name.
      EXPECT_EQ(host.scene().maps.size(), grid.maps.size());
      EXPECT_TRUE(host.commands.empty()) << c.name;
      ASSERT_EQ(host.messages.size(), 1u);
      EXPECT_EQ(host.messages[0].kind, modeler::MessageRecord::Error);
      EXPECT_EQ(host.messages[0].text, "Invalid UV map name");
    }
  }
}

// ---- kept UVs

TEST_F(UnfolderPanel, SelectedPointsKeepTheirOldUvs) {
  // Grows the selection from one point to three on a size-6 grid, checking each size separately.
  const std::vector<std::vector<uint32_t>> selections = {{8}, {8, 26}, {8, 26, 39}};
  for (const auto& selection : selections) {
    SCOPED_TRACE(selection.size());
    modeler::Scene scene;
    addCurvedGrid(scene, 6, 0.0, 0.0);
    modeler::VertexMap& map = scene.map(kMapTypeUv, kUvMap, 2);
    for (uint32_t p = 0; p < scene.points.size(); ++p) {
      const double* x = scene.points[p].position;
      // The old UVs are a linear function of x and y, so each point has one well-defined value to
      // keep.
      const float uv[2] = {float(0.2 + 0.3 * x[0] - 0.1 * x[1]), float(0.3 + 0.1 * x[0] + 0.3 * x[1])};
      map.setPointValue(p, uv);
    }
    for (uint32_t p : selection) scene.points[p].selected = true;
    modeler::Host host(scene);
    ASSERT_EQ(host.activate(*module), 0);

    // Grid polygons have four corners. Only corners at selected points are compared, within a
    // tolerance of 1e-5.
    for (uint32_t q = 0; q < scene.polygons.size(); ++q) {
      for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t point = scene.polygonCorners(q)[k];
        if (!scene.points[point].selected) continue;
        float before[2], after[2];
        ASSERT_TRUE(cornerUv(scene, q, k, before));
        ASSERT_TRUE(cornerUv(host.scene(), q, k, after));
        EXPECT_NEAR(after[0], before[0], 1e-5) << "point " << point;
        EXPECT_NEAR(after[1], before[1], 1e-5) << "point " << point;
      }
    }
    // The old UVs run the other way round than the atlas lays charts out, so the chart follows
    // them: every polygon keeps the orientation it had in the old map.
    for (uint32_t q = 0; q < scene.polygons.size(); ++q) {
      // A positive product means the signed UV area kept its sign from the old map to the new one.
      EXPECT_GT(polygonUvArea(scene, q) * polygonUvArea(host.scene(), q), 0.0) << "polygon " << q;
    }
  }
}

}  // namespace
