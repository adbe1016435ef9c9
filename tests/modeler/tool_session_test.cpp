// Tool sessions: a probe tool driven through its "LWXPanel", clicks, drags, handles, host events and
// windows, tools that mishandle their build edit, and the host's own picking of view lines.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/host_api.h"
#include "modeler/host.h"
#include "modeler/module.h"
#include "modeler/scene.h"
#include "modeler/tool_session.h"
#include "modeler/tool_steps.h"

namespace {

using modeler::Host;
using modeler::Module;
using modeler::Scene;
using modeler::ToolSession;
using modeler::ToolTarget;
using modeler::WireStroke;

// Used to check that an Angle of 90 reaches the tool as pi / 2 radians.
constexpr double kPi = 3.14159265358979323846;

std::unique_ptr<Module> loadProbe(const std::string& variant) {
  std::string error;
  // EXPECT, not ASSERT, so a failed load answers null and each caller asserts on it itself.
  auto module = Module::load(std::string(PROBE_MODULE_DIR) + "/probe_" + variant + ".so", &error);
  EXPECT_NE(module, nullptr) << error;
  return module;
}

// A 2 x 2 grid of unit quads in the plane z = 0, facing +z; point y * 3 + x sits at (x, y, 0).
Scene grid() {
  Scene scene;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) scene.addPoint(x, y, 0);
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t x = 0; x < 2; ++x) {
      const uint32_t i = y * 3 + x;
      scene.addPolygon({i, i + 3, i + 4, i + 1});   // clockwise seen from +z: the host's front
    }
  // A UV map named Atlas, which the Name control's preset pop-up lists as its one item.
  scene.map(kMapTypeUv, "Atlas", 2);
  return scene;
}

// Answers the indices of the selected points in ascending order.
std::vector<size_t> selectedPoints(const Scene& scene) {
  std::vector<size_t> selected;
  for (size_t i = 0; i < scene.points.size(); ++i)
    if (scene.points[i].selected) selected.push_back(i);
  return selected;
}

// An empty second text matches any message's second text; otherwise both texts must match.
bool hasMessage(const Host& host, const std::string& text, const std::string& second = std::string()) {
  for (const modeler::MessageRecord& message : host.messages)
    if (message.text == text && (second.empty() || message.secondText == second)) return true;
  return false;
}

class ProbeToolSession : public testing::Test {
 protected:
  void SetUp() override { module = loadProbe("tool"); }
  std::unique_ptr<Module> module;
  // Each test gets a fresh host holding the grid, and SetUp loads the probe tool into module.
  Host host{grid()};
};

TEST_F(ProbeToolSession, ShowsItsPanelWithEveryValueKind) {
  ToolSession tool(host, *module);
  ASSERT_TRUE(tool.ok()) << tool.lastError();
  EXPECT_EQ(tool.builds(), 1);   // the activation asks for a first build
  EXPECT_EQ(tool.editsEnded(), 1);
  EXPECT_EQ(tool.helpText(), "probe: alt-click adds a point");
  ASSERT_EQ(host.panels.size(), 1u);
  const modeler::PanelRecord& panel = host.panels[0];
  EXPECT_EQ(panel.service, kServiceXPanel);
  EXPECT_EQ(panel.title, "probe tool");
  EXPECT_TRUE(panel.opened);
  struct Expected {
    uint32_t id;
    const char* label;
    const char* kind;
    const char* value;
    std::vector<std::string> items;
  };
  const Expected expected[] = {
      {0x8001, "Name", "sPresetText", "probe", {"Atlas"}},   // presets from the pop-up callbacks
      {0x8002, "Mode", "iChoice", "Add", {"Add", "Select"}},
      {0x8003, "Count", "integer", "3", {}},
      {0x8004, "Enabled", "iBoolean", "on", {}},
      {0x8005, "Angle", "angle", "45", {}},
      {0x8006, "Share", "percent", "50%", {}},
      {0x8007, "Scale", "float", "1", {}},
      {0x8008, "Set", "iPopChoice", "first", {"first", "second", "third"}},
      {0x8009, "Place", "vButton", "", {}},
      {0x800A, "Forget", "vButton", "", {}},
      {0x800B, "File", "sFileName", "", {}},
  };
  // The controls keep the order in which the tool declared them, with ids from 0x8001 to 0x800B.
  ASSERT_EQ(panel.controls.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const modeler::ControlRecord& control = panel.controls[i];
    EXPECT_EQ(control.id, expected[i].id) << i;
    EXPECT_EQ(control.label, expected[i].label) << i;
    EXPECT_EQ(control.kind, expected[i].kind) << i;
    EXPECT_EQ(control.initialValue, expected[i].value) << i;
    EXPECT_EQ(control.items, expected[i].items) << i;
    // Only Enabled ends a group, which is where the controls listing prints its separator.
    EXPECT_EQ(control.groupEnd, control.label == "Enabled") << i;
  }
  // The streamed front() is evaluated only when the check fails, that is when the list is not
  // empty.
  EXPECT_TRUE(host.hostErrors.empty()) << host.hostErrors.front();
}

