// The stand-in host: serves a module's host calls over an in-memory scene.
//
// Typical test use:
//   modeler::Scene scene;                       // build a small scene (modeler/scene.h)
//   uint32_t a = scene.addPoint(0, 0, 0); ...
//   scene.addPolygon({a, b, c});
//   modeler::Host host(scene);
//   host.panelScript.answers = {{"Make Fast", "1"}};   // scripted panel answers
//   std::string error;
//   auto module = modeler::Module::load(modeler::modulePath("rimpicker"), &error);
//   int32_t result = host.activate(*module);            // runs the module's command
//   host.scene().points[a].selected ...                 // inspect the committed scene
//   host.messages, host.edits, host.panels, host.monitorEvents, host.commands   // what happened
//
// Mesh edits are transactional: an edit works on a copy of the scene, which becomes the scene when
// the edit ends with error 0 and is dropped otherwise (an edit that only adds points and polygons
// adds them to the scene and takes them out again when dropped). Only one edit is open at a time.
// Services are looked up by their published names; any can be withheld. Panels are headless: the
// controls a module adds are recorded, and `open` applies `panelScript` and fires event callbacks.
// Interactive tools run in a ToolSession (modeler/tool_session.h), which shows their "LWXPanel".
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/host_api.h"
#include "modeler/scene.h"

namespace modeler {

class Module;
class Edit;
class Panel;
class XPanel;

struct MessageRecord {
  enum Kind { Info, Error, Warning };
  Kind kind = Info;
  std::string text;
  std::string secondText;
  bool hasSecondText = false;
};

// One mesh edit as the host saw it.
struct EditRecord {
  int32_t scope = 0;
  bool ended = false;
  int32_t endCount = 0;        // calls of the end operation (more than 1 is a module fault)
  int32_t error = 0;           // as ended
  int32_t selectionMode = 0;
  bool committed = false;
  size_t pointsAdded = 0;
  size_t polygonsAdded = 0;
  size_t pointsSelected = 0;   // select-point calls
  size_t changes = 0;          // non-zero when the edit changed the working scene (a value written counts)
  std::set<std::pair<uint32_t, std::string>> mapsWritten;   // (type, name)
};

struct MonitorEvent {
  enum Kind { Create, Init, Step, Done, Destroy };
  Kind kind = Create;
  std::string text;     // create: "title|caption"
  uint32_t count = 0;   // init: total; step: the count passed
};

// The monitor events in the order they came, read like a vector of MonitorEvent. A module may step
// once per unit of work (a decimation steps once per contraction, millions of times), so steps of
// the same count in a row are kept as one run: the log costs a few bytes per change of count, not a
// record per step. Reads hand out each event by value, every step on its own.
class MonitorLog {
 public:
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = MonitorEvent;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = MonitorEvent;
    const_iterator() = default;
    MonitorEvent operator*() const { return log_->eventOf(run_); }
    const_iterator& operator++();
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const const_iterator& o) const { return run_ == o.run_ && repeat_ == o.repeat_; }
    bool operator!=(const const_iterator& o) const { return !(*this == o); }

   private:
    friend class MonitorLog;
    const_iterator(const MonitorLog* log, size_t run) : log_(log), run_(run) {}
    const MonitorLog* log_ = nullptr;
    size_t run_ = 0;        // index of the run
    uint64_t repeat_ = 0;   // steps of the run already passed
  };

  void push_back(const MonitorEvent& event);
  void pushStep(uint32_t count);   // push_back of a step, without building the event
  void clear();
  size_t size() const { return size_; }   // events, every step counted
  bool empty() const { return size_ == 0; }
  // The i-th event (i < size()); walks the runs, for tests.
  MonitorEvent operator[](size_t i) const;
  MonitorEvent front() const { return (*this)[0]; }
  MonitorEvent back() const { return eventOf(runs_.size() - 1); }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, runs_.size()); }
  // Runs kept: what the log's memory grows with.
  size_t runCount() const { return runs_.size(); }

 private:
  struct Run {
    MonitorEvent::Kind kind;
    uint32_t count;
    uint32_t text;     // create: index into texts_
    uint64_t repeat;   // events of the run: 1 except for steps
  };
  MonitorEvent eventOf(size_t run) const;
  std::vector<Run> runs_;
  std::vector<std::string> texts_;
  size_t size_ = 0;
};

struct CommandRecord {
  std::string name;          // e.g. "SETLAYER"
  std::vector<std::string> arguments;
  std::string text;          // evaluated command text, empty for execute calls
  int32_t result = 0;
};

// A control as the module built it.
struct ControlRecord {
  std::string kind;    // "EditControl", "BoolControl", ... ("LWXPanel": "iChoice", "angle", ...)
  std::string label;
  uint32_t id = 0;                   // "LWXPanel" control identifier (0 for the other panels)
  bool groupEnd = false;             // "LWXPanel": the control ends a group
  int32_t descriptionType = 0;
  int32_t width = 0;                 // text and border width
  int32_t minimum = 0, maximum = 0;  // range
  std::vector<std::string> items;    // lists
  std::string initialValue;          // value when the panel was opened (text form)
  std::string finalValue;            // value when the panel closed (text form)
};

struct PanelRecord {
  std::string service = kServicePanels;   // kServicePanels or kServiceXPanel
  std::string title;
  std::vector<ControlRecord> controls;
  bool opened = false;
  int32_t openFlags = 0;
  int32_t result = 0;   // 1 OK, 0 cancel
};

