// Headless "LWXPanel" panels: the service record, the panel's own bookkeeping, and the host side
// that sets values from command-line text and presses buttons.
#include "modeler/xpanel.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "modeler/file_checks.h"
#include "modeler/text_fields.h"

namespace modeler {

namespace {

// setFromText rejects text of 512 characters or more, so the terminating zero always fits;
// valueText reads no further than this many bytes, even when the plug-in's buffer has no zero.
constexpr size_t kTextValueSize = 512;   // a text value is a char[512] with its terminating zero
constexpr double kPi = 3.14159265358979323846;

// Formats a control identifier or hint tag for messages in upper-case hex, so 4096 gives "0x1000";
// sixteen characters hold "0x", eight digits and the zero.
std::string hexId(uint32_t id) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", id);
  return text;
}

// A hint list holds tags, control identifiers and pointers, each in one pointer-sized word; the
// integer form lets hint() test tags and the zero terminator.
uintptr_t wordOf(XPanelHint hint) { return reinterpret_cast<uintptr_t>(hint); }

// Angles and percentages are shown converted; twelve digits hide the conversion's last-bit noise.
std::string convertedText(double value) {
  char text[40];
  // Twelve significant digits print a value such as 29.999999999999996 as "30".
  std::snprintf(text, sizeof text, "%.12g", value);
  return text;
}

// ---- The service record; every call checks that the panel is one of the active host's.
XPanel* livePanel(XPanelId id, const char* operation) {
  // With no active host there is nowhere to record a message, so the answer is a silent null.
  Host* host = Host::active();
  if (host == nullptr) return nullptr;
  XPanel* panel = host->liveXPanel(id);
  // An id that is not among the active host's live panels is logged, so a call on a destroyed
  // panel is reported and the panel is never reached.
  if (panel == nullptr) host->hostErrors.push_back(std::string("LWXPanel ") + operation + ": unknown or destroyed panel");
  return panel;
}

XPanelId serviceCreate(int32_t type, const XPanelControl* controls) {
  Host* host = Host::active();
  // A null id comes back when no host is active or createXPanel refuses the type or the controls;
  // otherwise the id is the panel's own address.
  XPanel* panel = host == nullptr ? nullptr : host->createXPanel(type, controls);
  return panel == nullptr ? nullptr : panel->id();
}
void serviceDestroy(XPanelId id) {
  // The panel is first looked up among the live panels, so a second destroy produces a message and
  // not a second erase.
  if (XPanel* panel = livePanel(id, "destroy")) Host::active()->destroyXPanel(panel);
}
int32_t serviceDescribe(XPanelId id, const XPanelDataItem* data, XPanelGetFunc get, XPanelSetFunc set) {
  XPanel* panel = livePanel(id, "describe");
  // A missing panel answers 0; a live panel's describe always answers 1.
  return panel == nullptr ? 0 : panel->describe(data, get, set);
}
int32_t serviceHint(XPanelId id, const XPanelHint* hints) {
  XPanel* panel = livePanel(id, "hint");
  return panel == nullptr ? 0 : panel->hint(hints);
}
void serviceSetInstance(XPanelId id, void* instance) {
  if (XPanel* panel = livePanel(id, "set instance")) panel->setInstance(instance);
}
void* serviceGetData(XPanelId id, uint32_t controlId) {
  XPanel* panel = livePanel(id, "get data");
  return panel == nullptr ? nullptr : panel->data(controlId);
}
void serviceSetData(XPanelId id, uint32_t controlId, void* data) {
  if (XPanel* panel = livePanel(id, "set data")) panel->setData(controlId, data);
}

// Aggregate initialisation is positional, so the order here has to follow the fields of
// XPanelService: create, destroy, describe, hint, set instance, get data, set data.
XPanelService serviceRecord = {serviceCreate,      serviceDestroy, serviceDescribe, serviceHint,
                               serviceSetInstance, serviceGetData, serviceSetData};

// The value type a data description may name for each kind of value.
const char* valueTypeOf(XPanel::ValueKind kind) {
  // Integer, Boolean and Choice share the int32 layout, so each accepts "integer"; a button has no
  // value, and its nullptr makes describe reject any type given for it.
  switch (kind) {
    case XPanel::ValueKind::Text: return "string";
    case XPanel::ValueKind::Integer:
    case XPanel::ValueKind::Boolean:
    case XPanel::ValueKind::Choice: return "integer";
    case XPanel::ValueKind::Float: return "float";
    case XPanel::ValueKind::Angle: return "angle";
    case XPanel::ValueKind::Percent: return "percent";
    case XPanel::ValueKind::Button: return nullptr;
  }
  return nullptr;
}

}  // namespace

