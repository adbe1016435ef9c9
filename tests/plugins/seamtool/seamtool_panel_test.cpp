// Activation, the per-window instances and the panel of the seam tool: controls, defaults, the
// set callback's rules, windows that keep their own values, and the services it needs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mathlib/vector3.h"
#include "plugins/seamtool/seam_tool_instance.h"
#include "plugins/seamtool/seam_tool_panel.h"
#include "seamtool_test_support.h"
#include "tests/seams/seams_test_support.h"

namespace {

using namespace seamtool_test;

class SeamToolPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = seams_test::makeTempFolder();
    setenv("USERPROFILE", folder.c_str(), 1);
  }
  std::string folder;
};

// The single pick map "rim" added here becomes the second Specify Boundary item, checked at
// controls[21] below.
TEST_F(SeamToolPanel, OffersEveryControlInOrderWithItsDefault) {
  modeler::Scene scene = seams_test::makeGrid(2);
  scene.map(kMapTypePick, "rim", 0);
  ToolFixture f(scene);
  ASSERT_TRUE(f.tool->ok()) << f.tool->lastError();
  // The host's last recorded panel is read as the one this activation built.
  const modeler::PanelRecord& panel = f.host.panels.back();
  EXPECT_EQ(panel.service, kServiceXPanel);
  EXPECT_EQ(panel.title, "seamtool");
  struct Expected {
    uint32_t id;
    const char* label;
    const char* kind;
    std::string value;
    bool groupEnd;
  };
  // The default Edge Data path comes from the temporary USERPROFILE folder set in SetUp.
  const std::string edgeData = folder + "/edge_data";
  // Entries are in panel order, which is not id order: 0x800E to 0x8010 come between 0x8007 and
  // 0x8008. A true groupEnd closes a group, so Load Edge ends the first group and Error Limit the
  // second.
  const std::vector<Expected> expected = {
      {0x8001, "UV Map", "sPresetText", "UV Texture", false},
      {0x8002, "Select", "iChoice", "Edge", false},
      {0x8003, "Undo Selection", "vButton", "", false},
      {0x8004, "Advance Edge", "vButton", "", false},
      {0x8005, "Hide Handle", "iBoolean", "on", false},
      {0x8006, "Ignore Backface", "iBoolean", "on", false},
      {0x8007, "Advance Threshold Angle", "angle", "70", false},
      {0x800E, "Edge Data", "sFileName", edgeData, false},
      {0x800F, "Save Edge", "vButton", "", false},
      {0x8010, "Load Edge", "vButton", "", true},
      {0x8008, "Make Atlas from Surface", "vButton", "", false},
      {0x8009, "Make Atlas from UV", "vButton", "", false},
      {0x800A, "Make Atlas", "vButton", "", false},
      {0x800B, "Divide by Surface", "iBoolean", "on", false},
      {0x800C, "Check Limit", "percent", "10%", false},
      {0x800D, "Error Limit", "float", "0.5", true},
      {0x8011, "Make UV", "vButton", "", false},
      {0x8012, "Make UV Fast", "vButton", "", false},
      {0x8013, "Approximation", "percent", "0%", false},
      {0x8014, "Boundary Preservation Weight", "float", "10", false},
      {0x8015, "Relaxation Iteration", "integer", "40", false},
      {0x8016, "Specify Boundary", "iPopChoice", "(none)", false},
      {0x8017, "Fill Hole", "iBoolean", "on", false},
  };
  // This is an ASSERT so that the indexed loop and controls[21] below cannot read past the end.
  ASSERT_EQ(panel.controls.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const modeler::ControlRecord& c = panel.controls[i];
    SCOPED_TRACE(expected[i].label);
    EXPECT_EQ(c.id, expected[i].id);
    EXPECT_EQ(c.label, expected[i].label);
    EXPECT_EQ(c.kind, expected[i].kind);
    EXPECT_EQ(c.initialValue, expected[i].value);
    EXPECT_EQ(c.groupEnd, expected[i].groupEnd);
  }
  EXPECT_EQ(panel.controls[1].items, (std::vector<std::string>{"Edge", "Point"}));
  // Index 21 is Specify Boundary, the 22nd of the 23 expected controls; "(none)" always leads its
  // items.
  EXPECT_EQ(panel.controls[21].items, (std::vector<std::string>{"(none)", "rim"}));
  // The streamed front() is only evaluated when the expectation fails, which is when hostErrors is
  // not empty.
  EXPECT_TRUE(f.host.hostErrors.empty()) << f.host.hostErrors.front();
}

