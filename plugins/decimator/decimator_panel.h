// The panel of `decimator`: every option offered from the module's statics and read back into them
// when the user confirms, the two weight-map popups and the About button.
#pragma once

#include "host/host_api.h"
#include "plugins/decimator/decimator_options.h"

namespace decimator {

enum class PanelOutcome {
  Confirmed,   // OK: `options` and `names` hold the panel's values
  Cancelled,   // cancel: nothing read back when the panel closed by cancel; when it closed by OK but
               // its result is 0, the values read stay stored
  NoPanel,     // the host made no panel
};

// The About text: the published methods the command follows.
const char* aboutText();

// Event function of the "About Plugin" button: shows aboutText() through the message service
// kept by setAboutMessages; its arguments are not read.
void showDecimatorAbout(PanelControl* control, void* userData);
// Keeps the "Info Messages 2" record for the About button (the activation stores it every run).
void setAboutMessages(const MessageService* messages);

// Builds the panel titled `serverName` with its 25 controls, offers `options`, opens it and, on OK,
// reads every control back: floats narrowed to float32 (a value that is not a number keeps the
// stored one, one beyond the float range saturates), "Outer Envelope" and "Inner Envelope" not
// above 0 stored as 0, "Error Check Precision" not above 1 stored as 1, "Output Log File" off
// when "Log File" is empty. The popups list "(none)" and the object's weight maps; the chosen
// names go to `names` for the run and are remembered in `options` to preselect them next time.
PanelOutcome readDecimatorPanel(PanelService* panels, const SceneObjectsService* sceneObjects,
                                const char* serverName, DecimatorOptions& options, RunMapNames& names);

}  // namespace decimator