// One static record serves every caller; its functions find the host through Host::active() on
// each call and hold no host themselves.
XPanelService* xpanelService() { return &serviceRecord; }

bool xpanelValueKind(const std::string& kind, XPanel::ValueKind* valueKind) {
  // Several control kinds share a value kind: three kinds are text, two are choices, and
  // "distance" is stored as a plain float. The match is exact, so "iChoice" gives Choice while
  // "ichoice" gives false.
  static const std::pair<const char*, XPanel::ValueKind> kinds[] = {
      {"string", XPanel::ValueKind::Text},      {"sPresetText", XPanel::ValueKind::Text},
      {"sFileName", XPanel::ValueKind::Text},   {"integer", XPanel::ValueKind::Integer},
      {"iBoolean", XPanel::ValueKind::Boolean}, {"iChoice", XPanel::ValueKind::Choice},
      {"iPopChoice", XPanel::ValueKind::Choice}, {"float", XPanel::ValueKind::Float},
      {"distance", XPanel::ValueKind::Float},   {"angle", XPanel::ValueKind::Angle},
      {"percent", XPanel::ValueKind::Percent},  {"vButton", XPanel::ValueKind::Button}};
  for (const auto& entry : kinds)
    if (kind == entry.first) {
      *valueKind = entry.second;
      return true;
    }
  return false;
}

// ---------------------------------------------------------------- service calls

bool XPanel::addControls(const XPanelControl* table, std::string* problem) {
  // A null table adds nothing and succeeds; rows are read up to the first id of 0, and that row is
  // not a control.
  if (table == nullptr) return true;
  for (const XPanelControl* row = table; row->id != 0; ++row) {
    Control entry;
    entry.id = row->id;
    // A null label or kind becomes empty, and an empty kind then fails the lookup below.
    entry.label = row->label != nullptr ? row->label : "";
    entry.kind = row->kind != nullptr ? row->kind : "";
    if (!xpanelValueKind(entry.kind, &entry.valueKind)) {
      *problem = "control " + hexId(row->id) + " \"" + entry.label + "\" has an unknown kind \"" + entry.kind + "\"";
      return false;
    }
    // Only controls already copied are searched; after a duplicate, the earlier rows stay added
    // when false is returned, and createXPanel then drops the whole panel.
    if (control(row->id) != nullptr) {
      *problem = "control identifier " + hexId(row->id) + " is used twice";
      return false;
    }
    controls_.push_back(std::move(entry));
  }
  return true;
}

int32_t XPanel::describe(const XPanelDataItem* data, XPanelGetFunc get, XPanelSetFunc set) {
  // The get and set callbacks are kept even when data is null. The data rows only check each
  // control's declared type against its kind, logging mismatches and unknown ids, and never fail
  // the call.
  get_ = get;
  set_ = set;
  if (data == nullptr) return 1;
  for (const XPanelDataItem* row = data; row->id != 0; ++row) {
    Control* entry = control(row->id);
    if (entry == nullptr) {
      host_.hostErrors.push_back("LWXPanel describe: no control " + hexId(row->id));
      continue;
    }
    if (row->type == nullptr) continue;   // the kind says the layout
    const char* expected = valueTypeOf(entry->valueKind);
    const std::string type = row->type;
    // A Float control may also be described as "distance": kind "float" with type "distance" fits,
    // while kind "integer" with type "float" is logged.
    bool fits = expected != nullptr && (type == expected || (type == "distance" && entry->valueKind == ValueKind::Float));
    if (!fits)
      host_.hostErrors.push_back("LWXPanel describe: control " + hexId(row->id) + " \"" + entry->label + "\" of kind " +
                                 entry->kind + " cannot hold a \"" + type + "\" value");
  }
  return 1;
}

