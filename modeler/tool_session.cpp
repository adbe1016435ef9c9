// A tool session: activation in a window, the host loop (test, build, dirty, draw), the steps a
// person makes (panel values and buttons, clicks, drags, handles, host events, windows) and the end.
#include "modeler/tool_session.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "modeler/xpanel.h"

namespace modeler {

namespace {

// A tool whose test keeps asking for builds would hang a real host; the session stops it here.
constexpr int32_t kMaxBuildsPerStep = 64;

}  // namespace

// When no server matches, the refusal is stored and running_ stays false, so every later step is
// refused through running() with that reason available from lastError().
ToolSession::ToolSession(Host& host, const Module& module, const char* serverName) : host_(host) {
  server_ = module.findServer(kClassMeshEditTool, serverName);
  if (server_ == nullptr) {
    refuse(std::string("the module has no \"") + kClassMeshEditTool + "\" server" +
           (serverName != nullptr ? std::string(" named \"") + serverName + "\"" : std::string()));
    return;
  }
  activate(host_.displayWindow);
}

// finish() does nothing when the tool is not running, so a session that never activated or was
// already finished is destroyed quietly.
ToolSession::~ToolSession() { finish(); }

std::string ToolSession::serverName() const { return server_ != nullptr ? server_->serverName : std::string(); }

// The !(length > 0) test catches both zero and NaN; isfinite also catches squares that overflow,
// such as x = 1e200, where each component is finite. Example: (0, 0, -2) becomes (0, 0, -1).
bool ToolSession::setView(double x, double y, double z) {
  const double length = std::sqrt(x * x + y * y + z * z);
  if (!(length > 0.0) || !std::isfinite(length)) return refuse("a view direction must be finite and not zero");
  view_[0] = x / length;
  view_[1] = y / length;
  view_[2] = z / length;
  return true;
}

// ---------------------------------------------------------------- activation and the host loop

void ToolSession::activate(int32_t window) {
  // local_ and callbacks_ are reset so that a re-activation after switchWindow starts from fresh
  // tool state. callbacks_ must be wired into local_ before activateServer, because it is read
  // only after that call.
  window_ = window;
  host_.displayWindow = window;
  local_ = ToolLocal{};
  callbacks_ = ToolCallbacks{};
  local_.callbacks = &callbacks_;
  // Counted before the result is known, so failed activations are included.
  ++activations_;
  result_ = host_.activateServer(*server_, kToolInterfaceVersion, &local_);
  if (result_ != 0) {
    refuse(serverName() + ": the tool's activation answered " + std::to_string(result_));
    return;
  }
  running_ = true;
  Host::Scope scope(host_);
  if (callbacks_.panel != nullptr) {
    XPanelId id = callbacks_.panel(local_.instance);
    // A null id means the tool shows no panel. A non-null id that the host does not know is a
    // fault and leaves no panel.
    panel_ = id == nullptr ? nullptr : host_.liveXPanel(id);
    if (id != nullptr && panel_ == nullptr) fault("the tool's panel callback answered a panel the host did not make");
    if (panel_ != nullptr) panel_->recordShown();
  }
  // Pumping here lets a tool that wants a build on start get it, and lets its first drawing be
  // recorded.
  pump();
}

void ToolSession::pump() {
  if (!running_) return;
  Host::Scope scope(host_);
  // Each round asks test again, even after a build-and-end answer. Rounds 0 to 63 may build, so a
  // tool gets at most 64 builds per pump and the 65th request is faulted. Every stop, including a
  // fault, still reaches refreshDrawing.
  for (int32_t round = 0; local_.test != nullptr; ++round) {
    const int32_t wanted = local_.test(local_.instance);
    if (wanted == kToolTestNothing) break;
    if (wanted != kToolTestBuild && wanted != kToolTestBuildAndEnd) {
      fault("the tool's test answered " + std::to_string(wanted) + ", which the host does not know");
      break;
    }
    if (round == kMaxBuildsPerStep) {
      fault("the tool asked for more than " + std::to_string(kMaxBuildsPerStep) + " builds in one step");
      break;
    }
    if (local_.build == nullptr) {
      fault("the tool asked for a build but has no build callback");
      break;
    }
    build();
    if (wanted == kToolTestBuildAndEnd) endToolSession();
  }
  refreshDrawing();
}

void ToolSession::build() {
  // The index of the edit about to be opened, so its endCount can be read back after the build has
  // run.
  const size_t record = host_.edits.size();
  EditOperation* edit = host_.beginEdit(kEditScopeAll);
  if (edit == nullptr) {   // only when something left an edit open outside the session
    fault("no mesh edit could be opened for the tool's build");
    return;
  }
  ++builds_;
  const char* problem = nullptr;
  // An exception is caught so it cannot escape into the host loop; the edit is still checked
  // below.
  try {
    problem = local_.build(local_.instance, edit);
  } catch (...) {
    fault("an exception left the tool's build");
  }
  const int32_t ends = host_.edits[record].endCount;
  // An open edit is counted directly rather than through fault(), because abandonEdit already
  // records its own message. Exactly one end counts as a clean build.
  if (ends == 0) {
    ++toolFaults_;
    host_.abandonEdit("the tool's build left its mesh edit open; its changes are dropped");
  } else if (ends > 1) {
    fault("the tool's build ended its mesh edit " + std::to_string(ends) + " times");
  } else {
    ++editsEnded_;
  }
  // The build's returned text is recorded as an error message even when the edit itself was ended
  // correctly.
  if (problem != nullptr) host_.recordMessage(MessageRecord::Error, problem, nullptr);
}

void ToolSession::endToolSession() {
  // Counted even when the tool has no end callback; the 1 asks the tool to keep its changes.
  ++sessionEnds_;
  if (local_.end != nullptr) local_.end(local_.instance, 1);
}

void ToolSession::refreshDrawing() {
  // Without a dirty callback, no drawing or help text is ever recorded.
  if (callbacks_.dirty == nullptr) return;
  const int32_t dirty = callbacks_.dirty(local_.instance);
  if ((dirty & kToolDirtyWire) != 0 && callbacks_.draw != nullptr) {
    // A fresh drawing is appended before draw runs, so the stroke callbacks always have
    // drawings_.back() to fill. A draw that emits nothing still leaves an empty drawing.
    drawings_.emplace_back();
    WireDraw recorder{this, strokeMoveTo, strokeLineTo, strokeCircle};
    callbacks_.draw(local_.instance, &recorder);
  }
  if ((dirty & kToolDirtyHelp) != 0 && callbacks_.help != nullptr) {
    // The tool gets a copy, so its help callback cannot change lastEvent_.
    ToolEvent event = lastEvent_;
    const char* text = callbacks_.help(local_.instance, &event);
    helpText_ = text != nullptr ? text : "";
  }
}

// data is the session placed in the recorder by refreshDrawing. A null position, used for circles,
// leaves the stroke at (0, 0, 0).
void ToolSession::addStroke(void* data, WireStroke::Kind kind, const float* position, double radius,
                            int32_t lineType) {
  WireStroke stroke;
  stroke.kind = kind;
  if (position != nullptr)
    for (int k = 0; k < 3; ++k) stroke.position[k] = position[k];
  stroke.radius = radius;
  stroke.lineType = lineType;
  static_cast<ToolSession*>(data)->drawings_.back().push_back(stroke);
}

void ToolSession::strokeMoveTo(void* data, const float position[3], int32_t lineType) {
  addStroke(data, WireStroke::MoveTo, position, 0.0, lineType);
}

void ToolSession::strokeLineTo(void* data, const float position[3], int32_t lineType) {
  addStroke(data, WireStroke::LineTo, position, 0.0, lineType);
}

void ToolSession::strokeCircle(void* data, double radius, int32_t lineType) {
  addStroke(data, WireStroke::Circle, nullptr, radius, lineType);
}

void ToolSession::endActivation() {
  // Returns early when not running, so finish() can be called twice. The tool's end runs before
  // its panel is destroyed and close comes last. running_ is cleared at the end, so later steps
  // are refused.
  if (!running_) return;
  Host::Scope scope(host_);
  endToolSession();
  if (XPanel* shown = livePanel()) host_.destroyXPanel(shown);
  panel_ = nullptr;
  if (callbacks_.close != nullptr) callbacks_.close(local_.instance);
  running_ = false;
}

void ToolSession::finish() { endActivation(); }

XPanel* ToolSession::livePanel() {
  // The tool may have destroyed its panel itself; the pointer is then only compared, never used.
  if (panel_ != nullptr && host_.liveXPanel(reinterpret_cast<XPanelId>(panel_)) == nullptr) panel_ = nullptr;
  return panel_;
}

// Returns false so callers can write return refuse(...). error_ is not cleared on success, so it
// always holds the latest refusal.
bool ToolSession::refuse(const std::string& why) {
  error_ = why;
  return false;
}

// A fault does not stop the tool; it is counted and reported with the server name in the host's
// hostErrors.
void ToolSession::fault(const std::string& what) {
  ++toolFaults_;
  host_.hostErrors.push_back(serverName() + ": " + what);
}

bool ToolSession::running(const char* step) {
  if (running_) return true;
  // The activation result is added only when a server was found and its activation failed. A
  // missing server or a finished session gets the plain message.
  return refuse(std::string("cannot ") + step + ": the tool is not running" +
                (result_ != 0 && server_ != nullptr ? " (its activation answered " + std::to_string(result_) + ")" : ""));
}

// ---------------------------------------------------------------- steps

bool ToolSession::set(const std::string& label, const std::string& value) {
  // Refused when no panel is live. The panel writes its own reason into error_, and the pump runs
  // only when the value was taken.
  if (!running("set a value")) return false;
  XPanel* shown = livePanel();
  if (shown == nullptr) return refuse("the tool shows no panel");
  Host::Scope scope(host_);
  if (!shown->setFromText(label, value, &error_)) return false;
  pump();
  return true;
}

bool ToolSession::press(const std::string& label) {
  if (!running("press a button")) return false;
  XPanel* shown = livePanel();
  if (shown == nullptr) return refuse("the tool shows no panel");
  Host::Scope scope(host_);
  if (!shown->press(label, &error_)) return false;
  pump();
  return true;
}

// A click is a one-target drag, so it gets the same aiming, callbacks and pumps.
bool ToolSession::click(const ToolTarget& target, int32_t flags) { return drag({target}, flags); }

bool ToolSession::drag(const std::vector<ToolTarget>& path, int32_t flags) {
  if (!running("click")) return false;
  if (path.empty()) return refuse("a drag needs at least one target");
  std::vector<ToolEvent> events(path.size());
  // Every target is aimed before any callback runs, so a target that misses refuses the whole drag
  // without touching the tool.
  for (size_t i = 0; i < path.size(); ++i)
    if (!aim(path[i], flags, &events[i])) return false;
  return gesture(events);
}

bool ToolSession::gesture(const std::vector<ToolEvent>& events) {
  if (!running("click")) return false;
  if (events.empty()) return refuse("a gesture needs at least one event");
  Host::Scope scope(host_);
  // The event is copied again before each callback because the tool may change it. lastEvent_
  // follows the down event and each move, but not the up event.
  ToolEvent event = events.front();
  lastEvent_ = event;
  if (callbacks_.start != nullptr) callbacks_.start(local_.instance, &event);
  event = events.front();
  bool acted = callbacks_.mouseDown != nullptr && callbacks_.mouseDown(local_.instance, &event) != 0;
  pump();
  for (size_t i = 1; i < events.size() && running_; ++i) {
    event = events[i];
    lastEvent_ = event;
    if (callbacks_.mouseMove != nullptr && callbacks_.mouseMove(local_.instance, &event) != 0) acted = true;
    pump();
  }
  if (callbacks_.mouseUp != nullptr && running_) {
    event = events.back();
    callbacks_.mouseUp(local_.instance, &event);
    pump();
  }
  // The mouse-up answer is ignored, and the callbacks and pumps have already run when a gesture is
  // refused.
  if (!acted)
    return refuse(events.size() == 1 ? "the tool took no action on the click"
                                     : "the tool took no action on any event of the drag");
  return true;
}

ToolEvent ToolSession::baseEvent(int32_t flags) const {
  // Position carries over from the last event and direction comes from the view; picked -1 means
  // no polygon, as pickPolygon answers for a miss.
  ToolEvent event{};
  for (int k = 0; k < 3; ++k) {
    event.position[k] = lastEvent_.position[k];
    event.direction[k] = view_[k];
  }
  event.picked = -1;
  event.flags = flags;
  return event;
}

std::vector<std::array<double, 3>> ToolSession::handles() {
  std::vector<std::array<double, 3>> positions;
  // Handles whose position call answers 0 are skipped, so a vector index need not equal the handle
  // index. No pump runs here.
  if (!running_ || callbacks_.handleCount == nullptr || callbacks_.handlePosition == nullptr) return positions;
  Host::Scope scope(host_);
  ToolEvent event = baseEvent(0);
  const int32_t count = callbacks_.handleCount(local_.instance, &event);
  for (int32_t i = 0; i < count; ++i) {
    std::array<double, 3> where{};
    event = baseEvent(0);
    if (callbacks_.handlePosition(local_.instance, &event, i, where.data()) != 0) positions.push_back(where);
  }
  return positions;
}

bool ToolSession::adjustHandle(int32_t index, int32_t flags) {
  if (!running("adjust a handle")) return false;
  if (callbacks_.handleCount == nullptr || callbacks_.adjust == nullptr) return refuse("the tool has no handles");
  Host::Scope scope(host_);
  ToolEvent event = baseEvent(flags);
  // The count is asked again for each adjustment, so a tool whose handles change between steps is
  // checked against its current count.
  const int32_t count = callbacks_.handleCount(local_.instance, &event);
  if (index < 0 || index >= count)
    return refuse("handle " + std::to_string(index) + " is out of range (the tool shows " + std::to_string(count) +
                  " handles)");
  double where[3] = {0, 0, 0};
  event = baseEvent(flags);
  if (callbacks_.handlePosition == nullptr || callbacks_.handlePosition(local_.instance, &event, index, where) == 0)
    return refuse("the tool gives handle " + std::to_string(index) + " no position");
  event = baseEvent(flags);
  for (int k = 0; k < 3; ++k) event.position[k] = where[k];
  // The polygon is picked along the view line through the handle, and lastEvent_ moves there so
  // that later base events start at the handle.
  event.picked = pickPolygon(host_.scene(), event.position, event.direction);
  lastEvent_ = event;
  callbacks_.adjust(local_.instance, &event, index);
  pump();
  return true;
}

bool ToolSession::hostEvent(int32_t code) {
  if (!running("send a host event")) return false;
  // The pump runs even when the tool has no event callback.
  if (callbacks_.event != nullptr) {
    Host::Scope scope(host_);
    callbacks_.event(local_.instance, code);
  }
  pump();
  return true;
}

bool ToolSession::switchWindow(int32_t window) {
  if (!running("switch windows")) return false;
  // On success, the old activation is ended (end, panel destroyed, close) before a fresh one
  // begins. A failed re-activation returns false with its reason in error_.
  if (window < 1 || window > host_.windowCount)
    return refuse("window " + std::to_string(window) + " is out of range (1-" + std::to_string(host_.windowCount) + ")");
  endActivation();
  activate(window);
  return running_;
}

std::string ToolSession::value(const std::string& label) {
  // There is no running check; after finish() the panel has been destroyed, so the answer is
  // empty.
  XPanel* shown = livePanel();
  const XPanel::Control* control = shown == nullptr ? nullptr : shown->find(label);
  if (control == nullptr) return std::string();
  Host::Scope scope(host_);
  return shown->valueText(*control);
}

// ---------------------------------------------------------------- drawings

bool sameDrawing(const std::vector<WireStroke>& a, const std::vector<WireStroke>& b) {
  // Radii are compared with == and positions bytewise, so 0.0 and -0.0 differ there.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].kind != b[i].kind || a[i].radius != b[i].radius || a[i].lineType != b[i].lineType ||
        std::memcmp(a[i].position, b[i].position, sizeof a[i].position) != 0)
      return false;
  return true;
}