// Answers for the panels a module opens: each (label, value) is applied in order when a panel
// opens; a button label presses the button (any value). Values: numbers, "on"/"off"/"true"/"false"
// for booleans, an item name or index for lists, any text for text controls.
// A label that no control has, or a value its control refuses (out of its range, not an item, a
// file to load that is not a regular file), is a script error; with `cancelOnError` the outermost
// panel then answers cancel, so the command computes nothing with options it was not given.
struct PanelScript {
  std::vector<std::pair<std::string, std::string>> answers;
  bool cancel = false;
  bool cancelOnError = true;
};

class Host {
 public:
  explicit Host(Scene scene = Scene());
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // The committed scene (what edits ended with 0 produced).
  Scene& scene() { return scene_; }
  const Scene& scene() const { return scene_; }

  // ---- Configuration (tests and the command-line tool)
  void withholdService(const std::string& serviceName) { withheld_.insert(serviceName); }
  void provideService(const std::string& serviceName) { withheld_.erase(serviceName); }
  PanelScript panelScript;
  int32_t failPointScan = 0;      // non-zero: point scans answer this error code
  int32_t failPolygonScan = 0;    // non-zero: polygon scans answer this error code
  uint32_t monitorStopAtStep = 0; // non-zero: step answers "stop" once this many steps are reported
  bool showProgress = false;      // progress bar on stderr when it is a terminal
  bool echoMessages = false;      // print messages to stderr ("info: ...", "error: ...") as they come
  int32_t displayWindow = 1;      // window word of "Host Display Info"
  int32_t windowCount = 4;        // host windows a tool session may switch to: 1..windowCount

  // ---- Records of what modules did
  std::vector<MessageRecord> messages;
  std::vector<EditRecord> edits;
  MonitorLog monitorEvents;
  std::vector<CommandRecord> commands;
  std::vector<PanelRecord> panels;
  std::vector<std::string> scriptErrors;   // scripted labels no control had, bad values
  std::vector<std::string> hostErrors;     // calls the host refused (bad ids, wrong dimension, ...)

  // ---- Serving modules
  // Activates the module's "CommandSequence" server (interface version 3) with the argument text;
  // returns the activation result. The host is the active host for the call.
  int32_t activate(const Module& module, const std::string& argument = std::string());
  // Activates a server with an explicit version and local record (e.g. a tool's local).
  int32_t activateServer(const ServerEntry& server, int32_t version, void* local);
  // The lookup function handed to activations.
  static GlobalLookup globalLookup();
  // A command local for the argument text (valid until the next call of commandLocal).
  CommandLocal* commandLocal(const std::string& argument);
  // Opens a mesh edit (as the command local's begin edit does); null when one is open.
  EditOperation* beginEdit(int32_t scope);
  // Drops the open edit's changes after a module left it open, recording why in hostErrors.
  void abandonEdit(const std::string& why);
  bool editOpen() const { return edit_ != nullptr; }
  // Runs a host command by name with text arguments, as a module's execute would; returns its code.
  int32_t runCommand(const std::string& name, const std::vector<std::string>& arguments);

  // The host serving module calls now (set while activating, or by a Scope).
  static Host* active();
  class Scope {
   public:
    explicit Scope(Host& host);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
   private:
    Host* previous_;
  };

  // ---- Internal (used by the service tables)
  struct Monitor;   // one live progress monitor
  void* lookupService(const char* name);
  void recordMessage(MessageRecord::Kind kind, const char* text, const char* secondText);
  void endEdit(Edit* edit, int32_t error, int32_t selectionMode);
  int32_t lookupCommandCode(const char* name);
  int32_t executeCommand(int32_t code, int32_t argumentCount, const CommandValue* arguments, CommandValue* result);
  int32_t evaluateCommand(const char* text);
  Panel* createPanel(const char* title);
  void destroyPanel(Panel* panel);
  bool panelIsLive(const Panel* panel) const;
  XPanel* createXPanel(int32_t type, const XPanelControl* controls);
  void destroyXPanel(XPanel* panel);
  XPanel* liveXPanel(XPanelId id) const;   // null when not a live panel of this host
  void noteScriptLabel(const std::string& label) { usedScriptLabels_.insert(label); }
  void noteScriptError(const std::string& problem);   // once per text
  // Labels of the script that no panel had become script errors; true when the activation has any.
  bool scriptFailedAtPanel();
  int32_t openPanelDepth = 0;   // panels open now (a button may open one from another)
  ProgressMonitor* createMonitor(const char* title, const char* caption);
  void destroyMonitor(ProgressMonitor* monitor);
  void monitorInit(Monitor* monitor, uint32_t total);
  int32_t monitorStep(Monitor* monitor, uint32_t count);
  void monitorDone(Monitor* monitor);
  // The scene services read: the open edit's working scene, else the committed one.
  const Scene& visibleScene() const;
  const char* keepText(const std::string& text);   // interned: stays valid for the host's life

 private:
  int32_t runNamedCommand(const std::string& name, const std::vector<std::string>& arguments,
                          const std::string& text);
  Scene scene_;
  std::set<std::string> withheld_;
  std::unique_ptr<Edit> edit_;
  std::vector<std::unique_ptr<Edit>> retiredEdits_;   // ended edits stay valid for late (faulty) calls
  std::vector<std::unique_ptr<Panel>> livePanels_;
  std::vector<std::unique_ptr<XPanel>> liveXPanels_;
  std::vector<std::unique_ptr<Monitor>> monitors_;
  uint32_t monitorSteps_ = 0;   // step calls over all monitors
  std::string commandArgument_;
  CommandLocal commandLocal_{};
  std::set<std::string> keptTexts_;
  std::set<std::string> usedScriptLabels_;
  size_t scriptErrorsBefore_ = 0;   // script errors recorded before this activation
  HostDisplayInfo displayInfo_{};
};

}  // namespace modeler