int32_t XPanel::hint(const XPanelHint* hints) {
  // The list holds tag, arguments, tag, arguments, and so on, up to a zero word. A bad tag stops
  // the walk with 0, and the hints before it have already taken effect.
  if (hints == nullptr) return 1;
  const XPanelHint* word = hints;
  while (wordOf(*word) != 0) {
    const uintptr_t tag = wordOf(*word++);
    // A tag must be a 32-bit value with 0x3D in its top byte. Anything else, such as a stray
    // argument word, ends the walk, because the position of the next tag is then unknown.
    if ((tag >> 24) != 0x3D || tag > 0xFFFFFFFFu) {
      host_.hostErrors.push_back("LWXPanel hint: " + hexId(uint32_t(tag)) +
                                 " is not a hint tag; the rest of the list is ignored");
      return 0;
    }
    std::vector<XPanelHint> arguments;
    // Bit 0x80 marks an argument list ended by a zero word; otherwise the low seven bits are the
    // count, so a tag ending in 0x03 takes the next three words.
    if ((tag & 0x80) != 0) {
      while (wordOf(*word) != 0) arguments.push_back(*word++);
      ++word;   // the list's 0
    } else {
      for (uintptr_t i = 0; i < (tag & 0x7F); ++i) arguments.push_back(*word++);
    }
    // Reads argument `argument` as a control id and logs a missing control, so the hint skips only
    // that control.
    auto target = [&](size_t argument) -> Control* {
      Control* entry = control(uint32_t(wordOf(arguments[argument])));
      if (entry == nullptr)
        host_.hostErrors.push_back("LWXPanel hint " + hexId(uint32_t(tag)) + ": no control " +
                                   hexId(uint32_t(wordOf(arguments[argument]))));
      return entry;
    };
    switch (uint32_t(tag)) {
      case kXPanelHintTitle:
        if (arguments[1] != nullptr) title_ = static_cast<const char*>(arguments[1]);
        break;
      case kXPanelHintPopup:
        if (Control* entry = target(0)) {
          entry->popupCount = reinterpret_cast<XPanelPopupCountFunc>(arguments[1]);
          entry->popupName = reinterpret_cast<XPanelPopupNameFunc>(arguments[2]);
        }
        break;
      case kXPanelHintItems:
        if (Control* entry = target(0)) {
          entry->items.clear();   // copied: the plug-in may rebuild its list later
          // A null list leaves the items empty, and copying stops at the first null string.
          for (const char* const* item = static_cast<const char* const*>(arguments[1]); item != nullptr && *item != nullptr;
               ++item)
            entry->items.push_back(*item);
        }
        break;
      case kXPanelHintButton:
        if (Control* entry = target(0)) entry->button = reinterpret_cast<XPanelButtonFunc>(arguments[1]);
        break;
      case kXPanelHintGroupEnd:
        // Every argument of this hint is a control id, and each control found gets the group end.
        for (size_t i = 0; i < arguments.size(); ++i)
          if (Control* entry = target(i)) entry->groupEnd = true;
        break;
      default:
        break;   // a hint that changes nothing a headless panel shows
    }
  }
  return 1;
}

void* XPanel::data(uint32_t controlId) const {
  // Id 0 names the panel's own data slot. An unknown id is logged and answers null, which the
  // caller cannot tell apart from stored null data.
  if (controlId == 0) return panelData_;
  for (const Control& entry : controls_)
    if (entry.id == controlId) return entry.userData;
  host_.hostErrors.push_back("LWXPanel get data: no control " + hexId(controlId));
  return nullptr;
}

void XPanel::setData(uint32_t controlId, void* data) {
  // Id 0 stores the panel's own data, as in data().
  if (controlId == 0) {
    panelData_ = data;
    return;
  }
  if (Control* entry = control(controlId)) entry->userData = data;
  else host_.hostErrors.push_back("LWXPanel set data: no control " + hexId(controlId));
}

XPanel::Control* XPanel::control(uint32_t id) {
  // This is a linear search by id; the pointer it returns points into controls_ and stays valid
  // while no control is added.
  for (Control& entry : controls_)
    if (entry.id == id) return &entry;
  return nullptr;
}

// ---------------------------------------------------------------- host side

const XPanel::Control* XPanel::find(const std::string& label) const {
  // Labels are not checked for uniqueness, so the first control with a label wins and a later
  // control with the same label cannot be set or pressed by label.
  for (const Control& entry : controls_)
    if (entry.label == label) return &entry;
  return nullptr;
}

