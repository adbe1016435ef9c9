// The `unfolder` command: panel, mesh, seams, the atlas driver and the final map selection.
#pragma once

#include <cstdint>
#include <string>

#include "host/host_api.h"

namespace unfolder {

// The host's activation of the command (interface version, global lookup, CommandLocal*, server
// data not read). Returns 0 when done or cancelled, 1 for a wrong interface version, 2 when a
// required global service is missing, 3 when there is no panel or no mesh edit, or when the run
// failed with an error it reported (the mesh edit is then ended with an error, so nothing of
// the run is kept). No exception leaves it.
int32_t activateUnfolder(int32_t version, GlobalLookup global, void* local, void* serverData);

// The command text that makes the host show the map: SELECTVMAP TXUV "name". Empty when the name
// cannot be quoted safely (it holds a double quote or a control character, or the text would not
// fit the host's 511 characters); the run then refuses the name before it opens the mesh edit.
std::string selectMapCommandText(const char* uvMapName);

}  // namespace unfolder
