// The global services the small UV commands fetch at activation.
#pragma once

#include "host/host_api.h"

namespace uvcharts {

struct CommandServices {
  const MessageService* messages = nullptr;
  const SceneObjectsService* sceneObjects = nullptr;
  const StateQueryService* stateQuery = nullptr;
  PanelService* panels = nullptr;   // only when asked for
};

// Fetches "Info Messages 2", "Scene Objects 4", "LWM: State Query 3" and, with `withPanels`,
// "LWPanelServices". False when any of them is missing.
bool fetchCommandServices(GlobalLookup global, bool withPanels, CommandServices& services);

}  // namespace uvcharts
