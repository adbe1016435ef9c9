// Headless "LWXPanel" panels of the stand-in host. Internal to modeler_core.
//
// A panel keeps the controls, hints and callbacks a plug-in gave it; the values stay in the
// plug-in and are read and written through its get and set callbacks. The host side (a tool
// session) shows a panel (records its controls and values in `host.panels`), sets values from text
// and presses buttons by label, as a person would through the panel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/host_api.h"
#include "modeler/host.h"

namespace modeler {

// The service record handed out for "LWXPanel".
XPanelService* xpanelService();

class XPanel {
 public:
  // How a control's value is laid out and written on the command line.
  enum class ValueKind {
    Text,      // char[512]
    Integer,   // int32
    Boolean,   // int32 0/1: on/off
    Choice,    // int32 item index: an item's text or index
    Float,     // float64
    Angle,     // float64 radians: degrees on the command line
    Percent,   // float64 fraction: percent on the command line
    Button     // no value: pressed
  };

  struct Control {
    uint32_t id = 0;
    std::string label;
    std::string kind;
    ValueKind valueKind = ValueKind::Button;
    std::vector<std::string> items;   // item list hint
    XPanelPopupCountFunc popupCount = nullptr;
    XPanelPopupNameFunc popupName = nullptr;
    XPanelButtonFunc button = nullptr;
    void* userData = nullptr;
    bool groupEnd = false;
  };

  XPanel(Host& host, size_t recordIndex) : host_(host), recordIndex_(recordIndex) {}
  XPanelId id() { return reinterpret_cast<XPanelId>(this); }
  static XPanel* fromId(XPanelId id) { return reinterpret_cast<XPanel*>(id); }

  // ---- Service calls
  // Copies the control table; false with the problem for an unknown kind or a repeated identifier.
  bool addControls(const XPanelControl* table, std::string* problem);
  int32_t describe(const XPanelDataItem* data, XPanelGetFunc get, XPanelSetFunc set);
  int32_t hint(const XPanelHint* hints);
  void setInstance(void* instance) { instance_ = instance; }
  void* data(uint32_t controlId) const;
  void setData(uint32_t controlId, void* data);

  // ---- Host side (call with the host active: pop-up callbacks and the plug-in's get may call it)
  const std::string& title() const { return title_; }
  const std::vector<Control>& controls() const { return controls_; }
  // The control with the label; null when none has it.
  const Control* find(const std::string& label) const;
  // Items a value may name: the item list, else the pop-up's presets.
  std::vector<std::string> itemsOf(const Control& control) const;
  // The value in command-line form (degrees, percent, on/off, item text); empty for buttons.
  std::string valueText(const Control& control) const;
  // Sets the control labelled `label` from command-line text through the set callback; false with
  // the reason for an unknown label, a button, a value the control cannot take or a refusal.
  bool setFromText(const std::string& label, const std::string& text, std::string* error);
  // Presses the button labelled `label` (its callback runs); false with the reason.
  bool press(const std::string& label, std::string* error);
  // Records the panel as shown: its controls with their present values (`host.panels`).
  void recordShown();
  // Records the controls' present values as the final ones.
  void recordFinal();

 private:
  Control* control(uint32_t id);
  Host& host_;
  size_t recordIndex_;
  std::string title_;
  std::vector<Control> controls_;
  XPanelGetFunc get_ = nullptr;
  XPanelSetFunc set_ = nullptr;
  void* instance_ = nullptr;
  void* panelData_ = nullptr;
};

// The value-kind of a control kind text; false for a kind the host does not know.
bool xpanelValueKind(const std::string& kind, XPanel::ValueKind* valueKind);

}  // namespace modeler
