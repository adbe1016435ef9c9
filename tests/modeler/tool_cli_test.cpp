// `modeler tool` and `modeler controls` on an interactive tool: the same scene as through the
// library, bad steps, faulty tools and the monitor's stop.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "host/host_api.h"
#include "modeler/host.h"
#include "modeler/module.h"
#include "modeler/scene_io.h"
#include "modeler/tool_session.h"
#include "tests/modeler/modeler_cli.h"

namespace {

using modeler::ToolTarget;
using modeler_test::exists;
using modeler_test::modeler;
using modeler_test::Outcome;
using modeler_test::ownFile;

// Writes a 3 x 3 grid of points and four quads as an OFF file for each test, and deletes any old
// output so that exists(output) reflects only the run under test.
class ModelerToolSteps : public testing::Test {
 protected:
  void SetUp() override {
    // A 2 x 2 grid of unit quads facing +z; point y * 3 + x at (x, y, 0).
    input = ownFile("grid.off");
    std::ofstream file(input);
    file << "OFF\n9 4 0\n";
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 3; ++x) file << x << " " << y << " 0\n";
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x) {
        const int i = y * 3 + x;
        // Each quad joins point i, its right neighbour, the point above that and the point above
        // i, with i = y * 3 + x.
        file << "4 " << i << " " << i + 1 << " " << i + 4 << " " << i + 3 << "\n";
      }
    file.close();
    output = ownFile("out.json");
    std::remove(output.c_str());
  }
  void TearDown() override {
    std::remove(input.c_str());
    std::remove(output.c_str());
  }
  std::string tool(const std::string& variant = "tool") {
    // Probe modules are named probe_<variant>.so under PROBE_MODULE_DIR; the plain one is the
    // interactive tool.
    return std::string(PROBE_MODULE_DIR) + "/probe_" + variant + ".so";
  }
  std::string input, output;
};

TEST_F(ModelerToolSteps, GivesTheSameSceneAsTheSameStepsThroughTheLibrary) {
  // Runs the command line with a series of steps, then replays the same steps through ToolSession
  // on the same input and compares the two written files.
  Outcome run = modeler("tool " + tool() + " " + input + " -o " + output +
                        " --set Count=5 --set Angle=30 --set Share=20 --press Place"
                        " --click 'edge:0-1 alt' --set Mode=Select --drag 'point:2 point:5 point:8 alt'"
                        " --handle 4 --handle '4 constrain' --handle 6 --event reset"
                        " --view 0,0,-1 --click 'at:0.2,1.7,0 alt' --window 2 --click 'at:1.5,1.5,0 view:0,0,-1 alt'");
  ASSERT_EQ(run.status, 0) << run.err;
  // The report line counts 12 points, three more than the grid's 9, and names the two weight maps
  // the tool wrote.
  EXPECT_NE(run.out.find("probetool: result 0; points 12 (+3), polygons 4 (+0); maps written: WGHT \"enabled\", "
                         "WGHT \"probe\"; selected points 1 (was 0), selected polygons 0 (was 0); layers 1 (12 points, "
                         "4 polygons); foreground 1; builds 13, edits ended 13; drawing 0 lines\n"),
            std::string::npos)
      << run.out;

  modeler::Scene scene;
  std::string error;
  ASSERT_TRUE(modeler::readSceneFile(input, &scene, &error)) << error;
  auto module = modeler::Module::load(tool(), &error);
  ASSERT_NE(module, nullptr) << error;
  modeler::Host host(scene);
  {
    // The session is kept in a block, so it is gone before the host's scene is written and
    // compared.
    modeler::ToolSession session(host, *module);
    ASSERT_TRUE(session.ok()) << session.lastError();
    EXPECT_TRUE(session.set("Count", "5") && session.set("Angle", "30") && session.set("Share", "20") &&
                session.press("Place") && session.click(ToolTarget::edge(0, 1), kToolEventAlternate) &&
                session.set("Mode", "Select") &&
                session.drag({ToolTarget::point(2), ToolTarget::point(5), ToolTarget::point(8)}, kToolEventAlternate) &&
                session.adjustHandle(4) && session.adjustHandle(4, kToolEventConstrain) && session.adjustHandle(6) &&
                session.hostEvent(kToolHostEventReset) && session.setView(0, 0, -1) &&
                session.click(ToolTarget::at(0.2, 1.7, 0), kToolEventAlternate) && session.switchWindow(2) &&
                session.click(ToolTarget::at(1.5, 1.5, 0), kToolEventAlternate))
        << session.lastError();
  }
  const std::string libraryOutput = ownFile("library.json");
  ASSERT_TRUE(modeler::writeSceneFile(libraryOutput, host.scene(), &error)) << error;
  // The two files must match byte for byte, so the command line and the library give the same
  // scene.
  EXPECT_EQ(modeler_test::slurp(output), modeler_test::slurp(libraryOutput));
  EXPECT_TRUE(host.scene().points[6].selected);
  // Point 11, the last of the three added, takes x 1.5 from the final click, made in window 2.
  EXPECT_EQ(host.scene().points[11].position[0], 1.5);
  std::remove(libraryOutput.c_str());
}

