// A small interactive tool for testing the stand-in host's tool sessions. It keeps one state per
// host window and shows an "LWXPanel" with every value kind, two buttons (one without a callback),
// handles on the mesh points, mouse picking, host events and a wire drawing of the selected points.
// Every change waits for a build, as interactive tools do. Its build ends the edit once, or
// PROBE_TOOL_ENDS times (0 or 2) to play a faulty tool. When it starts, it tells the value of the
// environment variable that PROBE_TOOL_SAY names, as its process sees it.
//
// What the builds do: an alternate-button click adds a point at the event position ("Mode" Add) or
// selects the point nearest the view line ("Mode" Select); a move over a polygon selects the point
// nearest its view line; a handle adjust selects its point (deselects with the constrain flag);
// "Place" adds a point at (Count, Scale x Share, Angle in radians) and gives it a "WGHT" value
// "Enabled", unless the progress monitor's one step answers "stop"; host event 1 clears the point
// selection, 0 does so and asks to end the session. Each added point gets the "WGHT" map "probe"
// value Count.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "host/host_api.h"

#ifndef PROBE_TOOL_ENDS
// Each build calls edit->end this many times; a compile-time definition of 0 or 2 replaces the
// default of 1.
#define PROBE_TOOL_ENDS 1
#endif

namespace {

// The next build's work. request() sets it from the callbacks, and buildProbe resets it to Rescan.
// Rescan falls through to the default case, so that build only rescans the points.
enum Action { Rescan = 0, AddAtEvent = 1, SelectHandle = 2, Place = 3, SelectNearest = 4, ClearSelection = 5, DeselectHandle = 6 };

// One point as the last build's scan saw it. select() also updates `selected`, so the wire drawing
// shows selection changes without another scan.
struct ScannedPoint {
  PointId id;
  double position[3];
  bool selected;
};

// One per host window, held in `states`. Its address is the instance pointer handed to the host
// and to the panel. getValue and setValue read and write the panel fields here in place.
struct ProbeState {
  char name[512] = "probe";
  char file[512] = "";   // "File": at first $PROBE_TOOL_FILE (a default a tool could have)
  int32_t mode = 0;
  int32_t count = 3;
  int32_t enabled = 1;
  double angle = 0.25 * 3.14159265358979323846;
  double share = 0.5;
  double scale = 1.0;
  int32_t set = 0;
  // buildRequest is what testProbe returns. It is 1 after request(), kToolTestBuildAndEnd after a
  // drop event, and 0 once a build or end has run.
  int32_t action = Rescan;
  int32_t buildRequest = 0;
  // Set by request() and by every build, cleared by drawProbe. While it is set, dirtyProbe also
  // reports the wire drawing as dirty.
  int32_t dirty = 0;
  // Set by adjustProbe. It is checked against the freshly scanned points only in the build, so it
  // may be -1 or stale until then.
  int32_t handleIndex = -1;
  // The last recorded event's position and view direction. nearestToViewLine uses them as a line
  // through `at` along `direction`.
  double at[3] = {0, 0, 0};
  double direction[3] = {0, 0, -1};
  int32_t mouseUps = 0;
  std::vector<ScannedPoint> points;   // as the last build scanned them
};

// Keyed by the display info's window, or by 0 when that service is absent. std::map keeps element
// addresses stable on insertion, so the instance pointers stay valid as windows are added.
std::map<int32_t, ProbeState> states;   // by host window
MessageService* messages = nullptr;
XPanelService* xpanels = nullptr;
SceneObjectsService* objects = nullptr;
MonitorService* monitors = nullptr;
// Null-terminated item lists. Item 0, "Add", is the mode == 0 that mouseDownProbe tests.
const char* modeItems[] = {"Add", "Select", nullptr};
const char* setItems[] = {"first", "second", "third", nullptr};

ProbeState& state(void* instance) { return *static_cast<ProbeState*>(instance); }

// A second request before the build overwrites the first action, so only the latest one runs.
void request(ProbeState& s, int32_t action) {
  s.action = action;
  s.buildRequest = 1;
  s.dirty = 1;
}

void record(ProbeState& s, const ToolEvent* event) {
  for (int k = 0; k < 3; ++k) {
    s.at[k] = event->position[k];
    s.direction[k] = event->direction[k];
  }
}

// ---- build

int32_t collectPoint(void* data, const PointInfo* info) {
  // Called once per scanned point, and returns 0 each time. It appends in scan order, so a handle
  // index is a position in this vector.
  static_cast<std::vector<ScannedPoint>*>(data)->push_back(
      {info->id, {info->position[0], info->position[1], info->position[2]}, (info->flags & kInfoSelected) != 0});
  return 0;
}

// Returns the index of the point with the smallest squared distance to the view line, or -1 when
// no points were scanned. `along` is the projection of d onto direction, and d - along*direction
// is the perpendicular part, which is exact for a unit direction. Example: at (0,0,0), direction
// (0,0,-1), point (3,4,-10): along = 10, the remainder is (3,4,0) and the distance is 25. Ties
// keep the earlier point because the test is strict.
int32_t nearestToViewLine(const ProbeState& s) {
  int32_t best = -1;
  double bestDistance = 0;
  for (size_t i = 0; i < s.points.size(); ++i) {
    double d[3], along = 0, distance = 0;
    for (int k = 0; k < 3; ++k) d[k] = s.points[i].position[k] - s.at[k];
    for (int k = 0; k < 3; ++k) along += d[k] * s.direction[k];
    for (int k = 0; k < 3; ++k) distance += (d[k] - along * s.direction[k]) * (d[k] - along * s.direction[k]);
    if (best < 0 || distance < bestDistance) {
      best = int32_t(i);
      bestDistance = distance;
    }
  }
  return best;
}

// When addPoint returns null, no weight is set and the null is passed back. The "probe" value is
// Count converted to float, so Count 3 gives 3.0f.
PointId addPoint(ProbeState& s, EditOperation* edit, const double position[3]) {
  PointId point = edit->addPoint(edit->state, position);
  const float count = float(s.count);
  if (point != nullptr) edit->setPointValue(edit->state, point, kMapTypeWeight, "probe", 1, &count);
  return point;
}

// Placing reports one step to a progress monitor; a "stop" answer cancels it.
bool placingStopped() {
  // A null monitor counts as "not stopped", so placing goes ahead. Otherwise the calls run in the
  // order init(1), step, done, destroy, and a nonzero step answer means stop.
  ProgressMonitor* monitor = monitors->create("probe", "placing");
  if (monitor == nullptr) return false;
  monitor->init(monitor->data, 1);
  const bool stop = monitor->step(monitor->data, 1) != 0;
  monitor->done(monitor->data);
  monitors->destroy(monitor);
  return stop;
}

void select(EditOperation* edit, ScannedPoint& point, bool selected) {
  edit->selectPoint(edit->state, point.id, selected ? 1 : 0);
  point.selected = selected;   // what the drawing shows
}

// The scan comes first, so actions and handle indices refer to the mesh as it is now. After the
// action, the state is reset to Rescan with no pending request and the wire marked dirty. The edit
// is ended before the name check, so a "fail" name returns its error text after the edit has
// already ended.
const char* buildProbe(void* instance, EditOperation* edit) {
  ProbeState& s = state(instance);
  s.points.clear();
  edit->scanPoints(edit->state, collectPoint, &s.points, kScanForegroundLayers);
  switch (s.action) {
    case AddAtEvent:
      addPoint(s, edit, s.at);
      break;
    case Place: {
      if (placingStopped()) {
        messages->info("probe placing stopped", nullptr);
        break;
      }
      // Example with the defaults: Count 3, Scale 1, Share 0.5, Angle pi/4 gives (3, 0.5,
      // 0.785...).
      const double where[3] = {double(s.count), s.scale * s.share, s.angle};
      PointId point = addPoint(s, edit, where);
      const float enabled = float(s.enabled);
      if (point != nullptr) edit->setPointValue(edit->state, point, kMapTypeWeight, "enabled", 1, &enabled);
      break;
    }
    case SelectHandle:
    case DeselectHandle:
      // The index was recorded against an earlier scan, so it is range-checked against this one.
      // An out-of-range index does nothing.
      if (s.handleIndex >= 0 && size_t(s.handleIndex) < s.points.size())
        select(edit, s.points[size_t(s.handleIndex)], s.action == SelectHandle);
      break;
    case SelectNearest: {
      int32_t nearest = nearestToViewLine(s);
      if (nearest >= 0) select(edit, s.points[size_t(nearest)], true);
      break;
    }
    case ClearSelection:
      // Every scanned point is deselected, including ones that were not selected.
      for (ScannedPoint& point : s.points) select(edit, point, false);
      break;
    default:
      break;
  }
  s.action = Rescan;
  s.buildRequest = 0;
  s.dirty = 1;
  for (int i = 0; i < PROBE_TOOL_ENDS; ++i) edit->end(edit->state, 0, 0);
  // Returning text reports a failed build. Returning null reports success.
  return std::strcmp(s.name, "fail") == 0 ? "probe build failed" : nullptr;
}

int32_t testProbe(void* instance) { return state(instance).buildRequest; }
// Clears the pending request and reports whether the host kept or dropped the edit.
void endProbe(void* instance, int32_t keep) {
  state(instance).buildRequest = 0;
  messages->info("probe end", keep ? "keep" : "drop");
}

// ---- callbacks

void closeProbe(void* instance) {
  char text[64];
  std::snprintf(text, sizeof text, "mouse ups %d", state(instance).mouseUps);
  messages->info("probe close", text);
}

// Draws a polyline through the selected points in scan order, starting with moveTo at the first
// one. Each selected point gets a circle of radius 0.1. Drawing clears `dirty` whether or not
// anything was selected.
void drawProbe(void* instance, WireDraw* draw) {
  ProbeState& s = state(instance);
  bool first = true;
  for (const ScannedPoint& point : s.points) {
    if (!point.selected) continue;
    const float p[3] = {float(point.position[0]), float(point.position[1]), float(point.position[2])};
    if (first) draw->moveTo(draw->data, p, 0);
    else draw->lineTo(draw->data, p, 0);
    draw->circle(draw->data, 0.1, 0);
    first = false;
  }
  s.dirty = 0;
}

const char* helpProbe(void*, ToolEvent*) { return "probe: alt-click adds a point"; }
// Help is reported dirty on every call, and the wire only while `dirty` is set.
int32_t dirtyProbe(void* instance) { return state(instance).dirty ? kToolDirtyWire | kToolDirtyHelp : kToolDirtyHelp; }
int32_t handleCountProbe(void* instance, ToolEvent*) { return int32_t(state(instance).points.size()); }
// An index outside the scanned points returns 0. Otherwise it returns index + 1, so handle 0 gives
// 1.
int32_t handlePositionProbe(void* instance, ToolEvent*, int32_t index, double out[3]) {
  const ProbeState& s = state(instance);
  if (index < 0 || size_t(index) >= s.points.size()) return 0;
  for (int k = 0; k < 3; ++k) out[k] = s.points[size_t(index)].position[k];
  return index + 1;
}
int32_t startProbe(void*, ToolEvent*) { return 0; }
int32_t adjustProbe(void* instance, ToolEvent* event, int32_t index) {
  ProbeState& s = state(instance);
  record(s, event);
  s.handleIndex = index;
  // Adjusting with the constrain flag deselects the handle's point. Without it, the point is
  // selected.
  request(s, (event->flags & kToolEventConstrain) != 0 ? DeselectHandle : SelectHandle);
  return index;
}
int32_t mouseDownProbe(void* instance, ToolEvent* event) {
  ProbeState& s = state(instance);
  record(s, event);
  // The event is recorded even when the button is not the alternate one, but then nothing is
  // requested and 0 is returned.
  if ((event->flags & kToolEventAlternate) == 0) return 0;
  request(s, s.mode == 0 ? AddAtEvent : SelectNearest);
  return 1;
}
int32_t mouseMoveProbe(void* instance, ToolEvent* event) {
  ProbeState& s = state(instance);
  // A picked value of -1 records nothing and requests nothing.
  if (event->picked == -1) return 0;
  record(s, event);
  request(s, SelectNearest);
  return 1;
}
void mouseUpProbe(void* instance, ToolEvent*) { ++state(instance).mouseUps; }
void eventProbe(void* instance, int32_t code) {
  ProbeState& s = state(instance);
  // Drop and Reset both request ClearSelection. For Drop, the next line then replaces the
  // buildRequest of 1 set by request(), so the order matters.
  if (code == kToolHostEventDrop || code == kToolHostEventReset) request(s, ClearSelection);
  if (code == kToolHostEventDrop) s.buildRequest = kToolTestBuildAndEnd;
  if (code == kToolHostEventActivate) request(s, Rescan);
}

// ---- panel

void* getValue(void* instance, uint32_t id) {
  ProbeState& s = state(instance);
  switch (id) {
    case 0x8001: return s.name;
    case 0x8002: return &s.mode;
    case 0x8003: return &s.count;
    case 0x8004: return &s.enabled;
    case 0x8005: return &s.angle;
    case 0x8006: return &s.share;
    case 0x8007: return &s.scale;
    case 0x8008: return &s.set;
    case 0x800B: return s.file;
    default: return nullptr;
  }
}

// Accepted values return 2, refused ones 0. Text is copied with truncation to 511 characters plus
// the terminator. A negative Count is refused and leaves the old count.
int32_t setValue(void* instance, uint32_t id, const void* value) {
  ProbeState& s = state(instance);
  switch (id) {
    case 0x8001:
      std::snprintf(s.name, sizeof s.name, "%s", static_cast<const char*>(value));
      return 2;
    case 0x800B:
      std::snprintf(s.file, sizeof s.file, "%s", static_cast<const char*>(value));
      return 2;
    case 0x8003:
      if (*static_cast<const int32_t*>(value) < 0) return 0;   // no negative counts
      s.count = *static_cast<const int32_t*>(value);
      return 2;
    case 0x8002: s.mode = *static_cast<const int32_t*>(value); return 2;
    case 0x8004: s.enabled = *static_cast<const int32_t*>(value); return 2;
    case 0x8008: s.set = *static_cast<const int32_t*>(value); return 2;
    case 0x8005: s.angle = *static_cast<const double*>(value); return 2;
    case 0x8006: s.share = *static_cast<const double*>(value); return 2;
    case 0x8007: s.scale = *static_cast<const double*>(value); return 2;
    default: return 0;
  }
}

void placePressed(XPanelId panel, uint32_t) {
  // Finds the state through the data that panelProbe stored under the Name control, so the button
  // needs only the panel.
  void* instance = xpanels->getData(panel, 0x8001);
  if (instance != nullptr) request(state(instance), Place);
}

// These two feed the popup hint on Name, so its presets are the scene's UV map names.
int32_t uvMapCount(void*) { return objects->mapCount(kMapTypeUv); }
const char* uvMapName(void*, int32_t index) { return objects->mapName(kMapTypeUv, index); }

// Both tables end with a zero entry. Forget (0x800A) is a button that the hints give no callback.
XPanelControl controlTable[] = {{0x8001, "Name", "sPresetText"}, {0x8002, "Mode", "iChoice"},
                                {0x8003, "Count", "integer"},    {0x8004, "Enabled", "iBoolean"},
                                {0x8005, "Angle", "angle"},      {0x8006, "Share", "percent"},
                                {0x8007, "Scale", "float"},      {0x8008, "Set", "iPopChoice"},
                                {0x8009, "Place", "vButton"},    {0x800A, "Forget", "vButton"},
                                {0x800B, "File", "sFileName"},   {0, nullptr, nullptr}};
XPanelDataItem dataTable[] = {{0x8001, nullptr, "string"}, {0x8002, nullptr, "integer"}, {0x8003, nullptr, "integer"},
                              {0x8004, nullptr, nullptr},  {0x8005, nullptr, "angle"},   {0x8006, nullptr, "percent"},
                              {0x8007, nullptr, "float"},  {0x8008, nullptr, "integer"}, {0x8009, nullptr, nullptr},
                              {0x800A, nullptr, nullptr},  {0x800B, nullptr, "string"}, {0, nullptr, nullptr}};

// Returns null when the panel cannot be created. Otherwise the panel is described, hinted, given
// its instance, and given its data before it is returned.
XPanelId panelProbe(void* instance) {
  XPanelId panel = xpanels->create(kXPanelTypeView, controlTable);
  if (panel == nullptr) return nullptr;
  // The hints give the title, the UV map presets for Name, the item lists for Mode and Set, and
  // Place's callback. They end with zero words.
  XPanelHint hints[] = {xpanelHintWord(kXPanelHintTitle), xpanelHintWord(0), xpanelHintText("probe tool"),
                        xpanelHintWord(0),
                        xpanelHintWord(kXPanelHintPopup), xpanelHintWord(0x8001), xpanelHintFunction(&uvMapCount),
                        xpanelHintFunction(&uvMapName),
                        xpanelHintWord(kXPanelHintItems), xpanelHintWord(0x8002), xpanelHintItems(modeItems),
                        xpanelHintWord(0),
                        xpanelHintWord(kXPanelHintItems), xpanelHintWord(0x8008), xpanelHintItems(setItems),
                        xpanelHintWord(0),
                        xpanelHintWord(kXPanelHintButton), xpanelHintWord(0x8009), xpanelHintFunction(&placePressed),
                        xpanelHintWord(kXPanelHintGroupEnd), xpanelHintWord(0x8004), xpanelHintWord(0),
                        xpanelHintWord(0)};
  xpanels->describe(panel, dataTable, getValue, setValue);
  xpanels->hint(panel, hints);
  xpanels->setInstance(panel, instance);
  // placePressed reads the state back from here.
  xpanels->setData(panel, 0x8001, instance);
  return panel;
}

// ---- activation

int32_t activateProbeTool(int32_t version, GlobalLookup global, void* local, void*) {
  // A version mismatch returns before any service is looked up. Missing services return before any
  // state is created.
  if (version != kToolInterfaceVersion) return kActivateBadVersion;
  messages = static_cast<MessageService*>(global(kServiceMessages, 0));
  xpanels = static_cast<XPanelService*>(global(kServiceXPanel, 0));
  objects = static_cast<SceneObjectsService*>(global(kServiceSceneObjects, 0));
  monitors = static_cast<MonitorService*>(global(kServiceMonitor, 0));
  if (messages == nullptr || xpanels == nullptr || objects == nullptr || monitors == nullptr)
    return kActivateMissingService;
  const HostDisplayInfo* display = static_cast<const HostDisplayInfo*>(global(kServiceDisplayInfo, 0));
  const int32_t window = display != nullptr ? display->window : 0;
  // Checked before operator[] inserts, so the environment defaults and the message happen only on
  // a window's first activation. Later activations keep values already edited in the panel.
  const bool fresh = states.count(window) == 0;
  ProbeState& s = states[window];
  if (fresh && std::getenv("PROBE_TOOL_FILE") != nullptr)
    std::snprintf(s.file, sizeof s.file, "%s", std::getenv("PROBE_TOOL_FILE"));
  if (fresh && std::getenv("PROBE_TOOL_SAY") != nullptr) {  // the value of a variable, as this process sees it
    const std::string name = std::getenv("PROBE_TOOL_SAY");
    const char* value = std::getenv(name.c_str());
    // The text is "NAME=value", or "NAME unset" when the named variable is not set in this
    // process.
    messages->info((name + (value != nullptr ? "=" + std::string(value) : " unset")).c_str(), nullptr);
  }
  ToolLocal* tool = static_cast<ToolLocal*>(local);
  tool->instance = &s;
  tool->test = testProbe;
  tool->build = buildProbe;
  tool->end = endProbe;
  ToolCallbacks* callbacks = tool->callbacks;
  callbacks->close = closeProbe;
  callbacks->draw = drawProbe;
  callbacks->help = helpProbe;
  callbacks->dirty = dirtyProbe;
  callbacks->handleCount = handleCountProbe;
  callbacks->handlePosition = handlePositionProbe;
  callbacks->start = startProbe;
  callbacks->adjust = adjustProbe;
  callbacks->mouseDown = mouseDownProbe;
  callbacks->mouseMove = mouseMoveProbe;
  callbacks->mouseUp = mouseUpProbe;
  callbacks->event = eventProbe;
  callbacks->panel = panelProbe;
  // Asks for a build at once, so the first test call gets 1 and the first build scans the points.
  request(s, Rescan);
  return kActivateOk;
}

void* startupProbeTool() { return HOST_MODULE_STARTUP_VALUE; }
void shutdownProbeTool(void*) {}

// The server list ends with an all-null entry.
ServerEntry probeToolServers[] = {{kClassMeshEditTool, "probetool", activateProbeTool, nullptr},
                                  {nullptr, nullptr, nullptr, nullptr}};

}  // namespace

HOST_MODULE_RECORD = {kModuleSyncWord, kModuleRecordVersion, kModuleMachineCode, startupProbeTool, shutdownProbeTool,
                      probeToolServers};