std::vector<std::string> XPanel::itemsOf(const Control& entry) const {
  // A fixed item list comes first. The pop-up callbacks are used only when both are hinted, and
  // they are asked again on each call, so the result follows the plug-in's present list. A count
  // of 0 or less gives no items.
  if (!entry.items.empty() || entry.popupCount == nullptr || entry.popupName == nullptr) return entry.items;
  std::vector<std::string> presets;
  const int32_t count = entry.popupCount(entry.userData);
  for (int32_t i = 0; i < count; ++i) {
    const char* name = entry.popupName(entry.userData, i);
    // A null name becomes an empty item, so each item keeps its index.
    presets.push_back(name != nullptr ? name : "");
  }
  return presets;
}

std::string XPanel::valueText(const Control& entry) const {
  // The result is also empty when the plug-in gave no get callback or get returns null;
  // recordShown then records an empty value.
  if (entry.valueKind == ValueKind::Button || get_ == nullptr) return std::string();
  const void* value = get_(instance_, entry.id);
  if (value == nullptr) return std::string();
  switch (entry.valueKind) {
    case ValueKind::Text: {
      const char* text = static_cast<const char*>(value);
      // strnlen keeps the read inside the 512-byte text buffer.
      return std::string(text, strnlen(text, kTextValueSize));
    }
    case ValueKind::Integer: return std::to_string(*static_cast<const int32_t*>(value));
    case ValueKind::Boolean: return *static_cast<const int32_t*>(value) != 0 ? "on" : "off";
    case ValueKind::Choice: {
      const int32_t index = *static_cast<const int32_t*>(value);
      const std::vector<std::string> items = itemsOf(entry);
      // An index outside the item list prints as its number, so index 5 with three items gives
      // "5".
      return index >= 0 && size_t(index) < items.size() ? items[size_t(index)] : std::to_string(index);
    }
    case ValueKind::Float: return shortestNumberText(*static_cast<const double*>(value));
    // Radians are shown in degrees, so a stored pi/2 prints "90"; a percent of 0.25 prints "25%".
    case ValueKind::Angle: return convertedText(*static_cast<const double*>(value) * 180.0 / kPi);
    case ValueKind::Percent: return convertedText(*static_cast<const double*>(value) * 100.0) + "%";
    case ValueKind::Button: break;
  }
  return std::string();
}

bool XPanel::setFromText(const std::string& label, const std::string& text, std::string* error) {
  const Control* entry = find(label);
  if (entry == nullptr) {
    *error = "no panel control is labelled \"" + label + "\"";
    return false;
  }
  if (entry->valueKind == ValueKind::Button) {
    *error = "\"" + label + "\" is a button: press it";
    return false;
  }
  // The value is built in a local of the plug-in's layout and handed to set by pointer. `value`
  // starts at `integer`, which Integer, Boolean and Choice fill.
  char textValue[kTextValueSize] = {};
  int32_t integer = 0;
  double floating = 0.0;
  const void* value = &integer;
  bool fits = true;
  switch (entry->valueKind) {
    case ValueKind::Text:
      // A file name control serves to save and to load: a pipe would block the tool either way.
      if (entry->kind == "sFileName" && !fileControlProblem(text, false).empty()) {
        *error = fileControlProblem(text, false) + " (\"" + label + "\")";
        return false;
      }
      // Text of at most 511 characters fits, so the zeroed buffer keeps a terminator; longer text
      // is reported as not a value and is not cut.
      fits = text.size() < kTextValueSize;
      if (fits) std::memcpy(textValue, text.data(), text.size());
      value = textValue;
      break;
    case ValueKind::Integer: fits = parseInteger32(text, &integer); break;
    case ValueKind::Boolean: fits = parseSwitchWord(text, &integer); break;
    case ValueKind::Choice: {
      const std::vector<std::string> items = itemsOf(*entry);
      // With no items, any int32 index passes without a range check; with items, parseItemChoice
      // resolves the text against them.
      fits = items.empty() ? parseInteger32(text, &integer) : parseItemChoice(items, text, &integer);
      break;
    }
    case ValueKind::Float:
    case ValueKind::Angle:
    case ValueKind::Percent: {
      std::string number = text;
      // Only a percent strips one trailing "%", so "10%" and "10" both end up as 0.1 after the
      // division below.
      if (entry->valueKind == ValueKind::Percent && !number.empty() && number.back() == '%') number.pop_back();
      // An infinite or NaN number counts as not fitting. The conversions below still run on
      // failure, but the value is then never sent.
      fits = parseNumber(number, &floating) && std::isfinite(floating);
      if (entry->valueKind == ValueKind::Angle) floating = floating * kPi / 180.0;
      if (entry->valueKind == ValueKind::Percent) floating /= 100.0;
      value = &floating;
      break;
    }
    case ValueKind::Button: break;
  }
  if (!fits) {
    *error = "\"" + text + "\" is not a value of \"" + label + "\" (" + entry->kind + ")";
    return false;
  }
  // A missing set callback counts as a refusal, just like a set that returns 0.
  if (set_ == nullptr || set_(instance_, entry->id, value) == 0) {
    *error = "the tool refused \"" + text + "\" for \"" + label + "\"";
    return false;
  }
  return true;
}