// Each case clears USERPROFILE and HOME, so HOME is saved here and written back after the loop.
TEST_F(SeamToolPanel, EdgeDataStartsEmptyWithoutAProfileFolderOrWhenThePathWouldNotFit) {
  const char* home = std::getenv("HOME");
  const std::string savedHome = home != nullptr ? home : "";
  struct Case {
    const char* name;
    bool profileSet;
    std::string profile;
  };
  // "/edge_data" adds 10 characters, so 501 + 10 = 511 fits below 512, while 502 + 10 = 512 does
  // not and leaves the field empty.
  const std::vector<Case> cases = {
      {"no profile folder", false, ""},
      {"a path of 511 characters fits", true, std::string(501, 'p')},
      {"a path of 512 characters does not", true, std::string(502, 'p')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both variables are cleared each time so that no folder carries over from an earlier case or
    // the surrounding environment.
    unsetenv("USERPROFILE");
    unsetenv("HOME");
    if (c.profileSet) setenv("USERPROFILE", c.profile.c_str(), 1);
    // For example, with a 502-character profile, 512 < 512 is false and the expected value is "".
    const std::string expected = c.profileSet && c.profile.size() + 10 < 512 ? c.profile + "/edge_data" : "";
    ToolFixture f(seams_test::makeGrid(1));
    EXPECT_EQ(f.tool->value("Edge Data"), expected);
  }
  setenv("HOME", savedHome.c_str(), 1);
}

TEST_F(SeamToolPanel, UvMapIsTheHostsCurrentMapElseUvTexture) {
  modeler::Scene scene = seams_test::makeGrid(1);
  // The fixture takes its scene by value, so this one sees no "Atlas" map and the second fixture
  // does.
  ToolFixture plain(scene);
  EXPECT_EQ(plain.tool->value("UV Map"), "UV Texture");
  scene.map(kMapTypeUv, "Atlas", 2);
  // Adding the UV map is not enough; it must also be the host's current UV map to become the
  // default.
  scene.currentMaps[kMapTypeUv] = "Atlas";
  ToolFixture current(scene);
  EXPECT_EQ(current.tool->value("UV Map"), "Atlas");
}

TEST_F(SeamToolPanel, EachWindowKeepsItsSettingsAndEveryActivationStartsWithNoSelection) {
  ToolFixture f(seams_test::makeQuadCube(2, true));
  ASSERT_TRUE(f.tool->set("Check Limit", "20"));
  ASSERT_TRUE(f.tool->set("Select", "Point"));
  // The press fills window 1's selection, so the checks after each switch can show it is cleared.
  ASSERT_TRUE(f.tool->press("Make Atlas from Surface"));
  EXPECT_EQ(f.selected().size(), 24u);

  // Window 2 gets an instance of its own, starting from the panel defaults.
  ASSERT_TRUE(f.tool->switchWindow(2));
  EXPECT_EQ(f.tool->value("Check Limit"), "10%");
  EXPECT_TRUE(f.selected().empty());
  ASSERT_TRUE(f.tool->set("Error Limit", "0.75"));

  // Back in window 1, its own 20% remains and window 2's Error Limit has not leaked in, while
  // Select has gone back to Edge.
  ASSERT_TRUE(f.tool->switchWindow(1));
  EXPECT_EQ(f.tool->value("Check Limit"), "20%");
  EXPECT_EQ(f.tool->value("Error Limit"), "0.5");
  EXPECT_EQ(f.tool->value("Select"), "Edge");   // the selection state is reset, settings are not
  EXPECT_TRUE(f.selected().empty());
  ASSERT_TRUE(f.tool->switchWindow(2));
  EXPECT_EQ(f.tool->value("Error Limit"), "0.75");
}

TEST_F(SeamToolPanel, WithoutDisplayInfoEveryWindowSharesOneInstance) {
  modeler::Host host(seams_test::makeGrid(1));
  // Without the display-info service the tool has no window to tell instances apart.
  host.withholdService(kServiceDisplayInfo);
  auto module = loadSeamTool();
  modeler::ToolSession tool(host, *module);
  ASSERT_TRUE(tool.ok()) << tool.lastError();
  ASSERT_TRUE(tool.set("Relaxation Iteration", "7"));
  // The instance pointer is kept so that identity, not just equal values, can be compared after
  // the switch.
  void* first = tool.instance();
  ASSERT_TRUE(tool.switchWindow(3));
  EXPECT_EQ(tool.instance(), first);
  EXPECT_EQ(tool.value("Relaxation Iteration"), "7");
}

TEST_F(SeamToolPanel, RefusesAWrongInterfaceVersionOrAMissingService) {
  auto module = loadSeamTool();
  // The server entry is looked up once and reused against each fresh host.
  const ServerEntry* server = module->findServer(kClassMeshEditTool, "seamtool");
  ASSERT_NE(server, nullptr);
  {
    modeler::Host host(seams_test::makeGrid(1));
    ToolCallbacks callbacks{};
    ToolLocal local{};
    local.callbacks = &callbacks;
    // Interface version 3 is rejected, and local.instance stays null, so no instance is handed
    // back.
    EXPECT_EQ(host.activateServer(*server, 3, &local), kActivateBadVersion);
    EXPECT_EQ(local.instance, nullptr);
  }
  // Each of the five services is withheld alone; any one missing makes activation fail with
  // kActivateMissingService.
  for (const char* service :
       {kServiceMessages, kServiceXPanel, kServiceSceneObjects, kServiceStateQuery, kServiceMonitor}) {
    SCOPED_TRACE(service);
    modeler::Host host(seams_test::makeGrid(1));
    host.withholdService(service);
    modeler::ToolSession tool(host, *module);
    EXPECT_FALSE(tool.ok());
    EXPECT_EQ(tool.activationResult(), kActivateMissingService);
    EXPECT_EQ(tool.local().instance, nullptr);
  }
}

TEST_F(SeamToolPanel, SpecifyBoundaryFindsItsSetAgainByName) {
  modeler::Scene scene = seams_test::makeGrid(2);
  scene.map(kMapTypePick, "rim", 0);
  scene.map(kMapTypePick, "top", 0);
  ToolFixture f(scene);
  ASSERT_TRUE(f.tool->set("Specify Boundary", "top"));
  // The index counts "(none)" as 0, so with items (none), rim and top, "top" is 2.
  EXPECT_EQ(f.state().boundaryIndex, 2);

  // A set added before it: the choice is still "top" when the panel is made again.
  std::vector<modeler::VertexMap>& maps = f.host.scene().maps;
  modeler::VertexMap added = maps.front();
  added.name = "aaa";
  // A renamed copy of the first map is put at the front, moving "top" one place later.
  maps.insert(maps.begin(), added);
  // Switching away and back makes the panel again; the choice is found by its name, so the index
  // becomes 3.
  ASSERT_TRUE(f.tool->switchWindow(2));
  ASSERT_TRUE(f.tool->switchWindow(1));
  EXPECT_EQ(f.tool->value("Specify Boundary"), "top");
  EXPECT_EQ(f.state().boundaryIndex, 3);

  // Renamed away: "(none)".
  for (modeler::VertexMap& map : maps)
    if (map.name == "top") map.name = "bottom";
  // Once no map is named "top", the panel made again falls back to "(none)".
  ASSERT_TRUE(f.tool->switchWindow(2));
  ASSERT_TRUE(f.tool->switchWindow(1));
  EXPECT_EQ(f.tool->value("Specify Boundary"), "(none)");
}

// The set callback on an instance of its own.
TEST(SeamToolSetCallback, ClampsTheAngleChecksTheBoundaryIndexAndCutsTexts) {
  // The instance is used without any host; selectionSetNames supplies the names that boundary
  // indices 1 and 2 resolve to.
  seamtool::SeamToolInstance tool;
  tool.selectionSetNames = {"rim", "top"};
  const double pi = mathlib::kPi;
  struct AngleCase {
    double given, stored;
  };
  // Angles are in radians: 200 degrees clamps to pi, a negative value to 0, and NaN is stored as
  // 0, while 0.25 is kept as it is.
  for (const AngleCase& c : std::vector<AngleCase>{{200.0 * pi / 180.0, pi}, {-0.5, 0.0}, {0.25, 0.25}, {NAN, 0.0}}) {
    // Every accepted value returns 2; the button case below returns 0.
    EXPECT_EQ(seamtool::setPanelValue(&tool, seamtool::kControlAdvanceThreshold, &c.given), 2);
    EXPECT_EQ(tool.advanceThreshold, c.stored) << c.given;
  }
  struct BoundaryCase {
    int32_t given, index;
    const char* name;
  };
  // Index 3 is past the two names, so it is treated like -1 and 0: index 0 with an empty name.
  for (const BoundaryCase& c : std::vector<BoundaryCase>{{2, 2, "top"}, {3, 0, ""}, {-1, 0, ""}, {1, 1, "rim"}, {0, 0, ""}}) {
    EXPECT_EQ(seamtool::setPanelValue(&tool, seamtool::kControlSpecifyBoundary, &c.given), 2);
    EXPECT_EQ(tool.boundaryIndex, c.index) << c.given;
    EXPECT_EQ(tool.boundaryName, c.name) << c.given;
  }
  const std::string longText(600, 'x');
  EXPECT_EQ(seamtool::setPanelValue(&tool, seamtool::kControlEdgeData, longText.c_str()), 2);
  // The 600 characters are cut to 511, leaving room for the terminator in edgeDataPath.
  EXPECT_EQ(std::strlen(tool.edgeDataPath), 511u);
  EXPECT_EQ(seamtool::setPanelValue(&tool, seamtool::kControlSaveEdge, nullptr), 0);   // a button has no value
  // A button has nothing to read back, so panelValue gives nullptr.
  EXPECT_EQ(seamtool::panelValue(&tool, seamtool::kControlMakeUv), nullptr);
}

TEST(SeamToolSetCallback, OnlySelectAndHideHandleRedraw) {
  struct Case {
    uint32_t id;
    bool redraws;
  };
  for (const Case& c : std::vector<Case>{{seamtool::kControlSelect, true},
                                         {seamtool::kControlHideHandle, true},
                                         {seamtool::kControlIgnoreBackface, false},
                                         {seamtool::kControlFillHole, false}}) {
    // A fresh instance per case keeps wireDirty set by an earlier case from carrying over.
    seamtool::SeamToolInstance tool;
    const int32_t one = 1;
    EXPECT_EQ(seamtool::setPanelValue(&tool, c.id, &one), 2);
    EXPECT_EQ(tool.wireDirty != 0, c.redraws) << std::hex << c.id;
    // Reading back through panelValue shows the stored int32 is the one that was set.
    EXPECT_EQ(*static_cast<int32_t*>(seamtool::panelValue(&tool, c.id)), 1);
  }
}

}  // namespace