namespace {

// Calls `line` (from, to) for each line segment of the drawing.
template <typename Line>
void forEachLine(const std::vector<WireStroke>& drawing, Line line) {
  // The pen starts unset, so a leading line-to draws nothing but places the pen. Circles never
  // move it. Example: MoveTo A, LineTo B, Circle, LineTo C gives the segments A-B and B-C.
  const float* pen = nullptr;
  for (const WireStroke& stroke : drawing) {
    if (stroke.kind == WireStroke::LineTo && pen != nullptr) line(pen, stroke.position);
    if (stroke.kind != WireStroke::Circle) pen = stroke.position;
  }
}

}  // namespace

size_t drawnLineCount(const std::vector<WireStroke>& drawing) {
  size_t count = 0;
  forEachLine(drawing, [&](const float*, const float*) { ++count; });
  return count;
}

std::string drawingAsObj(const Scene& scene, const std::vector<WireStroke>& drawing) {
  // Every scene point is written in scene order, so scene point i is OBJ vertex i + 1.
  std::string out = "# " + std::to_string(drawnLineCount(drawing)) + " lines of the tool's drawing over the " +
                    std::to_string(scene.points.size()) + " points of the mesh\n";
  char line[160];
  using Place = std::array<float, 3>;
  std::map<Place, size_t> points;   // place -> OBJ vertex number
  for (size_t i = 0; i < scene.points.size(); ++i) {
    const double* p = scene.points[i].position;
    std::snprintf(line, sizeof line, "v %.17g %.17g %.17g\n", p[0], p[1], p[2]);
    out += line;
    // emplace keeps the first point at a float32 place, so later points that round to the same
    // place are never matched by line ends.
    points.emplace(Place{float(p[0]), float(p[1]), float(p[2])}, i + 1);
  }
  std::string lines;
  size_t next = scene.points.size() + 1;
  auto vertex = [&](const float* place) {
    // An end on no point gets the next number and its own "v" line, written once. Example: with 4
    // points, the first new end is vertex 5.
    const auto found = points.emplace(Place{place[0], place[1], place[2]}, next);
    if (found.second) {
      std::snprintf(line, sizeof line, "v %.9g %.9g %.9g\n", double(place[0]), double(place[1]), double(place[2]));
      out += line;
      ++next;
    }
    return found.first->second;
  };
  forEachLine(drawing, [&](const float* from, const float* to) {
    const size_t a = vertex(from), b = vertex(to);
    lines += "l " + std::to_string(a) + " " + std::to_string(b) + "\n";
  });
  // The "l" lines are appended after all "v" lines, including those added while the segments were
  // walked.
  return out + lines;
}

}  // namespace modeler
