// The panel of `unfolder`: thirteen controls offered from the module's options and read back into
// them when the user confirms; the pop-down that copies a UV map name, and the About text.
#pragma once

#include <cstdint>

#include "host/host_api.h"
#include "plugins/unfolder/unfolder_options.h"

namespace unfolder {

enum class PanelOutcome {
  Confirmed,   // the user pressed OK; `options` holds the panel's values
  Cancelled,   // the user cancelled: `options` is unchanged when the panel closed by cancel, and
               // holds the panel's values when it closed by OK but its result (value 19) is 0
  NoPanel,     // the host made no panel
};

// The fixed About text (the two papers the flattening follows).
const char* aboutText();

// Builds the panel, offers `options` (the "UV Map" name follows the host's current UV map when
// there is one; the "Edge Data" path gets its default on the module's first run), opens it and,
// on OK, reads every control back into `options`. `messages` is kept for the About button.
PanelOutcome runOptionsPanel(PanelService* panels, const SceneObjectsService* sceneObjects,
                             const StateQueryService* stateQuery, const MessageService* messages,
                             UnfolderOptions& options);

}  // namespace unfolder