TEST_F(ModelerToolSteps, BadStepsExitTwoAndWriteNothing) {
  struct Case {
    std::string steps;
    const char* message;
  };
  // Malformed step texts are refused by the step parser (tested with the library); here the
  // exit status, the message naming the step and the missing output.
  const Case cases[] = {
      {"--set Colour=red", "step 1 (--set Colour=red): no panel control is labelled \"Colour\""},
      {"--set Count=-1", "the tool refused \"-1\" for \"Count\""},
      {"--press Place --click 'at:9,9,0 alt'", "step 2 (--click at:9,9,0 alt): the view line through (9, 9, 0)"},
      {"--click 'point:0'", "the tool took no action on the click"},
      {"--click 'at:1,2 alt'", "malformed position \"at:1,2\""},
      {"--handle 99", "handle 99 is out of range (the tool shows 9 handles)"},
      {"--window 7", "window 7 is out of range (1-4)"},
      {"--stop-at-step 0", "--stop-at-step needs a step number from 1"},
  };
  for (const Case& c : cases) {
    Outcome run = modeler("tool " + tool() + " " + input + " -o " + output + " " + c.steps);
    // Every bad step exits with status 2 and leaves no output file.
    EXPECT_EQ(run.status, 2) << c.steps << "\n" << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.steps << "\n" << run.err;
    EXPECT_FALSE(exists(output)) << c.steps;
  }
  // probe_good has no interactive tool, and asking for one is also a status 2 refusal.
  Outcome command = modeler("tool " + std::string(PROBE_MODULE_DIR) + "/probe_good.so " + input + " -o " + output);
  EXPECT_EQ(command.status, 2);
  EXPECT_NE(command.err.find("has no interactive tool"), std::string::npos) << command.err;
  EXPECT_FALSE(exists(output));
}

TEST_F(ModelerToolSteps, FaultyToolsExitOneAndTheMonitorStopsWhenAsked) {
  struct Case {
    std::string arguments;
    int status;
    const char* out;
    const char* err;
  };
  // Two faulty builds exit 1 with a host error, while a monitor asked to stop still exits 0 and
  // writes the scene.
  const Case cases[] = {
      {tool("tool_twice") + " " + input + " --click 'point:4 alt'", 1, "builds 2, edits ended 0",
       "host: probetool: the tool's build ended its mesh edit 2 times"},
      {tool("tool_open") + " " + input + " --click 'point:4 alt'", 1, "points 9 (+0)",
       "host: the tool's build left its mesh edit open; its changes are dropped"},
      {tool() + " " + input + " --press Place --stop-at-step 1", 0, "points 9 (+0)", "info: probe placing stopped"},
      {tool() + " " + input + " --press Place --stop-at-step 2", 0, "points 10 (+1)", "wrote"},
  };
  for (const Case& c : cases) {
    Outcome run = modeler("tool " + c.arguments + " -o " + output);
    EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.err;
    EXPECT_NE(run.out.find(c.out), std::string::npos) << c.arguments << "\n" << run.out;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << c.arguments << "\n" << run.err;
    // The output exists exactly when the run exited 0.
    EXPECT_EQ(exists(output), c.status == 0) << c.arguments;
    // Removed so that the next case starts with no output file.
    std::remove(output.c_str());
  }
}

TEST_F(ModelerToolSteps, ControlsListsAToolsPanel) {
  Outcome controls = modeler("controls " + tool() + " " + input);
  EXPECT_EQ(controls.status, 0) << controls.err;
  // Each control is listed as label, kind and initial value, and a line of two dashes follows
  // Enabled, the one control that ends a group.
  EXPECT_NE(controls.out.find("panel \"probe tool\":\n  \"Name\" (sPresetText) = \"probe\"\n"), std::string::npos)
      << controls.out;
  EXPECT_NE(controls.out.find("  \"Enabled\" (iBoolean) = \"on\"\n  --\n  \"Angle\" (angle) = \"45\"\n"),
            std::string::npos)
      << controls.out;
  EXPECT_NE(controls.out.find("  \"Share\" (percent) = \"50%\"\n"), std::string::npos) << controls.out;
  // The tool command's help exits 0.
  EXPECT_EQ(modeler("tool --help").status, 0);
}

}  // namespace
