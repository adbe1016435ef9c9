// The panel of `decimator` through the stand-in host: its controls in order, values that persist
// while the module is loaded, the clamps of a panel run, the weight-map popups and About.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "decimator_test_support.h"

namespace {

using namespace decimator_test;

// Each test loads the module and builds the attributes scene afresh. A test that checks values
// carried from one run to the next does so with several activations on this one module object.
class DecimatorPanel : public ::testing::Test {
 protected:
  // ASSERT_NE ends SetUp on a failed load, so the scene is built only when there is a module to
  // run it.
  void SetUp() override {
    module = loadDecimator();
    ASSERT_NE(module, nullptr);
    scene = makeAttributesScene();
  }

  // Maps each control's label to its value in the newest panel the host recorded. `final` picks
  // the value after the script's answers, otherwise the value the panel first offered. The border
  // control's empty label appears once, so no entry overwrites another.
  static std::map<std::string, std::string> values(const modeler::Host& host, bool final) {
    std::map<std::string, std::string> v;
    // back() needs at least one recorded panel, so call this only after an activation that opened
    // the panel.
    for (const modeler::ControlRecord& c : host.panels.back().controls) v[c.label] = final ? c.finalValue : c.initialValue;
    return v;
  }

  std::unique_ptr<modeler::Module> module;
  modeler::Scene scene;
};

// The script cancels the panel, so the run only records the controls it built, in build order,
// with their starting values.
TEST_F(DecimatorPanel, OffersEveryControlInOrderWithItsDefault) {
  modeler::Host host(scene);
  // Cancelling still returns 0 from activate but writes no layer, as checked at the end.
  host.panelScript.cancel = true;
  ASSERT_EQ(host.activate(*module), 0);
  ASSERT_EQ(host.panels.size(), 1u);
  EXPECT_EQ(host.panels[0].title, "decimator");
  EXPECT_EQ(host.panels[0].openFlags, 7);
  struct Expected {
    const char* label;
    const char* kind;
    int32_t type;
    const char* value;
  };
  // Rows are in panel order. `type` is compared with descriptionType, and `value` is the starting
  // text as recorded: "off" for a bool, "(none)" for an empty popup, "0" for the button.
  const Expected expected[] = {
      {"Goal", "EditControl", 1, ".5"},
      {"Surface Border Weight", "FloatControl", 3, "5"},
      {"Boundary Preservation Weight", "FloatControl", 3, "20"},
      {"Preserve Selected Point(Polygon)", "BoolControl", 8, "off"},
      {"Preserve Volume", "BoolControl", 8, "off"},
      {"Continuous", "BoolControl", 8, "off"},
      {"Vertex Color Weight", "PercentControl", 15, "10"},
      {"Vertex Color Border Weight", "FloatControl", 3, "5"},
      {"Vertex UV Weight", "PercentControl", 15, "10"},
      {"Vertex UV Border Weight", "FloatControl", 3, "5"},
      {"Vertex Weight's Weight", "PercentControl", 15, "10"},
      {"Vertex EndoMorph Weight", "PercentControl", 15, "10"},
      {"Subpatch Weight's Weight", "PercentControl", 15, "10"},
      {"Use Importance Weight Map", "BoolControl", 8, "off"},
      {"Importance Map", "PopupControl", 9, "(none)"},
      {"", "BorderControl", 19, ""},
      {"Use Envelope", "BoolControl", 8, "off"},
      {"Outer Envelope", "FloatControl", 4, "1"},
      {"Inner Envelope", "FloatControl", 4, "1"},
      {"Error Check Precision", "FloatControl", 3, "3"},
      {"Use Envelope Weight Map", "BoolControl", 8, "off"},
      {"Envelope Map", "PopupControl", 9, "(none)"},
      {"Output Log File", "BoolControl", 8, "off"},
      {"Log File", "SaveControl", 1, ""},
      {"About Plugin", "ButtonControl", 2, "0"},
  };
  const std::vector<modeler::ControlRecord>& controls = host.panels[0].controls;
  // Checking the count first keeps the loop's indexing of both arrays in range.
  ASSERT_EQ(controls.size(), std::size(expected));
  for (size_t i = 0; i < controls.size(); ++i) {
    SCOPED_TRACE(expected[i].label);
    EXPECT_EQ(controls[i].label, expected[i].label);
    EXPECT_EQ(controls[i].kind, expected[i].kind);
    EXPECT_EQ(controls[i].descriptionType, expected[i].type);
    EXPECT_EQ(controls[i].initialValue, expected[i].value);
  }
  // The indices follow the table: 0 Goal, 6 Vertex Color Weight, 14 and 21 the popups, 15 the
  // border, 23 Log File.
  EXPECT_EQ(controls[0].width, 50);
  EXPECT_EQ(controls[6].minimum, 0);
  EXPECT_EQ(controls[6].maximum, 100);
  EXPECT_EQ(controls[15].width, 420);   // the panel's own width
  EXPECT_EQ(controls[23].width, 80);
  // Each popup lists "(none)" and then the attributes scene's two weight maps.
  const std::vector<std::string> maps = {"(none)", "Bone", "Empty"};
  EXPECT_EQ(controls[14].items, maps);
  EXPECT_EQ(controls[21].items, maps);
  EXPECT_EQ(host.scene().polygons.size(), scene.polygons.size());   // cancelled: nothing written
}

// The first run is answered and writes a layer. Later cancelled panels show what it stored, with
// the envelope and precision clamped.
TEST_F(DecimatorPanel, ValuesPersistAndAPanelRunClampsTheEnvelope) {
  modeler::Host host(scene);
  // Worked clamps: Outer Envelope -2 is stored as 0 and Error Check Precision 0.5 as 1. Output Log
  // File "on" with no Log File path is stored as off.
  host.panelScript.answers = {{"Goal", "5000"},           {"Outer Envelope", "-2"},     {"Inner Envelope", "0.25"},
                              {"Error Check Precision", "0.5"}, {"Vertex UV Weight", "40"}, {"Importance Map", "Empty"},
                              {"Envelope Map", "Bone"},   {"Output Log File", "on"},    {"Continuous", "on"}};
  ASSERT_EQ(host.activate(*module), 0);
  // Goal 5000 is above the polygon count, so layer 2 gets all 12 polygons.
  EXPECT_EQ(polygonsOfLayer(host.scene(), 2).size(), 12u);

  // The next run offers what the last one stored; the log stayed off for want of a path.
  host.panelScript = modeler::PanelScript();
  host.panelScript.cancel = true;
  ASSERT_EQ(host.activate(*module), 0);
  // Initial values of the newest panel are what this run offered, that is, what the previous run
  // stored.
  std::map<std::string, std::string> offered = values(host, false);
  EXPECT_EQ(offered["Goal"], "5000");
  EXPECT_EQ(offered["Outer Envelope"], "0");
  EXPECT_EQ(offered["Inner Envelope"], "0.25");
  EXPECT_EQ(offered["Error Check Precision"], "1");
  EXPECT_EQ(offered["Vertex UV Weight"], "40");
  EXPECT_EQ(offered["Continuous"], "on");
  EXPECT_EQ(offered["Output Log File"], "off");
  EXPECT_EQ(offered["Importance Map"], "Empty");
  EXPECT_EQ(offered["Envelope Map"], "Bone");

  // Arguments change the stored values (unclamped) but not the popups' remembered choices.
  ASSERT_EQ(host.activate(*module, "\"7000\" 5 20 0 0 0 10 5 10 5 10 10 10 0 \"\" 0 -3 1 0.5 0 \"\" \"\""), 0);
  // cancel is still set from the reset above, so this run only shows the panel.
  ASSERT_EQ(host.activate(*module), 0);
  offered = values(host, false);
  EXPECT_EQ(offered["Goal"], "7000");
  EXPECT_EQ(offered["Outer Envelope"], "-3");
  EXPECT_EQ(offered["Error Check Precision"], "0.5");
  EXPECT_EQ(offered["Importance Map"], "Empty");
}

TEST_F(DecimatorPanel, ARememberedMapThatIsGoneSelectsNone) {
  modeler::Host host(scene);
  // Use Importance stays off, so choosing "Bone" only stores the popup's choice while the run goes
  // ahead.
  host.panelScript.answers = {{"Goal", "5000"}, {"Importance Map", "Bone"}};
  ASSERT_EQ(host.activate(*module), 0);
  // A second host with another scene on the same module object, so the stored values carry over.
  modeler::Scene other = makeTwoTriangleScene();   // its weight map is "Arm"
  modeler::Host second(other);
  second.panelScript.cancel = true;
  ASSERT_EQ(second.activate(*module), 0);
  // "Bone" is not among this scene's maps, so the popup falls back to its first item.
  EXPECT_EQ(values(second, false)["Importance Map"], "(none)");
}

TEST_F(DecimatorPanel, AboutShowsTheMethodsTheCommandFollows) {
  modeler::Host host(scene);
  // An empty answer for the button presses it. The cancel that follows keeps the run from writing
  // anything.
  host.panelScript.answers = {{"About Plugin", ""}};
  host.panelScript.cancel = true;
  ASSERT_EQ(host.activate(*module), 0);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_NE(host.messages[0].text.find("Quadric"), std::string::npos);
  EXPECT_NE(host.messages[0].text.find("Permission Grids"), std::string::npos);
  EXPECT_FALSE(host.messages[0].hasSecondText);
}

// The run ends with a message and returns 0 without writing a layer.
TEST_F(DecimatorPanel, ImportanceOnWithoutAMapAsksForOne) {
  modeler::Host host(scene);
  host.panelScript.answers = {{"Use Importance Weight Map", "on"}};
  ASSERT_EQ(host.activate(*module), 0);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, "Please select importance map when use importance");
  EXPECT_EQ(host.scene().polygons.size(), scene.polygons.size());
}

}  // namespace