TEST_F(ProbeToolSession, PanelValuesTakeCommandLineUnitsAndButtonsRunTheirCallbacks) {
  ToolSession tool(host, *module);
  ASSERT_TRUE(tool.ok()) << tool.lastError();
  struct Case {
    const char* label;
    const char* value;
    const char* shown;
  };
  const Case cases[] = {
      {"Name", "Atlas", "Atlas"}, {"Mode", "Select", "Select"}, {"Mode", "0", "Add"},   {"Count", "7", "7"},
      {"Enabled", "off", "off"},  {"Angle", "90", "90"},        {"Share", "25%", "25%"}, {"Share", "40", "40%"},
      {"Scale", "2.5", "2.5"},    {"Set", "2", "third"},        {"Set", "second", "second"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(tool.set(c.label, c.value)) << c.label << "=" << c.value << ": " << tool.lastError();
    EXPECT_EQ(tool.value(c.label), c.shown) << c.label << "=" << c.value;
  }
  // Setting values builds nothing; the press is the second build after the activation's first.
  ASSERT_TRUE(tool.press("Place")) << tool.lastError();
  const Scene& scene = host.scene();
  ASSERT_EQ(scene.points.size(), 10u);
  // With Count 7, Scale 2.5, Share 40% and Angle 90 the point lands at (7, 2.5 * 0.4 = 1.0, pi /
  // 2).
  const double* placed = scene.points[9].position;   // (Count, Scale x Share, Angle in radians)
  EXPECT_EQ(placed[0], 7.0);
  EXPECT_DOUBLE_EQ(placed[1], 1.0);
  EXPECT_DOUBLE_EQ(placed[2], kPi / 2);
  float weight = -1;
  ASSERT_NE(scene.findMap(kMapTypeWeight, "enabled"), nullptr);
  EXPECT_TRUE(scene.findMap(kMapTypeWeight, "enabled")->pointValue(9, &weight));
  // Enabled was set off, so the new point's weight in the enabled map is 0.
  EXPECT_EQ(weight, 0.0f);
  EXPECT_EQ(tool.builds(), 2);
  EXPECT_EQ(tool.editsEnded(), 2);
}

TEST_F(ProbeToolSession, RefusedPanelStepsSayWhyAndChangeNothing) {
  ToolSession tool(host, *module);
  ASSERT_TRUE(tool.ok()) << tool.lastError();
  struct Case {
    bool press;
    const char* label;
    std::string value;
    const char* reason;
  };
  // The cases cover an unknown label, the wrong kind of control, text of the wrong kind, values
  // the tool refuses and a button without a callback.
  const Case cases[] = {
      {false, "Colour", "red", "no panel control is labelled \"Colour\""},
      {false, "Place", "1", "\"Place\" is a button"},
      {false, "Count", "abc", "\"abc\" is not a value of \"Count\" (integer)"},
      {false, "Count", "4.5", "is not a value of \"Count\""},
      {false, "Count", "-1", "the tool refused \"-1\" for \"Count\""},
      {false, "Mode", "Sideways", "is not a value of \"Mode\" (iChoice)"},
      {false, "Mode", "2", "is not a value of \"Mode\""},
      {false, "Enabled", "maybe", "is not a value of \"Enabled\""},
      {false, "Angle", "nan", "is not a value of \"Angle\""},
      {false, "Share", "%", "is not a value of \"Share\""},
      {false, "Name", std::string(512, 'x'), "is not a value of \"Name\""},
      {true, "Count", "", "\"Count\" is not a button (integer)"},
      {true, "Forget", "", "the button \"Forget\" has no callback"},
      {true, "Nowhere", "", "no panel control is labelled \"Nowhere\""},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(c.press ? tool.press(c.label) : tool.set(c.label, c.value)) << c.label;
    EXPECT_NE(tool.lastError().find(c.reason), std::string::npos) << c.label << ": " << tool.lastError();
  }
  // None of the refused steps changed a value, built or added a point.
  EXPECT_EQ(tool.value("Count"), "3");
  EXPECT_EQ(tool.value("Mode"), "Add");
  EXPECT_EQ(tool.builds(), 1);
  EXPECT_EQ(host.scene().points.size(), 9u);
}

// A file name control never names a pipe or a device: set to one it is refused, and while the tool's
// own value names one (a default) no button is pressed, since its callback could open it and block.
TEST_F(ProbeToolSession, FileNamesOfPipesAreRefusedAndBlockNoButton) {
  // Named by process, so that two suites running at once do not take each other's pipe.
  const std::string fifo = testing::TempDir() + "probe_tool_pipe_" + std::to_string(::getpid());
  // Removes a pipe left by an earlier run, since mkfifo fails on an existing name.
  std::remove(fifo.c_str());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  {
    ToolSession tool(host, *module);
    ASSERT_TRUE(tool.ok()) << tool.lastError();
    // Both a named pipe and a device are refused, and the File value stays empty.
    for (const std::string& refused : {fifo, std::string("/dev/null")}) {
      EXPECT_FALSE(tool.set("File", refused)) << refused;
      EXPECT_NE(tool.lastError().find("\"" + refused + "\" is not a regular file (\"File\")"), std::string::npos)
          << tool.lastError();
    }
    EXPECT_EQ(tool.value("File"), "");
    // A path that does not exist yet is accepted.
    const std::string fresh = testing::TempDir() + "probe_tool_new_" + std::to_string(::getpid()) + ".dat";   // a file still to be made is fine
    EXPECT_TRUE(tool.set("File", fresh)) << tool.lastError();
    EXPECT_EQ(tool.value("File"), fresh);
  }
  // The probe reads its File default from this variable during activation, so it is set only
  // around the session's construction.
  setenv("PROBE_TOOL_FILE", fifo.c_str(), 1);
  host.displayWindow = 4;   // a window whose probe state is new, so it takes the default
  ToolSession tool(host, *module);
  // Unset at once so that no later session sees the pipe.
  unsetenv("PROBE_TOOL_FILE");
  ASSERT_TRUE(tool.ok()) << tool.lastError();
  ASSERT_EQ(tool.value("File"), fifo);
  // A button is not pressed while File names a pipe, and the scene keeps its 9 points.
  EXPECT_FALSE(tool.press("Place"));
  EXPECT_NE(tool.lastError().find("(\"File\"): \"Place\" is not pressed"), std::string::npos) << tool.lastError();
  EXPECT_EQ(host.scene().points.size(), 9u);
  std::remove(fifo.c_str());
}

TEST_F(ProbeToolSession, ClicksAndDragsReachTheToolAsViewRays) {
  ToolSession tool(host, *module);
  ASSERT_TRUE(tool.ok()) << tool.lastError();
  // A point or an edge is aimed at a hair inside the polygon that holds it.
  ToolEvent event{};
  // aim fills the tool event for a target without sending it, so the ray can be checked.
  ASSERT_TRUE(tool.aim(ToolTarget::edge(1, 0), kToolEventAlternate, &event)) << tool.lastError();
  EXPECT_EQ(event.picked, 0);
  // Edge 1-0 is aimed at its midpoint x 0.5, moved 0.005 in y into quad 0, the polygon holding it.
  EXPECT_DOUBLE_EQ(event.position[0], 0.5);
  EXPECT_DOUBLE_EQ(event.position[1], 0.005);
  // The session's default view looks along -z.
  EXPECT_EQ(event.direction[2], -1.0);
  EXPECT_EQ(event.flags, kToolEventAlternate);

  EXPECT_FALSE(tool.click(ToolTarget::at(0.5, 0.5, 0)));   // no alternate button: the probe ignores it
  EXPECT_NE(tool.lastError().find("took no action on the click"), std::string::npos) << tool.lastError();
  // A line through (5, 5, 0) misses the grid, so the host refuses the click before the tool sees
  // it.
  EXPECT_FALSE(tool.click(ToolTarget::at(5, 5, 0), kToolEventAlternate));
  EXPECT_NE(tool.lastError().find("meets no polygon"), std::string::npos) << tool.lastError();
  // Points 0 and 4 are opposite corners of quad 0, so they form no edge.
  EXPECT_FALSE(tool.click(ToolTarget::edge(0, 4), kToolEventAlternate));   // a diagonal, not an edge
  EXPECT_NE(tool.lastError().find("edge 0-4 lies on no polygon"), std::string::npos) << tool.lastError();
  EXPECT_FALSE(tool.click(ToolTarget::point(9), kToolEventAlternate));
  EXPECT_NE(tool.lastError().find("point 9 is out of range (9 points)"), std::string::npos) << tool.lastError();
  // A zero view direction is refused.
  EXPECT_FALSE(tool.setView(0, 0, 0));
  EXPECT_EQ(host.scene().points.size(), 9u);

  // In Add mode an alternate click adds a point where the view line meets the grid.
  ASSERT_TRUE(tool.click(ToolTarget::at(0.25, 0.75, 0), kToolEventAlternate)) << tool.lastError();
  ASSERT_EQ(host.scene().points.size(), 10u);
  EXPECT_EQ(host.scene().points[9].position[0], 0.25);
  EXPECT_EQ(host.scene().points[9].position[1], 0.75);

  // A drag: down, then a move per further target, each followed by a build.
  ASSERT_TRUE(tool.set("Mode", "Select"));
  const int32_t buildsBefore = tool.builds();
  ASSERT_TRUE(tool.drag({ToolTarget::point(0), ToolTarget::point(4), ToolTarget::point(8)}, kToolEventAlternate))
      << tool.lastError();
  // A drag over three targets gives a down and two moves, each followed by a build.
  EXPECT_EQ(tool.builds(), buildsBefore + 3);
  EXPECT_EQ(selectedPoints(host.scene()), (std::vector<size_t>{0, 4, 8}));
  // The drawing after the last build: the selected points joined, a circle at each.
  const std::vector<WireStroke>& drawing = tool.drawings().back();
  ASSERT_EQ(drawing.size(), 6u);
  const WireStroke::Kind kinds[] = {WireStroke::MoveTo, WireStroke::Circle, WireStroke::LineTo,
                                    WireStroke::Circle, WireStroke::LineTo, WireStroke::Circle};
  for (size_t i = 0; i < drawing.size(); ++i) EXPECT_EQ(drawing[i].kind, kinds[i]) << i;
  // The second LineTo goes to point 8, at (2, 2).
  EXPECT_EQ(drawing[4].position[0], 2.0f);
  EXPECT_EQ(drawing[4].position[1], 2.0f);
  EXPECT_EQ(drawing[5].radius, 0.1);
  tool.finish();
  // Ups counted: the ignored click, the adding click and the drag; clicks the host refused never
  // reached the tool.
  EXPECT_TRUE(hasMessage(host, "probe close", "mouse ups 3"));   // the ignored click had its up too
}

TEST_F(ProbeToolSession, HandlesAreCountedPlacedAndAdjusted) {
  ToolSession tool(host, *module);
  ASSERT_TRUE(tool.ok()) << tool.lastError();
  const auto handles = tool.handles();
  // One handle per grid point; handle 5 sits at point 5, which is (2, 1).
  ASSERT_EQ(handles.size(), 9u);
  EXPECT_EQ(handles[5][0], 2.0);
  EXPECT_EQ(handles[5][1], 1.0);
  ASSERT_TRUE(tool.adjustHandle(2)) << tool.lastError();
  ASSERT_TRUE(tool.adjustHandle(5)) << tool.lastError();
  EXPECT_EQ(selectedPoints(host.scene()), (std::vector<size_t>{2, 5}));
  // A constrained adjust of a selected handle's point deselects it, leaving only point 5.
  ASSERT_TRUE(tool.adjustHandle(2, kToolEventConstrain)) << tool.lastError();
  EXPECT_EQ(selectedPoints(host.scene()), (std::vector<size_t>{5}));
  EXPECT_FALSE(tool.adjustHandle(9));
  EXPECT_NE(tool.lastError().find("handle 9 is out of range (the tool shows 9 handles)"), std::string::npos)
      << tool.lastError();
  EXPECT_FALSE(tool.adjustHandle(-1));
}

TEST_F(ProbeToolSession, HostEventsAndWindowsKeepEachWindowsState) {
  // The session starts in window 2.
  host.displayWindow = 2;
  ToolSession tool(host, *module);
  ASSERT_TRUE(tool.ok()) << tool.lastError();
  ASSERT_TRUE(tool.adjustHandle(1));
  // Reset clears the selection but does not end the session.
  ASSERT_TRUE(tool.hostEvent(kToolHostEventReset));
  EXPECT_TRUE(selectedPoints(host.scene()).empty());
  EXPECT_EQ(tool.sessionEnds(), 0);
  ASSERT_TRUE(tool.adjustHandle(1));
  // Drop ends the session and the tool reports it with the message "probe end" and "keep".
  ASSERT_TRUE(tool.hostEvent(kToolHostEventDrop));   // clear, build, then the session ends
  EXPECT_TRUE(selectedPoints(host.scene()).empty());
  EXPECT_EQ(tool.sessionEnds(), 1);
  EXPECT_TRUE(hasMessage(host, "probe end", "keep"));

  ASSERT_TRUE(tool.set("Count", "7"));
  ASSERT_TRUE(tool.switchWindow(3)) << tool.lastError();
  EXPECT_EQ(tool.window(), 3);
  // Window 3 had no state, so Count shows its default of 3.
  EXPECT_EQ(tool.value("Count"), "3");   // a new window, a new state
  ASSERT_TRUE(tool.switchWindow(2)) << tool.lastError();
  // Back in window 2, the Count of 7 set there is kept.
  EXPECT_EQ(tool.value("Count"), "7");
  for (int32_t window : {0, 5, -1}) {
    EXPECT_FALSE(tool.switchWindow(window)) << window;
    EXPECT_NE(tool.lastError().find("is out of range (1-4)"), std::string::npos) << tool.lastError();
  }
  EXPECT_TRUE(tool.ok());   // a refused switch leaves the tool where it was
  // Three activations: window 2, window 3, then window 2 again.
  EXPECT_EQ(tool.activations(), 3);
  ASSERT_EQ(host.panels.size(), 3u);   // one panel per activation, each with its final values
  // Panel 0, from the first window 2 activation, closed with Count 7; panel 1, from window 3, with
  // 3.
  EXPECT_EQ(host.panels[0].controls[2].finalValue, "7");
  EXPECT_EQ(host.panels[1].controls[2].finalValue, "3");
  EXPECT_TRUE(host.hostErrors.empty()) << host.hostErrors.front();
}

TEST_F(ProbeToolSession, BuildErrorsAreShownAndFinishEndsAndCloses) {
  ToolSession tool(host, *module);
  ASSERT_TRUE(tool.ok()) << tool.lastError();
  ASSERT_TRUE(tool.set("Name", "fail"));
  // With Name set to fail, the build run by this adjust answers an error text, which the host
  // records as an error message.
  ASSERT_TRUE(tool.adjustHandle(0));   // the next build answers an error text
  ASSERT_FALSE(host.messages.empty());
  EXPECT_EQ(host.messages.back().kind, modeler::MessageRecord::Error);
  EXPECT_EQ(host.messages.back().text, "probe build failed");
  tool.finish();
  EXPECT_TRUE(hasMessage(host, "probe end", "keep"));
  EXPECT_TRUE(hasMessage(host, "probe close"));
  EXPECT_EQ(host.panels[0].controls[0].finalValue, "fail");
  // After finish the tool is not running, and steps are refused with a reason.
  EXPECT_FALSE(tool.ok());
  EXPECT_FALSE(tool.press("Place"));
  EXPECT_NE(tool.lastError().find("the tool is not running"), std::string::npos) << tool.lastError();
  tool.finish();   // a second finish does nothing
  EXPECT_EQ(tool.sessionEnds(), 1);
}

TEST(ToolSessionFaults, ABuildEditEndedTwiceOrLeftOpenIsReported) {
  struct Case {
    const char* variant;
    const char* fault;
    // Points left after one adding click.
    size_t pointsAfterClick;   // an edit left open loses its changes
  };
  // tool_open leaves its edit open and its changes are dropped; tool_twice ends it twice and its
  // point is kept.
  const Case cases[] = {{"tool_open", "left its mesh edit open; its changes are dropped", 9},
                        {"tool_twice", "ended its mesh edit 2 times", 10}};
  for (const Case& c : cases) {
    auto module = loadProbe(c.variant);
    ASSERT_NE(module, nullptr);
    Host host(grid());
    ToolSession tool(host, *module);
    ASSERT_TRUE(tool.ok()) << c.variant << ": " << tool.lastError();
    ASSERT_TRUE(tool.click(ToolTarget::at(0.5, 0.5, 0), kToolEventAlternate)) << tool.lastError();
    EXPECT_EQ(tool.builds(), 2) << c.variant;
    // A build whose edit is not ended exactly once is not counted as ended, and both the
    // activation's build and the click's build count as faults.
    EXPECT_EQ(tool.editsEnded(), 0) << c.variant;
    EXPECT_EQ(tool.toolFaults(), 2) << c.variant;
    EXPECT_EQ(host.scene().points.size(), c.pointsAfterClick) << c.variant;
    bool reported = false;
    // The fault must appear in at least one of the host's errors.
    for (const std::string& error : host.hostErrors) reported = reported || error.find(c.fault) != std::string::npos;
    EXPECT_TRUE(reported) << c.variant;
  }
}

TEST(ToolSessionFaults, AToolThatCannotStartSaysWhy) {
  auto command = loadProbe("good");
  auto tool = loadProbe("tool");
  ASSERT_NE(command, nullptr);
  ASSERT_NE(tool, nullptr);
  Host host(grid());
  // A command module has no tool server, so the session never starts.
  ToolSession noTool(host, *command);
  EXPECT_FALSE(noTool.ok());
  EXPECT_EQ(noTool.lastError(), "the module has no \"MeshEditTool\" server");
  // Without the panel service the tool's activation answers kActivateMissingService.
  host.withholdService(kServiceXPanel);
  ToolSession noPanel(host, *tool);
  EXPECT_FALSE(noPanel.ok());
  EXPECT_EQ(noPanel.activationResult(), kActivateMissingService);
  EXPECT_FALSE(noPanel.click(ToolTarget::point(0), kToolEventAlternate));
  // Later steps are refused with the activation's answer in the error text.
  EXPECT_NE(noPanel.lastError().find("not running (its activation answered 2)"), std::string::npos)
      << noPanel.lastError();
}

TEST(ToolSteps, ParsesTargetsWordsAndViews) {
  modeler::ToolStep step;
  std::string error;
  // Runs of spaces separate words, 1e1 reads as 10, and a view word sets hasView alongside the
  // targets.
  ASSERT_TRUE(modeler::parseToolStep("--drag", "edge:3-7  at:1,-2.5,1e1 point:4 alt view:0,2,0", &step, &error)) << error;
  EXPECT_EQ(step.kind, modeler::ToolStep::Drag);
  ASSERT_EQ(step.targets.size(), 3u);
  EXPECT_EQ(step.targets[0].kind, ToolTarget::Edge);
  EXPECT_EQ(step.targets[0].second, 7u);
  EXPECT_EQ(step.targets[1].position[2], 10.0);
  EXPECT_EQ(step.targets[2].first, 4u);
  EXPECT_EQ(step.flags, kToolEventAlternate);
  EXPECT_TRUE(step.hasView);
  EXPECT_EQ(step.view[1], 2.0);
  ASSERT_TRUE(modeler::parseToolStep("--handle", "5 constrain", &step, &error)) << error;
  EXPECT_EQ(step.number, 5);
  EXPECT_EQ(step.flags, kToolEventConstrain);
  // Only the first equals sign splits label from value, so the value keeps a=b.
  ASSERT_TRUE(modeler::parseToolStep("--set", "Path=a=b", &step, &error)) << error;
  EXPECT_EQ(step.value, "a=b");
  ASSERT_TRUE(modeler::parseToolStep("--event", "activate", &step, &error)) << error;
  // Event names are read as the host's event constants.
  EXPECT_EQ(step.number, kToolHostEventActivate);
}

TEST(ToolSteps, RefusesMalformedSteps) {
  struct Case {
    const char* option;
    const char* value;
    const char* reason;
  };
  // Positions need exactly three finite numbers, points and edges need whole indices, and view
  // directions must be finite and not zero.
  const Case cases[] = {
      {"--click", "at:1,2", "malformed position \"at:1,2\""},
      {"--click", "at:1,2,3,4", "malformed position"},
      {"--click", "at:1,2,nan", "malformed position"},
      {"--click", "at:1,,2", "malformed position"},
      {"--click", "point:-1", "malformed point"},
      {"--click", "edge:3", "malformed edge"},
      {"--click", "point:0 view:0,0,0", "malformed view direction \"0,0,0\": it is zero"},
      {"--view", "0,x,1", "malformed view direction"},
      {"--view", "0,0,inf", "malformed view direction"},
      {"--click", "point:0 shift", "unknown word \"shift\""},
      {"--click", "point:0 point:1", "--click needs one target"},
      {"--click", "alt", "--click needs one target"},
      {"--drag", "point:0 alt", "--drag needs two or more targets"},
      {"--handle", "x", "--handle needs a handle number"},
      {"--handle", "2 point:1", "unknown word \"point:1\""},
      {"--event", "wobble", "--event needs drop, reset, activate or a number"},
      {"--window", "two", "--window needs a window number"},
      {"--set", "=3", "--set needs \"Label=value\""},
      {"--set", "Count", "--set needs \"Label=value\""},
      {"--press", "", "--press needs a button's label"},
  };
  for (const Case& c : cases) {
    modeler::ToolStep step;
    std::string error;
    EXPECT_FALSE(modeler::parseToolStep(c.option, c.value, &step, &error)) << c.option << " " << c.value;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.option << " " << c.value << ": " << error;
  }
}

TEST_F(ProbeToolSession, AStepsViewWordHoldsForThatStepOnly) {
  ToolSession tool(host, *module);
  ASSERT_TRUE(tool.ok()) << tool.lastError();
  modeler::ToolStep step;
  std::string error;
  // Seen from behind (+z), the same click still finds the grid, then the session's view is back.
  ASSERT_TRUE(modeler::parseToolStep("--click", "at:0.5,0.5,0 view:0,0,3 alt", &step, &error)) << error;
  ASSERT_TRUE(modeler::runToolStep(tool, step, &error)) << error;
  // After the step the session's view is again (0, 0, -1).
  EXPECT_EQ(tool.view(), (ToolSession::View{0, 0, -1}));
  ASSERT_TRUE(modeler::parseToolStep("--window", "9", &step, &error)) << error;
  // The window number parses, and running the step checks its range, which is 1 to 4.
  EXPECT_FALSE(modeler::runToolStep(tool, step, &error));
  EXPECT_EQ(error, "window 9 is out of range (1-4)");
}

TEST(ToolAim, TheHostPicksTheNearestForegroundPolygonOnTheViewLine) {
  Scene scene;
  auto quad = [&](double z, int32_t layer) {
    uint32_t a = scene.addPoint(0, 0, z, layer), b = scene.addPoint(0, 1, z, layer), c = scene.addPoint(1, 1, z, layer),
             d = scene.addPoint(1, 0, z, layer);
    return scene.addPolygon({a, b, c, d}, "Default", layer);
  };
  // Polygon 0 at z 0 and polygon 1 at z 1 on layer 1, polygon 2 at z 2 on layer 2, and the L,
  // polygon 3, at z -1.
  quad(0, 1);
  quad(1, 1);
  // Layer 2 is not in the foreground, so polygon 2 is never picked, though it is nearest the
  // viewer from above.
  quad(2, 2);   // a background layer: never picked
  // An L-shaped (concave) polygon at z = -1 covering x, y in [2, 4] but the square [3, 4] x [3, 4].
  std::vector<uint32_t> l;
  for (auto p : {std::pair<double, double>{2, 2}, {2, 4}, {3, 4}, {3, 3}, {4, 3}, {4, 2}})
    l.push_back(scene.addPoint(p.first, p.second, -1));
  scene.addPolygon(l);
  struct Case {
    double position[3];
    double direction[3];
    int32_t picked;
  };
  // Polygons are ordered along the view direction, not by distance from the position: at z 0.5
  // looking along -z, polygon 1 at z 1 lies behind the position and is still picked.
  const Case cases[] = {
      {{0.5, 0.5, 5}, {0, 0, -1}, 1},      // the upper quad is nearer the viewer
      {{0.5, 0.5, -5}, {0, 0, 1}, 0},      // seen from below
      {{0.5, 0.5, 0.5}, {0, 0, -1}, 1},    // the view line is unbounded both ways
      {{1.0, 0.5, 5}, {0, 0, -1}, 1},      // on the outline
      {{1.5, 0.5, 5}, {0, 0, -1}, -1},     // beside
      {{0.5, 0.5, 5}, {1, 0, 0}, -1},      // edge-on
      {{2.5, 3.5, 5}, {0, 0, -1}, 3},      // inside the L
      {{3.5, 3.5, 5}, {0, 0, -1}, -1},     // in its notch
  };
  // -1 means the line meets no foreground polygon: it passes beside one, runs edge-on or goes
  // through the L's notch.
  for (const Case& c : cases)
    EXPECT_EQ(modeler::pickPolygon(scene, c.position, c.direction), c.picked)
        << c.position[0] << "," << c.position[1] << "," << c.position[2];
}

}  // namespace
