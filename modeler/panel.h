// Headless panels of the stand-in host ("LWPanelServices"). Internal to modeler_core.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/host_api.h"
#include "modeler/host.h"

namespace modeler {

// The service record handed out for "LWPanelServices".
PanelService* panelService();

class Panel {
 public:
  enum class ValueKind { Text, Integer, Boolean, List, Float, None };

  // One control; the module's PanelControl* points at `slots`, the first member.
  struct Control {
    PanelControl slots{};
    Panel* panel = nullptr;
    std::string kind;
    std::string label;
    ValueKind valueKind = ValueKind::None;
    int32_t descriptionType = 0;
    int32_t width = 0, minimum = 0, maximum = 0;
    std::vector<std::string> items;
    std::string text;
    int32_t integer = 0;
    double floating = 0.0;
    int32_t layout[4] = {0, 0, 0, 0};
    ControlEventFunc event = nullptr;
    void* userData = nullptr;
    int32_t redraws = 0;
    std::string valueText() const;
    // A control naming a file the module reads or writes.
    bool isFile() const { return kind == "LoadControl" || kind == "SaveControl" || kind == "FileControl"; }
  };

  Panel(Host& host, const std::string& title, size_t recordIndex);
  PanelId id() { return reinterpret_cast<PanelId>(this); }
  static Panel* fromId(PanelId id) { return reinterpret_cast<Panel*>(id); }

  PanelControl* addControl(const char* kind, const ControlDescription* description, const char* label);
  int32_t open(int32_t flags);
  void get(int32_t attribute, void* value);
  void set(int32_t attribute, void* value);
  // Writes the final control values into the host's record.
  void closeRecord();

 private:
  // Applies a scripted value; empty when the control took it, else what is wrong with it.
  std::string applyAnswer(Control& control, const std::string& value);
  Host& host_;
  std::string title_;
  size_t recordIndex_;
  std::vector<std::unique_ptr<Control>> controls_;
  int32_t result_ = 0;
};

}  // namespace modeler
