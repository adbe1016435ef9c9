// A small command module for testing the stand-in host: its record can be built wrong on purpose
// (PROBE_SYNC, PROBE_VERSION, PROBE_MACHINE, PROBE_NO_RECORD), and its command exercises the panel,
// host commands and the monitor, reporting what it saw through "Info Messages 2", or makes a result
// layer ("layers") or writes a UV map it does not select ("uvs:NAME"), or tells the value of an
// environment variable in the process it runs in ("environment:NAME").
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "host/host_api.h"

#ifndef PROBE_SYNC
#define PROBE_SYNC kModuleSyncWord
#endif
#ifndef PROBE_VERSION
#define PROBE_VERSION kModuleRecordVersion
#endif
#ifndef PROBE_MACHINE
#define PROBE_MACHINE kModuleMachineCode
#endif

namespace {

MessageService* messages = nullptr;
PanelService* panels = nullptr;
PanelControl* nameControl = nullptr;
bool pressed = false;
const char* modeItems[] = {"alpha", "beta", "gamma", nullptr};

CommandValue textValue(char* buffer, int32_t length) {
  CommandValue value{};
  value.type = kValueText;
  value.buffer = buffer;
  value.textLength = length;
  return value;
}

CommandValue intValue(int32_t number) {
  CommandValue value{};
  value.type = kValueInteger;
  value.intValue = number;
  return value;
}

void setPointer(PanelControl* control, int32_t attribute, void* pointer) {
  CommandValue value{};
  value.type = kValuePointer;
  value.pointer = pointer;
  control->set(control, attribute, &value);
}

// The pop-down's event copies the chosen item into the "Name" control, as a real panel would see it.
void modeChanged(PanelControl* control, void*) {
  CommandValue index{};
  control->get(control, kControlValue, &index);
  if (index.intValue < 0 || index.intValue > 2) return;
  CommandValue text{};
  text.type = kValueText;
  text.text = modeItems[index.intValue];
  nameControl->set(nameControl, kControlValue, &text);
  nameControl->draw(nameControl, kControlRedraw);
}

void buttonPressed(PanelControl*, void*) { pressed = true; }

// Opens the panel; whether it was answered with OK.
bool answeredOk(PanelId panel) {
  const int32_t opened = panels->open(panel, kPanelOpenFlags);
  int32_t result = 0;
  panels->get(panel, kPanelResult, &result);
  return opened != 0 && result != 0;
}

// Destroys the panel (its values read) and says "cancelled" when it was not answered with OK; returns ok.
bool closePanel(PanelId panel, bool ok) {
  panels->destroy(panel);
  if (!ok) messages->info("cancelled", nullptr);
  return ok;
}

int32_t runPanel() {
  PanelId panel = panels->create("probe", panels);
  if (panel == nullptr) return kActivateFailed;
  ControlDescription text{};
  text.type = kControlText;
  text.text.width = 20;
  ControlDescription integer{};
  integer.type = kControlInteger;
  ControlDescription floating{};
  floating.type = kControlFloat;
  ControlDescription boolean{};
  boolean.type = kControlBoolean;
  ControlDescription list{};
  list.type = kControlList;
  list.list.items = modeItems;
  list.list.flag = 2;
  nameControl = panels->addControl(panel, "EditControl", &text, "Name");
  PanelControl* enabled = panels->addControl(panel, "BoolControl", &boolean, "Enabled");
  PanelControl* count = panels->addControl(panel, "NumControl", &integer, "Count");
  PanelControl* scale = panels->addControl(panel, "FloatControl", &floating, "Scale");
  PanelControl* mode = panels->addControl(panel, "PopDownControl", &list, "Mode");
  PanelControl* button = panels->addControl(panel, "ButtonControl", &integer, "Press");
  CommandValue value{};
  value.type = kValueText;
  value.text = "first";
  nameControl->set(nameControl, kControlValue, &value);
  value = intValue(3);
  count->set(count, kControlValue, &value);
  value = CommandValue{};
  value.type = kValueFloat;
  value.floatValue = 1.5;
  scale->set(scale, kControlValue, &value);
  setPointer(mode, kControlUserData, nullptr);
  setPointer(mode, kControlEvent, reinterpret_cast<void*>(&modeChanged));
  setPointer(button, kControlUserData, nullptr);
  setPointer(button, kControlEvent, reinterpret_cast<void*>(&buttonPressed));
  pressed = false;

  const bool ok = answeredOk(panel);
  char name[512];
  CommandValue nameValue = textValue(name, sizeof name);
  nameControl->get(nameControl, kControlValue, &nameValue);
  CommandValue enabledValue{}, countValue{}, scaleValue{}, modeValue{};
  enabled->get(enabled, kControlValue, &enabledValue);
  count->get(count, kControlValue, &countValue);
  scale->get(scale, kControlValue, &scaleValue);
  mode->get(mode, kControlValue, &modeValue);
  if (!closePanel(panel, ok)) return kActivateOk;
  char report[700];
  std::snprintf(report, sizeof report, "Name=%s;Enabled=%d;Count=%d;Scale=%g;Mode=%d;Pressed=%d", name,
                enabledValue.intValue, countValue.intValue, scaleValue.floatValue, modeValue.intValue, pressed ? 1 : 0);
  messages->info(report, nullptr);
  return kActivateOk;
}

// "files:DEFAULT": a panel with a file to read ("Input") and one to write ("Log", at first DEFAULT);
// reports the values it was given on OK. It opens neither.
int32_t runFilePanel(const std::string& logDefault) {
  PanelId panel = panels->create("probe files", panels);
  if (panel == nullptr) return kActivateFailed;
  ControlDescription text{};
  text.type = kControlText;
  text.text.width = 60;
  PanelControl* input = panels->addControl(panel, "LoadControl", &text, "Input");
  PanelControl* log = panels->addControl(panel, "SaveControl", &text, "Log");
  CommandValue value{};
  value.type = kValueText;
  value.text = logDefault.c_str();
  log->set(log, kControlValue, &value);
  const bool ok = answeredOk(panel);
  char inputText[512], logText[512];
  CommandValue inputValue = textValue(inputText, sizeof inputText), logValue = textValue(logText, sizeof logText);
  input->get(input, kControlValue, &inputValue);
  log->get(log, kControlValue, &logValue);
  if (!closePanel(panel, ok)) return kActivateOk;
  char report[1100];
  std::snprintf(report, sizeof report, "Input=%s;Log=%s", inputText, logText);
  messages->info(report, nullptr);
  return kActivateOk;
}

int32_t runLayerCommand(CommandLocal* local, const char* name, const char* layers) {
  int32_t code = local->lookup(local->data, name);
  CommandValue argument{};
  argument.type = kValueText;
  argument.text = layers;
  CommandValue result{};
  int32_t error = local->execute(local->data, code, 1, &argument, 0, &result);
  char report[128];
  std::snprintf(report, sizeof report, "%s code=%d error=%d", name, code, error);
  messages->info(report, nullptr);
  return kActivateOk;
}

int32_t collectPoint(void* data, const PointInfo* info) {
  static_cast<std::vector<PointId>*>(data)->push_back(info->id);
  return 0;
}

// "layers": makes layer 2 the foreground layer and adds a triangle to it, as a command that writes
// its result into a new layer does. "bad:WHAT" adds one that a file cannot hold: "far" has a point at
// 6.5e38 (beyond the float range), "nan" a point at NaN, "uv" a UV of -inf.
int32_t addLayer(CommandLocal* local, const std::string& bad = std::string()) {
  const int32_t code = local->lookup(local->data, "SETLAYER");
  CommandValue argument{};
  argument.type = kValueText;
  argument.text = "2";
  CommandValue result{};
  if (local->execute(local->data, code, 1, &argument, 0, &result) != 0) return kActivateFailed;
  EditOperation* edit = local->beginEdit(0, 0, kEditScopeAll);
  if (edit == nullptr) return kActivateFailed;
  double positions[3][3] = {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
  if (bad == "far") positions[1][0] = 6.5e38;
  if (bad == "nan") positions[2][1] = std::nan("");
  PointId corners[3];
  for (int i = 0; i < 3; ++i) corners[i] = edit->addPoint(edit->state, positions[i]);
  edit->addPolygon(edit->state, "Result", 3, corners);
  if (bad == "uv") {
    const float uv[2] = {0.0f, -std::numeric_limits<float>::infinity()};
    edit->setPointValue(edit->state, corners[0], kMapTypeUv, "UV Texture", 2, uv);
  }
  edit->end(edit->state, 0, 0);
  return kActivateOk;
}

// "uvs:NAME": writes a UV at every point into the map NAME and leaves the current map as it was.
int32_t writeUvs(CommandLocal* local, const std::string& name) {
  EditOperation* edit = local->beginEdit(0, 0, kEditScopeAll);
  if (edit == nullptr) return kActivateFailed;
  std::vector<PointId> points;
  edit->scanPoints(edit->state, collectPoint, &points, kScanForegroundLayers);
  for (size_t i = 0; i < points.size(); ++i) {
    const float uv[2] = {0.125f * float(i), 0.75f};
    edit->setPointValue(edit->state, points[i], kMapTypeUv, name.c_str(), 2, uv);
  }
  edit->end(edit->state, 0, 0);
  return kActivateOk;
}

int32_t activateProbe(int32_t version, GlobalLookup global, void* local, void*) {
  if (version != kCommandInterfaceVersion) return kActivateBadVersion;
  messages = static_cast<MessageService*>(global(kServiceMessages, 0));
  panels = static_cast<PanelService*>(global(kServicePanels, 0));
  if (messages == nullptr || panels == nullptr) return kActivateMissingService;
  CommandLocal* command = static_cast<CommandLocal*>(local);
  std::string argument = command->argument != nullptr ? command->argument : "";
  if (argument.empty() || argument == "panel") return runPanel();
  if (argument == "setlayer") return runLayerCommand(command, "SETLAYER", "2");
  if (argument == "unknown") return runLayerCommand(command, "NOSUCHCOMMAND", "2");
  if (argument == "layers") return addLayer(command);
  if (argument.rfind("uvs:", 0) == 0) return writeUvs(command, argument.substr(4));
  if (argument.rfind("files:", 0) == 0) return runFilePanel(argument.substr(6));
  if (argument.rfind("bad:", 0) == 0) return addLayer(command, argument.substr(4));
  if (argument.rfind("environment:", 0) == 0) {
    const std::string name = argument.substr(12);
    const char* value = std::getenv(name.c_str());
    messages->info((name + (value != nullptr ? "=" + std::string(value) : " unset")).c_str(), nullptr);
    return kActivateOk;
  }
  messages->error("unknown probe", argument.c_str());
  return kActivateFailed;
}

void* startupProbe() { return HOST_MODULE_STARTUP_VALUE; }
void shutdownProbe(void*) {}

ServerEntry probeServers[] = {{kClassCommandSequence, "probe", activateProbe, nullptr}, {nullptr, nullptr, nullptr, nullptr}};

}  // namespace

#ifndef PROBE_NO_RECORD
HOST_MODULE_RECORD = {PROBE_SYNC, PROBE_VERSION, PROBE_MACHINE, startupProbe, shutdownProbe, probeServers};
#else
// Exported under another name, so the module loads but has no record.
HOST_EXPORT_MODULE ModuleInfo* probe_record_elsewhere;
ModuleInfo* probe_record_elsewhere = nullptr;
extern "C" __attribute__((visibility("default"))) void* probe_keep() {
  static ModuleInfo record = {PROBE_SYNC, PROBE_VERSION, PROBE_MACHINE, startupProbe, shutdownProbe, probeServers};
  return &record;
}
#endif
