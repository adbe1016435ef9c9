// Headless panels: controls are recorded, `open` applies the host's scripted answers and fires the
// controls' event callbacks as a real panel would when the user changes them.
#include "modeler/panel.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "modeler/file_checks.h"
#include "modeler/text_fields.h"

namespace modeler {

namespace {

using Control = Panel::Control;

// The handle a module holds is the address of a control's `slots` (see addControl); this turns
// that handle back into the control that owns it.
Control* controlOf(PanelControl* control) { return reinterpret_cast<Control*>(control); }

// Maps a control kind name to the kind of value it holds. Border and text controls are known but
// hold no value; any other unlisted name sets `*known` to false, and addControl refuses it.
Panel::ValueKind valueKindOf(const std::string& kind, bool* known) {
  *known = true;
  if (kind == "EditControl" || kind == "LoadControl" || kind == "SaveControl" || kind == "StringControl" ||
      kind == "DirControl" || kind == "FileControl")
    return Panel::ValueKind::Text;
  if (kind == "BoolControl" || kind == "BoolButtonControl") return Panel::ValueKind::Boolean;
  if (kind == "NumControl" || kind == "SliderControl" || kind == "ButtonControl") return Panel::ValueKind::Integer;
  if (kind == "PopDownControl" || kind == "PopupControl" || kind == "ChoiceControl") return Panel::ValueKind::List;
  if (kind == "FloatControl" || kind == "PercentControl" || kind == "DistanceControl" || kind == "AngleControl")
    return Panel::ValueKind::Float;
  if (kind == "BorderControl" || kind == "TextControl") return Panel::ValueKind::None;
  *known = false;
  return Panel::ValueKind::None;
}

void controlDraw(PanelControl* control, int32_t) { ++controlOf(control)->redraws; }

// Answers a module's query on a control. Layout attributes index `layout` directly by their value,
// so they must lie within its four entries. The value is converted to the type the caller asks for
// where the kinds allow it.
void controlGet(PanelControl* handle, int32_t attribute, CommandValue* value) {
  Control& control = *controlOf(handle);
  if (value == nullptr) return;
  if (attribute >= kControlX && attribute <= kControlHeight) {
    value->type = kValueInteger;
    value->intValue = control.layout[attribute];
    return;
  }
  if (attribute == kControlEvent) {
    value->type = kValuePointer;
    value->pointer = reinterpret_cast<void*>(control.event);
    return;
  }
  if (attribute == kControlUserData) {
    value->type = kValuePointer;
    value->pointer = control.userData;
    return;
  }
  if (attribute != kControlValue) return;
  switch (control.valueKind) {
    case Panel::ValueKind::Text:
      // With a caller buffer, at most textLength - 1 characters are copied and the last byte is
      // always zeroed; for example, textLength 8 and "abcdefghij" give "abcdefg". Without a
      // buffer, the caller gets a pointer into the control's own string, which stays valid only
      // until that text changes.
      if (value->type == kValueText && value->buffer != nullptr && value->textLength > 0) {
        std::strncpy(value->buffer, control.text.c_str(), size_t(value->textLength) - 1);
        value->buffer[value->textLength - 1] = 0;
      } else {
        value->type = kValueText;
        value->text = control.text.c_str();
        value->textLength = 0;
      }
      return;
    case Panel::ValueKind::Float:
      // A float read as an integer is truncated toward zero: 2.9 gives 2 and -2.9 gives -2.
      if (value->type == kValueInteger) {
        value->intValue = int32_t(control.floating);
      } else {
        value->type = kValueFloat;
        value->floatValue = control.floating;
      }
      return;
    case Panel::ValueKind::Integer:
    case Panel::ValueKind::Boolean:
    case Panel::ValueKind::List:
      // Boolean and list values are stored in `integer` too (a list as the item index), so all
      // three read the same way.
      if (value->type == kValueFloat) {
        value->floatValue = control.integer;
      } else {
        value->type = kValueInteger;
        value->intValue = control.integer;
      }
      return;
    case Panel::ValueKind::None:
      value->type = kValueNone;
      return;
  }
}

// Stores a module's value in a control, converting it to the control's own kind. Layout, event and
// user data take any value type.
void controlSet(PanelControl* handle, int32_t attribute, CommandValue* value) {
  Control& control = *controlOf(handle);
  if (value == nullptr) return;
  if (attribute >= kControlX && attribute <= kControlHeight) {
    control.layout[attribute] = value->type == kValueFloat ? int32_t(value->floatValue) : value->intValue;
    return;
  }
  if (attribute == kControlEvent) {
    control.event = reinterpret_cast<ControlEventFunc>(value->pointer);
    return;
  }
  if (attribute == kControlUserData) {
    control.userData = value->pointer;
    return;
  }
  if (attribute != kControlValue) return;
  // Text given to a numeric control goes through strtod or strtol. Leading digits are kept and the
  // rest is dropped, so "12abc" gives 12, and text with no number gives 0. Boolean, list and None
  // controls all land in `integer`.
  if (value->type == kValueText) {
    std::string text = value->text != nullptr ? value->text : "";
    if (control.valueKind == Panel::ValueKind::Text) control.text = text;
    else if (control.valueKind == Panel::ValueKind::Float) control.floating = std::strtod(text.c_str(), nullptr);
    else control.integer = int32_t(std::strtol(text.c_str(), nullptr, 10));
  } else if (value->type == kValueInteger) {
    if (control.valueKind == Panel::ValueKind::Float) control.floating = value->intValue;
    else if (control.valueKind == Panel::ValueKind::Text) control.text = std::to_string(value->intValue);
    else control.integer = value->intValue;
  } else if (value->type == kValueFloat) {
    // std::to_string prints six decimals, so 0.5 given to a text control becomes "0.500000".
    if (control.valueKind == Panel::ValueKind::Float) control.floating = value->floatValue;
    else if (control.valueKind == Panel::ValueKind::Text) control.text = std::to_string(value->floatValue);
    else control.integer = int32_t(value->floatValue);
  }
}

// ---- "LWPanelServices"
PanelId panelCreate(const char* title, PanelService*) {
  // Null when no host is active or the host makes no panel; the service argument is not used.
  Host* host = Host::active();
  Panel* panel = host == nullptr ? nullptr : host->createPanel(title);
  return panel == nullptr ? nullptr : panel->id();
}
void panelDestroy(PanelId id) {
  if (Host* host = Host::active()) host->destroyPanel(Panel::fromId(id));
}
// Every entry point below checks this first, so a destroyed or unknown id does nothing: open
// returns 0, add control returns null.
bool live(PanelId id) {
  Host* host = Host::active();
  return host != nullptr && id != nullptr && host->panelIsLive(Panel::fromId(id));
}
int32_t panelOpen(PanelId id, int32_t flags) { return live(id) ? Panel::fromId(id)->open(flags) : 0; }
void panelGet(PanelId id, int32_t attribute, void* value) {
  if (live(id)) Panel::fromId(id)->get(attribute, value);
}
void panelSet(PanelId id, int32_t attribute, void* value) {
  if (live(id)) Panel::fromId(id)->set(attribute, value);
}
PanelControl* panelAddControl(PanelId id, const char* kind, const ControlDescription* description, const char* label) {
  return live(id) ? Panel::fromId(id)->addControl(kind, description, label) : nullptr;
}
// Slot order is fixed by PanelService; the three null entries are services this headless host does
// not provide.
PanelService panelServiceRecord = {panelCreate, panelDestroy, panelOpen, nullptr, nullptr,
                                   nullptr,     panelGet,     panelSet,  panelAddControl};

}  // namespace

PanelService* panelService() { return &panelServiceRecord; }

// The text written into panel records. A list shows its item name when the index is in range and
// the bare number otherwise. A float uses 17 significant digits so the recorded text reads back to
// the same double.
std::string Panel::Control::valueText() const {
  char number[64];
  switch (valueKind) {
    case ValueKind::Text: return text;
    case ValueKind::Boolean: return integer != 0 ? "on" : "off";
    case ValueKind::Integer: return std::to_string(integer);
    case ValueKind::List:
      if (integer >= 0 && size_t(integer) < items.size()) return items[size_t(integer)];
      return std::to_string(integer);
    case ValueKind::Float:
      std::snprintf(number, sizeof number, "%.17g", floating);
      return number;
    case ValueKind::None: return std::string();
  }
  return std::string();
}

// `recordIndex_` is the position of this panel's record in `host_.panels`; open and closeRecord
// write there.
Panel::Panel(Host& host, const std::string& title, size_t recordIndex)
    : host_(host), title_(title), recordIndex_(recordIndex) {}

// An unknown kind adds a host error and returns null without adding a control. The returned
// pointer is the address of the control's slots, which controlOf maps back.
PanelControl* Panel::addControl(const char* kind, const ControlDescription* description, const char* label) {
  bool known = false;
  std::string kindText = kind != nullptr ? kind : "";
  ValueKind valueKind = valueKindOf(kindText, &known);
  if (!known) {
    host_.hostErrors.push_back("add control: unknown control kind \"" + kindText + "\"");
    return nullptr;
  }
  auto control = std::make_unique<Control>();
  control->slots.draw = controlDraw;
  control->slots.get = controlGet;
  control->slots.set = controlSet;
  control->panel = this;
  control->kind = kindText;
  control->label = label != nullptr ? label : "";
  control->valueKind = valueKind;
  if (description != nullptr) {
    control->descriptionType = description->type;
    // Which member of the description is read depends on its `type`; range limits and list items
    // are kept only for those types.
    if (description->type == kControlText) control->width = description->text.width;
    if (description->type == kControlBorder) control->width = description->border.width;
    if (description->type == kControlRange) {
      control->minimum = description->range.minimum;
      control->maximum = description->range.maximum;
    }
    if (description->type == kControlList && description->list.items != nullptr)
      for (const char* const* item = description->list.items; *item != nullptr; ++item) control->items.push_back(*item);
  }
  // Controls stack down the panel: x 10, width 200, height 20, and y 10 + 25 * index, so the third
  // control (index 2) sits at y 60.
  int32_t index = int32_t(controls_.size());
  control->layout[0] = 10;
  control->layout[1] = 10 + 25 * index;
  control->layout[2] = 200;
  control->layout[3] = 20;
  controls_.push_back(std::move(control));
  return &controls_.back()->slots;
}

// Applies one scripted answer. Returns an empty string on success, or the message to report; on
// failure the value is not stored for integer, float and text controls.
std::string Panel::applyAnswer(Control& control, const std::string& value) {
  const std::string refused = "\"" + value + "\" is not a value of \"" + control.label + "\" (" + control.kind + ")";
  // A ranged control (a slider, a percentage) takes values within its range only.
  auto outside = [&](double number) {
    // The range limits only apply when the description was a range; other numeric controls take
    // any value that parses.
    return control.descriptionType == kControlRange && (number < control.minimum || number > control.maximum);
  };
  const std::string range = "\"" + value + "\" is outside " + std::to_string(control.minimum) + ".." +
                            std::to_string(control.maximum) + " for \"" + control.label + "\"";
  switch (control.valueKind) {
    case ValueKind::Text: {
      // A file the module will open, to read or to write: a folder, a device or a pipe would block it
      // or never end.
      if (control.isFile()) {
        // The second argument is true only for a LoadControl, which reads the file; the other file
        // kinds are checked as files to be written.
        const std::string problem = fileControlProblem(value, control.kind == "LoadControl");
        if (!problem.empty()) return problem + " (\"" + control.label + "\")";
      }
      control.text = value;
      return std::string();
    }
    case ValueKind::Boolean:
      return parseSwitchWord(value, &control.integer) ? std::string() : refused;
    case ValueKind::Integer: {
      int32_t number = 0;
      if (!parseInteger32(value, &number)) return refused;
      if (outside(double(number))) return range;
      control.integer = number;
      return std::string();
    }
    case ValueKind::List:
      return parseItemChoice(control.items, value, &control.integer) ? std::string() : refused;
    case ValueKind::Float: {
      double number = 0.0;
      // NaN and infinities are refused even though parseNumber may accept them.
      if (!parseNumber(value, &number) || !std::isfinite(number)) return refused;
      if (outside(number)) return range;
      control.floating = number;
      return std::string();
    }
    case ValueKind::None:
      return refused;
  }
  return refused;
}

// Records each control's initial value, then applies the script's answers in order. Each answer
// goes to the first control with that label. A button takes no value but still fires its event.
// Any other control fires its event only when its value was accepted.
int32_t Panel::open(int32_t flags) {
  PanelRecord& record = host_.panels[recordIndex_];
  record.opened = true;
  record.openFlags = flags;
  record.controls.clear();
  for (const auto& control : controls_) {
    ControlRecord entry;
    entry.kind = control->kind;
    entry.label = control->label;
    entry.descriptionType = control->descriptionType;
    entry.width = control->width;
    entry.minimum = control->minimum;
    entry.maximum = control->maximum;
    entry.items = control->items;
    entry.initialValue = control->valueText();
    record.controls.push_back(entry);
  }
  // The depth counter marks panels opened from inside an event callback: only the outermost open
  // (depth back to 0) runs the final cancel check below.
  ++host_.openPanelDepth;
  for (const auto& answer : host_.panelScript.answers) {
    Control* target = nullptr;
    for (const auto& control : controls_)
      if (control->label == answer.first) {
        target = control.get();
        break;
      }
    // An unmatched label is not an error here; scriptFailedAtPanel reports labels that no panel
    // used.
    if (target == nullptr) continue;   // a panel opened from this one may have it
    host_.noteScriptLabel(answer.first);
    if (target->kind != "ButtonControl") {
      const std::string problem = applyAnswer(*target, answer.second);
      if (!problem.empty()) {
        host_.scriptErrors.push_back(problem);
        continue;
      }
    }
    if (target->event != nullptr) target->event(&target->slots, target->userData);
  }
  --host_.openPanelDepth;
  // A file control the script left alone may still name a pipe or a device (the module's default, or
  // the value of an earlier run): the panel is not answered with OK on it.
  if (!host_.panelScript.cancel)
    for (const auto& control : controls_)
      if (control->isFile()) {
        const std::string problem = fileControlProblem(control->text, control->kind == "LoadControl");
        if (!problem.empty()) host_.scriptErrors.push_back(problem + " (\"" + control->label + "\")");
      }
  // Once the outermost panel has taken the script, a label no panel had or a refused value cancels
  // it: the command computes nothing with options other than those asked for.
  const bool refused = host_.openPanelDepth == 0 && host_.panelScript.cancelOnError && host_.scriptFailedAtPanel();
  // 1 means OK and 0 means cancelled; `get` returns this through kPanelResult.
  result_ = host_.panelScript.cancel || refused ? 0 : 1;
  record.result = result_;
  closeRecord();
  return result_;
}

void Panel::closeRecord() {
  PanelRecord& record = host_.panels[recordIndex_];
  // Bounded by both sizes, since controls added after the last open have no entry in the record.
  for (size_t i = 0; i < record.controls.size() && i < controls_.size(); ++i)
    record.controls[i].finalValue = controls_[i]->valueText();
}

void Panel::get(int32_t attribute, void* value) {
  if (value == nullptr) return;
  // The width is a fixed 420. The result is that of the last open (0 before any); every other
  // attribute reads as 0.
  if (attribute == kPanelWidth) *static_cast<int32_t*>(value) = 420;
  else if (attribute == kPanelResult) *static_cast<int32_t*>(value) = result_;
  else *static_cast<int32_t*>(value) = 0;
}

void Panel::set(int32_t /*attribute*/, void* /*value*/) {}

// ---- Host side

Panel* Host::createPanel(const char* title) {
  // The record is pushed first, so its index is panels.size() - 1. It stays in `panels` after the
  // panel is destroyed, keeping its final values.
  PanelRecord record;
  record.title = title != nullptr ? title : "";
  panels.push_back(record);
  livePanels_.push_back(std::make_unique<Panel>(*this, record.title, panels.size() - 1));
  return livePanels_.back().get();
}

void Host::destroyPanel(Panel* panel) {
  for (size_t i = 0; i < livePanels_.size(); ++i)
    if (livePanels_[i].get() == panel) {
      // Final values are recorded before the panel is freed, since the record outlives it.
      panel->closeRecord();
      livePanels_.erase(livePanels_.begin() + long(i));
      return;
    }
  hostErrors.push_back("destroy panel: unknown or already destroyed panel");
}

// Reports each scripted label that no panel used, then returns whether any script error was added
// beyond the count held in `scriptErrorsBefore_`.
bool Host::scriptFailedAtPanel() {
  for (const auto& answer : panelScript.answers)
    if (!usedScriptLabels_.count(answer.first)) noteScriptError("no panel control is labelled \"" + answer.first + "\"");
  return scriptErrors.size() > scriptErrorsBefore_;
}

// Drops a problem already listed, so repeated checks do not add the same message twice.
void Host::noteScriptError(const std::string& problem) {
  if (std::find(scriptErrors.begin(), scriptErrors.end(), problem) == scriptErrors.end()) scriptErrors.push_back(problem);
}

// Linear search over owned panels, which lets ids from destroyed panels be told apart without
// dereferencing them.
bool Host::panelIsLive(const Panel* panel) const {
  for (const auto& live : livePanels_)
    if (live.get() == panel) return true;
  return false;
}

}  // namespace modeler
