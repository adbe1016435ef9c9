// The plain "LWPanelServices" panels of the small UV commands: made, opened and destroyed on every
// way out (the controls' values go through host/panel_values.h).
#pragma once

#include <cstdint>

#include "host/host_api.h"

namespace uvcharts {

// A panel destroyed on every way out of the command.
class CommandPanel {
 public:
  // Creates the panel with the title; valid() is false when the host made none.
  CommandPanel(PanelService* panels, const char* title);
  ~CommandPanel();
  CommandPanel(const CommandPanel&) = delete;
  CommandPanel& operator=(const CommandPanel&) = delete;

  bool valid() const { return panel_ != nullptr; }
  // Adds a control of the kind with the description and label; null when the host refuses it.
  PanelControl* add(const char* kind, const ControlDescription& description, const char* label);
  // Opens the panel (blocking, with OK and cancel); non-zero when its values may be read back.
  int32_t open();
  // The panel's result after closing (value 19): non-zero = OK.
  int32_t result();

 private:
  PanelService* panels_;
  PanelId panel_;
};

}  // namespace uvcharts
