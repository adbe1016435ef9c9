/*
 * Looks up each service by its global key and succeeds only when every requested lookup returned
 * non-null.
 */
#include "uvcharts/command_services.h"

namespace uvcharts {

bool fetchCommandServices(GlobalLookup global, bool withPanels, CommandServices& services) {
  services.messages = static_cast<const MessageService*>(global(kServiceMessages, 0));
  services.sceneObjects = static_cast<const SceneObjectsService*>(global(kServiceSceneObjects, 0));
  services.stateQuery = static_cast<const StateQueryService*>(global(kServiceStateQuery, 0));
  // Set to null, not left as it was, when panels are not asked for.
  services.panels = withPanels ? static_cast<PanelService*>(global(kServicePanels, 0)) : nullptr;
  return services.messages && services.sceneObjects && services.stateQuery && (!withPanels || services.panels);
}

}  // namespace uvcharts
