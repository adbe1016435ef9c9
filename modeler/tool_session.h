// Interactive tools: a session that activates a "MeshEditTool" server and drives it as the host's
// event loop does.
//
//   modeler::Host host(scene);
//   modeler::ToolSession tool(host, *module);       // activates, shows the panel, pumps
//   ASSERT_TRUE(tool.ok()) << tool.lastError();
//   tool.set("Select", "Point");                     // panel values in command-line form
//   tool.press("Make UV");                           // a button: its callback runs
//   tool.click(modeler::ToolTarget::edge(3, 7), kToolEventAlternate);
//   tool.finish();                                   // end, panel destroyed, close
//
// After every step the session pumps: it asks the tool's test callback and, while the answer asks
// for a build, opens a mesh edit, calls the build callback and checks that the tool ended that
// edit exactly once (an edit left open is dropped; either fault lands in host.hostErrors); answer 3
// also ends the tool's edit session. Then it asks the dirty callback and records a drawing or
// reads the help text. Steps return false with lastError() when they cannot be made or the tool
// refuses them; the host's records (edits, messages, panels) say what happened.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host/host_api.h"
#include "modeler/host.h"
#include "modeler/module.h"

namespace modeler {

class XPanel;

// One operation of a tool's wire drawing.
struct WireStroke {
  enum Kind { MoveTo, LineTo, Circle };
  Kind kind = MoveTo;
  float position[3] = {0, 0, 0};   // move-to and line-to
  double radius = 0.0;             // circle
  int32_t lineType = 0;
};

// Where a click, a drag step or a handle aims: a 3D position, a point of the scene (by index) or
// the edge between two points. A point or an edge is aimed at a hair (1% of the way to the
// polygon's centre) inside the first polygon at it that faces the view, so that the tool's own
// picking finds that polygon; a position is aimed at as given.
struct ToolTarget {
  enum Kind { Position, Point, Edge };
  Kind kind = Position;
  double position[3] = {0, 0, 0};
  uint32_t first = 0, second = 0;   // point indices
  static ToolTarget at(double x, double y, double z);
  static ToolTarget point(uint32_t index);
  static ToolTarget edge(uint32_t a, uint32_t b);
};

class ToolSession {
 public:
  // Activates the module's "MeshEditTool" server (the first, or the one named) in the host's window
  // host.displayWindow, shows the tool's panel and pumps. ok() says whether the tool runs. The host
  // and the module must outlive the session.
  ToolSession(Host& host, const Module& module, const char* serverName = nullptr);
  ~ToolSession();   // finish()
  ToolSession(const ToolSession&) = delete;
  ToolSession& operator=(const ToolSession&) = delete;

  bool ok() const { return running_; }
  int32_t activationResult() const { return result_; }   // of the latest activation
  const std::string& lastError() const { return error_; }
  std::string serverName() const;
  Host& host() { return host_; }

  // The view direction of later events; normalised. False for a zero or non-finite direction.
  // Default (0, 0, -1): looking at the front of faces whose corners run clockwise seen from +z.
  bool setView(double x, double y, double z);
  using View = std::array<double, 3>;
  View view() const { return {view_[0], view_[1], view_[2]}; }

  // ---- Steps (each pumps afterwards)
  // Sets a panel control from command-line text: on/off, an item's text or index, a number;
  // "angle" controls take degrees, "percent" controls percent ("10" or "10%" = 0.1).
  bool set(const std::string& label, const std::string& value);
  // Presses the panel button with the label: its callback runs.
  bool press(const std::string& label);
  // A click: start, mouse down, mouse up at the target. Refused when the target hits nothing or
  // the tool acts on no event of it.
  bool click(const ToolTarget& target, int32_t flags = 0);
  // A drag: start and mouse down at the first target, a move at each further one, up at the last.
  bool drag(const std::vector<ToolTarget>& path, int32_t flags = 0);
  // Delivers a gesture of ready-made events (first = down, further = moves, up at the last) without
  // checking what they hit; refused when the tool acts on none of them.
  bool gesture(const std::vector<ToolEvent>& events);
  // Drags handle `index` (handle count, its position, adjust there). Refused for an index outside
  // the tool's handle count or a handle without a position.
  bool adjustHandle(int32_t index, int32_t flags = 0);
  // A host event (kToolHostEvent...).
  bool hostEvent(int32_t code);
  // Ends the tool in this window and activates it in window 1..host.windowCount, with its panel.
  bool switchWindow(int32_t window);
  // Runs the host loop (done after every step; call it after changing things by hand).
  void pump();
  // Ends the session: the tool's end (keep 1), its panel destroyed, close. Later steps are refused.
  void finish();