bool XPanel::press(const std::string& label, std::string* error) {
  const Control* entry = find(label);
  if (entry == nullptr) {
    *error = "no panel control is labelled \"" + label + "\"";
    return false;
  }
  if (entry->valueKind != ValueKind::Button) {
    *error = "\"" + label + "\" is not a button (" + entry->kind + ")";
    return false;
  }
  if (entry->button == nullptr) {
    *error = "the button \"" + label + "\" has no callback";
    return false;
  }
  // A button may open the file a file name control names (the tool's default, say): not a pipe.
  for (const Control& file : controls_)
    if (file.kind == "sFileName" && !fileControlProblem(valueText(file), false).empty()) {
      *error = fileControlProblem(valueText(file), false) + " (\"" + file.label + "\"): \"" + label + "\" is not pressed";
      return false;
    }
  // The plug-in's callback receives the panel's id and the button's control id; any value it
  // changes shows only in later get calls.
  entry->button(id(), entry->id);
  return true;
}

void XPanel::recordShown() {
  // Overwrites the record that createXPanel reserved at recordIndex_, replacing the controls of
  // any earlier show; values are read from the plug-in through get at this moment.
  PanelRecord& record = host_.panels[recordIndex_];
  record.title = title_;
  record.opened = true;
  record.controls.clear();
  for (const Control& entry : controls_) {
    ControlRecord shown;
    shown.kind = entry.kind;
    shown.label = entry.label;
    shown.id = entry.id;
    shown.groupEnd = entry.groupEnd;
    shown.items = itemsOf(entry);
    shown.initialValue = valueText(entry);
    record.controls.push_back(std::move(shown));
  }
}

void XPanel::recordFinal() {
  PanelRecord& record = host_.panels[recordIndex_];
  // Records and controls are paired by position, which holds because recordShown filled them in
  // the same order; if the panel was never shown, the record has no controls and nothing is
  // written.
  for (size_t i = 0; i < record.controls.size() && i < controls_.size(); ++i)
    record.controls[i].finalValue = valueText(controls_[i]);
}

// ---------------------------------------------------------------- Host

XPanel* Host::createXPanel(int32_t type, const XPanelControl* controls) {
  // Only view panels are served; any other type is logged and refused.
  if (type != kXPanelTypeView) {
    hostErrors.push_back("LWXPanel create: panel type " + std::to_string(type) + " is not served");
    return nullptr;
  }
  // The record index is the position the record will take, panels.size() before the push below; a
  // refused panel pushes nothing, so the indices stay in step.
  auto panel = std::make_unique<XPanel>(*this, panels.size());
  std::string problem;
  if (!panel->addControls(controls, &problem)) {
    hostErrors.push_back("LWXPanel create: " + problem);
    return nullptr;
  }
  PanelRecord record;
  record.service = kServiceXPanel;
  panels.push_back(record);
  liveXPanels_.push_back(std::move(panel));
  return liveXPanels_.back().get();
}

void Host::destroyXPanel(XPanel* panel) {
  for (size_t i = 0; i < liveXPanels_.size(); ++i)
    if (liveXPanels_[i].get() == panel) {
      // recordFinal must run before the erase, because erasing destroys the panel through its
      // unique_ptr; the record in panels stays, so the final values outlive the panel.
      panel->recordFinal();
      liveXPanels_.erase(liveXPanels_.begin() + long(i));
      return;
    }
  hostErrors.push_back("LWXPanel destroy: unknown or already destroyed panel");
}

XPanel* Host::liveXPanel(XPanelId id) const {
  // Only live panels are searched, so the id of a destroyed panel is not found even though its
  // record stays.
  for (const auto& live : liveXPanels_)
    if (live->id() == id) return live.get();
  return nullptr;
}

}  // namespace modeler
