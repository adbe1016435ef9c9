/*
 * Wraps one host panel: the constructor creates it, add, open and result forward to the panel
 * service with the stored ID, and the destructor destroys it unless creation failed.
 */
#include "uvcharts/command_panel.h"

namespace uvcharts {

CommandPanel::CommandPanel(PanelService* panels, const char* title)
    : panels_(panels), panel_(panels->create(title, panels)) {}

CommandPanel::~CommandPanel() {
  if (panel_ != nullptr) panels_->destroy(panel_);
}

PanelControl* CommandPanel::add(const char* kind, const ControlDescription& description, const char* label) {
  return panels_->addControl(panel_, kind, &description, label);
}

int32_t CommandPanel::open() { return panels_->open(panel_, kPanelOpenFlags); }

int32_t CommandPanel::result() {
  // Starts at 0 so that a get which writes nothing reads as not OK.
  int32_t value = 0;
  panels_->get(panel_, kPanelResult, &value);
  return value;
}

}  // namespace uvcharts