  // ---- Looking
  // A panel value in command-line form; empty for buttons, unknown labels or no panel.
  std::string value(const std::string& label);
  XPanel* panel() { return livePanel(); }
  // The event a step would send at the target (view, flags, picked polygon); false with
  // lastError() when the target cannot be aimed at or hits nothing.
  bool aim(const ToolTarget& target, int32_t flags, ToolEvent* event);
  // The tool's handle positions (asks handle count, as a host does when it draws handles).
  std::vector<std::array<double, 3>> handles();
  int32_t window() const { return window_; }
  void* instance() const { return local_.instance; }
  ToolLocal& local() { return local_; }

  // ---- Records
  int32_t builds() const { return builds_; }             // build calls
  int32_t editsEnded() const { return editsEnded_; }     // builds whose edit the tool ended exactly once
  int32_t toolFaults() const { return toolFaults_; }     // edits left open or ended twice, bad answers
  int32_t sessionEnds() const { return sessionEnds_; }   // calls of the tool's end
  int32_t activations() const { return activations_; }
  const std::vector<std::vector<WireStroke>>& drawings() const { return drawings_; }   // one per draw call
  const std::string& helpText() const { return helpText_; }

 private:
  void activate(int32_t window);
  void endActivation();
  void build();
  void endToolSession();
  void refreshDrawing();
  XPanel* livePanel();
  bool refuse(const std::string& why);
  void fault(const std::string& what);
  bool running(const char* step);
  ToolEvent baseEvent(int32_t flags) const;
  static void addStroke(void* data, WireStroke::Kind kind, const float* position, double radius, int32_t lineType);
  static void strokeMoveTo(void* data, const float position[3], int32_t lineType);
  static void strokeLineTo(void* data, const float position[3], int32_t lineType);
  static void strokeCircle(void* data, double radius, int32_t lineType);

  Host& host_;
  const ServerEntry* server_ = nullptr;
  ToolLocal local_{};
  ToolCallbacks callbacks_{};
  XPanel* panel_ = nullptr;
  bool running_ = false;
  int32_t result_ = -1;
  int32_t window_ = 0;
  double view_[3] = {0, 0, -1};
  ToolEvent lastEvent_{};
  std::string error_;
  std::string helpText_;
  int32_t builds_ = 0, editsEnded_ = 0, toolFaults_ = 0, sessionEnds_ = 0, activations_ = 0;
  std::vector<std::vector<WireStroke>> drawings_;
};

// The latest drawing the tool made (empty before its first).
inline const std::vector<WireStroke>& latestDrawing(const ToolSession& session) {
  static const std::vector<WireStroke> none;
  return session.drawings().empty() ? none : session.drawings().back();
}
// Whether two drawings are the same strokes at the same places.
bool sameDrawing(const std::vector<WireStroke>& a, const std::vector<WireStroke>& b);
// The line segments of a drawing: each line-to from the pen's place (the last move-to or line-to).
size_t drawnLineCount(const std::vector<WireStroke>& drawing);
// The drawing's lines as an OBJ text: a "v" line for every point of the scene, in scene order (so
// "l" indices are point indices + 1), then one for each line end that lies on no point, then an
// "l" element per line segment. Ends match points by their float32 positions, as the tool draws
// them (the first point at a place wins). Circles are not written.
std::string drawingAsObj(const Scene& scene, const std::vector<WireStroke>& drawing);

// The first polygon of the foreground layers that the view line (through `position`, along
// `direction`, unbounded) meets nearest the viewer; -1 when it meets none.
int32_t pickPolygon(const Scene& scene, const double position[3], const double direction[3]);

}  // namespace modeler
